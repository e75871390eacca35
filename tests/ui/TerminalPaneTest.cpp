// The terminal pane of a project window: tab bar rebuilds, tabs, chips, content and the add menu.
#include "ui/ProjectQuickStart.h"
#include "ui/files/EditorTextView.h"
#include "ui/files/FileEditor.h"
#include "ui/files/FileTabs.h"
#include "ui/terminal/AgentTerminalView.h"
#include "ui/terminal/TerminalFindBar.h"
#include "ui/ShortcutManager.h"
#include "ui/TerminalThemes.h"
#include "ui/Theme.h"

#include "WindowTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QKeyEvent>
#include <QToolButton>
#include <climits>
#include <gtest/gtest.h>

namespace {

// Fixture giving each test a fresh window controller with the project at code/proj under the test
// home already open. Tests drive the window's session manager and read back what the terminal pane
// shows.
class PaneTest : public WindowTestBase, public ::testing::Test {
protected:
    // The window is shown and made the active window so that later visibility and focus checks
    // behave as they would on screen. Waiting for the quick start title to read PROJ means opening
    // the project has finished before any session is added.
    void SetUp() override {
        controller = std::make_unique<VRNXWindowController>();
        controller->window()->show();
        controller->openProject(makeDir("code/proj"));
        QApplication::setActiveWindow(controller->window());
        waitUntil([&] { return pane()->quickStart()->titleLabel()->text() == "PROJ"; });
    }
    // Dropping the controller tears down the window, its pane and its sessions before the next
    // test builds its own.
    void TearDown() override { controller.reset(); }

    SessionManager* manager() const { return controller->sessionManager(); }
    VRNXTerminalPane* pane() const { return controller->terminalPane(); }

    // Session names in the order the bar holds its session tabs; group chips are not session tabs,
    // so they never appear here.
    QStringList tabNames() const {
        QStringList names;
        for (VRNXSessionTab* tab : pane()->sessionTabs()) names << tab->model().name;
        return names;
    }

    std::unique_ptr<VRNXWindowController> controller;
};

}  // namespace

// The pane's rebuild counter is the probe: it must rise once per change of what the bar would
// show, and not at all otherwise.
TEST_F(PaneTest, RebuildsOnlyWhenTheSignatureChanges) {
    const SessionRef a = addQuietSession(manager(), "a", std::nullopt, true);
    const SessionRef b = addQuietSession(manager(), "b");
    // Baseline taken after both sessions exist, so the adds themselves are not counted.
    const int built = pane()->rebuildCount();
    EXPECT_EQ(tabNames(), (QStringList{"a", "b"}));
    // The widget pointers are kept so a skipped rebuild can be proven by identity, not only by the
    // counter.
    QList<QWidget*> views = pane()->tabViews();

    // Nothing visible changed: no rebuild, the very same tab views.
    setState(manager(), b, b->state);
    // Re-posting an active-session change while the active session stays the same also leaves the
    // signature unchanged.
    NotificationCenter::shared().post(kActiveSessionDidChange, manager());
    EXPECT_EQ(pane()->rebuildCount(), built);
    EXPECT_EQ(pane()->tabViews(), views);

    // A state the tab shows differently changes the signature, giving exactly one rebuild.
    setState(manager(), b, SessionState::generating);
    EXPECT_EQ(pane()->rebuildCount(), built + 1);

    // Another window's manager is ignored even when this bar is out of date; a notification
    // from no manager at all is taken.
    SessionManager other;
    // The state is written straight into the session without a notification, so the bar is now
    // stale on purpose.
    b->state = SessionState::thinking;
    // Sent by a manager of no window here, so the pane must ignore it despite the stale bar.
    NotificationCenter::shared().post(kSessionStateDidChange, &other);
    EXPECT_EQ(pane()->rebuildCount(), built + 1);
    // A null sender is accepted; the pane re-reads its own manager, sees thinking, and rebuilds
    // once.
    NotificationCenter::shared().post(kSessionStateDidChange, nullptr);
    EXPECT_EQ(pane()->rebuildCount(), built + 2);

    // A rename changes the signature.
    manager()->renameSession(a->id, "alpha");
    EXPECT_EQ(pane()->rebuildCount(), built + 3);
    EXPECT_EQ(tabNames(), (QStringList{"alpha", "b"}));
}

