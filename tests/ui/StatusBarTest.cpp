/*
 * Tests the status bar's pure text helpers and the live bar widget built over fake windows. The
 * model tests check how session counts, inbox badges and memory figures are formatted, and how the
 * resident size is parsed from a proc status text. The bar tests build VRNXStatusBar through
 * BarRig, which wires in fake windows, a limits service with no credentials and a memory reader
 * the test can change. They then drive the bar by posting NotificationCenter events and check its
 * labels, buttons, geometry and timers. The git helper makes a real repository so the branch label
 * can be checked against real git output.
 */
#include "attention/InboxPopover.h"
#include "core/AppSettings.h"
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "sessions/AgentProvider.h"
#include "sessions/SessionManager.h"
#include "ui/MicIndicator.h"
#include "ui/StatusBar.h"
#include "ui/StatusBarModel.h"
#include "ui/Theme.h"
#include "ui/usage/UsageStatusView.h"
#include "limits/ClaudeLimitsService.h"
#include "attention/Inbox.h"

#include "../attention/AttentionTestSupport.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using S = SessionState;

namespace {

// Credentials reader that always reports none, so the limits service has nothing to query with.
struct NoClaude : ClaudeCredentialsReading {
    std::optional<ClaudeCredentials> readCredentials() const override { return std::nullopt; }
};

// A bar that never touches the network or the real windows.
struct BarRig {
    // windows is declared before manager, so it is already constructed when this initializer calls
    // addWindow; reordering the fields would hand addWindow an unbuilt object.
    BarRig() : manager(windows.addWindow(QDir::tempPath())) {}

    VRNXStatusBar* make(QWidget* parent = nullptr) {
        VRNXStatusBar::Options options;
        options.windows = &windows;
        // Both limit slots share this one service, and its reader never yields credentials.
        options.claudeLimits = std::make_shared<ClaudeLimitsService>(std::make_shared<NoClaude>(), nullptr, nullptr,
                                                                     QStringLiteral("test.bar-claude"));
        options.codexLimits = options.claudeLimits;
        // The lambda captures the rig and reads memory on each call, so a test can change
        // rig.memory and see it on the next memory tick; the rig must therefore outlive the bar.
        options.memoryReader = [this] { return memory; };
        auto* bar = new VRNXStatusBar(manager, options, parent);
        // A 1400-wide bar leaves room for every control, which the layout checks below rely on.
        bar->resize(1400, VRNXStatusBar::kHeight);
        return bar;
    }
    // Only the posted notification makes the bar re-read the active session; setting the index
    // alone changes nothing on screen.
    void activate(int index) {
        manager->activeSessionIndex = index;
        NotificationCenter::shared().post(kActiveSessionDidChange, manager);
    }

