// The dashboard: grid arithmetic, what a card shows of a session in each state, and the overlay
// in a project window (rebuilt on showing, one card refreshed per change, the card buttons).
#include "ui/Dashboard.h"
#include "ui/DashboardCard.h"
#include "ui/DashboardCardButton.h"
#include "ui/DashboardCardModel.h"
#include "ui/ShortcutManager.h"
#include "ui/Theme.h"

#include "WindowTestSupport.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QMenuBar>
#include <gtest/gtest.h>

namespace {

// Holds one window controller per test. Every TEST_F here calls openWindow first, because the
// members reached through c don't exist until then.
class DashboardTest : public WindowTestBase, public ::testing::Test {
protected:
    // A shown window with the dashboard's deferrals shortened.
    void openWindow() {
        c = std::make_unique<VRNXWindowController>();
        c->window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
        // With both delays at zero, terminate and restart act as soon as events run. The terminate
        // test still checks the flash right after the first click, before any events are
        // processed.
        c->dashboard()->flashMillis = 0;
        c->dashboard()->actionDelayMillis = 0;
    }
    std::unique_ptr<VRNXWindowController> c;
};

}  // namespace

// The expected numbers fit this arithmetic. columns = floor((width + 16) / 316), with at least one
// column. Card i sits at x = 10 + (i mod columns) × 316 and y = 10 + (i / columns) × 176, and is
// 300 × 160. Container height = 20 + rows × 176, raised to the visible height.
TEST(DashboardGrid, ColumnsFramesAndContainerHeight) {
    struct Columns {
        int width;
        int columns;
    };
    // A 700-wide dashboard offers 640: (640 + 16) / 316 = 2.07; 600 offers 540.
    for (const Columns& t : {Columns{640, 2}, Columns{540, 1}, Columns{0, 1}, Columns{615, 1}, Columns{616, 2}, Columns{932, 3},
                             Columns{1340, 4}}) {
        // 0 gives 16/316 = 0, clamped to 1. 615 gives 631/316 = 1.997, so still 1. 616 gives
        // 632/316, exactly 2.
        EXPECT_EQ(VRNXDashboard::columnCount(t.width), t.columns) << t.width;
    }
    EXPECT_EQ(VRNXDashboard::cardFrame(0, 2), QRect(10, 10, 300, 160));
    EXPECT_EQ(VRNXDashboard::cardFrame(1, 2), QRect(326, 10, 300, 160));
    // Card 4 in two columns is row 2: y = 10 + 2 × 176 = 362.
    EXPECT_EQ(VRNXDashboard::cardFrame(4, 2), QRect(10, 362, 300, 160));
    // Five cards in two columns: three rows, 548 high, or taller to fill what is visible.
    EXPECT_EQ(VRNXDashboard::containerHeight(5, 2, 300), 548);
    EXPECT_EQ(VRNXDashboard::containerHeight(5, 2, 600), 600);
    EXPECT_EQ(VRNXDashboard::containerHeight(2, 2, 0), 196);
    // Zero columns is treated as one, so one card makes one row: 20 + 176 = 196.
    EXPECT_EQ(VRNXDashboard::containerHeight(1, 0, 0), 196);
}

