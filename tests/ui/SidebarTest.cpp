// The sidebar in its project window: rows drawn from cached facts and kept across changes, the
// project section, the watcher, removal with its sheets and alerts, review, and the send sheet.
#include "WindowTestSupport.h"

#include "git/WorktreeManager.h"
#include "observe/FileTreeWatcher.h"
#include "core/RefreshCoalescer.h"
#include "support/GitTestRepo.h"
#include "ui/Sidebar.h"
#include "ui/SidebarSessionRow.h"
#include "ui/SidebarWorktreeRow.h"
#include "ui/ViewHelpers.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Lists a menu's entries as shown, with separators written as "-".
QStringList menuTexts(QMenu* menu) {
    QStringList out;
    // As shown: "&&" is a literal ampersand.
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : QString(a->text()).replace("&&", "&"));
    return out;
}

// Finds an entry by its shown text and returns nullptr when none matches, which lets tests check
// that an entry is absent.
QAction* menuItem(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (QString(a->text()).replace("&&", "&") == text) return a;
    return nullptr;
}

// Renders the worktree list as lines. Worktree rows appear as text | detail. Session rows are
// indented, with a crown for the orchestrator, then name, state word and model. Any other label,
// such as the empty-state line, appears as its text.
QStringList rowTexts(VRNXSidebar* sidebar) {
    QStringList out;
    for (QWidget* w : sidebar->worktreesStack()->arrangedSubviews()) {
        if (auto* r = qobject_cast<VRNXSidebarWorktreeRow*>(w)) out << r->text() + " | " + r->model().detail;
        else if (auto* s = qobject_cast<VRNXSidebarSessionRow*>(w))
            out << "  " + QString(s->model().isOrchestrator ? "crown " : "") + s->model().name + " " + s->stateWord() +
                       " " + s->modelText();
        else if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
    }
    return out;
}

// Collects the project section's "rowText" labels. Every child of a hidden sidebar reports itself
// not visible, so the visibility filter applies only while the sidebar is shown.
QStringList projectTexts(VRNXSidebar* sidebar) {
    QStringList out;
    for (QLabel* l : sidebar->worktreeStack()->findChildren<QLabel*>(QStringLiteral("rowText"))) {
        if (l->parentWidget()->isVisible() || !sidebar->isVisible()) out << l->text();
    }
    return out;
}

class SidebarWindow : public WindowTestBase, public ::testing::Test {
protected:
    GitTestRepo repo;

    // Goes through the shared manager and returns the new worktree's path.
    QString addWorktree(const QString& name) {
        const WorktreeManager::Created created = WorktreeManager::shared().createWorktree(name, std::nullopt, repo.root);
        EXPECT_TRUE(created.ok());
        return created.path;
    }

    // A window on the repository whose sidebar has finished its first reload.
    std::unique_ptr<VRNXWindowController> openWindow(const QString& dir) {
        // Shown first, then openProject starts the refreshes that settle waits out.
        auto c = std::make_unique<VRNXWindowController>();
        c->window()->show();
        c->openProject(dir);
        settle(c->sidebar());
        return c;
    }

    static void settle(VRNXSidebar* s) {
        // Lets refreshes queued by the previous step start before their running flags are polled.
        QTest::qWait(1);
        // Both the list refresh and the project refresh must be idle.
        EXPECT_TRUE(waitUntil([&] { return !s->listRefresh()->isRunning() && !s->projectRefresh()->isRunning(); },
                              kWindowWaitMs));
    }
};

// Rendering from facts handed in: no git at all. The loaders share the facts with the test, so
// that a load still running when the test ends reads nothing freed.
class SidebarFacts : public WindowTestBase, public ::testing::Test {
protected:
    SessionManager manager;
    // The loaders capture this pointer, so a load still in flight keeps the facts alive after the
    // fixture is gone. facts is just a reference to the same object.
    std::shared_ptr<SidebarModel::GitFacts> shared = std::make_shared<SidebarModel::GitFacts>();
    SidebarModel::GitFacts& facts = *shared;

