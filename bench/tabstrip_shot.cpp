// Not a benchmark: a project window with many tabs in two groups, for looking at the tab strip
// under Xvfb:   tabstrip_shot [--tabs N] [--width W] [--menu] [--out FILE.png]
// It runs in a throw-away home so that no real preference or session file is touched.
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "sessions/AgentProvider.h"
#include "sessions/AgentStateMonitor.h"
#include "sessions/SessionManager.h"
#include "ui/TerminalPane.h"
#include "ui/Theme.h"
#include "ui/WindowController.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

namespace {

// Gives tabs a provider whose command is /bin/cat with no arguments, so each tab holds a process
// that only waits. It offers no models, no resume or attach arguments, nullopt for live session
// IDs and no usage watcher, and its limits refresh does nothing.
class WaitingProvider final : public AgentProvider {
public:
    QString id() const override { return QStringLiteral("claude"); }
    QString displayName() const override { return QStringLiteral("Claude Code"); }
    QStringList selectableModels() const override { return {}; }
    QString resolveLaunchCommand(const QString&) const override { return QStringLiteral("/bin/cat"); }
    QStringList resumeArguments(const QString&) const override { return {}; }
    std::optional<QSet<QString>> liveSessionIDs() const override { return std::nullopt; }
    QStringList attachArguments() const override { return {}; }
    std::shared_ptr<AgentStateMonitor> makeStateMonitor() const override { return std::make_shared<NullStateMonitor>(); }
    std::shared_ptr<UsageWatching> makeUsageWatcher(const QString&, UsageWatching::Update) const override {
        return nullptr;
    }
    void refreshLimits() const override {}
};

}  // namespace

int main(int argc, char** argv) {
    // HOME and XDG_CONFIG_HOME are set before QApplication is constructed, so paths derived from
    // them point into the temporary directory, which is removed when main returns.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    QApplication app(argc, argv);
    QApplication::setPalette(Theme::darkPalette());
    // A width of 0 keeps the window's own width; 546 only resizes when --width gave a positive
    // number.
    int tabs = 10, width = 0;
    bool menu = false;
    QString out = QStringLiteral("tabstrip.png");
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        // An option whose value is missing is skipped, and unknown arguments are ignored; a
        // non-numeric --tabs parses as 0 and no tabs are created.
        if (args[i] == "--tabs" && i + 1 < args.size()) tabs = args[++i].toInt();
        else if (args[i] == "--width" && i + 1 < args.size()) width = args[++i].toInt();
        else if (args[i] == "--menu") menu = true;
        else if (args[i] == "--out" && i + 1 < args.size()) out = args[++i];
    }

    const QString project = home.path() + "/code/api";
    const QString worktree = project + "/.varnix/worktrees/fix-login";
    // Creates the worktree directory and the project directory above it, so both paths exist when
    // the project is opened.
    QDir().mkpath(worktree);
    VRNXWindowController controller;
    if (width > 0) controller.window()->resize(width, controller.window()->height());
    controller.window()->show();
    controller.openProject(project);
    SessionManager* m = controller.sessionManager();
    const auto agent = std::make_shared<WaitingProvider>();
    const QStringList names{"Yaga", "Finist", "Sadko", "Koschei", "Gorynych", "orchestrator", "Ilya", "Dobrynya",
                            "Alyosha", "Svyatogor", "Mikula", "Volga", "Vasilisa", "Solovei", "Marya"};
    for (int i = 0; i < tabs; ++i) {
        SessionManager::CreateOptions o;
        // Names repeat after all 15 are used, with a number added: tab 15 is "Yaga2", tab 29
        // "Marya2" and tab 30 "Yaga3".
        o.name = names[i % names.size()] + (i >= names.size() ? QString::number(i / names.size() + 1) : QString());
        o.agent = agent;
        // Only an exact match counts, so tab 5 is an orchestrator but tab 20, "orchestrator2", is
        // not.
        o.orchestrator = o.name == QLatin1String("orchestrator");
        // Every third tab works in the worktree; the restored ones carry the project itself.
        if (i % 3 == 2) o.worktreePath = worktree;
        else if (i % 4 == 1) o.worktreePath = project;
        // The middle tab is activated; with the default of 10 tabs that is tab 5.
        o.activate = i == tabs / 2;
        const SessionRef s = m->createSession(o);
        if (i % 3 == 2) s->branch = QStringLiteral("varnix/fix-login");
        const SessionState states[] = {SessionState::idle, SessionState::userInput, SessionState::generating,
                                       SessionState::needsAttention, SessionState::exited};
        // States cycle through five: tab 0 idle, tab 4 exited, tab 5 idle again.
        s->state = states[i % 5];
    }
    // Overrides the cycled state of the active tab after the loop; tab 5 would otherwise be idle.
    if (SessionRef active = m->activeSession()) active->state = SessionState::generating;
    NotificationCenter::shared().post(kSessionListDidChange, m);

    // After 1.5 s the add menu is built if asked for and popped 180 px left of the add button and
    // 4 px below it; 800 ms later the grabs are taken and the app quits.
    QTimer::singleShot(1500, &app, [&] {
        VRNXTerminalPane* pane = controller.terminalPane();
        QMenu* popup = nullptr;
        if (menu) {
            popup = pane->buildAddMenu(pane);
            popup->popup(pane->addButton()->mapToGlobal(QPoint(-180, pane->addButton()->height() + 4)));
        }
        QTimer::singleShot(800, &app, [&, popup] {
            controller.window()->grab().save(out);
            // A popup is a window of its own: saved beside the window's picture.
            if (popup) popup->grab().save(QString(out).replace(QStringLiteral(".png"), QStringLiteral("-menu.png")));
            app.quit();
        });
    });
    // Returns once the timer at 582 has quit the loop.
    return app.exec();
}