TEST_F(PaneTest, ALongNameIsElidedInItsTabAndWholeInItsTooltip) {
    // The name is as long as a session name may be, all 'w', which is wide enough to pass the
    // tab's name width cap.
    const QString longName = QString(Session::kMaxNameLength, QLatin1Char('w'));
    addQuietSession(manager(), longName, std::nullopt, true);
    addQuietSession(manager(), "b");
    ASSERT_EQ(pane()->sessionTabs().size(), 2);
    const VRNXSessionTab* tab = pane()->sessionTabs()[0];
    // The 40 pixels of slack leave room for what the title button holds besides the elided text.
    EXPECT_LE(tab->titleButton()->width(), VRNXSessionTab::kMaxNameWidth + 40);
    EXPECT_EQ(tab->titleButton()->toolTip(), longName);
    // The shown text carries the ellipsis while the tooltip above keeps the full name.
    EXPECT_TRUE(tab->findChild<QLabel*>("tabTitleText")->text().contains(QString::fromUtf8("\u2026")));
    // A short name stays below the cap, so tabs are not padded out to the maximum width.
    EXPECT_LT(pane()->sessionTabs()[1]->titleButton()->width(), VRNXSessionTab::kMaxNameWidth);
}

TEST_F(PaneTest, CloseButtonsOnlyWithTwoOrMoreSessions) {
    addQuietSession(manager(), "solo", std::nullopt, true);
    ASSERT_EQ(pane()->sessionTabs().size(), 1);
    // isVisibleTo checks the button's visibility relative to the pane, so the test does not depend
    // on the window being exposed.
    EXPECT_FALSE(pane()->sessionTabs()[0]->closeButton()->isVisibleTo(pane()));
    addQuietSession(manager(), "duo");
    ASSERT_EQ(pane()->sessionTabs().size(), 2);
    for (VRNXSessionTab* tab : pane()->sessionTabs()) EXPECT_TRUE(tab->closeButton()->isVisibleTo(pane()));

    // The button closes its own tab.
    pane()->sessionTabs()[1]->closeButton()->click();
    EXPECT_EQ(manager()->sessions.size(), 1);
    EXPECT_EQ(manager()->sessions[0]->name, "solo");
}

TEST_F(PaneTest, AnAlertingBackgroundTabShowsAPulsingDotAndItsStateColour) {
    const SessionRef waiting = addQuietSession(manager(), "waiting");
    const SessionRef front = addQuietSession(manager(), "front", std::nullopt, true);
    // Only the session added with the final true argument is activated, so "front" at index 1 is
    // active and "waiting" stays in the background.
    ASSERT_EQ(manager()->activeSessionIndex, 1);
    setState(manager(), waiting, SessionState::userInput);

    VRNXSessionTab* tab = pane()->sessionTabs()[0];
    ASSERT_TRUE(tab->dot());
    // A background userInput session alerts in the accent colour, with a pulsing dot and a title
    // in the same colour.
    EXPECT_EQ(tab->dot()->color(), Theme::accent());
    EXPECT_TRUE(tab->dot()->isPulsing());
    EXPECT_EQ(tab->titleColor(), Theme::accent());
    // The active idle tab has no dot and the ordinary active title colour.
    EXPECT_FALSE(pane()->sessionTabs()[1]->dot());
    EXPECT_EQ(pane()->sessionTabs()[1]->titleColor(), Theme::text1());

    setState(manager(), waiting, SessionState::needsAttention);
    // needsAttention alerts too, in red.
    EXPECT_EQ(pane()->sessionTabs()[0]->dot()->color(), Theme::red());
    // Other states do not alert.
    setState(manager(), waiting, SessionState::generating);
    EXPECT_FALSE(pane()->sessionTabs()[0]->dot());
    // A background tab that is not alerting has no dot and a dimmed title.
    EXPECT_EQ(pane()->sessionTabs()[0]->titleColor(), Theme::text3());

    // Selecting the tab ends the alert: the active colour, and the state stays in sight as a
    // steady dot.
    setState(manager(), waiting, SessionState::userInput);
    // Clicking the title makes the tab active; the alert state userInput was restored just before
    // so the end of the alert can be seen.
    pane()->sessionTabs()[0]->titleButton()->click();
    EXPECT_EQ(manager()->activeSessionIndex, 0);
    ASSERT_TRUE(pane()->sessionTabs()[0]->dot());
    EXPECT_FALSE(pane()->sessionTabs()[0]->dot()->isPulsing());
    EXPECT_EQ(pane()->sessionTabs()[0]->dot()->color(), Theme::accent());
    EXPECT_EQ(pane()->sessionTabs()[0]->titleColor(), Theme::text1());
    EXPECT_TRUE(pane()->sessionTabs()[0]->model().active);
    // An idle active tab has nothing to show.
    setState(manager(), waiting, SessionState::idle);
    // With nothing to report the active tab loses its dot altogether.
    EXPECT_FALSE(pane()->sessionTabs()[0]->dot());
}