    void SetUp() override {
        manager.projectDir = QStringLiteral("/r");
        facts.isRepo = true;
        facts.projectCheckout = QStringLiteral("/r");
        // The main checkout plus two linked worktrees, of which only ui carries a diff.
        facts.worktrees = {{"/r", "main", "", false},
                           {"/r/.varnix/worktrees/api", "varnix/api", "", false},
                           {"/r/.varnix/worktrees/ui", "varnix/ui", "", false}};
        facts.diffByPath.insert("/r/.varnix/worktrees/ui", {3, 12, 3});
    }

    std::unique_ptr<VRNXSidebar> makeSidebar() {
        auto s = std::make_unique<VRNXSidebar>(&manager);
        // Answers branch "main" as a repository without running git.
        s->loadProjectGit = [](const QString&) { return VRNXSidebar::ProjectGit{QStringLiteral("main"), true}; };
        // Copies the facts at each load and drops pending paths, so removals hide their rows.
        s->loadGitFacts = [shared = shared](const std::optional<QString>&, const QSet<QString>& pending) {
            SidebarModel::GitFacts f = *shared;
            f.worktrees.removeIf([&](const WorktreeManager::Worktree& w) { return pending.contains(w.path); });
            return f;
        };
        s->resize(260, 600);
        s->show();
        // Starts a full refresh and waits until it ends with facts cached.
        s->refreshWorktreesEverything();
        EXPECT_TRUE(waitUntil([&] { return !s->listRefresh()->isRunning() && !s->cachedFacts().worktrees.isEmpty(); }));
        return s;
    }
};

}  // namespace

TEST_F(SidebarFacts, RowsShowWorktreesAndTheirAgentsAndChangeInPlace) {
    const SessionRef lead = addQuietSession(&manager, "lead");
    lead->isOrchestrator = true;
    lead->model = "opus";
    // The fourth argument makes api-worker the active session.
    const SessionRef api = addQuietSession(&manager, "api-worker", QString("/r/.varnix/worktrees/api"), true);
    api->state = SessionState::generating;
    addQuietSession(&manager, "ui-worker", QString("/r/.varnix/worktrees/ui"))->state = SessionState::needsAttention;
    SessionManager::CreateOptions shell;
    shell.name = "tty";
    shell.agent = std::make_shared<ShellProvider>();
    shell.command = quietAgent;
    shell.activate = false;
    manager.createSession(shell);

    auto sidebar = makeSidebar();
    // api shows active through its session, while ui shows its diff although it also has a
    // session, so a diff wins over active. lead sits under main with the crown and its model; the
    // workers show — for no model.
    EXPECT_EQ(rowTexts(sidebar.get()), (QStringList{"  main | current", "  crown lead Idle opus",
                                                     "  varnix/api | active", "  api-worker Generating \u2014",
                                                     "  varnix/ui | +12 \u22123", "  ui-worker Attention \u2014"}))
        << "plain terminal tabs are never listed";
    // The rows follow the list: lead, api-worker, ui-worker.
    const QList<VRNXSidebarSessionRow*> before = sidebar->sessionRows();
    ASSERT_EQ(before.size(), 3);
    EXPECT_TRUE(before[1]->model().isActive);
    EXPECT_FALSE(before[0]->model().isActive);
    const QList<VRNXSidebarWorktreeRow*> worktreeRows = sidebar->worktreeRows();
    EXPECT_EQ(worktreeRows[1]->worktreePath, "/r/.varnix/worktrees/api");
    EXPECT_FALSE(worktreeRows[1]->isBaseWorktree);
    EXPECT_TRUE(worktreeRows[0]->isBaseWorktree);

    // A state change redraws from the cache and touches the one row it concerns.
    const int renders = sidebar->renderCount();
    const int loads = sidebar->listRefresh()->started();
    api->state = SessionState::userInput;
    NotificationCenter::shared().post(kSessionsDidChange, &manager);
    EXPECT_EQ(sidebar->renderCount(), renders + 1);
    EXPECT_EQ(sidebar->sessionRows(), before) << "the same row views, updated in place";
    EXPECT_EQ(before[1]->stateWord(), "Input");
    EXPECT_EQ(sidebar->listRefresh()->started(), loads) << "a state change alone asks git nothing";
    // Nothing visible changed: no redraw at all.
    NotificationCenter::shared().post(kSessionsDidChange, &manager);
    EXPECT_EQ(sidebar->renderCount(), renders + 1);
    // Another window's manager is not this sidebar's business.
    SessionManager other;
    // Posted with another manager as sender; the sidebar reacts only to its own.
    NotificationCenter::shared().post(kSessionListDidChange, &other);
    EXPECT_EQ(sidebar->listRefresh()->started(), loads);

    // Clicking a session row selects it, by identity even after the list moved.
    manager.sessions.move(0, 3);
    QTest::mouseClick(before[0], Qt::LeftButton);
    EXPECT_EQ(manager.activeSessionIndex, 3);
}