// Each state maps to its own word and theme colour. A session with no worktree path shows "main",
// and one with no model shows a dash. Zero usage leaves the token and context lines empty.
TEST(DashboardCardModel, ShowsEachStateAndTheSessionsFields) {
    struct Case {
        SessionState state;
        const char* word;
        QColor color;
    };
    const auto claude = AgentRegistry::provider(QStringLiteral("claude"));
    for (const Case& t : {Case{SessionState::generating, "Generating", Theme::green()},
                          Case{SessionState::thinking, "Thinking", Theme::yellow()},
                          Case{SessionState::userInput, "Input", Theme::accent()},
                          Case{SessionState::idle, "Idle", Theme::cyan()},
                          Case{SessionState::needsAttention, "Attention", Theme::red()},
                          Case{SessionState::exited, "Exited", Theme::text3()}}) {
        Session s(QUuid::createUuid(), QStringLiteral("Yaga"), std::nullopt, claude);
        s.state = t.state;
        const DashboardCardModel m = DashboardCardModel::of(s);
        EXPECT_EQ(m.stateWord, t.word);
        EXPECT_EQ(m.stateColor, t.color) << t.word;
        EXPECT_EQ(m.name, "Yaga");
        EXPECT_EQ(m.worktreeLine, "main");
        EXPECT_EQ(m.modelLine, QString::fromUtf8("Model: —"));
        EXPECT_EQ(m.tokensLine, "");
        EXPECT_EQ(m.contextLine, "");
        // No terminal: nothing on screen to show.
        EXPECT_EQ(m.lastLine, "");
    }

    // A worktree path replaces "main" on the worktree line. Model, token counts and context
    // percent fill the other lines.
    Session s(QUuid::createUuid(), QStringLiteral("Finist"), QStringLiteral("/repo/.varnix/worktrees/fix"), claude);
    s.model = QStringLiteral("claude-opus-4");
    s.tokensIn = 12345;
    s.tokensOut = 999;
    s.contextPercent = 41.6;
    const DashboardCardModel m = DashboardCardModel::of(s);
    EXPECT_EQ(m.worktreeLine, "/repo/.varnix/worktrees/fix");
    EXPECT_EQ(m.modelLine, "Model: claude-opus-4");
    // 12345 becomes "12.3k"; 999 stays as it is.
    EXPECT_EQ(m.tokensLine, QString::fromUtf8("12.3k in · 999 out"));
    // 41.6 rounds to 42.
    EXPECT_EQ(m.contextLine, "ctx 42%");
    // A NaN percent gives an empty line rather than a number.
    s.contextPercent = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(DashboardCardModel::of(s).contextLine, "");
}

// Under 1000 the count is shown whole. Up to 99.9k it rounds to one decimal: 99949 is "99.9k" and
// 99950 is "100k". Then whole thousands: 999499 is "999k" and 999500 is "1.0M". Negative counts
// show "0".
TEST(DashboardCardModel, CompactCountsAndTheLastReadableLine) {
    struct Count {
        qint64 n;
        const char* text;
    };
    for (const Count& t : {Count{0, "0"}, Count{999, "999"}, Count{1000, "1.0k"}, Count{99949, "99.9k"},
                           Count{99950, "100k"}, Count{999499, "999k"}, Count{999500, "1.0M"},
                           Count{4200000, "4.2M"}, Count{-5, "0"}}) {
        EXPECT_EQ(DashboardCardModel::compactCount(t.n), t.text) << t.n;
    }
    // Frames, rules and blank rows under the text do not count.
    EXPECT_EQ(DashboardCardModel::lastMeaningfulLine(QString::fromUtf8("$ make\n  Building   target 3\n"
                                                                       "╭──────╮\n│ >    │\n╰──────╯\n\n")),
              "Building target 3");
    EXPECT_EQ(DashboardCardModel::lastMeaningfulLine(QString::fromUtf8("──\n \n")), "");
    EXPECT_EQ(DashboardCardModel::lastMeaningfulLine(QString()), "");
}

