// Opens a project window on a repository and shows its sidebar with sessions in every state,
// taking a screenshot of the whole screen at each step (for looking at under Xvfb):
//   sidebar_shot REPO OUTDIR
// REPO should hold the worktrees varnix/auth-refactor, varnix/ui-polish and varnix/docs. Steps: the list, a hovered session row, a
// worktree's context menu, the removal sheet.
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/RefreshCoalescer.h"
#include "sessions/SessionManager.h"
#include "ui/Sidebar.h"
#include "ui/SidebarSessionRow.h"
#include "ui/SidebarWorktreeRow.h"
#include "ui/Theme.h"
#include "ui/WindowController.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QThread>

namespace {

// Runs the event loop for the whole given time whether or not work is pending: each pass handles
// events for up to 10 ms and then sleeps 5 ms, so a 300 ms pump makes roughly twenty passes and
// lets timers, posted work and painting advance.
void pump(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Polls pred between 20 ms pumps until it holds or 30 seconds pass, and returns quietly on
// timeout, so the later steps run with whatever state exists by then.
template <typename Pred>
void waitFor(Pred pred) {
    QDeadlineTimer deadline(30000);
    while (!pred() && !deadline.hasExpired()) pump(20);
}

// Pumps 300 ms first so the last change has been laid out and painted, then grabs window 0, the
// whole primary screen, so menus and sheets outside the main window appear too.
void shot(const QString& path) {
    pump(300);
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setPalette(Theme::darkPalette());
    const QStringList args = QCoreApplication::arguments();
    // Without both REPO and OUTDIR the program exits with status 2 and prints nothing.
    if (args.size() < 3) return 2;
    const QString repo = args[1], out = args[2];

    // The first-run onboarding would cover the window.
    Preferences::shared().setValue(PrefKey::OnboardingHasShown, true);
    VRNXWindowController controller;
    controller.window()->resize(1100, 700);
    // Placed at the origin so the window sits at the top left of each full-screen grab.
    controller.window()->move(0, 0);
    controller.window()->show();
    controller.openProject(repo);
    VRNXSidebar* sidebar = controller.sidebar();
    // The worktree list is loaded asynchronously, so this waits until the cached facts list at
    // least one worktree before the sessions are matched against them.
    waitFor([&] { return !sidebar->cachedFacts().worktrees.isEmpty(); });
    const QList<WorktreeManager::Worktree> worktrees = sidebar->cachedFacts().worktrees;

    // Sessions that only wait, with their states set by hand.
    SessionManager* m = controller.sessionManager();
    struct Spec {
        const char* name;
        const char* worktree;  // the branch after "varnix/", or "" for the main checkout
        SessionState state;
        const char* model;
        bool orchestrator;
        const char* agent;
    };
    // Covers six states, two agents and one long name that has to be shortened in its row.
    const Spec specs[] = {
        {"orchestrator", "", SessionState::userInput, "opus", true, "claude"},
        {"refactor-auth", "auth-refactor", SessionState::generating, "sonnet", false, "claude"},
        {"api-tests-with-a-rather-long-name", "auth-refactor", SessionState::thinking, "opus", false, "claude"},
        {"ui-polish", "ui-polish", SessionState::needsAttention, "gpt-5-codex", false, "codex"},
        {"docs", "docs", SessionState::idle, "", false, "claude"},
        {"old-run", "docs", SessionState::exited, "haiku", false, "claude"},
    };
    for (const Spec& s : specs) {
        SessionManager::CreateOptions o;
        o.name = QString::fromUtf8(s.name);
        o.command = QStringLiteral("cat");
        o.agent = AgentRegistry::provider(QString::fromUtf8(s.agent));
        // An empty worktree fails the first test, so worktreePath stays unset and the session runs
        // in the main checkout; a branch with no matching worktree leaves it unset in the same
        // way.
        for (const WorktreeManager::Worktree& wt : worktrees)
            if (*s.worktree && wt.branch == QStringLiteral("varnix/") + QString::fromUtf8(s.worktree)) o.worktreePath = wt.path;
        o.orchestrator = s.orchestrator;
        // Only the generating session is activated, which makes it the selected row.
        o.activate = s.state == SessionState::generating;
        SessionRef session = m->createSession(o);
        // The state is overwritten after creation, since the waiting process would never reach
        // these states itself.
        session->state = s.state;
        session->model = QString::fromUtf8(s.model);
    }
    NotificationCenter::shared().post(kSessionsDidChange, m);
    pump(200);
    // One change notification for all six sessions, then a wait until the list refresh has
    // finished, so the grab shows the rebuilt rows.
    waitFor([&] { return !sidebar->listRefresh()->isRunning(); });
    shot(out + "/sidebar-list.png");

    QList<VRNXSidebarSessionRow*> rows = sidebar->sessionRows();
    // Hovering needs a third row; the enter event is sent directly as well as moving the pointer,
    // and the leave event afterwards clears the hover before the next step.
    if (rows.size() > 2) {
        QTest::mouseMove(rows[2], QPoint(20, 10));
        QEnterEvent enter(QPointF(20, 10), QPointF(20, 10), rows[2]->mapToGlobal(QPointF(20, 10)));
        QApplication::sendEvent(rows[2], &enter);
        shot(out + "/sidebar-hover.png");
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(rows[2], &leave);
    }

    QList<VRNXSidebarWorktreeRow*> wtRows = sidebar->worktreeRows();
    if (wtRows.size() > 1) {
        // The menu is built and popped up directly, 40 px in from the row's left edge at its
        // bottom, rather than by a right click, and it is closed before the removal step.
        QMenu* menu = sidebar->makeWorktreeMenu(wtRows[1]->model(), sidebar);
        menu->popup(wtRows[1]->mapToGlobal(QPoint(40, wtRows[1]->height())));
        shot(out + "/sidebar-menu.png");
        menu->close();
        const SidebarModel::WorktreeRow& row = wtRows[1]->model();
        // Passes the row's path and branch with the repository, and the grab that follows shows
        // what this call opens.
        sidebar->removeWorktreeFromMenu({row.path, repo, row.branch});
        shot(out + "/sidebar-remove.png");
    }
    // Returns without app.exec(); every step has already run inside the pumps.
    return 0;
}
