// reflow_shot OUTDIR: a terminal view on an interactive bash that lists a directory and prints a
// long paragraph, captured wide, narrowed and widened again (wide.png, narrow.png, wide-again.png).
#include "sessions/terminal/TerminalHost.h"
#include "sessions/terminal/TerminalSurface.h"
#include "ui/terminal/TerminalWidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

namespace {

// Pumps events for ms milliseconds, at most 20 ms per pass and without sleeping.
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    // The host's grid and the view's size are both 100x30 cells, so they agree before any output
    // arrives.
    TerminalHost host(100, 30);
    TerminalWidget view(host.surface());
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(13);
    view.setTerminalFont(font);
    view.resize(view.sizeForCells(100, 30));
    view.show();
    // A shell with no rc files and a small fixed environment: a plain "$ " prompt, a short PATH,
    // and a UTF-8 locale for the wide characters; if it cannot start, the host's error is printed
    // and the exit code is 1.
    if (!host.start(QStringLiteral("bash"), {QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-i")},
                    {QStringLiteral("PS1=$ "), QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("HOME=/tmp"),
                     QStringLiteral("LANG=C.UTF-8")})) {
        std::fprintf(stderr, "reflow_shot: %s\n", qPrintable(host.errorString()));
        return 1;
    }
    settle(500);
    // Each command ends in "\r", the Enter a terminal sends.
    host.sendText(QStringLiteral("ls -l --color=always /usr/share/doc | head -22\r"));
    settle(800);
    host.sendText(QStringLiteral(
        "echo 'A soft-wrapped paragraph: the terminal keeps its rows joined, so that a narrower window "
        "rewraps the text instead of cutting it, and a wider one joins it again, with the cursor and "
        "the scroll-back following along. 漢字 wide characters wrap whole.'\r"));
    settle(800);
    // Each shot waits 300 ms so that a resize has reached the host and the text has rewrapped.
    auto shot = [&](const char* name) {
        settle(300);
        view.grab().save(out + QLatin1Char('/') + QLatin1String(name));
    };
    shot("wide.png");
    // Only the columns change, 100 to 52 and back, with the 30 rows kept, so the picture shows
    // rewrapping alone.
    view.resize(view.sizeForCells(52, 30));
    shot("narrow.png");
    view.resize(view.sizeForCells(100, 30));
    shot("wide-again.png");
    host.terminate(0);
    return 0;
}