TEST_F(DashboardTest, RebuildsOnlyWhenShownAndRefreshesOnlyTheChangedCard) {
    openWindow();
    VRNXDashboard* d = c->dashboard();
    SessionManager* m = c->sessionManager();
    // The dashboard starts hidden, and while hidden it neither rebuilds nor keeps cards.
    ASSERT_TRUE(d->isHidden());
    const SessionRef a = addQuietSession(m, "alpha");
    // The second session gets a worktree path and a true flag. After the rebuild it is the one
    // reported active.
    const SessionRef b = addQuietSession(m, "beta", QStringLiteral("/repo/.varnix/worktrees/beta"), true);
    // Hidden: list changes and state changes are ignored.
    setState(m, a, SessionState::generating);
    EXPECT_EQ(d->rebuildCount(), 0);
    EXPECT_TRUE(d->cardViews().isEmpty());

    c->toggleDashboard();
    ASSERT_TRUE(c->isDashboardShown());
    // Over the content, below the menu bar.
    EXPECT_EQ(d->geometry(), c->window()->rect().adjusted(0, c->menuBar()->height(), 0, 0));
    EXPECT_EQ(d->rebuildCount(), 1);
    ASSERT_EQ(d->cardViews().size(), 2);
    DashboardCard* ca = d->cardViews()[0];
    DashboardCard* cb = d->cardViews()[1];
    EXPECT_EQ(ca->nameLabel()->text(), "alpha");
    // The change made while hidden shows after the rebuild.
    EXPECT_EQ(ca->statusLabel()->text(), "Generating");
    EXPECT_EQ(ca->dotColor(), Theme::green());
    EXPECT_EQ(cb->worktreeLabel()->text(), "/repo/.varnix/worktrees/beta");
    EXPECT_TRUE(cb->isActive());
    EXPECT_FALSE(ca->isActive());
    EXPECT_EQ(d->titleLabel()->text(), "DASHBOARD");
    EXPECT_EQ(d->subtitleLabel()->text(), "All sessions at a glance. Press Ctrl+Shift+D to close.");
    // QRect::right() is x + width − 1. So a right edge of width − 31 means the scroll view is
    // inset 30 on both sides.
    EXPECT_EQ(d->titleLabel()->pos(), QPoint(40, 40));
    EXPECT_EQ(d->scrollView()->x(), 30);
    EXPECT_EQ(d->scrollView()->geometry().right(), d->width() - 31);

    // One state change: that card alone, and nothing rebuilt.
    const int aRefreshes = ca->refreshCount();
    const int bRefreshes = cb->refreshCount();
    setState(m, b, SessionState::needsAttention);
    EXPECT_EQ(cb->refreshCount(), bRefreshes + 1);
    EXPECT_EQ(ca->refreshCount(), aRefreshes);
    EXPECT_EQ(cb->statusLabel()->text(), "Attention");
    EXPECT_EQ(cb->dotColor(), Theme::red());
    EXPECT_EQ(d->rebuildCount(), 1);

    // Usage: the model line follows.
    b->model = QStringLiteral("sonnet");
    b->tokensIn = 2500;
    // A usage notification for b's id refreshes b's model and token lines: 2500 in shows as
    // "2.5k", and 0 out as "0".
    NotificationCenter::shared().post(kSessionUsageDidChange, m, {{QString::fromLatin1(kSessionIDKey), b->id}});
    EXPECT_EQ(cb->modelLabel()->text(), "Model: sonnet");
    EXPECT_EQ(cb->tokensLabel()->text(), QString::fromUtf8("2.5k in · 0 out"));

    // Another window's manager, or no session id: ignored.
    SessionManager other;
    // Posts from another SessionManager, or without the session-id key, cause no refresh and no
    // rebuild.
    NotificationCenter::shared().post(kSessionStateDidChange, &other, {{QString::fromLatin1(kSessionIDKey), a->id}});
    NotificationCenter::shared().post(kSessionStateDidChange, m);
    NotificationCenter::shared().post(kSessionListDidChange, &other);
    EXPECT_EQ(ca->refreshCount(), aRefreshes);
    EXPECT_EQ(d->rebuildCount(), 1);

    // A new session rebuilds the cards.
    addQuietSession(m, "gamma");
    EXPECT_EQ(d->rebuildCount(), 2);
    EXPECT_EQ(d->cardViews().size(), 3);

    c->toggleDashboard();
    EXPECT_FALSE(c->isDashboardShown());
}

