// The branch menu and what choosing a branch does.
#include "ui/BranchMenuHandler.h"
#include "ui/BranchSwitcher.h"

#include "core/NotificationNames.h"
#include "core/NotificationCenter.h"
#include "git/WorktreeManager.h"
#include "support/GitTestRepo.h"
#include "ui/AlertDialog.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidgetAction>
#include <gtest/gtest.h>

namespace {

// Fixture shared by the branch tests. BranchMenuHandler::shared() is one object for the whole run,
// so whatever a test sets on it, such as the checkout hook, alertParent or dir, carries over to
// later tests unless TearDown or SetUp resets it.
class BranchSwitching : public ::testing::Test {
protected:
    QWidget window;
    // Names of the notifications received, in the order they were posted. Tests compare the whole
    // list, so clear it before each new check.
    QStringList posted;
    QObject context;

    void SetUp() override {
        window.resize(400, 300);
        window.show();
        // Subscribes to both session notifications. Every post of either one appends its name to
        // posted.
        for (const char* name : {kSessionsDidChange, kActiveSessionDidChange}) {
            NotificationCenter::shared().observe(name, &context, [this](const Notification& n) { posted << n.name; });
        }
        // Failure alerts open on this window, which is where AlertDialog::shownOn(&window) later
        // looks for them.
        BranchMenuHandler::shared().alertParent = &window;
    }
    void TearDown() override {
        // Clearing the hook means a test that sets none, like RealCheckoutAndGitsRefusal, does not
        // run a lambda from an earlier test that captured now-dead locals.
        BranchMenuHandler::shared().setCheckout(nullptr);
        // Rejects any alert a test left open, so the next test's shownOn cannot find a stale one.
        if (AlertDialog* alert = AlertDialog::shownOn(&window)) alert->reject();
    }

    // The spy exists before selectBranch runs, so an emit during the call is still counted. The
    // helper waits up to 20 s for exactly one finished signal. It returns that signal's second
    // argument: an empty string on success, or the failure text. It returns "(none)" if finished
    // never came.
    QString choose(const QString& branch) {
        QSignalSpy finished(&BranchMenuHandler::shared(), &BranchMenuHandler::finished);
        BranchMenuHandler::shared().selectBranch(branch);
        EXPECT_TRUE(waitUntil([&] { return finished.count() == 1; }, 20000));
        return finished.isEmpty() ? QString("(none)") : finished[0][1].toString();
    }
};

}  // namespace

// buildMenu gets the branch list and the current branch. It returns nullptr for an empty list.
// Otherwise it makes one action per name: "main" is a plain checkable action, and the other two
// are QWidgetAction rows.
TEST_F(BranchSwitching, MenuTicksTheCurrentBranchAndDrawsWorktreeRowsApart) {
    std::unique_ptr<QMenu> menu(BranchSwitcher::buildMenu({"main", "varnix/fix", "worktree-agent-1"}, QString("main"), &window));
    ASSERT_TRUE(menu);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_FALSE(actions[1]->isChecked());
    EXPECT_EQ(actions[0]->data().toString(), "main");
    EXPECT_EQ(qobject_cast<QWidgetAction*>(actions[0]), nullptr);
    EXPECT_NE(qobject_cast<QWidgetAction*>(actions[1]), nullptr);
    EXPECT_NE(qobject_cast<QWidgetAction*>(actions[2]), nullptr);
    EXPECT_EQ(BranchSwitcher::buildMenu({}, QString("main"), &window), nullptr);

    // The keyboard reaches a worktree row: Down twice, then Return, checks out that branch.
    QStringList chosen;
    // Records the branch it is asked to check out. The empty optional counts as success, as in the
    // next test.
    BranchMenuHandler::shared().setCheckout([&](const QString& b, const QString&) {
        chosen << b;
        return std::optional<QString>();
    });
    QSignalSpy finished(&BranchMenuHandler::shared(), &BranchMenuHandler::finished);
    menu->popup(window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    // No item is highlighted at first, so the first Down lands on "main" and the second on
    // "varnix/fix", the first widget row. Return then picks that row.
    QTest::keyClick(menu.get(), Qt::Key_Down);
    QTest::keyClick(menu.get(), Qt::Key_Down);
    QTest::keyClick(menu.get(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 5000));
    EXPECT_EQ(chosen, QStringList{"varnix/fix"});
}

TEST_F(BranchSwitching, SuccessPostsBothNotificationsAndFailureWarns) {
    // Three outcomes. "main" returns nullopt, which is success. "quiet" returns an empty QString,
    // a failure with no text. Any other branch returns git-style error text.
    BranchMenuHandler::shared().setCheckout([](const QString& b, const QString&) -> std::optional<QString> {
        if (b == "main") return std::nullopt;
        return b == "quiet" ? QString() : QString("error: Your local changes would be overwritten by checkout");
    });
    // Success gives empty finished text and posts both notifications in this order.
    EXPECT_EQ(choose("main"), "");
    EXPECT_EQ(posted, (QStringList{kSessionsDidChange, kActiveSessionDidChange}));

    posted.clear();
    // A failure returns git's text, posts nothing, and shows a one-button alert that carries the
    // text unchanged.
    EXPECT_EQ(choose("develop"), "error: Your local changes would be overwritten by checkout");
    EXPECT_TRUE(posted.isEmpty());
    AlertDialog* alert = AlertDialog::shownOn(&window);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->messageText(), "Couldn't switch branch");
    EXPECT_EQ(alert->informativeText(), "error: Your local changes would be overwritten by checkout");
    EXPECT_EQ(alert->buttonCount(), 1);
    // Closes this alert so the shownOn check after "quiet" finds the new one.
    alert->button(0)->click();

    // git said nothing: the generic text.
    choose("quiet");
    alert = AlertDialog::shownOn(&window);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(), "git checkout failed");
}

// No hook is set here; TearDown cleared it. Pointing dir at the temporary repo makes the handler's
// checkout act on that repo.
TEST_F(BranchSwitching, RealCheckoutAndGitsRefusal) {
    GitTestRepo repo;
    repo.git({"branch", "develop"});
    // The refusal checked below is for branch "varnix/agent", so this test needs that branch to
    // exist and be checked out in the new worktree.
    const WorktreeManager::Created wt = WorktreeManager::shared().createWorktree("agent", std::nullopt, repo.root);
    ASSERT_TRUE(wt.ok());
    BranchMenuHandler::shared().dir = repo.root;

    EXPECT_EQ(choose("develop"), "");
    EXPECT_EQ(repo.out({"branch", "--show-current"}), "develop");
    // The same branch again still runs and still tells the views.
    posted.clear();
    // Choosing the branch that is already current still succeeds and posts both notifications
    // again.
    EXPECT_EQ(choose("develop"), "");
    EXPECT_EQ(posted.size(), 2);

    // A branch checked out in an agent's worktree: git refuses, verbatim.
    const QString refusal = choose("varnix/agent");
    EXPECT_TRUE(refusal.contains("varnix/agent")) << refusal.toStdString();
    AlertDialog* alert = AlertDialog::shownOn(&window);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(), refusal);
    EXPECT_EQ(repo.out({"branch", "--show-current"}), "develop");
}
