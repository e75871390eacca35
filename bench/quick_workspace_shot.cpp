// Shows the quick workspace panel and the onboarding view in a project window, for looking at
// under Xvfb:
//   quick_workspace_shot OUT_DIR
// Writes panel.png (the panel over a window with two shell sessions), panel-resized.png,
// panel-maximized.png, onboarding-no-agent.png (git and tmux present) and
// onboarding-one-agent.png (Claude Code present too).
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "sessions/AgentProvider.h"
#include "sessions/SessionManager.h"
#include "ui/OnboardingView.h"
#include "ui/QuickWorkspacePanel.h"
#include "ui/QuickWorkspaceShell.h"
#include "ui/Theme.h"
#include "ui/WindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Pumps events for the whole of ms milliseconds rather than until the queue is empty, sleeping 5
// ms between passes, so that timers, shell output and deferred layouts have real time to advance;
// the default is 300 ms.
void settle(int ms = 300) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Settles before the grab so that queued layouts and paints have landed; grab() renders the widget
// itself, so only the window is in the picture.
void shoot(QWidget* window, const QString& path) {
    settle();
    window->grab().save(path);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setPalette(Theme::darkPalette());
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    // Preferences live in memory for this run, with onboarding marked as shown, so the window
    // opens on the project instead of the first-run view.
    Preferences::setShared(new MemoryPreferences);
    Preferences::shared().setValue(PrefKey::OnboardingHasShown, true);

    // Declared before the controller, so it is destroyed after it and the project folder outlives
    // the window.
    QTemporaryDir project;
    VRNXWindowController controller;
    controller.window()->show();
    controller.openProject(project.path());
    settle();
    // Two shell sessions, each made active as it is created, give the panel a window with
    // something behind it.
    for (const char* name : {"build", "logs"}) {
        SessionManager::CreateOptions o;
        o.name = QString::fromLatin1(name);
        o.agent = AgentRegistry::provider(QStringLiteral("shell"));
        o.activate = true;
        controller.sessionManager()->createSession(o);
    }
    // A longer wait so that both shells have started and drawn their prompts.
    settle(800);

    VRNXQuickWorkspacePanel* panel = controller.quickWorkspace();
    panel->showPanel();
    // The tab runs a command whose output fills the panel; 800 ms gives it time to print.
    panel->addTab(QStringLiteral("ls -la /usr; echo; git --version"));
    settle(800);
    shoot(controller.window(), out + "/panel.png");

    // Resized from the top-left corner and moved left.
    panel->beginInteraction(QPointF(0, 0));
    // Each gesture is bracketed by beginInteraction and endInteraction at its start and end
    // points: here the pointer moves from (0, 0) to (300, 200) on the top and left edges, then a
    // drag from (0, 0) to (-500, -60).
    panel->resizeTo(QuickWorkspaceGeometry::top | QuickWorkspaceGeometry::left, QPointF(300, 200));
    panel->endInteraction(QPointF(300, 200));
    panel->beginInteraction(QPointF(0, 0));
    panel->dragTo(QPointF(-500, -60));
    panel->endInteraction(QPointF(-500, -60));
    shoot(controller.window(), out + "/panel-resized.png");

    // The second toggle undoes the maximize before the panel is hidden.
    panel->toggleMaximized();
    shoot(controller.window(), out + "/panel-maximized.png");
    panel->toggleMaximized();
    panel->hidePanel();

    VRNXOnboardingView* onboarding = controller.onboarding();
    // Installs a checker whose lookup answers "/usr/bin/NAME" only for names in installed and
    // nothing for the rest, so {git, tmux} makes every agent look absent; installed is copied into
    // the lookup. It then waits for probing to end, giving up after 10 s.
    auto present = [&](QSet<QString> installed) {
        onboarding->setChecker(DependencyChecker(DependencyTable::current(), [installed](const QString& name) {
            return installed.contains(name) ? std::optional<QString>("/usr/bin/" + name) : std::nullopt;
        }));
        controller.showDependencyCheck();
        onboarding->setContinueTitle(QStringLiteral("Continue"));
        QDeadlineTimer deadline(10000);
        while (onboarding->isProbing() && !deadline.hasExpired()) settle(50);
    };
    present({QStringLiteral("git"), QStringLiteral("tmux")});
    shoot(controller.window(), out + "/onboarding-no-agent.png");
    // The user unticks both agents: the warning.
    for (const char* id : {"claude", "codex"})
        if (QCheckBox* box = onboarding->checkBox(QString::fromLatin1(id))) box->setChecked(false);
    shoot(controller.window(), out + "/onboarding-warning.png");
    // A fresh checker and a fresh check, now with claude found too.
    present({QStringLiteral("git"), QStringLiteral("tmux"), QStringLiteral("claude")});
    shoot(controller.window(), out + "/onboarding-one-agent.png");
    controller.window()->close();
    return 0;
}
