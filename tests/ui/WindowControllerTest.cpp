// The project window: layout, sidebar width, toggles, opening a project, the worktree sheets,
// closing, the window list and the shortcut filter.
#include "app/AppDelegate.h"
#include "git/WorktreeManager.h"
#include "sessions/SessionPersistence.h"
#include "ui/CommandPalette.h"
#include "ui/Dashboard.h"
#include "ui/MenuBarBuilder.h"
#include "ui/MenuCommands.h"
#include "ui/OnboardingView.h"
#include "ui/ProjectQuickStart.h"
#include "ui/QuickWorkspacePanel.h"
#include "ui/ShortcutManager.h"
#include "ui/Sidebar.h"
#include "ui/StatusBar.h"
#include "ui/Theme.h"

#include "WindowTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include "automation/ToolkitManager.h"
#include "automation/WatchdogManager.h"

#include <QMenu>
#include <QToolButton>
#include <gtest/gtest.h>

#include <signal.h>

namespace {

// Joins WindowTestBase, which supplies prefs, makeDir, makeRepo, waitForAlert and the session
// helpers used below, with the gtest fixture.
class WindowTest : public WindowTestBase, public ::testing::Test {};

// Gives a widget's rectangle in its top-level window's coordinates, so layout checks don't depend
// on how deeply the widget is nested.
QRect inWindow(QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

QColor background(QWidget* w) { return w->palette().color(QPalette::Window); }

// Builds a left-button event at the given window x and a fixed y of 100, mapped into the target's
// local coordinates. A release carries no held buttons, as a real release would. sendEvent
// delivers it synchronously, so the assertions can follow at once.
void sendMouse(QWidget* target, QEvent::Type type, int windowX) {
    const QPoint windowPos(windowX, 100);
    const QPoint local = target->mapFrom(target->window(), windowPos);
    QMouseEvent event(type, QPointF(local), QPointF(windowPos), QPointF(target->mapToGlobal(local)),
                      Qt::LeftButton, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Reads /proc/<pid>/stat. A missing entry means the process is gone. Otherwise the state letter
// sits two bytes after the last ')', since the command name in parentheses may itself contain ')'.
// A zombie ("Z") counts as gone, because an unreaped child keeps its entry.
bool processGone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}

}  // namespace

// The window is 1400×860 and the status bar is 28 tall at the bottom. The sidebar is 220 wide and
// runs from the menu bar's height m down to the status bar, so its height is 860 − 28 − m.
TEST_F(WindowTest, LayoutHasTheColumnsStatusBarAndControlsInPlace) {
    VRNXWindowController c;
    VRNXProjectWindow* w = c.window();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(w->size(), QSize(1400, 860));
    EXPECT_EQ(w->minimumSize(), QSize(800, 400));
    EXPECT_EQ(w->windowTitle(), "Varnix");
    EXPECT_EQ(background(w), Theme::bg());

    // The menu bar spans the top; the content starts below it.
    const int m = c.menuBar()->height();
    ASSERT_GT(m, 0);
    EXPECT_EQ(c.menuBar()->geometry(), QRect(0, 0, 1400, m));
    const QRect sidebar = inWindow(c.sidebar());
    const QRect pane = inWindow(c.terminalPane());
    const QRect right = inWindow(c.rightColumn());
    const QRect status = inWindow(c.statusBar());
    EXPECT_EQ(sidebar, QRect(0, m, 220, 860 - 28 - m));
    // One point of window background between the columns.
    EXPECT_EQ(pane.left(), sidebar.right() + 2);
    EXPECT_EQ(right.left(), pane.right() + 2);
    EXPECT_EQ(right.width(), 300);
    EXPECT_EQ(right.right(), 1399);
    EXPECT_EQ(status, QRect(0, 860 - 28, 1400, 28));
    for (QWidget* area : {static_cast<QWidget*>(c.sidebar()), static_cast<QWidget*>(c.rightColumn())}) {
        EXPECT_EQ(background(area), Theme::surface1()) << area->objectName().toStdString();
    }
    // The status bar's top row is surface3 and row 10 is surface1, so the top row differs in
    // colour from the bar's body.
    const QImage bar = c.statusBar()->grab().toImage();
    EXPECT_EQ(bar.pixelColor(10, 0), Theme::surface3());
    EXPECT_EQ(bar.pixelColor(10, 10), Theme::surface1());
    EXPECT_EQ(background(c.terminalPane()), Theme::bg());

    // The file tree's pane sits inset in the right column.
    EXPECT_EQ(inWindow(c.rightColumn()->fileTreePane()).topLeft(), right.topLeft() + QPoint(12, 36));

    // Overlays wait hidden; the review panel keeps its margins.
    for (QWidget* overlay : {static_cast<QWidget*>(c.dashboard()), static_cast<QWidget*>(c.onboarding()),
                             static_cast<QWidget*>(c.quickWorkspace()), static_cast<QWidget*>(c.diffReview())}) {
        EXPECT_TRUE(overlay->isHidden()) << overlay->objectName().toStdString();
    }
    // The dashboard fills the window below the menu bar. The diff review keeps 24 px on each side
    // (1400 − 48 wide), starts 40 below the menu bar and ends 16 above the status bar.
    EXPECT_EQ(c.dashboard()->geometry(), w->rect().adjusted(0, m, 0, 0));
    EXPECT_EQ(c.diffReview()->geometry(), QRect(24, m + 40, 1400 - 48, 860 - 28 - 16 - 40 - m));

    // The handle straddles the sidebar's edge; the title strip and the panel button sit on top.
    EXPECT_EQ(c.resizeHandle()->geometry(), QRect(220 - 3, m, 6, 860 - 28 - m));
    EXPECT_EQ(c.resizeHandle()->cursor().shape(), Qt::SplitHCursor);
    EXPECT_EQ(c.titleStrip()->geometry().topLeft(), QPoint(8, m));
    EXPECT_EQ(c.titleStrip()->height(), 28);
    EXPECT_EQ(c.sidebarButton()->size(), QSize(16, 16));
    EXPECT_EQ(c.sidebarButton()->accessibleName(), "Toggle Sidebar");
    EXPECT_EQ(c.sidebarButton()->toolTip(), "Show/hide the left sidebar (Ctrl+Shift+\\)");
    // The panel button's right edge is 12 px in from the window's right edge, and its top is 6 px
    // below the menu bar.
    EXPECT_EQ(c.rightColumnButton()->geometry(), QRect(1400 - 12 - 16, m + 6, 16, 16));
    EXPECT_EQ(c.rightColumnButton()->accessibleName(), "Toggle Panel");
    EXPECT_EQ(c.rightColumnButton()->toolTip(), "Show/hide the right panel");

    // No project, no session: the quick start with the placeholder title.
    VRNXTerminalPane* p = c.terminalPane();
    ASSERT_TRUE(p->quickStart());
    EXPECT_TRUE(p->quickStart()->isVisible());
    // With no project open the quick start shows the placeholder; later tests wait for it to
    // change to the folder name in capitals.
    EXPECT_EQ(p->quickStart()->titleLabel()->text(), "PROJECT");
    EXPECT_EQ(inWindow(p->tabBar()).height(), 30);
}

// Examples: nothing stored gives the default 220; 100 is raised to 160; 900 is cut to 500; 310 is
// kept. The string "300" and the bool true both give 220, because only a numeric value is read as
// a width.
TEST_F(WindowTest, StoredSidebarWidthIsClampedAndOnlyANumberCounts) {
    struct Case {
        QVariant stored;
        double expected;
    };
    const QList<Case> cases{{QVariant(), 220}, {100.0, 160}, {900.0, 500}, {310.0, 310},
                            {QStringLiteral("300"), 220}, {true, 220}};
    for (const Case& c : cases) {
        MemoryPreferences store;
        if (c.stored.isValid()) store.setValue(PrefKey::SidebarWidth, c.stored);
        EXPECT_EQ(VRNXWindowController::storedSidebarWidth(store), c.expected) << c.stored.toString().toStdString();
    }
    // The same clamping applies when a controller is built from the shared preferences.
    prefs.prefs().setValue(PrefKey::SidebarWidth, 100.0);
    VRNXWindowController c;
    EXPECT_EQ(c.sidebar()->width(), 160);
}

TEST_F(WindowTest, DraggingTheHandleKeepsTheWidthInRangeAndStoresEveryStep) {
    VRNXWindowController c;
    c.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window()));
    VRNXSidebarResizeHandle* handle = c.resizeHandle();

