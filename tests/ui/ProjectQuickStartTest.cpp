/*
 * Checks the project quick-start view in two ways. The first test checks that its four action
 * buttons and its what's-new link do nothing while their callback members are unset, and that each
 * click afterwards goes to its own callback. The second test checks its layout: title, subtitle,
 * buttons and link form one horizontally centred column, and each element sits at a fixed pixel
 * offset from the one above. The title's bottom edge is tied to the view's vertical centre. The
 * expected texts, tooltips, widths and font sizes are the values the view must show.
 */
#include "ui/ProjectQuickStart.h"

#include "core/AppBundle.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Action = VRNXProjectQuickStart::Action;

TEST(QuickStart, ButtonsDoNothingUntilTheirCallbacksAreSet) {
    VRNXProjectQuickStart view;
    view.resize(900, 700);
    view.show();
    // The title starts empty; the Layout test sets its text by hand.
    EXPECT_TRUE(view.titleLabel()->text().isEmpty());
    for (Action a : {Action::Orchestrator, Action::Claude, Action::Codex, Action::Terminal}) {
        QTest::mouseClick(view.button(a), Qt::LeftButton);  // must neither crash nor act
    }

    QStringList calls;
    view.onStartOrchestrator = [&] { calls << "orchestrator"; };
    // Claude and Codex share this one callback and are told apart only by the id passed in,
    // "claude" or "codex".
    view.onStartAgent = [&](const QString& id) { calls << "agent:" + id; };
    // onWhatsNew is still unset here, so this click must add nothing; the expected list holds
    // "whats-new" once, from the click after the assignment.
    QTest::mouseClick(view.whatsNewLink(), Qt::LeftButton);
    view.onOpenTerminal = [&] { calls << "terminal"; };
    view.onWhatsNew = [&] { calls << "whats-new"; };
    for (Action a : {Action::Orchestrator, Action::Claude, Action::Codex, Action::Terminal}) {
        QTest::mouseClick(view.button(a), Qt::LeftButton);
    }
    QTest::mouseClick(view.whatsNewLink(), Qt::LeftButton);
    EXPECT_EQ(calls, (QStringList{"orchestrator", "agent:claude", "agent:codex", "terminal", "whats-new"}));
}

TEST(QuickStart, Layout) {
    VRNXProjectQuickStart view;
    view.titleLabel()->setText("VARNIX");
    view.resize(900, 700);
    view.show();

    struct Expected {
        Action action;
        const char* title;
        const char* tooltip;
    };
    const Expected expected[] = {
        {Action::Orchestrator, "  Start Orchestrator", "Crowned agent that spawns and merges sub-agents"},
        {Action::Claude, "  New Claude Session", "Single Claude Code session in this project"},
        {Action::Codex, "  New Codex Session", "Single Codex session in this project"},
        {Action::Terminal, "  Open Terminal", "Plain shell tab — behaves like any other tab"},
    };
    // -1 skips the gap check for the first button. QRect::bottom() is inclusive, so bottom() + 1
    // is the first row below a widget.
    int previousBottom = -1;
    for (const Expected& e : expected) {
        QPushButton* b = view.button(e.action);
        EXPECT_EQ(b->text(), e.title);
        EXPECT_EQ(b->toolTip(), e.tooltip);
        EXPECT_EQ(b->width(), 280);
        EXPECT_EQ(b->font().pixelSize(), 12);
        EXPECT_FALSE(b->icon().isNull());
        // Every button is centred horizontally on the view, whatever its text.
        EXPECT_EQ(b->geometry().center().x(), view.rect().center().x());
        if (previousBottom >= 0) {
            // Consecutive buttons leave a 12 pixel gap.
            EXPECT_EQ(b->y(), previousBottom + 12);
        }
        previousBottom = b->geometry().bottom() + 1;
    }
    const QRect title = view.titleLabel()->geometry();
    // The view is 700 high, so its centre is at y 350, and the title must end at 240.
    EXPECT_EQ(title.bottom() + 1, 350 - 110) << "the title's bottom sits 110 above the centre";
    EXPECT_EQ(view.titleLabel()->font().pixelSize(), 16);
    const QRect subtitle = view.subtitleLabel()->geometry();
    // The subtitle starts 8 pixels under the title and the Orchestrator button 28 under the
    // subtitle.
    EXPECT_EQ(subtitle.top(), title.bottom() + 1 + 8);
    EXPECT_LE(subtitle.width(), 520);
    EXPECT_EQ(view.button(Action::Orchestrator)->y(), subtitle.bottom() + 1 + 28);

    QPushButton* link = view.whatsNewLink();
    EXPECT_EQ(link->text(), "What's new in v" + AppBundle::shortVersion());
    // previousBottom now holds the Terminal button's bottom, so the link sits 24 below the last
    // button.
    EXPECT_EQ(link->y(), previousBottom + 24);
    EXPECT_EQ(link->geometry().center().x(), view.rect().center().x());
    EXPECT_EQ(link->font().pixelSize(), 11);
    EXPECT_TRUE(link->font().underline());

    // A short view keeps the title on screen.
    view.resize(600, 200);
    // In a view 200 high the fixed offset would put the title's bottom at 100 - 110 = -10, so its
    // top must be kept from going above the view.
    EXPECT_GE(view.titleLabel()->y(), 0);
}

}  // namespace