TEST_F(PaneTest, AnEndedAgentsTabLooksEndedEvenWhenActive) {
    addQuietSession(manager(), "other");
    const SessionRef ended = addQuietSession(manager(), "ended", std::nullopt, true);
    // The exit code is set before the state change so the tooltip and the terminal line can both
    // quote it.
    ended->exitCode = 1;
    setState(manager(), ended, SessionState::exited);
    VRNXSessionTab* tab = pane()->sessionTabs()[1];
    ASSERT_TRUE(tab->model().active);
    ASSERT_TRUE(tab->dot());
    // An exited session shows a ring dot and a dimmed title even while it is the active tab.
    EXPECT_EQ(tab->dot()->style(), VRNXTabDot::Style::ring);
    EXPECT_EQ(tab->titleColor(), Theme::text3());
    // On failure the whole tooltip is printed to make a mismatch readable.
    EXPECT_TRUE(tab->titleButton()->toolTip().endsWith("exited (code 1)")) << tab->titleButton()->toolTip().toStdString();
    // In the background too.
    pane()->switchToSession(0);
    EXPECT_EQ(pane()->sessionTabs()[1]->dot()->style(), VRNXTabDot::Style::ring);
    // Its terminal says so in a line of the view's own.
    ASSERT_TRUE(ended->terminalView);
    // Polled because the closing line may reach the surface only after further event processing.
    EXPECT_TRUE(waitUntil([&] {
        return ended->terminalView->surface()->screenText().contains(
            QString::fromUtf8("Quiet exited (code 1) \u2014 Ctrl+Shift+W closes the tab"));
    }));
}