    auto stored = [&] { return prefs.prefs().doubleValue(PrefKey::SidebarWidth, -1); };
    // The press at 220 is on the current sidebar edge. The width then follows the window x of each
    // move.
    sendMouse(handle, QEvent::MouseButtonPress, 220);
    sendMouse(handle, QEvent::MouseMove, 260);
    EXPECT_EQ(c.sidebarWidth(), 260);
    EXPECT_EQ(stored(), 260);
    // The handle's left edge is width − 3, so at 260 its rectangle spans 257–262, and
    // QRect::center() gives 259.
    EXPECT_EQ(c.resizeHandle()->geometry().center().x(), 260 - 1);
    // Far to the right stops at 500, far to the left at 160; the stored value follows.
    sendMouse(handle, QEvent::MouseMove, 1100);
    EXPECT_EQ(c.sidebarWidth(), 500);
    EXPECT_EQ(stored(), 500);
    EXPECT_EQ(c.sidebar()->width(), 500);
    sendMouse(handle, QEvent::MouseMove, 10);
    EXPECT_EQ(c.sidebarWidth(), 160);
    EXPECT_EQ(stored(), 160);
    // After the release, a move is ignored, so the width stays at the last clamped value, 160.
    sendMouse(handle, QEvent::MouseButtonRelease, 10);
    // Without a press a move does nothing.
    sendMouse(handle, QEvent::MouseMove, 400);
    EXPECT_EQ(c.sidebarWidth(), 160);
}