TEST_F(DashboardTest, GridFollowsTheWidthAndTheEmptyStateNamesTheChord) {
    openWindow();
    VRNXDashboard* d = c->dashboard();
    c->toggleDashboard();
    ASSERT_TRUE(d->emptyLabel());
    EXPECT_EQ(d->emptyLabel()->text(), "No active sessions. Press Ctrl+Shift+T to create one.");
    EXPECT_EQ(d->emptyLabel()->y(), 40);
    // Centred in the grid container to within one pixel.
    EXPECT_NEAR(d->emptyLabel()->geometry().center().x(), d->gridContainer()->width() / 2, 1);

    // Once any session exists, emptyLabel() returns null.
    for (int i = 0; i < 5; ++i) addQuietSession(c->sessionManager(), QStringLiteral("s%1").arg(i));
    EXPECT_FALSE(d->emptyLabel());
    c->window()->resize(800, 700);
    QCoreApplication::processEvents();
    // 800 wide: (740 + 16) / 316 = 2 columns.
    ASSERT_EQ(d->cardViews().size(), 5);
    EXPECT_EQ(d->cardViews()[1]->geometry(), QRect(326, 10, 300, 160));
    EXPECT_EQ(d->cardViews()[4]->geometry(), QRect(10, 362, 300, 160));
    // The container is the grid's 548 or the viewport's height, whichever is larger.
    EXPECT_EQ(d->gridContainer()->height(), std::max(548, d->scrollView()->viewport()->height()));
    // Everything fits at 860 high: nothing to scroll.
    c->window()->resize(800, 860);
    QCoreApplication::processEvents();
    EXPECT_FALSE(d->scrollView()->verticalScrollBar()->isVisible());
    // At 500 high the third row is below the fold.
    c->window()->resize(800, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(d->gridContainer()->height(), 548);
    EXPECT_TRUE(d->scrollView()->verticalScrollBar()->isVisible());
}

TEST_F(DashboardTest, TerminateTwiceClosesOnceRestartReplacesAndAClickSwitches) {
    openWindow();
    VRNXDashboard* d = c->dashboard();
    SessionManager* m = c->sessionManager();
    const SessionRef keep = addQuietSession(m, "keep", std::nullopt, true);
    const SessionRef doomed = addQuietSession(m, "doomed");
    const SessionRef again = addQuietSession(m, "again");
    c->toggleDashboard();
    ASSERT_EQ(d->cardViews().size(), 3);

    DashboardCard* card = d->card(doomed->id);
    ASSERT_TRUE(card);
    // The first click only arms the button. It flashes half-transparent red, and the second click
    // performs the terminate.
    card->terminateButton()->click();
    EXPECT_TRUE(card->terminateButton()->isFlashing());
    QColor flashed = Theme::red();
    flashed.setAlphaF(0.5f);
    EXPECT_EQ(card->terminateButton()->backgroundColor(), flashed);
    card->terminateButton()->click();
    // Waits for the manager to drop the session, then runs events so the dashboard rebuilds to two
    // cards.
    ASSERT_TRUE(waitUntil([&] { return m->indexOf(doomed->id) < 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(m->sessions.size(), 2);
    EXPECT_EQ(m->sessions[0], keep);
    EXPECT_EQ(d->cardViews().size(), 2);

    // Restart removes the old session id and appends a new session with the same name at the end.
    // The new session gets a card.
    d->card(again->id)->restartButton()->click();
    ASSERT_TRUE(waitUntil([&] { return m->indexOf(again->id) < 0; }));
    ASSERT_EQ(m->sessions.size(), 2);
    EXPECT_EQ(m->sessions.last()->name, "again");
    EXPECT_TRUE(d->card(m->sessions.last()->id));

    // A click on a card (not on its buttons) switches to its session and uncovers it.
    DashboardCard* first = d->card(keep->id);
    // Starting from index 1 shows the click really moves the active session to index 0.
    m->activeSessionIndex = 1;
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(150, 40));
    EXPECT_EQ(m->activeSessionIndex, 0);
    EXPECT_FALSE(c->isDashboardShown());
}

TEST_F(DashboardTest, TheChordTogglesIt) {
    openWindow();
    // The chord is only delivered once this window is the active window.
    QApplication::setActiveWindow(c->window());
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == c->window(); }));
    QTest::keyClick(c->window(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(c->isDashboardShown());
    // The second chord goes to whichever widget has focus after the first one, or to the window if
    // none does.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : c->window(), Qt::Key_D,
                    Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(c->isDashboardShown());
}