TEST_F(PaneTest, CtrlClickOnAPathLineOpensTheFileInTheEditorAtThatLine) {
    const QString project = home.file("code/proj");
    QDir().mkpath(project + "/src");
    writeTextFile(project + "/src/a.cpp", "one\ntwo\nthree\nfour\n");
    const SessionRef s = addQuietSession(manager(), "agent", std::nullopt, true);
    AgentTerminalView* view = s->terminalView;
    ASSERT_TRUE(view);
    // The agent's ready text shows the view is visible and has drawn output before the test writes
    // its own line.
    ASSERT_TRUE(waitUntil([&] { return view->isVisible() && view->surface()->screenText().contains("QUIET READY"); }));
    // The escape sequence moves the cursor to row 5, column 1 (both counted from 1), then writes
    // the line, so "src/a.cpp:3" starts at zero-based column 4 of zero-based row 4.
    view->surface()->feed("\x1b[5;1Hsee src/a.cpp:3 now");
    // The window's find chord reaches the terminal (and is not typed into it).
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(view->isFindBarShown());
    // Escape in the find field closes the bar, so the following click reaches the terminal and not
    // the bar.
    QTest::keyClick(view->findBar()->field(), Qt::Key_Escape);
    EXPECT_FALSE(view->isFindBarShown());

    const QRect area = view->terminalRect();
    // Zero-based column 6, row 4 falls inside "src/a.cpp:3", which spans columns 4 to 14; the
    // extra 2 pixels keep the point off the cell's edge.
    const QPoint at(area.left() + 6 * view->cellSize().width() + 2, area.top() + 4 * view->cellSize().height() + 2);
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, at);
    // The expected value is the canonical path of the file, which is what the pane's selected file
    // is compared against.
    const QString path = QFileInfo(project + "/src/a.cpp").canonicalFilePath();
    ASSERT_EQ(pane()->selectedFile(), std::optional<QString>(path));
    VRNXFileEditor* editor = pane()->fileTabs()->editor(path);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(waitUntil([&] { return editor->textView()->textCursor().blockNumber() == 2; }));
    // With the file's tab selected the chord finds in the file instead.
    QTest::keyClick(editor->textView(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(editor->isSearchVisible());
}

TEST_F(PaneTest, AltNumberFollowsTheOrderTheBarShows) {
    const QString wt = makeDir("code/proj/.varnix/worktrees/fix");
    addQuietSession(manager(), "m1", std::nullopt, true);
    addQuietSession(manager(), "w1", wt);
    addQuietSession(manager(), "m2");
    // Restored sessions in the checkout carry the project directory as their worktree path.
    addQuietSession(manager(), "m3", *manager()->projectDir);
    QStringList shown;
    for (VRNXSessionTab* tab : pane()->sessionTabs()) shown << tab->model().name;
    // Sessions made in the checkout, including m3 whose worktree path is the project directory,
    // are grouped ahead of the worktree session, so the bar order differs from the creation order
    // m1, w1, m2, m3.
    ASSERT_EQ(shown, (QStringList{"m1", "m2", "m3", "w1"}));
    // One chip per group: the checkout and the worktree "fix".
    EXPECT_EQ(pane()->groupChips().size(), 2);

    for (int position = 0; position < shown.size(); ++position) {
        // Qt's Key_1 to Key_9 are consecutive, so adding the position gives the digit key;
        // position 0 is Alt+1.
        QKeyEvent alt(QEvent::KeyPress, Qt::Key_1 + position, Qt::AltModifier, QString(QChar('1' + position)));
        // handleKeyDown reports true when it takes the chord, and each Alt+digit must select the
        // tab in that place on the bar.
        ASSERT_TRUE(ShortcutManager::shared().handleKeyDown(&alt));
        ASSERT_NE(manager()->activeSession(), nullptr);
        EXPECT_EQ(manager()->activeSession()->name, shown[position]) << "Alt+" << position + 1;
    }
    // Past the last tab nothing changes.
    QKeyEvent alt9(QEvent::KeyPress, Qt::Key_9, Qt::AltModifier, QStringLiteral("9"));
    ShortcutManager::shared().handleKeyDown(&alt9);
    // With four tabs, Alt+9 leaves the last selected session, the fourth shown, still active.
    EXPECT_EQ(manager()->activeSession()->name, shown.last());
}

TEST_F(PaneTest, TheTabStripShrinksScrollsAndKeepsClicksOnTheTabUnderThePointer) {
    const QString wt = makeDir("code/proj/.varnix/worktrees/fix");
    QList<SessionRef> sessions;
    // Sessions accumulate across the three counts, and each new one is activated, so the newest is
    // always the active tab; every fourth one (n = 3, 7, 11, ...) goes into the worktree, giving
    // chips among the tabs.
    for (int count : {3, 10, 30}) {
        while (sessions.size() < count) {
            const int n = int(sessions.size());
            sessions << addQuietSession(manager(), QStringLiteral("session-with-a-long-name-%1").arg(n),
                                        n % 4 == 3 ? std::optional<QString>(wt) : std::nullopt, true);
        }
        for (int width : {900, 1280, 1700}) {
            SCOPED_TRACE(QStringLiteral("%1 tabs at %2").arg(count).arg(width).toStdString());
            controller->window()->resize(width, 800);
            QApplication::processEvents();
            QWidget* stack = pane()->tabStack();
            // The stack's rectangle is mapped into the tab bar's coordinates so it can be compared
            // with the buttons' geometry.
            const QRect stackRect(stack->mapTo(pane()->tabBar(), QPoint(0, 0)), stack->size());
            // The strip ends clear of "+" (and of the overflow button while it shows).
            const QToolButton* add = pane()->addButton();
            // At least 4 pixels must separate the strip's right edge from the add button.
            EXPECT_LE(stackRect.right(), add->geometry().left() - 4);
            if (pane()->overflowButton()->isVisible()) {
                EXPECT_LE(stackRect.right(), pane()->overflowButton()->geometry().left() - 4);
            }

            // Tabs side by side, each at least its minimum, the active one whole in view.
            int previousRight = INT_MIN;
            bool fitsWhole = true;
            for (QWidget* view : pane()->tabViews()) {
                // Each view starts at or after the previous one's right edge, so no two overlap.
                EXPECT_GE(view->x(), previousRight);
                previousRight = view->x() + view->width();
                // A view scrolled off to the left or reaching past the stack's right edge means
                // the strip does not fit whole.
                if (view->x() < 0 || previousRight > stack->width()) fitsWhole = false;
                if (auto* tab = qobject_cast<VRNXSessionTab*>(view)) {
                    EXPECT_GE(tab->width(), tab->minimumTabWidth());
                }
            }
            // The overflow button shows exactly when some view is cut off, and never otherwise.
            EXPECT_EQ(pane()->overflowButton()->isVisible(), !fitsWhole);
            const VRNXSessionTab* active = nullptr;
            for (VRNXSessionTab* tab : pane()->sessionTabs())
                if (tab->model().active) active = tab;
            ASSERT_TRUE(active);
            EXPECT_GE(active->x(), 0);
            // The active tab, always the newest here, must be scrolled fully into the visible
            // stack.
            EXPECT_LE(active->x() + active->width(), stack->width());

            // What lies under the pointer at the middle of each visible tab is that tab.
            for (VRNXSessionTab* tab : pane()->sessionTabs()) {
                const QPoint centre = tab->geometry().center();
                // Tabs whose centre is scrolled outside the stack cannot be hit and are skipped.
                if (centre.x() < 0 || centre.x() >= stack->width()) continue;
                QWidget* hit = stack->childAt(centre);
                while (hit && hit->parentWidget() != stack) hit = hit->parentWidget();
                EXPECT_EQ(hit, tab) << tab->model().name.toStdString();
            }
        }
    }
    // A click on a visible tab selects exactly that tab; the overflow menu lists every tab.
    VRNXSessionTab* target = nullptr;
    for (VRNXSessionTab* tab : pane()->sessionTabs())
        if (!tab->model().active && tab->x() >= 0 && tab->x() + tab->width() <= pane()->tabStack()->width()) target = tab;
    ASSERT_TRUE(target);
    const int index = target->model().index;
    // The click is placed a third of the way across and at half the tab's height, inside the title
    // button.
    QTest::mouseClick(target->titleButton(), Qt::LeftButton, {}, QPoint(target->width() / 3, VRNXSessionTab::kHeight / 2));
    EXPECT_EQ(manager()->activeSessionIndex, index);
    std::unique_ptr<QMenu> overflow(pane()->buildOverflowMenu(nullptr));
    // Thirty actions for thirty sessions: the overflow menu lists tabs only, not the group chips.
    EXPECT_EQ(overflow->actions().size(), 30);
    // Elided names, never drawn over the neighbour.
    bool elided = false;
    // At least one of the long names must show elided at these widths.
    for (VRNXSessionTab* tab : pane()->sessionTabs()) elided = elided || tab->shownName().endsWith(QStringLiteral("…"));
    EXPECT_TRUE(elided);

    // Scrolling by hand moves the strip; choosing a tab brings it back into view.
    const int before = pane()->tabStripOffset();
    // The direction is chosen so the offset can move: back toward 0 when already scrolled, forward
    // from 0 otherwise.
    pane()->scrollTabStrip(before > 0 ? -300 : 300);
    EXPECT_NE(pane()->tabStripOffset(), before);
    pane()->switchToTabPosition(0);
    // Selecting position 0 scrolls the first tab into view, which puts the offset back at 0.
    EXPECT_EQ(pane()->tabStripOffset(), 0);
}

TEST_F(PaneTest, EverySessionGetsItsViewAtCreationInTheThemeAndFontOfTheMoment) {
    // A preferred size of 50 with a window delta of -2 asks for 48, above the 40 the view is
    // limited to.
    prefs.prefs().setValue(PrefKey::TerminalFontSize, 50.0);
    manager()->terminalFontDelta = -2;
    const SessionRef a = addQuietSession(manager(), "a", std::nullopt, true);
    ASSERT_TRUE(a->terminalView);
    // The view draws the very surface of the session's terminal.
    EXPECT_EQ(a->terminalView->surface(), a->terminal()->surface());
    EXPECT_EQ(a->terminalView->terminalFont().pixelSize(), 40);  // clamped
    // No theme is set in the preferences, so the view gets the default theme's background.
    EXPECT_EQ(a->terminalView->backgroundColor(), TerminalThemes::theme(std::nullopt).background);
    EXPECT_EQ(a->terminalView->inputTraceLabel, "a");
    // Agent sessions get no key monitor; the plain terminal tab made below does.
    EXPECT_FALSE(a->terminalView->hasKeyMonitor());

    // A session in the background still has its view, at the initial frame, with no window.
    const TerminalTheme& other = TerminalThemes::all().last();
    ASSERT_NE(other.background, TerminalThemes::theme(std::nullopt).background);
    prefs.prefs().setValue(PrefKey::TerminalTheme, other.name);
    // A preferred size of 0 stands for the base size 13, so the delta 1.5 gives 14.5, rounded to
    // 15.
    prefs.prefs().setValue(PrefKey::TerminalFontSize, 0.0);
    manager()->terminalFontDelta = 1.5;
    SessionManager::CreateOptions o;
    o.name = "Crown";
    o.agent = quiet;
    o.orchestrator = true;
    // Not activated, so the pane never lays the view out and it keeps its initial 800 by 600
    // frame.
    o.activate = false;
    SessionRef crown = manager()->createSession(o);
    ASSERT_TRUE(crown->terminalView);
    EXPECT_EQ(crown->terminalView->size(), QSize(800, 600));
    EXPECT_EQ(crown->terminalView->terminalFont().pixelSize(), 15);  // 13 + 1.5, rounded
    EXPECT_EQ(crown->terminalView->backgroundColor(), other.background);
    EXPECT_EQ(crown->terminalView->foregroundColor(), other.foreground);
    // An orchestrator's trace label has the crown in front of the name and follows a rename.
    EXPECT_EQ(crown->terminalView->inputTraceLabel, QStringLiteral("\U0001F451 Crown"));
    manager()->renameSession(crown->id, "King");
    EXPECT_EQ(crown->terminalView->inputTraceLabel, QStringLiteral("\U0001F451 King"));

    pane()->openTerminalTab();
    EXPECT_TRUE(manager()->activeSession()->terminalView->hasKeyMonitor()) << "plain tabs get the Ctrl+B card";

    // Closing the session takes its view along.
    QPointer<AgentTerminalView> view = crown->terminalView;
    manager()->closeSession(manager()->indexOf(crown->id));
    // The test's own reference is dropped so that nothing here holds the session.
    crown.reset();
    QTest::qWait(20);  // the terminal goes at the next turn of the loop, its view at the one after
    QTest::qWait(20);
    EXPECT_FALSE(view);
}

TEST_F(PaneTest, TheShownTerminalIsNeverAddedAgain) {
    const SessionRef a = addQuietSession(manager(), "a", std::nullopt, true);
    const SessionRef b = addQuietSession(manager(), "b");
    AgentTerminalView* view = a->terminalView;
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return view->isVisible(); }));
    EXPECT_EQ(view->parentWidget(), pane()->terminalContainer());
    // The shown terminal is inset by 10 pixels on every side of its container.
    EXPECT_EQ(view->geometry(), pane()->terminalContainer()->rect().adjusted(10, 10, -10, -10));
    EXPECT_FALSE(pane()->quickStart()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return view->hasFocus(); }, 5000));

    // Counts any reparenting, show or hide of the view; putting the view into the container again
    // would cause at least one of these events.
    struct Reparented : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show || e->type() == QEvent::Hide) ++count;
            return false;
        }
    } watch;
    view->installEventFilter(&watch);
    const int built = pane()->rebuildCount();
    setState(manager(), b, SessionState::thinking);
    setState(manager(), b, SessionState::userInput);
    // Two visible state changes of the background session rebuild the bar twice, yet the active
    // view gets none of the counted events and keeps focus.
    EXPECT_EQ(pane()->rebuildCount(), built + 2);
    EXPECT_EQ(a->terminalView.data(), view);
    EXPECT_EQ(watch.count, 0);
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(view->hasFocus());

    // Switching shows the other terminal alone.
    pane()->switchToSession(1);
    EXPECT_TRUE(b->terminalView->isVisible());
    EXPECT_FALSE(view->isVisible());
}