// Normal insets are 4 before the tabs and 8 after the add button. Hiding a column moves a window
// control over the tab bar, and the insets grow so the tabs and the add button stay clear of it.
TEST_F(WindowTest, TogglesHideTheColumnsAndMoveTheTabInsets) {
    VRNXWindowController c;
    c.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window()));
    VRNXTerminalPane* pane = c.terminalPane();
    EXPECT_EQ(pane->tabStackLeading(), 4);
    EXPECT_EQ(pane->addButtonTrailing(), 8);

    c.sidebarButton()->click();
    EXPECT_TRUE(c.isSidebarHidden());
    EXPECT_FALSE(c.resizeHandle()->isVisible());
    // The tabs start clear of the title strip, which now lies over the tab bar.
    EXPECT_EQ(pane->tabStackLeading(), c.hiddenSidebarTabInset());
    EXPECT_GT(pane->tabStackLeading(), c.titleStrip()->geometry().right());
    EXPECT_EQ(inWindow(pane).left(), 0);
    // toggleSidebar() is the same action as the button, called directly here.
    c.toggleSidebar();
    EXPECT_FALSE(c.isSidebarHidden());
    EXPECT_EQ(pane->tabStackLeading(), 4);

    c.rightColumnButton()->click();
    EXPECT_TRUE(c.isRightColumnCollapsed());
    // A collapsed right column reports width 0, and the terminal pane then reaches the window's
    // last pixel column, 1399.
    EXPECT_EQ(c.rightColumnWidth(), 0);
    EXPECT_FALSE(c.rightColumn()->isVisible());
    EXPECT_EQ(pane->addButtonTrailing(), 34);
    EXPECT_EQ(inWindow(pane).right(), 1399);
    // The add button stays clear of the panel button, which now sits over the tab bar.
    EXPECT_LT(pane->addButton()->mapTo(c.window(), QPoint(pane->addButton()->width(), 0)).x(),
              c.rightColumnButton()->x());
    c.toggleRightColumn();
    EXPECT_EQ(c.rightColumnWidth(), 300);
    EXPECT_EQ(pane->addButtonTrailing(), 8);
}

TEST_F(WindowTest, OpeningAProjectTitlesTheWindowAndRecordsIt) {
    // The title uses the last path component; a trailing slash doesn't produce an empty name.
    EXPECT_EQ(VRNXWindowController::windowTitle("/home/u/code/proj"), "Varnix — proj");
    EXPECT_EQ(VRNXWindowController::windowTitle("/home/u/code/proj/"), "Varnix — proj");

    const QString dir = makeDir("code/proj");
    const QString other = makeDir("code/other");
    // The list holds dir twice, once with false. Opening dir leaves one entry for it at the front
    // with true, and other follows.
    ProjectManager::shared().projects = {{other, true}, {dir, false}, {dir, true}};
    VRNXWindowController c;
    c.window()->show();
    c.openProject(dir);
    EXPECT_EQ(c.window()->windowTitle(), "Varnix — proj");
    EXPECT_EQ(c.sessionManager()->projectDir, dir);
    EXPECT_EQ(SessionManager::current(), c.sessionManager());
    EXPECT_EQ(ProjectManager::shared().projects, (QList<Project>{{dir, true}, {other, true}}));
    // Opening a project also writes the list to its default file, which must load back equal.
    EXPECT_EQ(ProjectManager::load(ProjectManager::defaultFilePath()), ProjectManager::shared().projects);

    // Once the window is up: the list-changed notice, the quick start named after the folder.
    ASSERT_TRUE(waitUntil([&] { return c.terminalPane()->quickStart()->titleLabel()->text() == "PROJ"; }));
}