    ScopedMemoryPreferences prefs;
    FakeWindows windows;
    SessionManager* manager;
    // 512 MiB, so the memory label starts as "512 MB".
    std::optional<quint64> memory = 512ull << 20;
};

// Runs git synchronously, waits up to ten seconds and returns stdout only; stderr and the exit
// code are dropped, so a failed command yields an empty string.
QString git(const QString& dir, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("/usr/bin/git"), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

// Counts pluralise for every value except 1, and badges cap at "9+" from 10 upward. Below 1 GiB
// memory shows rounded whole MB, so 2^30 - 1 bytes gives "1024 MB" without switching unit, while
// exactly 2^30 switches to GB with two decimals and 3 << 29 is 1.5 GiB.
TEST(StatusBarModel, CountsBadgesAndMemoryTexts) {
    EXPECT_EQ(StatusBarModel::sessionCountText(0), "0 sessions");
    EXPECT_EQ(StatusBarModel::sessionCountText(1), "1 session");
    EXPECT_EQ(StatusBarModel::sessionCountText(2), "2 sessions");
    EXPECT_EQ(StatusBarModel::badgeText(0), std::nullopt);
    EXPECT_EQ(StatusBarModel::badgeText(9), "9");
    EXPECT_EQ(StatusBarModel::badgeText(10), "9+");
    EXPECT_EQ(StatusBarModel::badgeColor(true), Theme::red());
    EXPECT_EQ(StatusBarModel::badgeColor(false), Theme::accent());

    EXPECT_EQ(StatusBarModel::memoryText(0), "0 MB");
    EXPECT_EQ(StatusBarModel::memoryText(300ull << 20), "300 MB");
    EXPECT_EQ(StatusBarModel::memoryText((1ull << 30) - 1), "1024 MB");
    EXPECT_EQ(StatusBarModel::memoryText(1ull << 30), "1.00 GB");
    EXPECT_EQ(StatusBarModel::memoryText(3ull << 29), "1.50 GB");
}

// The VmRSS figure is in kB and is multiplied by 1024, so 123456 kB gives 126418944 bytes; the
// other Vm lines around it are ignored.
TEST(StatusBarModel, ParsesTheResidentSizeFromProc) {
    EXPECT_EQ(StatusBarModel::parseResidentBytes("Name:\tvarnix\nVmPeak:\t 9000 kB\nVmRSS:\t  123456 kB\nVmData: 1 kB\n"),
              123456ull * 1024);
    // A missing VmRSS line, a non-numeric value, a value without the kB unit and empty text all
    // give nullopt rather than zero.
    EXPECT_EQ(StatusBarModel::parseResidentBytes("Name:\tvarnix\n"), std::nullopt);
    EXPECT_EQ(StatusBarModel::parseResidentBytes("VmRSS:\t lots kB\n"), std::nullopt);
    EXPECT_EQ(StatusBarModel::parseResidentBytes("VmRSS:\t 12\n"), std::nullopt);
    EXPECT_EQ(StatusBarModel::parseResidentBytes(""), std::nullopt);
    // The live call reads this test process's own size, which must be more than 1 MiB.
    const std::optional<quint64> own = StatusBarModel::residentBytes();
    ASSERT_TRUE(own.has_value());
    EXPECT_GT(*own, 1ull << 20);
}

// Only agent sessions are counted: the "shell" session is left out, so two sessions give "1
// session".
TEST(StatusBar, CountsAgentSessionsAndShowsTheActiveModel) {
    BarRig rig;
    SessionRef a = rig.windows.addSession(rig.manager, QStringLiteral("claude-1"));
    rig.windows.addSession(rig.manager, QStringLiteral("terminal"), QStringLiteral("shell"));
    std::unique_ptr<VRNXStatusBar> bar(rig.make());
    EXPECT_EQ(bar->sessionCountLabel()->text(), "1 session");
    EXPECT_EQ(bar->sessionCountLabel()->objectName(), "sessionCount");

    rig.windows.addSession(rig.manager, QStringLiteral("codex-1"), QStringLiteral("codex"));
    NotificationCenter::shared().post(kSessionListDidChange, rig.manager);
    EXPECT_EQ(bar->sessionCountLabel()->text(), "2 sessions");
    // Another window's list change is not ours.
    SessionManager* other = rig.windows.addWindow();
    rig.windows.addSession(rig.manager, QStringLiteral("claude-2"));
    NotificationCenter::shared().post(kSessionListDidChange, other);
    EXPECT_EQ(bar->sessionCountLabel()->text(), "2 sessions");

    a->model = QStringLiteral("opus");
    rig.activate(0);
    EXPECT_FALSE(bar->modelButton()->isHidden());
    EXPECT_EQ(bar->modelButton()->text(), "◇ opus");
    // Once the model is cleared, the usage notification refreshes the button to the em-dash
    // placeholder.
    a->model.clear();
    NotificationCenter::shared().post(kSessionUsageDidChange, rig.manager);
    EXPECT_EQ(bar->modelButton()->text(), "◇ —");

    // Index 1 is the shell session, whose agent lists no models, so the button hides and no menu
    // is built.
    rig.activate(1);  // the shell offers no models
    EXPECT_TRUE(bar->modelButton()->isHidden());
    EXPECT_EQ(bar->buildModelMenu(), nullptr);
}

// The stored model "Sonnet" is capitalised while the action data is "sonnet", so the check mark
// must match case-insensitively. The titles follow the agent's selectableModels order.
TEST(StatusBar, ModelMenuChecksTheCurrentModelIgnoringCaseAndSwitches) {
    BarRig rig;
    SessionRef a = rig.windows.addSession(rig.manager, QStringLiteral("claude-1"), QStringLiteral("claude"), S::userInput);
    a->model = QStringLiteral("Sonnet");
    rig.manager->activeSessionIndex = 0;
    std::unique_ptr<VRNXStatusBar> bar(rig.make());
    std::unique_ptr<QMenu> menu(bar->buildModelMenu());
    ASSERT_TRUE(menu);
    QStringList titles, checked;
    for (QAction* item : menu->actions()) {
        titles << item->text();
        if (item->isChecked()) checked << item->data().toString();
    }
    EXPECT_EQ(titles, a->agent->selectableModels());
    EXPECT_EQ(checked, QStringList{"sonnet"});

    // Picking writes the action's model back into the session and updates the button at once, with
    // no notification posted.
    bar->modelPicked(menu->actions().first());  // opus
    EXPECT_EQ(a->model, "opus");
    EXPECT_EQ(bar->modelButton()->text(), "◇ opus");
}

// With no waiting sessions, the badge is hidden and the tint is the dim text colour.
TEST(StatusBar, InboxBadgeFollowsTheWaitingSessionsOfEveryWindow) {
    BarRig rig;
    std::unique_ptr<VRNXStatusBar> bar(rig.make());
    EXPECT_TRUE(bar->inboxBadge()->isHidden());
    EXPECT_EQ(bar->inboxTint(), Theme::text3());

    SessionManager* two = rig.windows.addWindow();
    QList<SessionRef> waiting;
    for (int i = 0; i < 10; ++i)
        waiting << rig.windows.addSession(i % 2 ? two : rig.manager, QStringLiteral("c%1").arg(i), QStringLiteral("claude"),
                                          S::userInput);
    rig.windows.addSession(two, QStringLiteral("sh"), QStringLiteral("shell"), S::userInput);  // shells never count
    NotificationCenter::shared().post(kSessionsDidChange, two);
    EXPECT_FALSE(bar->inboxBadge()->isHidden());
    EXPECT_EQ(bar->inboxBadge()->text(), "9+");
    EXPECT_EQ(bar->inboxTint(), Theme::accent());

    // Removing the first eight leaves waiting[8] and waiting[9], one in each window, so the badge
    // reads "2".
    for (int i = 0; i < 8; ++i) (i % 2 ? two : rig.manager)->sessions.removeAll(waiting[i]);
    NotificationCenter::shared().post(kSessionsDidChange, two);
    EXPECT_EQ(bar->inboxBadge()->text(), "2");

    // One session needing attention is enough to turn both the tint and the badge style red;
    // waiting for input alone gives the accent colour.
    FakeWindows::setState(waiting[9], S::needsAttention);
    NotificationCenter::shared().post(kSessionsDidChange, two);
    EXPECT_EQ(bar->inboxTint(), Theme::red());
    EXPECT_TRUE(bar->inboxBadge()->styleSheet().contains(Theme::red().name()));
}

TEST(StatusBar, TurningTheInboxOffHidesTheButtonAndClosesThePopover) {
    BarRig rig;
    QWidget window;
    window.resize(1400, 400);
    VRNXStatusBar* bar = rig.make(&window);
    rig.windows.addSession(rig.manager, QStringLiteral("claude-1"), QStringLiteral("claude"), S::userInput);
    // The window must be shown for the popover to become visible; it lists the single waiting
    // session as one row.
    window.show();
    bar->inboxClicked();
    ASSERT_TRUE(bar->inboxPopover());
    EXPECT_TRUE(bar->inboxPopover()->isVisible());
    EXPECT_EQ(bar->inboxPopover()->inbox()->rows().size(), 1);

    // The setting takes effect at once: the button and badge hide and the open popover closes.
    AppSettings::setInboxEnabled(false);
    EXPECT_TRUE(bar->inboxButton()->isHidden());
    EXPECT_TRUE(bar->inboxBadge()->isHidden());
    EXPECT_FALSE(bar->inboxPopover()->isVisible());

    AppSettings::setInboxEnabled(true);
    EXPECT_FALSE(bar->inboxButton()->isHidden());
}

// The right side is laid out from the edge inward: the quick workspace button sits 12 px from the
// edge, followed by the usage view, memory label, memory icon and mic, with gaps of 14, 14, 5 and
// 12.
TEST(StatusBar, PlacesItsControlsAndRefreshesOnTimers) {
    BarRig rig;
    QWidget window;
    window.resize(1400, 28);
    VRNXStatusBar* bar = rig.make(&window);
    bar->setGeometry(0, 0, 1400, 28);
    window.show();
    // No target: no button.
    EXPECT_TRUE(bar->feedbackButton()->isHidden());
    EXPECT_TRUE(bar->quickWorkspaceButton()->isHidden());
    int feedbacks = 0, quick = 0;
    // Once a handler is set, each click runs it exactly once.
    bar->setFeedbackHandler([&] { ++feedbacks; });
    bar->setQuickWorkspaceHandler([&] { ++quick; });
    bar->feedbackButton()->click();
    bar->quickWorkspaceButton()->click();
    EXPECT_EQ(feedbacks, 1);
    EXPECT_EQ(quick, 1);

    EXPECT_EQ(bar->settingsButton()->geometry().left(), 12);
    EXPECT_EQ(bar->quickWorkspaceButton()->geometry().right() + 1, 1400 - 12);
    EXPECT_EQ(bar->usageView()->geometry().right() + 1, bar->quickWorkspaceButton()->x() - 14);
    EXPECT_EQ(bar->memLabel()->geometry().right() + 1, bar->usageView()->x() - 14);
    EXPECT_EQ(bar->memoryIcon()->geometry().right() + 1, bar->memLabel()->x() - 5);
    EXPECT_EQ(bar->micIndicator()->geometry().right() + 1, bar->memoryIcon()->x() - 12);
    EXPECT_EQ(bar->feedbackButton()->x(), bar->sessionCountLabel()->geometry().right() + 1 + 14);

    bar->setQuickWorkspaceOpen(true);
    EXPECT_TRUE(bar->quickWorkspaceButton()->property("open").toBool());

    EXPECT_EQ(bar->refreshTimer()->interval(), 5000);
    EXPECT_EQ(bar->memTimer()->interval(), 2000);
    EXPECT_TRUE(bar->refreshTimer()->isActive());
    EXPECT_TRUE(bar->memTimer()->isActive());
    EXPECT_EQ(bar->memLabel()->text(), "512 MB");
    rig.memory = 3ull << 29;
    // A 1 ms interval makes the next memory read happen almost at once; waitUntil then polls for
    // the new text.
    bar->memTimer()->setInterval(1);
    ASSERT_TRUE(waitUntil([&] { return bar->memLabel()->text() == "1.50 GB"; }));
    rig.memory = std::nullopt;  // /proc unreadable
    ASSERT_TRUE(waitUntil([&] { return bar->memLabel()->text() == "0 MB"; }));
}

// The branch is read from git in projectDir, asynchronously, so the test waits for it.
TEST(StatusBar, BranchLabelReadsGitOrMain) {
    QTemporaryDir repo;
    git(repo.path(), {"init", "-q", "-b", "feature/a-rather-long-branch-name-for-the-status-bar-to-elide"});
    // The identity is passed with -c so the commit works without any global git config; the empty
    // commit gives HEAD a real branch.
    git(repo.path(), {"-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-q", "--allow-empty", "-m", "x"});
    BarRig rig;
    rig.manager->projectDir = repo.path();
    std::unique_ptr<VRNXStatusBar> bar(rig.make());
    bar->show();
    QSignalSpy spy(bar.get(), &VRNXStatusBar::branchUpdated);
    ASSERT_TRUE(waitUntil([&] {
        return bar->branch() == "feature/a-rather-long-branch-name-for-the-status-bar-to-elide";
    }, 10000));
    // A long name is elided in the middle, the more so in a narrow window, so that it never
    // pushes the other controls away.
    const QString wide = bar->branchLabel()->text();
    EXPECT_TRUE(wide.contains(QStringLiteral("…")));
    EXPECT_TRUE(wide.startsWith(QStringLiteral("feature/")));
    // The label is capped at kBranchMaxWidth, allowing one pixel of rounding.
    EXPECT_LE(bar->branchLabel()->width(), VRNXStatusBar::kBranchMaxWidth + 1);
    // At 600 px the name is elided further and still ends left of the mic indicator.
    bar->resize(600, VRNXStatusBar::kHeight);
    EXPECT_LT(bar->branchLabel()->text().size(), wide.size());
    EXPECT_LT(bar->branchLabel()->geometry().right(), bar->micIndicator()->x());

    QTemporaryDir plain;
    // A directory that is not a repository falls back to "main".
    rig.manager->projectDir = plain.path();
    spy.clear();
    bar->refresh();
    ASSERT_TRUE(waitUntil([&] { return bar->branch() == "main"; }, 10000));

    // A burst of refreshes runs git once more after the one in flight, not once each.
    const int before = bar->branchQueriesStarted();
    for (int i = 0; i < 20; ++i) bar->refresh();
    spy.clear();
    // Two signals cover the query already in flight plus the single one queued behind it; the 50
    // ms wait gives any extra query a chance to start before the count is checked.
    ASSERT_TRUE(waitUntil([&] { return spy.count() >= 2; }, 10000));
    QTest::qWait(50);
    EXPECT_LE(bar->branchQueriesStarted() - before, 2);
}
