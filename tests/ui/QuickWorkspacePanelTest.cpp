// The quick workspace panel: showing and hiding, tabs, dragging, resizing, maximising, the
// install sentinel through a real shell, and its shortcuts in a project window.
#include "ui/KeyChords.h"
#include "ui/QuickWorkspacePanel.h"
#include "ui/QuickWorkspaceShell.h"
#include "ui/StatusBar.h"

#include "WindowTestSupport.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace G = QuickWorkspaceGeometry;

namespace {

// The fixture builds a 1400 by 860 content widget holding a line edit and a panel. The line edit
// can own the focus before the panel opens, so tests can check that the focus comes back to it.
// Every visibility callback is recorded in order. The constructor waits for the content to become
// the active window, because the focus checks mean nothing otherwise.
class QuickWorkspaceTest : public WindowTestBase, public ::testing::Test {
protected:
    QuickWorkspaceTest() {
        content.resize(1400, 860);
        field = new QLineEdit(&content);
        panel = new VRNXQuickWorkspacePanel(&content);
        panel->onVisibilityChanged = [this](bool v) { visibility << v; };
        content.show();
        QApplication::setActiveWindow(&content);
        waitUntil([&] { return QApplication::activeWindow() == &content; });
    }

    // A press, moves and a release at global positions on `target`.
    static void drag(QWidget* target, QPoint from, QList<QPoint> moves) {
        // Local coordinates are recomputed for each event from the global point, because the
        // target moves with the panel during a drag. Buttons is LeftButton while pressed and
        // NoButton on release, but button stays LeftButton.
        auto send = [target](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
            const QPointF local = target->mapFromGlobal(QPointF(global));
            QMouseEvent e(type, local, local, QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(target, &e);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        QPoint last = from;
        // last follows the final move, so the release lands there. With no moves, the release
        // lands on the press point.
        for (const QPoint& m : moves) send(QEvent::MouseMove, last = m, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, last, Qt::NoButton);
    }
    static void doubleClick(QWidget* target) {
        // A fixed point 40 across and 10 down lies inside the header.
        const QPointF local(40, 10);
        QMouseEvent e(QEvent::MouseButtonDblClick, local, local, target->mapToGlobal(local), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
    QWidget* handle(const char* name) const {
        // Resize handles are found by object name "resize-" plus the edge or corner name, such as
        // "resize-topLeft".
        return panel->findChild<QWidget*>(QStringLiteral("resize-") + QLatin1String(name));
    }
    // y 16 is the vertical middle of the 32 pixel header.
    QPoint headerPoint() const { return panel->header()->mapToGlobal(QPoint(300, 16)); }
    QStringList tabNames() const {
        QStringList names;
        for (const ShellTab& t : panel->tabs()) names << t.name;
        return names;
    }

    QWidget content;
    QLineEdit* field;
    VRNXQuickWorkspacePanel* panel;
    QList<bool> visibility;
};

}  // namespace

TEST_F(QuickWorkspaceTest, FirstShowPlacesTheDefaultPanelAndHidingKeepsTheShells) {
    EXPECT_FALSE(panel->isShown());
    field->setFocus();
    panel->showPanel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(visibility, QList<bool>{true});
    // 920 by 560, its right edge 24 from the content's, its bottom 16 above the 28-point status bar.
    EXPECT_EQ(panel->geometry(), QRect(1400 - 24 - 920, 860 - 28 - 16 - 560, 920, 560));
    EXPECT_EQ(tabNames(), QStringList{"shell 1"});
    EXPECT_EQ(panel->activeTabIndex(), 0);
    // Showing the panel moves the focus from the line edit into the panel.
    EXPECT_TRUE(panel->hasFocusInside());
    EXPECT_TRUE(panel->shadow()->isVisible());

    EXPECT_EQ(panel->header()->height(), 32);
    EXPECT_EQ(panel->addButton()->toolTip(), "New shell tab (Ctrl+Shift+T)");
    EXPECT_EQ(panel->maximizeButton()->toolTip(), "Maximize panel");
    EXPECT_EQ(panel->hideButton()->toolTip(), "Hide panel (Ctrl+Alt+Shift+A) — shells keep running");
    EXPECT_EQ(panel->hideButton()->size(), QSize(18, 18));
    ASSERT_EQ(panel->tabViews().size(), 1);
    EXPECT_EQ(panel->tabViews()[0]->height(), 22);
    EXPECT_EQ(panel->tabViews()[0]->findChild<QToolButton*>("quickWorkspaceTabClose")->toolTip(),
              "Close tab (Ctrl+Shift+W)");
    // The terminal sits 8 points inside its container, below the header and its rule.
    QWidget* terminal = panel->tabs()[0].terminal->view();
    EXPECT_EQ(terminal->geometry(), panel->terminalContainer()->rect().adjusted(8, 8, -8, -8));
    // The container starts at 33: the 32 pixel header plus a 1 pixel rule.
    EXPECT_EQ(panel->terminalContainer()->geometry().top(), 33);

    // Showing again only focuses; hiding gives the focus back and leaves the shell running.
    panel->showPanel();
    // A second showPanel must not report visibility again.
    EXPECT_EQ(visibility, QList<bool>{true});
    panel->hideButton()->click();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->shadow()->isVisible());
    EXPECT_EQ(visibility, (QList<bool>{true, false}));
    // The focus goes back to the line edit that held it before the panel opened.
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(panel->tabs()[0].terminal->isRunning());
    panel->toggle();
    EXPECT_TRUE(panel->isShown());
    // Toggling back on reuses the running shell and starts no second tab.
    EXPECT_EQ(tabNames(), QStringList{"shell 1"});
}

TEST_F(QuickWorkspaceTest, TabsAreNumberedAndClosingTheLastHidesThePanel) {
    panel->showPanel();
    panel->addButton()->click();
    // The add button and addTab both append a tab, and the newest tab becomes active, here index
    // 2.
    panel->addTab();
    EXPECT_EQ(tabNames(), (QStringList{"shell 1", "shell 2", "shell 3"}));
    EXPECT_EQ(panel->activeTabIndex(), 2);
    panel->tabViews()[0]->findChild<QToolButton*>("quickWorkspaceTabName")->click();
    EXPECT_EQ(panel->activeTabIndex(), 0);
    // Only the active tab's terminal is visible, and its tab view carries the "active" property
    // for styling.
    EXPECT_TRUE(panel->tabs()[0].terminal->view()->isVisible());
    EXPECT_FALSE(panel->tabs()[2].terminal->view()->isVisible());
    EXPECT_TRUE(panel->tabViews()[0]->property("active").toBool());

    // Closing the active last tab makes the new last one active.
    panel->selectTab(2);
    // Closing the active tab at index 2 of 3 moves the selection to index 1, the new last tab.
    panel->closeActiveTab();
    EXPECT_EQ(tabNames(), (QStringList{"shell 1", "shell 2"}));
    EXPECT_EQ(panel->activeTabIndex(), 1);

    // A shell that exits closes its own tab.
    panel->addTab(QString("exit 0"));
    // The count briefly rises to 3 and falls back to 2 once the "exit 0" shell ends.
    ASSERT_TRUE(waitUntil([&] { return panel->tabs().size() == 2; }, kWindowWaitMs));

    panel->tabViews()[0]->findChild<QToolButton*>("quickWorkspaceTabClose")->click();
    panel->closeActiveTab();
    EXPECT_TRUE(panel->tabs().isEmpty());
    EXPECT_FALSE(panel->isVisible());
    // Closing every tab hides the panel and resets the counter, so the next tab is named "shell 1"
    // again.
    EXPECT_EQ(panel->tabCounter(), 0);
    panel->showPanel();
    EXPECT_EQ(tabNames(), QStringList{"shell 1"});
}

TEST_F(QuickWorkspaceTest, DraggingResizingAndMaximisingStayInsideTheWindow) {
    panel->showPanel();
    const QRect start = panel->geometry();

    // A click without movement stores nothing.
    drag(panel->header(), headerPoint(), {});
    // A press and release with no move must not write a placement.
    EXPECT_FALSE(prefs.prefs().contains(PrefKey::QuickWorkspacePlacement));
    EXPECT_EQ(panel->geometry(), start);

    // Dragged partly off the left edge it stops 8 points from it; the placement is stored.
    drag(panel->header(), headerPoint(), {headerPoint() + QPoint(-300, 0), headerPoint() + QPoint(-2000, 0)});
    EXPECT_EQ(panel->geometry(), QRect(8, start.y(), 920, 560));
    const G::Placement moved{1400.0 - 8 - 920, 16, 920, 560};
    EXPECT_EQ(QuickWorkspacePlacementStore::load(prefs.prefs()), moved);

    // The right edge stops at 420 wide; the bottom edge stops at the status bar.
    QWidget* right = handle("right");
    // Dragging the right edge 800 left hits the 420 minimum. x stays 8, so offsetRight becomes
    // 1400 - 8 - 420 = 972.
    drag(right, right->mapToGlobal(QPoint(3, 100)), {right->mapToGlobal(QPoint(-800, 100))});
    EXPECT_EQ(panel->geometry().width(), 420);
    QWidget* bottom = handle("bottom");
    // The bottom edge stops at the status bar, row 832. The top stays at 256, so the height is 576
    // = 560 + 16 and offsetBottom drops to 0.
    drag(bottom, bottom->mapToGlobal(QPoint(50, 3)), {bottom->mapToGlobal(QPoint(50, 500))});
    EXPECT_EQ(panel->geometry().bottom() + 1, 860 - 28);
    EXPECT_EQ(panel->placement(), (G::Placement{1400.0 - 8 - 420, 0, 420, 560 + 16}));
    EXPECT_EQ(handle("topLeft")->cursor().shape(), Qt::SizeFDiagCursor);
    EXPECT_EQ(handle("topRight")->cursor().shape(), Qt::SizeBDiagCursor);
    EXPECT_EQ(handle("top")->cursor().shape(), Qt::SizeVerCursor);
    EXPECT_EQ(handle("left")->cursor().shape(), Qt::SizeHorCursor);
    const QRect placed = panel->geometry();

    // A double-click maximises; dragging then does nothing; a second one restores.
    doubleClick(panel->header());
    EXPECT_TRUE(panel->isMaximized());
    // The maximised frame has height 784 and bottom 40, so its top is 860 - 40 - 784 = 36.
    EXPECT_EQ(panel->geometry(), QRect(12, 36, 1400 - 24, 860 - 40 - 36));
    EXPECT_EQ(panel->maximizeButton()->toolTip(), "Restore panel size");
    // Resize handles are hidden while the panel is maximised.
    EXPECT_FALSE(handle("right")->isVisible());
    drag(panel->header(), headerPoint(), {headerPoint() + QPoint(200, -100)});
    EXPECT_EQ(panel->geometry(), QRect(12, 36, 1400 - 24, 860 - 40 - 36));
    content.resize(1000, 700);
    // A maximised panel follows the content's size: 976 by 624 in a 1000 by 700 content.
    EXPECT_EQ(panel->geometry(), QRect(12, 36, 1000 - 24, 700 - 40 - 36));
    // The old size is restored first, so the restored geometry can be compared with the placement
    // stored before maximising.
    content.resize(1400, 860);
    panel->maximizeButton()->click();
    EXPECT_FALSE(panel->isMaximized());
    EXPECT_EQ(panel->geometry(), placed);
    EXPECT_EQ(QuickWorkspacePlacementStore::load(prefs.prefs()), panel->placement());

    // A window smaller than the minimum still gets 420 by 280, as far in as clamping allows.
    content.resize(300, 200);
    // relayout is called explicitly after the resize, before the size is checked.
    panel->relayout();
    EXPECT_EQ(panel->size(), QSize(420, 280));
    // The 420 by 280 minimum wins over the margins, and x is pinned to the 8 pixel left margin.
    EXPECT_EQ(panel->x(), 8);
}

TEST_F(QuickWorkspaceTest, StoredPlacementIsUsedByANewPanel) {
    QuickWorkspacePlacementStore::save({100, 50, 600, 300}, prefs.prefs());
    VRNXQuickWorkspacePanel other(&content);
    other.showPanel();
    // The stored placement decides the first show: x = 1400 - 100 - 600, and top = 860 - 28 - 50 -
    // 300.
    EXPECT_EQ(other.geometry(), QRect(1400 - 100 - 600, 860 - 28 - 50 - 300, 600, 300));
}

TEST_F(QuickWorkspaceTest, ShellStartsInTheProjectDirectoryEvenWithAQuoteInIt) {
    const QString dir = makeDir("it's a dir");
    panel->projectDirProvider = [dir] { return std::optional<QString>(dir); };
    // printf prints $PWD as the shell sees it, so the line proves which directory the command ran
    // in.
    panel->addTab(QString("printf 'AT=%s\\n' \"$PWD\""));
    QuickWorkspaceShell* shell = panel->tabs()[0].terminal;
    // On failure, the screen contents are printed to show what the shell did.
    ASSERT_TRUE(waitUntil([&] { return shell->screenText().contains("AT=" + dir); }, kWindowWaitMs))
        << shell->screenText().toStdString();
    // The command done, the tab goes on as an interactive shell.
    shell->sendText("echo still-$((40+2))\r");
    ASSERT_TRUE(waitUntil([&] { return shell->screenText().contains("still-42"); }, kWindowWaitMs));
    // The command did not exit the shell, so the tab is still there.
    EXPECT_EQ(panel->tabs().size(), 1);
}

// The sentinel arrives in two chunks (the shell waits for a line between the halves) and again
// later; the completion runs once.
TEST_F(QuickWorkspaceTest, InstallCompletionFiresOnceForASentinelSplitAcrossChunks) {
    int finished = 0;
    panel->showPanel();
    // read blocks between the two halves of the sentinel, so the first half reaches the terminal
    // on its own.
    panel->addTab(QString("printf '___VARNIX_DE'; read -rs _; printf 'PS_DONE___\\n'; "
                          "printf 'again ___VARNIX_DEPS_DONE___\\n'"),
                  [&] { ++finished; });
    QuickWorkspaceShell* shell = panel->tabs().last().terminal;
    ASSERT_TRUE(waitUntil([&] { return shell->screenText().contains("___VARNIX_DE"); }, kWindowWaitMs));
    // Pending events are handled before the check, so a completion wrongly fired by the partial
    // sentinel would already be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 0);
    // The carriage return satisfies read, and the shell then prints the second half and a second
    // full sentinel.
    shell->sendText("\r");
    ASSERT_TRUE(waitUntil([&] { return shell->screenText().contains("again ___VARNIX_DEPS_DONE___"); }, kWindowWaitMs));
    ASSERT_TRUE(waitUntil([&] { return finished > 0; }));
    // The short wait leaves room for a second firing, which must not happen.
    QTest::qWait(50);
    EXPECT_EQ(finished, 1);
    // The sentinel stays on screen; detecting it does not remove it from the output.
    EXPECT_TRUE(shell->screenText().contains("___VARNIX_DEPS_DONE___\n"));
}

TEST_F(QuickWorkspaceTest, ShortcutsInAProjectWindowActOnThePanelWhenItHasTheFocus) {
    VRNXWindowController c;
    c.window()->show();
    c.openProject(makeDir("proj"));
    QApplication::setActiveWindow(c.window());
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == c.window(); }));
    QList<bool> shown;
    QObject::connect(&c, &VRNXWindowController::quickWorkspaceVisibilityChanged, [&](bool v) { shown << v; });
    SessionManager* m = c.sessionManager();
    VRNXQuickWorkspacePanel* p = c.quickWorkspace();
    // Keys go to the widget that currently has the focus, or to the window when nothing does, just
    // as a user's keystroke would.
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : c.window(), k, mods);
    };
    // cmd is Ctrl+Shift and optCmd adds Alt.
    const Qt::KeyboardModifiers cmd = Qt::ControlModifier | Qt::ShiftModifier;
    const Qt::KeyboardModifiers optCmd = cmd | Qt::AltModifier;

    c.terminalPane()->setFocus();
    // With the focus in the terminal pane, Ctrl+Alt+Shift+A opens the panel at its default place.
    key(Qt::Key_A, optCmd);
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(shown, QList<bool>{true});
    EXPECT_EQ(p->geometry(), QRect(1400 - 24 - 920, 860 - 28 - 16 - 560, 920, 560));
    ASSERT_TRUE(p->hasFocusInside());

    // New and close act on the panel's shells, not on sessions.
    key(Qt::Key_T, cmd);
    EXPECT_EQ(p->tabs().size(), 2);
    EXPECT_TRUE(m->sessions.isEmpty());
    // Font zoom changes only the panel's delta; the session manager's terminal delta stays 0.
    key(Qt::Key_Equal, cmd);
    EXPECT_EQ(p->fontDelta(), 1);
    EXPECT_EQ(m->terminalFontDelta, 0);
    key(Qt::Key_0, optCmd);
    EXPECT_EQ(p->fontDelta(), 0);
    key(Qt::Key_W, cmd);
    EXPECT_EQ(p->tabs().size(), 1);

    // Hiding keeps the remaining tab alive.
    key(Qt::Key_A, optCmd);
    EXPECT_FALSE(p->isVisible());
    EXPECT_EQ(shown, (QList<bool>{true, false}));
    EXPECT_EQ(p->tabs().size(), 1);
    // Outside the panel the chord opens a session again.
    key(Qt::Key_T, cmd);
    EXPECT_EQ(m->sessions.size(), 1);

    // The menu's entry points.
    c.toggleQuickWorkspace();
    EXPECT_TRUE(c.isQuickWorkspaceShown());
    // The status bar's button shows the panel's state and toggles it.
    auto* button = c.statusBar()->findChild<QToolButton*>(QStringLiteral("quickWorkspaceBtn"));
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isHidden());
    // The status bar button's "open" property mirrors whether the panel is shown.
    EXPECT_TRUE(button->property("open").toBool());
    button->click();
    EXPECT_FALSE(c.isQuickWorkspaceShown());
    EXPECT_FALSE(button->property("open").toBool());
    c.window()->close();
    // Closing the window closes all of the panel's shells.
    EXPECT_TRUE(p->tabs().isEmpty());
}