TEST_F(WindowTest, TheWindowsToolkitAndWatchdogsFollowItsProjectAndFillTheStripMenus) {
    const QString dir = makeDir("code/tools");
    VRNXWindowController c;
    c.openProject(dir);
    EXPECT_EQ(c.toolkitManager()->currentProjectDir(), dir);
    EXPECT_EQ(c.watchdogManager()->projectDir(), dir);
    EXPECT_EQ(c.toolkitButton()->parentWidget(), c.titleStrip());

    // aboutToShow is emitted by hand because the menus fill their actions then. Checked items get
    // a leading "+", and separators appear as empty strings.
    const auto titles = [](QMenu* menu) {
        emit menu->aboutToShow();
        QStringList out;
        for (QAction* a : menu->actions()) out << (a->isChecked() ? "+" : "") + a->text();
        return out;
    };
    EXPECT_EQ(titles(c.toolkitButton()->menu()),
              (QStringList{"Run Tests", "Build", "Lint", "", "Edit toolkit.json…", "Reload Toolkit"}));
    EXPECT_EQ(titles(c.watchdogButton()->menu()),
              (QStringList{"Auto-accept tools", "+Notify on finish", "", "Edit watchdogs.json…"}));
    // Choosing a watchdog toggles it.
    c.watchdogButton()->menu()->actions().at(0)->trigger();
    EXPECT_TRUE(c.watchdogManager()->watchdogs().at(0).isEnabled);
}

TEST_F(WindowTest, OnboardingIsClaimedOnceAndOnlyWithoutSessions) {
    // The flag is removed from the shared preferences so the windows below can claim the
    // onboarding themselves.
    prefs.prefs().remove(PrefKey::OnboardingHasShown);
    MemoryPreferences store;
    // With sessions present, the claim fails and writes nothing. Without sessions, the first claim
    // succeeds and records the flag, and every later claim fails.
    EXPECT_FALSE(VRNXWindowController::claimOnboarding(store, true));
    EXPECT_FALSE(store.contains(PrefKey::OnboardingHasShown));
    EXPECT_TRUE(VRNXWindowController::claimOnboarding(store, false));
    EXPECT_EQ(store.boolValue(PrefKey::OnboardingHasShown), true);
    EXPECT_FALSE(VRNXWindowController::claimOnboarding(store, false));

    // A window whose onboarding view is in place shows it for the first empty project only.
    auto open = [&](const QString& dir) {
        auto c = std::make_unique<VRNXWindowController>();
        // A checker whose lookup never finds anything, so the onboarding view has something to
        // show when it opens.
        c->onboarding()->setChecker(DependencyChecker(DependencyTable::linux(PackageManager::Kind::aptGet, false),
                                                      [](const QString&) { return std::nullopt; }));
        c->window()->show();
        c->openProject(dir);
        QTest::qWait(50);
        // Waiting for the quick start title to change shows the project has been opened before
        // visibility is checked.
        waitUntil([&] { return c->terminalPane()->quickStart()->titleLabel()->text() != "PROJECT"; });
        return c;
    };
    auto first = open(makeDir("one"));
    EXPECT_TRUE(first->onboarding()->isVisible());
    EXPECT_EQ(first->onboarding()->continueButton()->text(), "Continue");
    auto second = open(makeDir("two"));
    // The second window finds the flag already claimed by the first, so its onboarding stays
    // hidden.
    EXPECT_FALSE(second->onboarding()->isVisible());
}

TEST_F(WindowTest, WorktreeSheetOutsideARepositoryShowsTheError) {
    VRNXWindowController c;
    c.window()->show();
    c.openProject(makeDir("plain"));
    c.promptNewWorktreeSession();
    AlertDialog* sheet = waitForAlert(c.window(), "newWorktreeSheet");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->messageText(), "New Session with Worktree");
    EXPECT_EQ(sheet->informativeText(), "Enter a branch name for the new worktree:");
    EXPECT_EQ(sheet->button(0)->text(), "Create");
    EXPECT_EQ(sheet->button(1)->text(), "Cancel");
    EXPECT_TRUE(sheet->button(0)->isDefault());
    auto* field = sheet->findChild<QLineEdit*>("worktreeNameField");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderText(), "feature-name");
    EXPECT_EQ(field->size(), QSize(200, 24));
    // Surrounding spaces and the newline don't make the name blank, so Create goes on to the
    // repository check.
    field->setText("  feature-x \n");
    sheet->button(0)->click();

    AlertDialog* error = waitForAlert(c.window(), "worktreeErrorAlert");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->messageText(), "Worktree Error");
    EXPECT_EQ(error->informativeText(), "This project isn't inside a git repository.");
    // The failure leaves the session list empty; the error is reported only through the alert.
    EXPECT_TRUE(c.sessionManager()->sessions.isEmpty());
    error->button(0)->click();
}