TEST_F(SidebarFacts, MenusByKindOfWorktreeAndTheEmptyStates) {
    auto sidebar = makeSidebar();
    ASSERT_EQ(sidebar->worktreeRows().size(), 3);
    VRNXSidebarWorktreeRow* api = sidebar->worktreeRow("/r/.varnix/worktrees/api");
    ASSERT_TRUE(api);
    QMenu* menu = sidebar->makeWorktreeMenu(api->model(), sidebar.get());
    EXPECT_EQ(menuTexts(menu), (QStringList{"Open Session Here", "New Claude Session Here", "New Codex Session Here",
                                            "New Orchestrator Here", "-", "Show in File Manager", "Copy Path", "-",
                                            "Review & Merge\u2026", "Create PR\u2026", "Remove Worktree"}));
    QMenu* baseMenu = sidebar->makeWorktreeMenu(sidebar->worktreeRows()[0]->model(), sidebar.get());
    // The base menu keeps the first seven entries (the four session entries, a separator and the
    // two file entries) and drops review, PR and removal.
    EXPECT_EQ(menuTexts(baseMenu).size(), 7) << "the main checkout cannot be merged or removed";

    menuItem(menu, "Remove Worktree")->trigger();
    AlertDialog* sheet = waitForAlert(sidebar.get(), "removeWorktreeSheet");
    ASSERT_TRUE(sheet);
    // Cancel leaves everything as it was.
    sheet->button(1)->click();
    EXPECT_EQ(sidebar->worktreeRows().size(), 3);

    SidebarModel::GitFacts none;
    none.isRepo = true;
    // Assigning through facts changes the shared object that the loaders read.
    facts = none;
    // This loader skips the pending filter; the list is empty anyway.
    sidebar->loadGitFacts = [shared = shared](const std::optional<QString>&, const QSet<QString>&) { return *shared; };
    sidebar->refreshWorktreesList();
    ASSERT_TRUE(waitUntil([&] { return sidebar->worktreeRows().isEmpty(); }));
    EXPECT_EQ(rowTexts(sidebar.get()), QStringList{"No worktrees \u2014 + to add"});
    // Outside a repository not even the empty-state line is shown.
    facts.isRepo = false;
    sidebar->refreshWorktreesList();
    ASSERT_TRUE(waitUntil([&] { return rowTexts(sidebar.get()).isEmpty(); }));
}

