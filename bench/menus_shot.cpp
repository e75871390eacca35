// Not a benchmark: a project window with each menu of its menu bar open, and the command palette
// with a query, written as PNGs for a look (run under Xvfb). Usage: menus_shot OUTDIR [PROJECT]
#include "ui/CommandPalette.h"
#include "ui/MenuBarBuilder.h"
#include "ui/WindowController.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QThread>

namespace {

void settle() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

void shoot(const QString& path) {
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/menus");
    QDir().mkpath(out);
    VRNXWindowController controller;
    controller.openProject(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath());
    controller.window()->resize(1200, 760);
    controller.window()->move(0, 0);
    controller.window()->show();
    controller.window()->activateWindow();
    settle();
    shoot(out + QStringLiteral("/window.png"));
    QMenuBar* bar = controller.menuBar();
    for (QAction* top : bar->actions()) {
        if (!top->menu()) continue;
        bar->setActiveAction(top);
        settle();
        shoot(out + QStringLiteral("/menu-") + top->text().toLower() + QStringLiteral(".png"));
        top->menu()->hide();
        settle();
    }
    controller.showCommandPalette();
    settle();
    shoot(out + QStringLiteral("/palette.png"));
    VRNXCommandPalette::shared().field()->setText(QStringLiteral("se"));
    settle();
    shoot(out + QStringLiteral("/palette-query.png"));
    VRNXCommandPalette::shared().field()->setText(QStringLiteral(" WORK "));
    settle();
    shoot(out + QStringLiteral("/palette-work.png"));
    return 0;
}