TEST_F(WindowTest, WorktreeSheetCreatesTheSessionOrReportsGitsError) {
    VRNXWindowController c;
    c.window()->show();
    // A repository without a commit has no branch to start the worktree from.
    const QString empty = makeRepo("empty-repo", false);
    c.openProject(empty);
    c.promptNewWorktreeSession();
    AlertDialog* sheet = waitForAlert(c.window(), "newWorktreeSheet");
    ASSERT_TRUE(sheet);
    sheet->findChild<QLineEdit*>()->setText("feature-x");
    sheet->button(0)->click();
    AlertDialog* error = waitForAlert(c.window(), "worktreeErrorAlert");
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->informativeText().isEmpty());
    EXPECT_NE(error->informativeText(), "This project isn't inside a git repository.");
    error->button(0)->click();
    EXPECT_TRUE(c.sessionManager()->sessions.isEmpty());

    // Blank text does nothing at all.
    c.promptNewWorktreeSession();
    sheet = waitForAlert(c.window(), "newWorktreeSheet");
    ASSERT_TRUE(sheet);
    // Text made only of whitespace closes the sheet without creating anything or showing any
    // alert; the 300 ms wait gives any alert time to appear.
    sheet->findChild<QLineEdit*>()->setText("  \n");
    sheet->button(0)->click();
    QTest::qWait(300);
    EXPECT_FALSE(AlertDialog::shownOn(c.window()));

    // A second controller on a real repository covers the success path.
    VRNXWindowController d;
    d.window()->show();
    const QString repo = makeRepo("repo");
    d.openProject(repo);
    d.promptNewWorktreeSession();
    sheet = waitForAlert(d.window(), "newWorktreeSheet");
    ASSERT_TRUE(sheet);
    sheet->findChild<QLineEdit*>()->setText("feature-x");
    sheet->button(0)->click();
    ASSERT_TRUE(waitUntil([&] { return d.sessionManager()->sessions.size() == 1; }, kWindowWaitMs));
    const SessionRef s = d.sessionManager()->sessions.first();
    EXPECT_EQ(s->name, "feature-x");
    // The worktree goes under .varnix/worktrees in the repository, named after the trimmed branch.
    EXPECT_EQ(s->worktreePath, repo + "/.varnix/worktrees/feature-x");
    EXPECT_EQ(s->agent->id(), "claude");
    // Claude is the agent when the sheet offers no choice, and the new session becomes the active
    // one.
    EXPECT_EQ(d.sessionManager()->activeSessionIndex, 0);
    EXPECT_TRUE(QFileInfo(repo + "/.varnix/worktrees/feature-x").isDir());
}