TEST_F(SidebarWindow, ProjectSectionShowsFolderAndBranch) {
    auto c = openWindow(repo.root);
    VRNXSidebar* s = c->sidebar();
    // The folder's name, then the branch indented by two spaces.
    EXPECT_EQ(projectTexts(s), (QStringList{QFileInfo(repo.root).fileName(), "  main"}));
    auto* branchRow = s->worktreeStack()->findChild<ClickableRow*>("projectBranchRow");
    ASSERT_TRUE(branchRow);
    EXPECT_EQ(branchRow->toolTip(), "Switch branch");
    EXPECT_EQ(branchRow->worktreePath, repo.root);
    EXPECT_EQ(rowTexts(s), QStringList{"  main | current"});
    // The branch row opens the switcher on the project's branches.
    repo.git({"branch", "topic"});
    QTest::mouseClick(branchRow, Qt::LeftButton);
    QMenu* branches = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (branches = branchRow->findChild<QMenu*>("branchMenu")) != nullptr; }, kWindowWaitMs));
    QStringList names;
    for (QAction* a : branches->actions()) names << a->text();
    EXPECT_EQ(names, (QStringList{"main", "topic"}));
    branches->close();

    // Header buttons, right to left as the Part orders them.
    for (const char* name : {"Open Project", "New Project", "Refresh", "New Worktree"}) {
        EXPECT_TRUE(s->findChild<QToolButton*>(name)) << name;
    }
    auto* newProject = s->findChild<QToolButton*>("New Project");
    auto* openProject = s->findChild<QToolButton*>("Open Project");
    // Twelve pixels separate New Project's right edge from the sidebar's edge, and twelve separate
    // it from Open Project on its left.
    EXPECT_EQ(s->width() - (newProject->mapTo(s, QPoint(newProject->width(), 0)).x()), 12);
    EXPECT_EQ(newProject->mapTo(s, QPoint(0, 0)).x() - openProject->mapTo(s, QPoint(openProject->width(), 0)).x(), 12);

    repo.git({"checkout", "-q", "--detach"});
    s->refreshWorktrees();
    settle(s);
    // A detached checkout is shown in words instead of a branch name.
    EXPECT_EQ(projectTexts(s).value(1), "  detached HEAD");

    auto plain = openWindow(makeDir("plain"));
    EXPECT_EQ(projectTexts(plain->sidebar()), (QStringList{"plain", "  not a git repo"}));
    EXPECT_TRUE(rowTexts(plain->sidebar()).isEmpty());
    // No repository means no watcher.
    EXPECT_FALSE(plain->sidebar()->worktreesWatcher());

    // A controller with no project open.
    VRNXWindowController empty;
    settle(empty.sidebar());
    EXPECT_EQ(projectTexts(empty.sidebar()), QStringList{"No project open"});
}

TEST_F(SidebarWindow, WorktreeRowOpensItsSessionOnceThenSelectsIt) {
    const QString wt = addWorktree("feature");
    auto c = openWindow(repo.root);
    VRNXSidebar* s = c->sidebar();
    VRNXSidebarWorktreeRow* row = s->worktreeRow(wt);
    ASSERT_TRUE(row);
    // The first click on a worktree with no session opens one there, named after the branch.
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_EQ(c->sessionManager()->sessions.size(), 1);
    EXPECT_EQ(c->sessionManager()->sessions[0]->worktreePath, wt);
    EXPECT_EQ(c->sessionManager()->sessions[0]->name, "varnix/feature");
    // The fourth argument activates other, so the worktree's session is no longer active.
    addQuietSession(c->sessionManager(), "other", std::nullopt, true);
    ASSERT_EQ(c->sessionManager()->activeSessionIndex, 1);
    settle(s);
    // The row is looked up again after the refresh instead of reusing the old pointer.
    row = s->worktreeRow(wt);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(c->sessionManager()->sessions.size(), 2) << "the second click only selects";
    EXPECT_EQ(c->sessionManager()->activeSessionIndex, 0);

    // The main checkout's sessions run in the project directory, without a worktree path.
    settle(s);
    // Closes other, so only the worktree's session is left.
    c->sessionManager()->closeSession(1);
    settle(s);
    // The main checkout row, now without a session, opens one in the project directory named after
    // its branch.
    QTest::mouseClick(s->worktreeRow(repo.root), Qt::LeftButton);
    ASSERT_EQ(c->sessionManager()->sessions.size(), 2);
    EXPECT_EQ(c->sessionManager()->sessions[1]->worktreePath, std::nullopt);
    EXPECT_EQ(c->sessionManager()->sessions[1]->name, "main");
}

