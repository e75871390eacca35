// The review panel in its project window: the tab menu that opens it, clean-up after a merge,
// and the window closing over a pending review.
#include "WindowTestSupport.h"

#include "git/WorktreeManager.h"
#include "support/GitTestRepo.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QMenuBar>
#include <gtest/gtest.h>

namespace {

// The fixture creates a "feature" worktree beside the test repository with WorktreeManager. It
// commits a new file there, so the branch has one commit to merge.
class ReviewWindow : public WindowTestBase, public ::testing::Test {
protected:
    GitTestRepo repo;
    QString worktree;

    void SetUp() override {
        const WorktreeManager::Created created = WorktreeManager::shared().createWorktree("feature", std::nullopt, repo.root);
        ASSERT_TRUE(created.ok());
        worktree = created.path;
        repo.write("feature.txt", "new\n", worktree);
        repo.commitAll("feature", worktree);
    }

    static QMenu* openTabMenu(VRNXWindowController& c, QWidget* tab) {
        // The context-menu event is sent synchronously at (4, 4) on the tab. The menu is then
        // looked up by object name, which gives null if none was built.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), tab->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(tab, &event);
        return c.window()->findChild<QMenu*>("tabContextMenu");
    }
};

}  // namespace

TEST_F(ReviewWindow, TabMenuOpensTheReviewAndTheCleanupBoxRemovesTheWorktree) {
    VRNXWindowController c;
    c.window()->show();
    c.openProject(repo.root);
    // One session runs in the main checkout and one in the worktree. The wait lets the worktree
    // session pick up its branch name before the tabs are rebuilt.
    addQuietSession(c.sessionManager(), "main-tab", std::nullopt, true);
    const SessionRef s = addQuietSession(c.sessionManager(), "feature-tab", worktree);
    ASSERT_TRUE(waitUntil([&] { return s->branch == QString("varnix/feature"); }, kWindowWaitMs));
    c.terminalPane()->rebuildTabs();
    QList<VRNXSessionTab*> tabs = c.terminalPane()->sessionTabs();
    ASSERT_EQ(tabs.size(), 2);

    // The checkout's own tab offers branch switching, a worktree's tab its review.
    QMenu* menu = openTabMenu(c, tabs[0]->titleButton());
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->findChild<QAction*>("switchBranchAction"));
    menu->close();
    // Pending deferred deletions are processed, so a closed menu queued for deletion is gone
    // before the next lookup by the same name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    menu = openTabMenu(c, tabs[1]->titleButton());
    ASSERT_TRUE(menu);
    QAction* review = menu->findChild<QAction*>("reviewWorktreeAction");
    ASSERT_TRUE(review);
    // Qt shows && as a single ampersand in menu text.
    EXPECT_EQ(review->text(), "Review && Merge varnix/feature…") << "a lone & would underline the next letter";
    review->trigger();
    menu->close();

    VRNXDiffReviewPanel* panel = c.diffReview();
    ASSERT_TRUE(panel->isVisible());
    const int m = c.menuBar()->height();
    // The panel keeps 24 on each side and starts 40 below the menu bar. Its bottom sits 16 above
    // the 28 pixel status bar.
    EXPECT_EQ(panel->geometry(), QRect(24, m + 40, 1400 - 48, 860 - 28 - 16 - 40 - m));
    EXPECT_EQ(panel->titleLabel()->text(), "Merge  varnix/feature  →  main   (forked from main)");
    QSignalSpy loaded(panel, &VRNXDiffReviewPanel::diffLoaded);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() == 1; }, kWindowWaitMs));

    // With the cleanup box checked, merging also removes the worktree directory, deletes the
    // branch and closes the worktree's session.
    panel->cleanupCheckbox()->setChecked(true);
    panel->mergeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo(worktree).exists(); }, kWindowWaitMs));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(repo.out({"log", "-1", "--format=%s"}), "Merge branch 'varnix/feature'");
    ASSERT_TRUE(waitUntil([&] { return !repo.out({"branch", "--list", "varnix/feature"}).contains("feature"); },
                          kWindowWaitMs));
    EXPECT_EQ(c.sessionManager()->sessions.size(), 1) << "the worktree's tab went with it";
    EXPECT_EQ(c.sessionManager()->sessions.first()->name, "main-tab");
}

TEST_F(ReviewWindow, ClosingTheWindowDeclinesThePendingReview) {
    QList<VRNXDiffReviewPanel::Outcome> outcomes;
    {
        VRNXWindowController c;
        c.window()->show();
        c.openProject(repo.root);
        // reviewWorktree returns whether the panel opened and reports the outcome through the
        // callback.
        ASSERT_TRUE(c.reviewWorktree(worktree, "varnix/feature",
                                     [&](const VRNXDiffReviewPanel::Outcome& o) { outcomes << o; }));
        EXPECT_TRUE(c.diffReview()->isVisible());
        c.window()->close();
        // Closing the window reports declined exactly once, before the controller is destroyed.
        EXPECT_EQ(outcomes, QList<VRNXDiffReviewPanel::Outcome>{VRNXDiffReviewPanel::Outcome::declined()});
    }
    // The wait after the controller's destruction gives a second outcome the chance to arrive;
    // there must be none.
    QTest::qWait(50);
    EXPECT_EQ(outcomes.size(), 1);

    // Outside a repository there is nothing to review.
    VRNXWindowController d;
    d.window()->show();
    d.openProject(makeDir("plain"));
    // A project that is not a repository refuses the request, returns false and shows the alert
    // named worktreeErrorAlert.
    EXPECT_FALSE(d.reviewWorktree(worktree, "varnix/feature"));
    EXPECT_TRUE(waitForAlert(d.window(), "worktreeErrorAlert"));
}