TEST_F(WindowTest, TaskSheetDerivesTheBranchAndStartsTheChosenAgent) {
    VRNXWindowController c;
    c.window()->show();
    const QString repo = makeRepo("repo");
    c.openProject(repo);

    auto openSheet = [&] {
        c.promptNewTaskSession();
        return waitForAlert(c.window(), "newTaskSheet");
    };
    AlertDialog* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->messageText(), "New Task in Worktree");
    EXPECT_EQ(sheet->informativeText(), "Describe the task. A worktree is created and an agent starts on it.");
    auto* task = sheet->findChild<QPlainTextEdit*>("taskBox");
    auto* branch = sheet->findChild<QLineEdit*>("taskBranchField");
    auto* agent = sheet->findChild<QComboBox*>("taskAgentPopup");
    ASSERT_TRUE(task && branch && agent);
    EXPECT_EQ(task->size(), QSize(340, 72));
    EXPECT_EQ(branch->placeholderText(), "auto from task");
    EXPECT_EQ(agent->count(), 2);
    EXPECT_EQ(agent->itemText(0), "Claude");
    EXPECT_EQ(agent->itemText(1), "Codex");
    EXPECT_EQ(agent->currentIndex(), 0);
    // The task box has the keyboard focus when the sheet opens.
    EXPECT_EQ(sheet->focusWidget(), task);

    // An empty task creates nothing, whatever the branch field holds.
    branch->setText("named-branch");
    task->setPlainText("  \n ");
    sheet->button(0)->click();
    QTest::qWait(300);
    EXPECT_TRUE(c.sessionManager()->sessions.isEmpty());
    EXPECT_FALSE(AlertDialog::shownOn(c.window()));

    // No branch given: one is derived from the task; the second agent item starts Codex.
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    const QString text = "Fix the login page redirect loop";
    sheet->findChild<QPlainTextEdit*>("taskBox")->setPlainText(text + "\n");
    sheet->findChild<QComboBox*>("taskAgentPopup")->setCurrentIndex(1);
    sheet->button(0)->click();
    ASSERT_TRUE(waitUntil([&] { return c.sessionManager()->sessions.size() == 1; }, kWindowWaitMs));
    // The expected name comes from the same helper the sheet uses, so the test doesn't depend on
    // how a branch name is derived.
    const QString derived = WorktreeManager::branchNameFromTask(text);
    SessionRef s = c.sessionManager()->sessions.first();
    EXPECT_EQ(s->name, derived);
    EXPECT_EQ(s->worktreePath, repo + "/.varnix/worktrees/" + derived);
    EXPECT_EQ(s->agent->id(), "codex");

    // A branch given by hand goes through the sanitiser.
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    sheet->findChild<QPlainTextEdit*>("taskBox")->setPlainText("Write docs");
    sheet->findChild<QLineEdit*>("taskBranchField")->setText("  Docs Pass ");
    sheet->button(0)->click();
    ASSERT_TRUE(waitUntil([&] { return c.sessionManager()->sessions.size() == 2; }, kWindowWaitMs));
    s = c.sessionManager()->sessions.last();
    // The hand-typed branch is trimmed and passed through safeBranchName; the agent box is back at
    // its first item, Claude.
    EXPECT_EQ(s->name, WorktreeManager::safeBranchName("Docs Pass"));
    EXPECT_EQ(s->agent->id(), "claude");
}

TEST_F(WindowTest, ClosingTheWindowEndsChildrenWithoutTheirExitHandling) {
    // The controller is allocated on the heap and watched by a QPointer, because closing may
    // delete it; the delete at the end is a no-op once the QPointer is null.
    auto* c = new VRNXWindowController;
    QPointer<VRNXWindowController> guard(c);
    c->window()->show();
    c->openProject(makeDir("proj"));
    SessionManager* m = c->sessionManager();
    const SessionRef a = addQuietSession(m, "a", std::nullopt, true);
    const SessionRef b = addQuietSession(m, "b");
    QList<qint64> pids;
    for (const SessionRef& s : {a, b}) {
        // Waiting for the ready marker ensures each child process has started before its pid is
        // read.
        ASSERT_TRUE(waitUntil([&] { return s->terminal()->surface()->screenText().contains("QUIET READY"); },
                              kWindowWaitMs));
        pids << s->terminal()->processId();
        EXPECT_GT(pids.last(), 0);
    }
    int exitHandlerRuns = 0;
    // An exit handler of the session's own, like the manager's (which the close drops).
    for (const SessionRef& s : {a, b})
        QObject::connect(s->terminal(), &TerminalHost::processEnded, s.get(), [&exitHandlerRuns] { ++exitHandlerRuns; });
    bool closedSeen = false;
    c->onClosed = [&](VRNXWindowController*) { closedSeen = true; };

    c->window()->close();
    EXPECT_TRUE(closedSeen);
    // Each child must end after the close; the helper also counts a zombie as ended.
    for (qint64 pid : pids) EXPECT_TRUE(waitUntil([&] { return processGone(pid); }, kWindowWaitMs)) << pid;
    // The extra wait gives a late processEnded time to arrive before the count is checked.
    QTest::qWait(200);
    EXPECT_EQ(exitHandlerRuns, 0);
    // Neither session is marked exited, so the close ended the children without going through exit
    // handling.
    EXPECT_NE(a->state, SessionState::exited);
    EXPECT_NE(b->state, SessionState::exited);
    delete guard.data();
}