TEST_F(SidebarWindow, WatcherReloadsAfterAChildAddsAWorktreeAndThenRests) {
    auto c = openWindow(repo.root);
    VRNXSidebar* s = c->sidebar();
    // Only a watcher created after this call uses the short latency.
    s->setWatcherLatency(std::chrono::milliseconds(50));
    s->refreshWorktreesList();  // a watcher with the short latency
    settle(s);
    ASSERT_TRUE(s->worktreesWatcher());
    // Before any linked worktree exists, the watcher sits on .git.
    EXPECT_EQ(s->worktreesWatcher()->path(), repo.root + "/.git");

    // git is run directly, outside the sidebar, as another process would run it.
    repo.git({"worktree", "add", "-q", "-b", "varnix/child", repo.root + "/.varnix/worktrees/child"});
    ASSERT_TRUE(waitUntil([&] { return s->worktreeRows().size() == 2; }, kWindowWaitMs));
    settle(s);
    EXPECT_EQ(s->worktreesWatcher()->path(), repo.root + "/.git/worktrees") << "the watcher follows the metadata";

    // A commit inside the worktree touches its metadata folder: the list reloads.
    const int loads = s->listRefresh()->started();
    // The commit made in the worktree touches its metadata folder.
    repo.write("c.txt", "c\n", repo.root + "/.varnix/worktrees/child");
    repo.commitAll("child work", repo.root + "/.varnix/worktrees/child");
    ASSERT_TRUE(waitUntil([&] { return s->listRefresh()->started() > loads; }, kWindowWaitMs));
    settle(s);

    // The sidebar's own git runs must not wake the watcher again.
    const int settled = s->listRefresh()->started();
    // 400 ms is eight times the latency. A reload that woke the watcher again would show here as a
    // new start.
    QTest::qWait(400);
    EXPECT_EQ(s->listRefresh()->started(), settled);
}

namespace {

struct RemovalCase {
    const char* name;
    bool detached;
    // Untick the delete-branch box before confirming.
    bool untick;
    bool lock;          // git refuses: "Remove Failed"
    bool branchInUse;   // branch checked out elsewhere: "Branch Not Deleted"
    const char* alert;  // object name of the alert that follows, or ""
    // Expected results: the worktree's folder is gone, and the branch is gone.
    bool worktreeGone;
    bool branchGone;
};

// Test listings show the case's name, not its bytes.
void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

// Runs the removal flow once for each RemovalCase below, on a real repository.
class SidebarRemoval : public SidebarWindow, public ::testing::WithParamInterface<RemovalCase> {};

}  // namespace

