/*
 * Exercises the attention inbox, its popover, the menu-bar status controller and the tray icon
 * against fake windows and sessions. Each test adds sessions through FakeWindows and then reloads
 * a view, posts a session change or changes a state. It then reads back the rows, the menu actions
 * or the fields a fake status item recorded. Picking a row or menu entry is checked through the
 * window's active session index and the list of (window, index) pairs that FakeWindows was asked
 * to show.
 */
#include "attention/Inbox.h"
#include "attention/InboxPopover.h"
#include "attention/InboxRow.h"
#include "attention/MenuBarStatus.h"
#include "attention/StatusItem.h"
#include "attention/TrayStatusItem.h"
#include "ui/Theme.h"

#include "AttentionTestSupport.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

using S = SessionState;

namespace {

// Records the last image, tooltip and menu it was given. images counts setImage calls, so a test
// can tell how many refreshes actually reached the item.
struct FakeStatusItem final : StatusItem {
    void setImage(const QString& symbol, int n, const QString& description) override {
        symbolName = symbol;
        count = n;
        accessibility = description;
        ++images;
    }
    void setToolTip(const QString& text) override { tooltip = text; }
    void setMenu(QMenu* m) override { menu = m; }

    QString symbolName;
    // Starts at -1 so an item that never received an image can be told apart from one showing a
    // count of zero.
    int count = -1;
    QString accessibility;
    QString tooltip;
    QMenu* menu = nullptr;
    int images = 0;
};

}  // namespace

TEST(Inbox, ReloadShowsOneRowPerEntryOrNothingWaiting) {
    FakeWindows windows;
    VRNXInbox inbox(&windows);
    EXPECT_EQ(inbox.size(), QSize(320, 280));
    // With no windows at all, the reload gives no rows and the "Nothing waiting" placeholder stays
    // visible.
    inbox.reload();
    EXPECT_TRUE(inbox.rows().isEmpty());
    EXPECT_FALSE(inbox.emptyLabel()->isHidden());
    EXPECT_EQ(inbox.emptyLabel()->text(), "Nothing waiting");

    SessionManager* one = windows.addWindow(QStringLiteral("/p/alpha"));
    SessionRef exited = windows.addSession(one, QStringLiteral("codex-1"), QStringLiteral("codex"), S::exited);
    exited->exitCode = 2;
    windows.addSession(one, QStringLiteral("claude-1"), QStringLiteral("claude"), S::needsAttention);
    windows.addSession(one, QStringLiteral("terminal"), QStringLiteral("shell"), S::userInput);
    windows.addSession(one, QStringLiteral("claude-2"), QStringLiteral("claude"), S::userInput);
    inbox.reload();
    inbox.reload();  // a second reload replaces the rows rather than adding to them
    const QList<VRNXInboxRow*> rows = inbox.rows();
    // Four sessions give three rows: codex-1 (exited), claude-1 (needs attention) and one of the
    // two sessions waiting for input.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(inbox.emptyLabel()->isHidden());
    EXPECT_EQ(rows[0]->height(), 38);
    // The title joins the session name and the last folder of the window path with a middle dot.
    // The detail puts the exit code in parentheses, so exitCode 2 in /p/alpha reads "Exited (2) ·
    // alpha".
    EXPECT_EQ(rows[0]->look().title, QStringLiteral("codex-1 \u00B7 alpha"));
    EXPECT_EQ(rows[0]->look().detail, QStringLiteral("Exited (2) \u00B7 alpha"));
    EXPECT_EQ(rows[0]->look().detailColor, Theme::text3()) << "the exited state's colour";
    // The needsAttention row uses red for both its dot and its detail, and its tooltip is the
    // state label plus the folder.
    EXPECT_EQ(rows[1]->look().dotColor, Theme::red());
    EXPECT_EQ(rows[1]->look().detailColor, Theme::red());
    EXPECT_EQ(rows[1]->toolTip(), QStringLiteral("Attention \u00B7 alpha"));
    EXPECT_EQ(rows[2]->look().dotColor, Theme::accent());
}