TEST_F(WindowTest, ClosingSavesTheSessionsAndOpeningTheProjectAgainRestoresThem) {
    const QString dir = makeDir("proj");
    const QString file = SessionPersistence::shared().sessionsFilePath(dir);
    {
        VRNXWindowController c;
        c.window()->show();
        c.openProject(dir);
        SessionManager::CreateOptions o;
        o.name = "Yaga";
        c.sessionManager()->createSession(o);
        c.window()->close();
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    }
    VRNXWindowController again;
    again.window()->show();
    again.openProject(dir);
    ASSERT_TRUE(waitUntil([&] { return again.sessionManager()->sessions.size() == 1; }, kWindowWaitMs));
    EXPECT_EQ(again.sessionManager()->sessions[0]->name, "Yaga");
    EXPECT_EQ(again.sessionManager()->sessions[0]->agent->id(), "claude");
    // With a session restored the quick start is either absent or hidden.
    EXPECT_FALSE(again.terminalPane()->quickStart() && again.terminalPane()->quickStart()->isVisible());

    // Another project's window finds nothing to restore and shows the quick start.
    VRNXWindowController other;
    other.window()->show();
    other.openProject(makeDir("other"));
    QTest::qWait(100);
    // Sessions are saved per project, so a new directory restores nothing.
    EXPECT_TRUE(waitUntil([&] { return other.terminalPane()->quickStart()->titleLabel()->text() == "OTHER"; }));
    EXPECT_TRUE(other.sessionManager()->sessions.isEmpty());
}