TEST_P(SidebarRemoval, SheetThenGitThenAlert) {
    const RemovalCase& tc = GetParam();
    const QString wt = addWorktree("doomed");
    // The worktree leaves its branch, so the removal request carries no branch.
    if (tc.detached) repo.git({"checkout", "-q", "--detach"}, wt);
    // A locked worktree makes git refuse the removal.
    if (tc.lock) repo.git({"worktree", "lock", wt});
    // -f lets a second worktree check out the same branch in a sibling folder, so the branch
    // survives once the first worktree is gone.
    if (tc.branchInUse) repo.git({"worktree", "add", "-q", "-f", repo.sibling("twin") + "/t", "varnix/doomed"});

    auto c = openWindow(repo.root);
    VRNXSidebar* s = c->sidebar();
    const SessionRef inside = addQuietSession(c->sessionManager(), "inside", wt);
    addQuietSession(c->sessionManager(), "outside");
    settle(s);
    VRNXSidebarWorktreeRow* row = s->worktreeRow(wt);
    ASSERT_TRUE(row);
    if (tc.detached) {
        // Only product branches carry the menu item; the request without a branch still has its sheet.
        EXPECT_FALSE(menuItem(s->makeWorktreeMenu(row->model(), s), "Remove Worktree"));
        // The menu has no item here, so the request is built by hand: path, repository root, no
        // branch.
        s->removeWorktreeFromMenu({wt, repo.root, std::nullopt});
    } else {
        menuItem(s->makeWorktreeMenu(row->model(), s), "Remove Worktree")->trigger();
    }
    AlertDialog* sheet = waitForAlert(c->window(), "removeWorktreeSheet");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->messageText(), "Remove Worktree?");
    EXPECT_EQ(sheet->informativeText(),
              "This removes the worktree at:\n" + wt + "\n\nAny uncommitted changes will be lost.");
    EXPECT_EQ(sheet->button(0)->text(), "Remove");
    auto* box = qobject_cast<QCheckBox*>(sheet->accessoryView());
    if (tc.detached) {
        EXPECT_FALSE(box) << "no branch, no box";
    } else {
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), "Also delete branch varnix/doomed");
        // The box starts ticked.
        EXPECT_TRUE(box->isChecked());
        if (tc.untick) box->setChecked(false);
    }
    // Button 0 is Remove.
    sheet->button(0)->click();
    // Hidden before git has done anything, and the worktree's tab is gone.
    EXPECT_FALSE(s->worktreeRow(wt));
    EXPECT_TRUE(s->pendingRemovals().contains(wt));
    // The session inside the worktree closes with it; outside remains.
    EXPECT_EQ(c->sessionManager()->indexOf(inside->id), -1);
    EXPECT_EQ(c->sessionManager()->sessions.size(), 1);

    // pending clears once git has finished, whether it succeeded or not.
    ASSERT_TRUE(waitUntil([&] { return s->pendingRemovals().isEmpty(); }, kWindowWaitMs));
    // An empty alert name means no alert is expected.
    if (*tc.alert) {
        AlertDialog* alert = waitForAlert(c->window(), tc.alert);
        ASSERT_TRUE(alert);
        if (tc.lock) {
            EXPECT_EQ(alert->messageText(), "Remove Failed");
            EXPECT_TRUE(alert->informativeText().startsWith("Worktree removal failed: ")) << alert->informativeText().toStdString();
        } else {
            EXPECT_EQ(alert->messageText(), "Branch Not Deleted");
            EXPECT_TRUE(alert->informativeText().startsWith(
                "The worktree was removed, but its branch could not be deleted:\n\n"));
        }
        alert->button(0)->click();
    } else {
        // Gives a late alert time to appear before checking that there is none.
        QTest::qWait(20);
        EXPECT_FALSE(AlertDialog::shownOn(c->window()));
    }
    EXPECT_EQ(!QFileInfo(wt).exists(), tc.worktreeGone);
    // git branch --list prints nothing once the branch is gone.
    EXPECT_EQ(repo.out({"branch", "--list", "varnix/doomed"}).isEmpty(), tc.branchGone);
    settle(s);
    EXPECT_EQ(s->worktreeRow(wt) == nullptr, tc.worktreeGone) << "a failed removal brings the row back";
}