TEST_F(PaneTest, SwitchingOutOfRangeDoesNothing) {
    addQuietSession(manager(), "a", std::nullopt, true);
    addQuietSession(manager(), "b");
    int posted = 0;
    QObject context;
    // The context object ties the observer to this test's scope, so posts after the test are not
    // counted.
    NotificationCenter::shared().observe(kActiveSessionDidChange, &context, [&](const Notification&) { ++posted; });
    // -1, one past the end (2) and a far index (9) are all ignored without a notification.
    for (int index : {-1, 2, 9}) pane()->switchToSession(index);
    EXPECT_EQ(manager()->activeSessionIndex, 0);
    EXPECT_EQ(posted, 0);
    pane()->switchToSession(1);
    EXPECT_EQ(manager()->activeSessionIndex, 1);
    // A valid switch posts exactly one active-session change.
    EXPECT_EQ(posted, 1);
}

TEST_F(PaneTest, ClosingTheLastActiveTabShowsTheQuickStart) {
    addQuietSession(manager(), "only", std::nullopt, true);
    ASSERT_FALSE(pane()->quickStart()->isVisible());
    pane()->closeActiveTab();
    EXPECT_TRUE(manager()->sessions.isEmpty());
    EXPECT_TRUE(pane()->sessionTabs().isEmpty());
    EXPECT_TRUE(pane()->quickStart()->isVisible());
    // The quick start comes back showing the project's title.
    EXPECT_EQ(pane()->quickStart()->titleLabel()->text(), "PROJ");
    // Nothing left to close.
    pane()->closeActiveTab();
    EXPECT_TRUE(manager()->sessions.isEmpty());
}