TEST_F(WindowTest, TheWindowListKeepsOneWindowPerDirectory) {
    const QString one = makeDir("one");
    const QString two = makeDir("two");
    VRNXAppDelegate delegate;
    delegate.openProject(one);
    ASSERT_EQ(delegate.windowControllers().size(), 1);
    VRNXWindowController* first = delegate.windowControllers().first();
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_EQ(first->sessionManager()->projectDir, one);

    // Opening a directory that already has a window reuses that window instead of adding one.
    delegate.openProject(one);
    EXPECT_EQ(delegate.windowControllers().size(), 1);
    delegate.openProject(two);
    ASSERT_EQ(delegate.windowControllers().size(), 2);

    // A window asking to open a directory goes through the same list.
    delegate.windowControllers().last()->openProjectHandler(one);
    EXPECT_EQ(delegate.windowControllers().size(), 2);

    // Reopening with windows open shows no launcher.
    EXPECT_TRUE(delegate.applicationShouldHandleReopen());
    EXPECT_FALSE(delegate.launcher());

    // The launcher marks open projects and choosing one focuses its window.
    delegate.presentLauncher();
    ASSERT_TRUE(delegate.launcherController());
    // isProjectOpen is a callable set by the delegate; the ASSERT checks it is set before calling
    // it.
    ASSERT_TRUE(delegate.launcherController()->isProjectOpen);
    EXPECT_TRUE(delegate.launcherController()->isProjectOpen(one));
    EXPECT_FALSE(delegate.launcherController()->isProjectOpen(makeDir("three")));
    delegate.launcherController()->onSelect(two);
    EXPECT_EQ(delegate.windowControllers().size(), 2);

    QPointer<VRNXWindowController> closing(first);
    // Closing removes the controller from the list at once, but deletion is deferred. The posted
    // DeferredDelete events have to be processed before the QPointer becomes null.
    first->window()->close();
    EXPECT_EQ(delegate.windowControllers().size(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(closing);
    // Once the closed window is gone, opening the same directory makes a new window.
    delegate.openProject(one);
    EXPECT_EQ(delegate.windowControllers().size(), 2);
}

TEST_F(WindowTest, ShortcutsActOnTheActiveProjectWindowBeforeTheTerminal) {
    VRNXWindowController c;
    c.window()->show();
    c.openProject(makeDir("proj"));
    QApplication::setActiveWindow(c.window());
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == c.window(); }));
    // The shortcut filter is installed for the whole application, so it sees keys before the
    // focused terminal does.
    ASSERT_TRUE(ShortcutManager::shared().isInstalled());
    SessionManager* m = c.sessionManager();
    const SessionRef first = addQuietSession(m, "first", std::nullopt, true);
    ASSERT_TRUE(waitUntil([&] { return first->terminalView && first->terminalView->isVisible(); }));

    // A key filter on the terminal sees only what reaches it.
    struct KeyCounter : QObject {
        int presses = 0;
        // The filter returns false on every event, so it only counts and never swallows; the count
        // shows which keys reached the terminal.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() != QEvent::KeyPress) return false;
            // The modifier keys' own presses are the terminal's to see.
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key != Qt::Key_Control && key != Qt::Key_Shift && key != Qt::Key_Alt) ++presses;
            return false;
        }
    } counter;
    first->terminalView->installEventFilter(&counter);
    first->terminalView->setFocus();

    // Ctrl+Shift+T: a new session for the default agent; the terminal never sees the key.
    QTest::keyClick(first->terminalView, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(m->sessions.size(), 2);
    EXPECT_EQ(m->sessions.last()->agent->id(), "claude");
    EXPECT_EQ(m->activeSessionIndex, 1);
    EXPECT_EQ(counter.presses, 0);

    // Alt+1 switches; Alt+9 with two tabs changes nothing but is still consumed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_1, Qt::AltModifier);
    EXPECT_EQ(m->activeSessionIndex, 0);
    first->terminalView->setFocus();
    // Alt+9 points past the two tabs, so the active index stays 0, but the key still doesn't reach
    // the terminal.
    QTest::keyClick(first->terminalView, Qt::Key_9, Qt::AltModifier);
    EXPECT_EQ(m->activeSessionIndex, 0);
    EXPECT_EQ(counter.presses, 0);

    // Zoom: Ctrl+Shift+= grows the window's terminal font by one point.
    QTest::keyClick(first->terminalView, Qt::Key_Equal, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(m->terminalFontDelta, 1);
    // Ctrl+Alt+Shift+0 resets the window's font delta to 0.
    QTest::keyClick(first->terminalView, Qt::Key_0, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(m->terminalFontDelta, 0);

    // Plain Ctrl+letter chords belong to the terminal.
    QTest::keyClick(first->terminalView, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(counter.presses, 1);
    EXPECT_EQ(m->sessions.size(), 2);
    // Ctrl+Shift+W closes the active tab.
    QTest::keyClick(first->terminalView, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(m->sessions.size(), 1);

    // With another window active the keys are not the application's.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &other; }));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, "T");
    // handleKeyDown refuses the key when the active window isn't a project window, and the session
    // count is unchanged.
    EXPECT_FALSE(ShortcutManager::shared().handleKeyDown(&press));
    EXPECT_EQ(m->sessions.size(), 1);
}

TEST_F(WindowTest, ThePaletteAndTheMenusActOnTheKeyWindow) {
    VRNXWindowController c;
    c.window()->show();
    const QString project = makeDir("proj");
    writeTextFile(project + "/notes.md", "hello\n");
    c.openProject(project);
    QApplication::setActiveWindow(c.window());
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == c.window(); }));
    SessionManager* m = c.sessionManager();
    const SessionRef shell = addQuietSession(m, "first", std::nullopt, true);
    ASSERT_TRUE(waitUntil([&] { return shell->terminalView && shell->terminalView->isVisible(); }));

    // The window carries its menu bar above the content.
    ASSERT_TRUE(c.menuBar());
    EXPECT_TRUE(MenuBarBuilder::menu(c.menuBar(), "File"));
    EXPECT_GE(c.titleStrip()->y(), c.menuBar()->height());

    // Ctrl+Shift+K from the terminal opens the palette with the window's commands, its tab and files.
    shell->terminalView->setFocus();
    QTest::keyClick(shell->terminalView, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    // The palette is one shared instance; commands are listed for the active window only.
    VRNXCommandPalette& palette = VRNXCommandPalette::shared();
    ASSERT_TRUE(palette.isVisible());
    QStringList titles;
    for (const PaletteCommand& command : palette.all()) titles << command.title;
    EXPECT_TRUE(titles.contains("New Claude Session"));
    EXPECT_TRUE(titles.contains("first"));
    EXPECT_TRUE(titles.contains("notes.md"));

    // Choosing "Toggle Dashboard" runs it on this window and closes the palette.
    QTest::keyClicks(palette.field(), "toggle dash");
    // "toggle dash" must leave exactly one match, so Return runs that command.
    ASSERT_EQ(palette.filtered().size(), 1);
    QTest::keyClick(palette.field(), Qt::Key_Return);
    EXPECT_FALSE(palette.isVisible());
    EXPECT_TRUE(c.isDashboardShown());

    // A menu item acts on the key window too.
    MenuCommands::shared().run(MenuAction::ToggleDashboard);
    EXPECT_FALSE(c.isDashboardShown());
    QAction* close = MenuBarBuilder::action(MenuBarBuilder::menu(c.menuBar(), "File"), "Close Session");
    ASSERT_TRUE(close);
    // "Close Session" closes the only session, which leaves the manager empty.
    close->trigger();
    EXPECT_TRUE(m->sessions.isEmpty());
}