// GitRefuses keeps both the worktree and the branch. BranchInUse removes the worktree but keeps
// the branch. DetachedHasNoBox removes the worktree and leaves varnix/doomed alone, since the
// request names no branch.
INSTANTIATE_TEST_SUITE_P(
    Flows, SidebarRemoval,
    ::testing::Values(RemovalCase{"BranchBoxTicked", false, false, false, false, "", true, true},
                      RemovalCase{"BranchBoxUnticked", false, true, false, false, "", true, false},
                      RemovalCase{"DetachedHasNoBox", true, false, false, false, "", true, false},
                      RemovalCase{"GitRefuses", false, false, true, false, "removeFailedAlert", false, false},
                      RemovalCase{"BranchInUse", false, false, false, true, "branchNotDeletedAlert", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SidebarWindow, ReviewMenuOpensThePanelOnTheWorktreesBranch) {
    const QString wt = addWorktree("feature");
    repo.write("f.txt", "f\n", wt);
    // Commits work on the worktree's branch so there is something to review.
    repo.commitAll("feature", wt);
    auto c = openWindow(repo.root);
    VRNXSidebar* s = c->sidebar();
    VRNXSidebarWorktreeRow* row = s->worktreeRow(wt);
    ASSERT_TRUE(row);
    menuItem(s->makeWorktreeMenu(row->model(), s), "Review & Merge\u2026")->trigger();
    ASSERT_TRUE(waitUntil([&] { return c->diffReview()->isVisible(); }, kWindowWaitMs));
    // The title names the worktree's branch, the target main, and the fork point.
    EXPECT_EQ(c->diffReview()->titleLabel()->text(), "Merge  varnix/feature  \u2192  main   (forked from main)");
    c->diffReview()->closeReview();

    // Create PR opens the same review panel.
    menuItem(s->makeWorktreeMenu(row->model(), s), "Create PR\u2026")->trigger();
    EXPECT_TRUE(waitUntil([&] { return c->diffReview()->isVisible(); }, kWindowWaitMs));
}

TEST_F(SidebarWindow, SendSheetsNameTheirTargetsAndSkipShellsAndExited) {
    const QString wt = addWorktree("team");
    auto c = openWindow(repo.root);
    SessionManager* m = c->sessionManager();
    const SessionRef a = addQuietSession(m, "alpha", wt);
    const SessionRef b = addQuietSession(m, "beta", wt);
    // The exited session stays in the list but is not a broadcast target.
    addQuietSession(m, "gone", wt)->state = SessionState::exited;
    SessionManager::CreateOptions shell;
    shell.agent = std::make_shared<ShellProvider>();
    shell.command = quietAgent;
    shell.worktreePath = wt;
    shell.activate = false;
    // A shell tab in the same worktree, which the send sheets must skip.
    m->createSession(shell);
    VRNXSidebar* s = c->sidebar();
    settle(s);

    // alpha is the first session row.
    QMenu* menu = s->makeSessionMenu(s->sessionRows()[0]->model(), s);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuTexts(menu), (QStringList{"Send Text\u2026", "Send to All in Worktree\u2026"}));
    menuItem(menu, "Send Text\u2026")->trigger();
    AlertDialog* sheet = waitForAlert(c->window(), "sendTextSheet");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->messageText(), "Send to alpha");
    EXPECT_EQ(sheet->informativeText(), "Send this text:");
    auto* field = qobject_cast<QLineEdit*>(sheet->accessoryView());
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderText(), "message\u2026");
    // The message field has a fixed size.
    EXPECT_EQ(field->size(), QSize(256, 24));
    sheet->button(1)->click();
    // Destroys the cancelled sheet now, so the next waitForAlert cannot find it by the same object
    // name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    s->broadcastWorktreeMenu(wt);
    sheet = waitForAlert(c->window(), "sendTextSheet");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->messageText(), "Send to all in team");
    // Only alpha and beta count: the exited session and the shell are skipped.
    EXPECT_EQ(sheet->informativeText(), "Send this text to 2 agents:");
    sheet->button(1)->click();

    // A session in the project directory has no worktree to broadcast to.
    addQuietSession(m, "home");
    settle(s);
    // The main checkout's row comes first, so home is now the first session row, and it has no
    // worktree to broadcast to.
    QMenu* homeMenu = s->makeSessionMenu(s->sessionRows()[0]->model(), s);
    EXPECT_EQ(menuTexts(homeMenu), QStringList{"Send Text\u2026"});
}