TEST_F(PaneTest, WorktreeSessionsGetGroupChips) {
    addQuietSession(manager(), "m1", std::nullopt, true);
    addQuietSession(manager(), "m2");
    // With every session in the checkout there are no groups, so no chips at all.
    EXPECT_TRUE(pane()->groupChips().isEmpty());

    const QString wt = makeDir("code/proj/.varnix/worktrees/fix");
    const SessionRef w = addQuietSession(manager(), "w1", wt);
    w->branch = QStringLiteral("varnix/fix");
    // The branch is set after creation, so a list-change notification is posted for the bar to
    // pick it up.
    NotificationCenter::shared().post(kSessionListDidChange, manager());
    // m3 is added after the worktree session yet still lands in the checkout group.
    addQuietSession(manager(), "m3");

    QStringList order;
    for (QWidget* view : pane()->tabViews()) {
        if (auto* chip = qobject_cast<VRNXGroupChip*>(view)) order << "[" + chip->text() + "]";
        else order << static_cast<VRNXSessionTab*>(view)->model().name;
    }
    // Chips lead their groups; the worktree chip shows the directory name "fix", not the branch.
    EXPECT_EQ(order, (QStringList{"[main]", "m1", "m2", "m3", "[fix]", "w1"}));
    // The worktree chip's colour comes from its branch name.
    EXPECT_EQ(pane()->groupChips()[1]->color(), Theme::branchColor("varnix/fix"));
}

