// Not a benchmark: the toolkit output window and the title strip's automation menus, for
// screenshots. Runs with HOME pointed at a scratch directory.
//   automation_shot OUTDIR
#include "automation/ToolkitManager.h"
#include "automation/ToolkitOutputWindow.h"
#include "automation/WatchdogManager.h"
#include "ui/AutomationMenus.h"
#include "ui/Theme.h"
#include "ui/WindowController.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

// Every step below is scheduled before exec, so its delay alone sets the order. Each delay is
// counted from that moment.
void after(int ms, std::function<void()> fn) { QTimer::singleShot(ms, qApp, std::move(fn)); }

void save(QWidget* w, const QString& path) { w->grab().save(path); }

}  // namespace

int main(int argc, char** argv) {
    // HOME points at the scratch directory before QApplication is built, so startup code that
    // reads the home path sees it. QTemporaryDir removes the directory when main returns.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(Theme::darkPalette());
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    const QString project = home.filePath(QStringLiteral("shop"));
    QDir().mkpath(project);
    // The watchdogs file has a stray comma and is written before the controller opens the project.
    // The watchdog menu is therefore captured with a config that does not parse as JSON.
    QFile broken(home.filePath(QStringLiteral(".config/varnix/watchdogs.json")));
    QDir().mkpath(home.filePath(QStringLiteral(".config/varnix")));
    if (broken.open(QIODevice::WriteOnly)) broken.write("{\n  \"watchdogs\": [\n    {\"name\": \"x\",,}\n  ]\n}\n");
    broken.close();

    auto* controller = new VRNXWindowController;
    controller->openProject(project);
    controller->window()->show();

    VRNXToolkitOutputWindow& w = VRNXToolkitOutputWindow::shared();
    // Build prints its steps at 0, 0.5, 1.0 and 1.5 s, then a stderr warning and a last line,
    // about 2 s in all. Lint writes to stderr after 0.3 s and exits with 2.
    const ToolkitCommand slow{QStringLiteral("Build"),
                              QStringLiteral("for i in 1 2 3 4; do echo \"[$i/4] compiling module_$i.cpp\"; sleep 0.5; done; "
                                             "echo 'warning: unused variable' >&2; echo 'built 4 targets'"),
                              QStringLiteral("hammer")};
    const ToolkitCommand failing{QStringLiteral("Lint"),
                                 QStringLiteral("echo 'checking 12 files'; sleep 0.3; echo 'src/app.ts:4:7 missing semicolon' >&2; exit 2"),
                                 QStringLiteral("wand.and.stars")};
    // Build starts at 0.3 s, so the 1.6 s shot catches it 1.3 s in with three of four steps
    // printed. The 3.2 s shot comes after it ends near 2.3 s. Lint starts at 3.4 s and is shot at
    // 4.4 s, after its exit.
    after(300, [&] { w.run(slow, project); });
    after(1600, [&] { save(&w, out + QStringLiteral("/toolkit-running.png")); });
    after(3200, [&] { save(&w, out + QStringLiteral("/toolkit-done.png")); });
    after(3400, [&] { w.run(failing, project); });
    after(4400, [&] { save(&w, out + QStringLiteral("/toolkit-failed.png")); });
    after(4600, [&] {
        save(controller->window(), out + QStringLiteral("/window.png"));
        QMenu menu;
        AutomationMenus::fillToolkitMenu(&menu, controller->toolkitManager());
        // Each menu pops up 20 px below its title-strip button. processEvents lets it lay out and
        // paint before the grab, and it is hidden before the next one opens.
        menu.popup(controller->toolkitButton()->mapToGlobal(QPoint(0, 20)));
        QApplication::processEvents();
        save(&menu, out + QStringLiteral("/toolkit-menu.png"));
        menu.hide();
        QMenu dogs;
        AutomationMenus::fillWatchdogMenu(&dogs, controller->watchdogManager());
        dogs.popup(controller->watchdogButton()->mapToGlobal(QPoint(0, 20)));
        QApplication::processEvents();
        save(&dogs, out + QStringLiteral("/watchdog-menu.png"));
        dogs.hide();
        app.quit();
    });
    return app.exec();
}
