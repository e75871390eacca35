// Not a benchmark: a terminal view with the find bar open over matches, a link hovered with
// Ctrl held, and an agent's end line, for looking at under Xvfb:
//   terminal_find_shot [--theme NAME] OUT_DIR
// Writes find.png, link.png and exited.png into OUT_DIR.
#include "sessions/terminal/TerminalHost.h"
#include "sessions/terminal/TerminalSurface.h"
#include "ui/TerminalThemes.h"
#include "ui/Theme.h"
#include "ui/terminal/AgentTerminalView.h"
#include "ui/terminal/TerminalFindBar.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

// Arguments are read left to right: "--theme" followed by a value takes that value, and any other
// argument becomes the output directory, so the last such argument wins. A "--theme" with nothing
// after it is also taken as the directory.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setPalette(Theme::darkPalette());
    QString themeName = QStringLiteral("Varnix");
    QString outDir = QStringLiteral(".");
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--theme" && i + 1 < args.size()) themeName = args[++i];
        else outDir = args[i];
    }

    TerminalHost host;
    AgentTerminalView view(host.surface());
    TerminalThemes::theme(themeName).apply(&view);
    view.setTerminalFont(Theme::terminalFont(13));
    view.setLinkDirectory(QDir::currentPath());
    view.resize(900, 420);
    view.move(20, 20);
    view.show();
    view.activateWindow();
    view.setFocus();

    TerminalSurface* s = host.surface();
    // Sixty dimmed, numbered filler lines come before the lines of interest.
    for (int i = 0; i < 60; ++i) s->feed(QByteArrayLiteral("\x1b[2mbuild step ") + QByteArray::number(i) + "\x1b[0m\r\n");
    s->feed("\x1b[1msrc/sessions/terminal/TerminalSearch.cpp:42:7:\x1b[0m \x1b[31merror:\x1b[0m no matching function\r\n"
            "  see https://en.cppreference.com/w/cpp/algorithm/upper_bound for the overloads\r\n"
            "\x1b[1msrc/ui/terminal/TerminalWidget.cpp:318:5:\x1b[0m \x1b[33mwarning:\x1b[0m unused variable 'error'\r\n"
            "Docs: \x1b]8;;https://example.com/terminal/links\x1b\\\x1b[34mterminal links\x1b[0m\x1b]8;;\x1b\\ \xe2\x80\x94 "
            "3 errors, 1 warning\r\n"
            "\x1b[32m$\x1b[0m make 2>&1 | grep -i error\r\n"
            "compile error in \xe6\xbc\xa2\xe5\xad\x97 module (Error code 2)\r\n");

    // Each step runs on a timer so that the view can show and repaint before it is grabbed. Every
    // lambda captures main's locals by reference, and those locals stay alive because app.exec()
    // runs inside main.
    QTimer::singleShot(400, &view, [&] {
        view.showFindBar();
        view.findBar()->field()->setText(QStringLiteral("error"));
        QTimer::singleShot(300, &view, [&] {
            view.grab().save(outDir + "/find.png");
            view.hideFindBar();
            const QPoint at = view.terminalRect().topLeft() +
                              QPoint(view.cellSize().width() * 20, view.cellSize().height() * (s->rows() - 6) +
                                                                       view.cellSize().height() / 2);
            // A button-less move with Ctrl held is the hover state being shot; sendEvent delivers
            // it synchronously.
            QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
            QApplication::sendEvent(&view, &move);
            QTimer::singleShot(300, &view, [&] {
                view.grab().save(outDir + "/link.png");
                view.showProcessEnded(AgentTerminalView::exitMessage(QStringLiteral("Claude Code"), 1));
                QTimer::singleShot(300, &view, [&] {
                    view.grab().save(outDir + "/exited.png");
                    // Quitting ends app.exec(), and main returns its result.
                    app.quit();
                });
            });
        });
    });
    return app.exec();
}