TEST_F(PaneTest, TheAddMenuListsTheNewTabEntriesAndStartsThem) {
    std::unique_ptr<QMenu> menu(pane()->buildAddMenu(nullptr));
    QStringList texts;
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? "---" : a->text());
    // Shortcut hints follow a tab character in the text; the separator parts the shell and
    // orchestrator entries from the agent ones.
    EXPECT_EQ(texts, (QStringList{"New Terminal", "New Orchestrator Session\tCtrl+Alt+Shift+O", "---",
                                  "New Claude Code Session\tCtrl+Shift+T", "New Codex Session\tCtrl+Alt+Shift+T"}));
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
    }

    // Each trigger appends one session, so the indices checked below follow the trigger order:
    // Codex, orchestrator, terminal.
    menu->actions()[4]->trigger();
    ASSERT_EQ(manager()->sessions.size(), 1);
    EXPECT_EQ(manager()->sessions[0]->agent->id(), "codex");
    menu->actions()[1]->trigger();
    ASSERT_EQ(manager()->sessions.size(), 2);
    EXPECT_EQ(manager()->sessions[1]->name, "orchestrator");
    EXPECT_TRUE(manager()->sessions[1]->isOrchestrator);
    EXPECT_EQ(manager()->sessions[1]->agent->id(), "claude");
    menu->actions()[0]->trigger();
    ASSERT_EQ(manager()->sessions.size(), 3);
    EXPECT_EQ(manager()->sessions[2]->name, "terminal");
    EXPECT_EQ(manager()->sessions[2]->agent->id(), "shell");
    // The last session made, the plain terminal, becomes active.
    EXPECT_EQ(manager()->activeSessionIndex, 2);

    // The orchestrator tab wears the crown.
    const QString title = pane()->sessionTabs()[1]->titleButton()->findChild<QLabel*>()->text();
    EXPECT_TRUE(title.contains("👑")) << title.toStdString();
}