TEST(Inbox, ClickingARowShowsItsSessionAndToleratesAStaleIndex) {
    FakeWindows windows;
    SessionManager* one = windows.addWindow(QStringLiteral("/p/alpha"));
    SessionManager* two = windows.addWindow(QStringLiteral("/p/beta"));
    windows.addSession(one, QStringLiteral("a"), QStringLiteral("claude"), S::generating);
    windows.addSession(two, QStringLiteral("b"), QStringLiteral("claude"), S::generating);
    windows.addSession(two, QStringLiteral("c"), QStringLiteral("codex"), S::userInput);
    // Window two starts with b (index 0) active, so clicking c's row has to move the index to 1.
    two->activeSessionIndex = 0;

    VRNXInboxPopover popover(&windows);
    popover.showAt(QRect(400, 500, 20, 20));
    ASSERT_TRUE(popover.isVisible());
    QList<VRNXInboxRow*> rows = popover.inbox()->rows();
    // Only c is waiting; the two generating sessions produce no rows.
    ASSERT_EQ(rows.size(), 1);
    // The row is given real geometry so that the click at (20, 19) lands inside it.
    rows[0]->resize(300, 38);
    QTest::mouseClick(rows[0], Qt::LeftButton, {}, QPoint(20, 19));
    EXPECT_EQ(two->activeSessionIndex, 1);
    // c is the second session of window two, so the shown pair is (two, 1).
    EXPECT_EQ(windows.shown, (QList<QPair<SessionManager*, int>>{{two, 1}}));
    EXPECT_FALSE(popover.isVisible()) << "picking an entry closes the popover";

    // The session went away after the row was made: the window still comes forward.
    popover.inbox()->reload();
    rows = popover.inbox()->rows();
    // After the reload the row still refers to index 1, which no longer exists. rowClicked must
    // leave the active index at 0 and still show the window, so shown grows to two entries.
    two->sessions.removeLast();
    two->activeSessionIndex = 0;
    popover.inbox()->rowClicked(rows[0]);
    EXPECT_EQ(two->activeSessionIndex, 0);
    EXPECT_EQ(windows.shown.size(), 2);
}

TEST(InboxPopover, OpensAboveItsAnchorAndStaysOnScreen) {
    const QRect screen(0, 0, 1600, 1000);
    const QSize size(322, 282);
    // A status-bar button near the bottom: above it, centred.
    EXPECT_EQ(VRNXInboxPopover::placement(QRect(600, 970, 16, 16), size, screen), QPoint(608 - 161, 970 - 282));
    // A tray icon at the top: below it. At the right edge: pulled back onto the screen.
    EXPECT_EQ(VRNXInboxPopover::placement(QRect(1580, 0, 20, 22), size, screen), QPoint(1600 - 322, 22));
}

TEST(InboxPopover, ReloadsWhileOpenWhenSessionsChange) {
    FakeWindows windows;
    SessionManager* one = windows.addWindow(QStringLiteral("/p/alpha"));
    SessionRef s = windows.addSession(one, QStringLiteral("a"), QStringLiteral("claude"), S::generating);
    VRNXInboxPopover popover(&windows);
    popover.showAt(QRect(400, 500, 20, 20));
    // A generating session is not waiting, so the popover opens empty.
    EXPECT_TRUE(popover.inbox()->rows().isEmpty());
    s->state = S::userInput;
    // Posting kSessionsDidChange is what makes the open popover reload. waitUntil is used because
    // the reload may happen on a later turn of the event loop.
    NotificationCenter::shared().post(kSessionsDidChange, one);
    EXPECT_TRUE(waitUntil([&] { return popover.inbox()->rows().size() == 1; }, 2000));
    popover.close();
}

