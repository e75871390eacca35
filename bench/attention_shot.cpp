// Not a benchmark: shows the attention views with made-up sessions, for screenshots.
//   attention_shot inbox OUT.png | inbox-empty OUT.png | menu OUT.png | tray SECONDS | notify SECONDS |
//                  screen OUT.png
#include "attention/Inbox.h"
#include "attention/InboxPopover.h"
#include "attention/MenuBarStatus.h"
#include "attention/NotificationManager.h"
#include "attention/SessionWindows.h"
#include "attention/StatusItem.h"
#include "platform/linux/DBusUserNotifier.h"
#include "sessions/AgentProvider.h"
#include "sessions/SessionManager.h"
#include "sessions/terminal/TerminalHost.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>

namespace {

// Main fills the manager list directly. The class reports no focused manager and one fixed title,
// and ignores requests to show a session or raise the application, so the attention views can be
// drawn without real windows.
class ShotWindows final : public SessionWindows {
public:
    QList<SessionManager*> list;
    QList<SessionManager*> managers() const override { return list; }
    SessionManager* focusedManager() const override { return nullptr; }
    QString windowTitle(SessionManager*) const override { return QStringLiteral("Varnix"); }
    void showSession(SessionManager*, int) override {}
    void activateApplication() override {}
};

// A status item that discards its image, tooltip and menu. Menu mode uses it so the menu can be
// built and grabbed with no system tray.
struct NoTray final : StatusItem {
    void setImage(const QString&, int, const QString&) override {}
    void setToolTip(const QString&) override {}
    void setMenu(QMenu*) override {}
};

// Each session gets a fresh id and no worktree path. "shell" gets a new ShellProvider, and any
// other agent name is looked up in AgentRegistry. The state is assigned straight to the field.
SessionRef add(SessionManager* m, const QString& name, const QString& agent, SessionState state,
               const QString& screen = {}) {
    auto s = std::make_shared<Session>(QUuid::createUuid(), name, std::nullopt,
                                       agent == "shell" ? AgentProviderRef(std::make_shared<ShellProvider>())
                                                        : AgentRegistry::provider(agent));
    s->state = state;
    if (!screen.isEmpty()) {
        // With sh -c, the argument after the script becomes $0. The terminal therefore prints the
        // screen text once and then sleeps 60 s, which keeps the line on it.
        s->terminal()->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf '%s\\n' \"$0\"; sleep 60"), screen}, {});
    }
    m->sessions << s;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(Theme::darkPalette());
    // mode defaults to "inbox" and arg to /tmp/shot.png. arg is the output path for most modes, a
    // number of seconds for tray and notify, and the input image for crop.
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("inbox");
    const QString arg = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp/shot.png");

    if (mode == "screen") {  // the whole X display, for what other programs show
        QScreen* screen = QGuiApplication::primaryScreen();
        // grabWindow(0) takes the whole screen. The exit status is 1 when there is no primary
        // screen or the save fails.
        return screen && screen->grabWindow(0).save(arg) ? 0 : 1;
    }

    // Needs argv[1..8]. For example, "crop a.png b.png 10 20 100 50 3" copies the 100×50 region at
    // (10,20) and writes it at 300×150. With fewer arguments, "crop" falls through to the inbox
    // popover at the end.
    if (mode == "crop" && argc > 8) {  // crop IN OUT X Y W H SCALE: a closer look at a part
        const QImage in(arg);
        const int scale = QString::fromLocal8Bit(argv[8]).toInt();
        const QImage part = in.copy(atoi(argv[4]), atoi(argv[5]), atoi(argv[6]), atoi(argv[7]));
        // A scale that does not parse gives 0 and an empty size. scaled() then returns a null
        // image, its save fails, and the exit status is 1.
        return part.scaled(part.size() * scale).save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
    }

    ShotWindows windows;
    // The shared registration comes before any attention object is created below.
    SessionWindows::setShared(&windows);
    auto* one = new SessionManager;
    one->projectDir = QStringLiteral("/home/dev/varnix-app");
    auto* two = new SessionManager;
    two->projectDir = QStringLiteral("/home/dev/billing-service");
    // In inbox-empty mode the list stays empty and no sessions are added, so the popover has no
    // managers to show.
    if (mode != "inbox-empty") {
        windows.list = {one, two};
        // Two projects hold five sessions. One is an orchestrator waiting for input with a
        // question on screen, two are generating and idle, one needs attention with a permission
        // prompt on screen, and one has exited with code 2.
        SessionRef orch = add(one, QStringLiteral("orchestrator"), "claude", SessionState::userInput,
                              QStringLiteral("> Both workers reported back. Merge feature-auth?"));
        orch->isOrchestrator = true;
        add(one, QStringLiteral("claude-2"), "claude", SessionState::generating);
        add(one, QStringLiteral("terminal"), "shell", SessionState::idle);
        add(two, QStringLiteral("codex-1"), "codex", SessionState::needsAttention,
            QStringLiteral("Allow command? git push origin HEAD  [y/N]"));
        SessionRef exited = add(two, QStringLiteral("claude-3"), "claude", SessionState::exited);
        exited->exitCode = 2;
    }

    if (mode == "notify") {
        // notify sends two desktop notifications over D-Bus and stays up for arg seconds. The
        // identifiers use fresh UUIDs that match none of the sessions above.
        auto notifier = std::make_shared<DBusUserNotifier>();
        NotificationManager manager(&windows, notifier, nullptr);
        manager.sendNotification(QStringLiteral("Session needs attention"),
                                 QStringLiteral("codex-1 \u2014 permission prompt or error"),
                                 NotificationManager::needsAttentionIdentifier(QUuid::createUuid()));
        manager.sendNotification(QStringLiteral("Claude Code finished"), QStringLiteral("orchestrator is waiting for input"),
                                 NotificationManager::finishedIdentifier(QUuid::createUuid()));
        QTimer::singleShot(arg.toInt() * 1000, &app, &QCoreApplication::quit);
        return app.exec();
    }

    if (mode == "menu" || mode == "tray") {
        VRNXMenuBarStatus& status = VRNXMenuBarStatus::shared();
        // Menu mode installs NoTray through the factory before start(), so no tray is needed. Tray
        // mode keeps the default item, and a null menu there makes the program exit with status 1.
        if (mode == "menu") status.statusItemFactory = [] { return std::make_unique<NoTray>(); };
        status.start();
        // The menu opens after 300 ms in menu mode and after 1500 ms in tray mode. aboutToShow is
        // emitted by hand so its connected handlers run before popup().
        QTimer::singleShot(mode == "menu" ? 300 : 1500, [&] {
            QMenu* menu = status.menu();
            if (!menu) {
                fprintf(stderr, "no tray on this display\n");
                app.exit(1);
                return;
            }
            emit menu->aboutToShow();
            menu->popup(QPoint(1200, 30));
            if (mode == "menu") {
                // menu is captured by value because the outer lambda's local ends before this
                // timer fires.
                QTimer::singleShot(300, [&, menu] {
                    menu->grab().save(arg);
                    app.quit();
                });
            }
        });
        // Tray mode leaves the menu open and quits after arg seconds. Menu mode quits right after
        // its grab.
        if (mode == "tray") QTimer::singleShot(arg.toInt() * 1000, &app, &QCoreApplication::quit);
        return app.exec();
    }

    // Inbox, inbox-empty and any unmatched mode end here. The popover opens at 600 ms, anchored to
    // a 16×16 rect at (700,700), and is grabbed 200 ms later.
    VRNXInboxPopover popover(&windows);
    QTimer::singleShot(600, [&] {
        popover.showAt(QRect(700, 700, 16, 16));
        QTimer::singleShot(200, [&] {
            popover.grab().save(arg);
            app.quit();
        });
    });
    return app.exec();
}