TEST_F(PaneTest, DoubleClickRenamesThroughTheSheet) {
    addQuietSession(manager(), "old", std::nullopt, true);
    addQuietSession(manager(), "other");
    QToolButton* title = pane()->sessionTabs()[0]->titleButton();
    QTest::mouseDClick(title, Qt::LeftButton);
    AlertDialog* sheet = waitForAlert(controller->window(), "alertDialog");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->messageText(), "Rename Session");
    EXPECT_EQ(sheet->informativeText(), "Enter a new name for \"old\":");
    auto* field = sheet->findChild<QLineEdit*>("renameField");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "old");
    // A name of only whitespace is refused and the old name stays.
    field->setText("  \t ");
    // Button 0 submits the sheet; the later rename to "Boss" shows it applying the field.
    sheet->button(0)->click();
    EXPECT_EQ(manager()->sessions[0]->name, "old");

    pane()->promptRenameSession(0);
    sheet = waitForAlert(controller->window(), "alertDialog");
    ASSERT_TRUE(sheet);
    // Surrounding spaces and the newline are trimmed before the rename.
    sheet->findChild<QLineEdit*>("renameField")->setText("  Boss \n");
    sheet->button(0)->click();
    EXPECT_EQ(manager()->sessions[0]->name, "Boss");
    EXPECT_EQ(tabNames(), (QStringList{"Boss", "other"}));

    pane()->promptRenameSession(7);
    // An out-of-range index must open no sheet; the 50 ms wait gives a queued sheet the chance to
    // appear.
    QTest::qWait(50);
    EXPECT_FALSE(AlertDialog::shownOn(controller->window()));
}

TEST_F(PaneTest, ZoomStopsAtTheLimitsAndResetReturnsToTheBase) {
    const SessionRef a = addQuietSession(manager(), "a", std::nullopt, true);
    // With a preferred size of 0 the base is 13, so the limits are 13 + 27 = 40 and 13 - 5 = 8.
    prefs.prefs().setValue(PrefKey::TerminalFontSize, 0.0);
    // Forty steps up would ask for 53; the delta stops at 27, where the size reaches 40.
    for (int i = 0; i < 40; ++i) controller->zoomActiveContent(1);
    EXPECT_EQ(manager()->terminalFontDelta, 27);
    EXPECT_EQ(a->terminalView->terminalFont().pixelSize(), 40);
    // Sixty steps down stop at -5, where the size reaches 8.
    for (int i = 0; i < 60; ++i) controller->zoomActiveContent(-1);
    EXPECT_EQ(manager()->terminalFontDelta, -5);
    EXPECT_EQ(a->terminalView->terminalFont().pixelSize(), 8);
    // A session made later shares the window's size.
    const SessionRef b = addQuietSession(manager(), "b");
    // The delta belongs to the window, so a new session starts at the zoomed size.
    EXPECT_EQ(b->terminalView->terminalFont().pixelSize(), 8);
    // Resetting returns the delta to 0 and resizes every session in the window back to 13.
    controller->resetActiveContentZoom();
    EXPECT_EQ(manager()->terminalFontDelta, 0);
    EXPECT_EQ(a->terminalView->terminalFont().pixelSize(), 13);
    EXPECT_EQ(b->terminalView->terminalFont().pixelSize(), 13);
}