TEST(MenuBarStatus, RefreshesTheItemOnceAfterABurstAndBuildsTheGroupedMenu) {
    FakeWindows windows;
    VRNXMenuBarStatus status(&windows);
    EXPECT_EQ(status.refreshDelay(), 250);
    // Shortens the default 250 ms debounce so the test waits only briefly.
    status.setRefreshDelay(20);
    FakeStatusItem* item = nullptr;
    // Injects a factory so start() builds the fake instead of a platform item. status owns the
    // item, and the test keeps only a raw pointer to it.
    status.statusItemFactory = [&item]() -> std::unique_ptr<StatusItem> {
        auto fake = std::make_unique<FakeStatusItem>();
        item = fake.get();
        return fake;
    };
    status.start();
    // The second start creates neither a second item nor a second refresh, so images stays at 1.
    status.start();  // started once
    ASSERT_TRUE(item);
    EXPECT_EQ(item->images, 1) << "refreshed at once";
    EXPECT_EQ(item->symbolName, "pawprint");
    EXPECT_EQ(item->count, 0);
    EXPECT_EQ(item->tooltip, QStringLiteral("Varnix \u2014 all quiet"));
    ASSERT_EQ(item->menu, status.menu());
    EXPECT_EQ(status.menu()->actions().first()->text(), "No sessions");
    EXPECT_FALSE(status.menu()->actions().first()->isEnabled());

    SessionManager* one = windows.addWindow(QStringLiteral("/p/alpha"));
    SessionManager* two = windows.addWindow(QStringLiteral("/p/beta"));
    SessionRef a = windows.addSession(one, QStringLiteral("claude-1"));
    SessionRef b = windows.addSession(two, QStringLiteral("codex-1"), QStringLiteral("codex"));
    SessionRef orch = windows.addSession(two, QStringLiteral("orchestrator"));
    orch->isOrchestrator = true;
    const int before = status.refreshCount();
    // Ten alternating changes only schedule a refresh; refreshCount moves exactly once when the
    // timer fires. The last writes leave a generating (i = 9) and b in userInput (i = 8), which
    // gives one working agent and the play symbol.
    for (int i = 0; i < 10; ++i) FakeWindows::setState(i % 2 ? a : b, i % 2 ? S::generating : S::userInput);
    EXPECT_TRUE(status.isRefreshPending());
    EXPECT_EQ(status.refreshCount(), before);
    ASSERT_TRUE(waitUntil([&] { return !status.isRefreshPending(); }, 2000));
    EXPECT_EQ(status.refreshCount(), before + 1);
    EXPECT_EQ(item->symbolName, "play.circle.fill");
    EXPECT_EQ(item->count, 1);
    EXPECT_EQ(item->tooltip, "1 agent working");

    // The menu is rebuilt on aboutToShow. It has a header per window named by its folder, one
    // "name  State" entry per session, a separator between groups, and a final Show Inbox.
    emit status.menu()->aboutToShow();
    QStringList texts;
    for (QAction* act : status.menu()->actions()) texts << (act->isSeparator() ? QStringLiteral("--") : act->text());
    EXPECT_EQ(texts, QStringList({"alpha", "claude-1  Generating", "--", "beta", "codex-1  Input", "orchestrator  Idle",
                                  "--", "Show Inbox"}));
    // actions[3] is the "beta" header, which is disabled.
    EXPECT_FALSE(status.menu()->actions()[3]->isEnabled());
    // actions[5] is the orchestrator, the session at index 1 of window two.
    status.menu()->actions()[5]->trigger();
    EXPECT_EQ(windows.shown, (QList<QPair<SessionManager*, int>>{{two, 1}}));
    EXPECT_EQ(two->activeSessionIndex, 1);

    status.stop();
    // stop drops the status item and stops observing, so a later state change schedules nothing.
    EXPECT_FALSE(status.statusItem());
    FakeWindows::setState(a, S::idle);
    EXPECT_FALSE(status.isRefreshPending()) << "no longer observing";
}

TEST(MenuBarStatus, TooltipMirrorsTheAttentionBadge) {
    const MenuBarStatusModel::Summary s = MenuBarStatusModel::summary({S::needsAttention});
    // The second argument adds a second tooltip line: none at 0, "session needs" at 1, "sessions
    // need" above 1.
    EXPECT_EQ(VRNXMenuBarStatus::tooltip(s, 0), "1 agent waiting for you");
    EXPECT_EQ(VRNXMenuBarStatus::tooltip(s, 1), "1 agent waiting for you\n1 session needs attention");
    EXPECT_EQ(VRNXMenuBarStatus::tooltip(s, 3), "1 agent waiting for you\n3 sessions need attention");
}

TEST(TrayStatusItem, TheCountIsDrawnIntoTheIcon) {
    // Counts opaque, strongly red, low-blue pixels in the 8×8 block at the lower right (x and y
    // from 14 to 21) of the 22×22 icon.
    auto badgePixels = [](const QImage& image) {
        int n = 0;
        for (int y = 14; y < 22; ++y)
            for (int x = 14; x < 22; ++x) n += qAlpha(image.pixel(x, y)) == 255 && image.pixelColor(x, y).red() > 200 &&
                                               image.pixelColor(x, y).blue() < 60;
        return n;
    };
    const QImage quiet = TrayStatusItem::iconImage(QStringLiteral("pawprint"), 0);
    const QImage waiting = TrayStatusItem::iconImage(QStringLiteral("exclamationmark.circle.fill"), 3);
    EXPECT_EQ(quiet.size(), QSize(22, 22));
    EXPECT_EQ(badgePixels(quiet), 0);
    // A count of 0 draws no badge; a count of 3 draws more than 20 badge pixels.
    EXPECT_GT(badgePixels(waiting), 20) << "an accent-coloured badge at the lower right";
    EXPECT_NE(TrayStatusItem::iconImage(QStringLiteral("exclamationmark.circle.fill"), 7), waiting) << "the digits differ";
}
