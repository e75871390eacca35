/*
 * Tests the menu-bar and inbox models against FakeWindows. The menu-bar model counts working
 * agents when any exist and waiting ones otherwise, and builds a menu grouped by window. The inbox
 * lists waiting and exited agent sessions in window and session order and flags urgency. The tests
 * also check the title and detail strings built from a session's name, folder, state, exit code
 * and screen text.
 */
#include "attention/InboxModel.h"
#include "attention/MenuBarStatusModel.h"

#include "AttentionTestSupport.h"

#include <gtest/gtest.h>

using S = SessionState;

// Working (generating, thinking) wins over waiting, and the waiting one is not added to the count.
// With nothing working, userInput and needsAttention count as waiting, while idle and exited never
// count. An empty list gives the quiet tooltip with count 0.
TEST(MenuBarStatusModel, SummaryPrefersWorkingAgentsAndCountsWithTheRightPlural) {
    struct Case {
        QList<S> states;
        QString symbol;
        int count;
        QString tooltip;
    };
    const QList<Case> cases = {
        {{S::generating, S::generating, S::userInput}, "play.circle.fill", 2, "2 agents working"},
        {{S::thinking, S::needsAttention}, "play.circle.fill", 1, "1 agent working"},
        {{S::userInput, S::idle}, "exclamationmark.circle.fill", 1, "1 agent waiting for you"},
        {{S::userInput, S::needsAttention, S::exited}, "exclamationmark.circle.fill", 2, "2 agents waiting for you"},
        {{S::idle, S::idle}, "pawprint", 0, QStringLiteral("Varnix \u2014 all quiet")},
        {{S::exited}, "pawprint", 0, QStringLiteral("Varnix \u2014 all quiet")},
        {{}, "pawprint", 0, QStringLiteral("Varnix \u2014 all quiet")},
    };
    // Each failure message is labelled with that case's expected tooltip.
    for (const Case& c : cases) {
        const MenuBarStatusModel::Summary s = MenuBarStatusModel::summary(c.states);
        EXPECT_EQ(s.symbolName, c.symbol) << c.tooltip.toStdString();
        EXPECT_EQ(s.count, c.count) << c.tooltip.toStdString();
        EXPECT_EQ(s.tooltip, c.tooltip);
    }
}

TEST(MenuBarStatusModel, ShellsCountInTheSummaryAndTheMenuGroupsSessionsByWindow) {
    FakeWindows windows;
    SessionManager* one = windows.addWindow(QStringLiteral("/home/u/alpha/"));
    windows.addWindow(QStringLiteral("/home/u/empty"));  // no sessions: left out
    SessionManager* three = windows.addWindow({}, QStringLiteral("Varnix"));
    windows.addSession(one, QStringLiteral("claude-1"), QStringLiteral("claude"), S::generating);
    windows.addSession(one, QStringLiteral("terminal"), QStringLiteral("shell"), S::generating);
    SessionRef orch = windows.addSession(three, QStringLiteral("orchestrator"), QStringLiteral("claude"), S::userInput);
    orch->isOrchestrator = true;

    // Window one's claude and shell sessions both generate, so the count is 2 working. The
    // orchestrator's userInput is not counted because working wins.
    EXPECT_EQ(MenuBarStatusModel::summary(MenuBarStatusModel::allStates(windows)).count, 2);

    using Kind = MenuBarStatusModel::MenuLine::Kind;
    const QList<MenuBarStatusModel::MenuLine> lines = MenuBarStatusModel::menuLines(windows);
    QStringList shape;
    for (const auto& l : lines) {
        // Each line becomes a kind letter plus its text so the whole menu compares in one
        // assertion.
        const char* k = l.kind == Kind::Header ? "H" : l.kind == Kind::Separator ? "-" : l.kind == Kind::Session ? "S" : "E";
        shape << QString::fromLatin1(k) + ":" + l.text;
    }
    // The window without sessions is left out, and the header drops the trailing slash to give
    // "alpha". The title-only window is headed by its title, and a separator sits between groups
    // but not after the last.
    EXPECT_EQ(shape, QStringList({"H:alpha", "S:claude-1", "S:terminal", "-:", "H:Varnix", "S:orchestrator"}));
    // index is the session's position within its own manager, so the terminal is 1.
    EXPECT_EQ(lines[2].index, 1);
    EXPECT_EQ(lines[2].manager, one);
    EXPECT_TRUE(lines[5].isOrchestrator);
    EXPECT_EQ(lines[5].state, S::userInput);

    // With no windows at all, the menu is a single Empty line reading "No sessions".
    FakeWindows none;
    const auto empty = MenuBarStatusModel::menuLines(none);
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(empty[0].kind, Kind::Empty);
    EXPECT_EQ(empty[0].text, "No sessions");
}

TEST(InboxModel, EntriesAreWaitingAgentsInWindowOrderAndUrgencyFollowsAttention) {
    FakeWindows windows;
    SessionManager* one = windows.addWindow(QStringLiteral("/p/alpha"));
    SessionManager* two = windows.addWindow(QStringLiteral("/p/beta"));
    windows.addSession(one, QStringLiteral("sh"), QStringLiteral("shell"), S::userInput);
    windows.addSession(one, QStringLiteral("busy"), QStringLiteral("claude"), S::generating);
    SessionRef done = windows.addSession(one, QStringLiteral("done"), QStringLiteral("codex"), S::exited);
    windows.addSession(one, QStringLiteral("resting"), QStringLiteral("claude"), S::idle);
    SessionRef stuck = windows.addSession(two, QStringLiteral("stuck"), QStringLiteral("claude"), S::needsAttention);
    SessionRef asks = windows.addSession(two, QStringLiteral("asks"), QStringLiteral("codex"), S::userInput);

    // From window one only "done" qualifies. The shell is excluded even though it waits for input,
    // and the generating and idle sessions are not waiting.
    QList<InboxModel::Entry> entries = InboxModel::entries(windows);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].session, done);
    EXPECT_EQ(entries[0].index, 2);
    EXPECT_EQ(entries[0].manager, one);
    EXPECT_EQ(entries[1].session, stuck);
    EXPECT_EQ(entries[2].session, asks);
    EXPECT_EQ(entries[2].index, 1);
    // Urgency comes from needsAttention; exited and userInput entries alone do not make it urgent.
    EXPECT_TRUE(InboxModel::hasUrgent(entries));
    // The state is changed directly on the shared session, and the entries are recomputed before
    // urgency is checked again.
    stuck->state = S::userInput;
    EXPECT_FALSE(InboxModel::hasUrgent(InboxModel::entries(windows)));
}

TEST(InboxModel, LastNonBlankLine) {
    const QList<QPair<QString, QString>> cases = {
        {"first\nsecond\n   \n\t\n", "second"},
        {"  padded\t ", "padded"},
        {"> prompt\n\n\n", "> prompt"},
        {"\n \n\t", ""},
        {"", ""},
        {"a\n  b  c  \n", "b  c"},
    };
    // Trailing blank lines are skipped, and the chosen line is trimmed at both ends while inner
    // spaces stay; all-blank or empty text gives an empty string.
    for (const auto& [text, expected] : cases) EXPECT_EQ(InboxModel::lastNonBlankLine(text), expected) << text.toStdString();
}

TEST(InboxModel, RowTitlesAndDetails) {
    FakeWindows windows;
    SessionManager* proj = windows.addWindow(QStringLiteral("/src/varnix-app"));
    SessionManager* bare = windows.addWindow();
    SessionRef exited = windows.addSession(proj, QStringLiteral("codex-2"), QStringLiteral("codex"), S::exited);
    exited->exitCode = 2;
    SessionRef orch = windows.addSession(proj, QStringLiteral("orchestrator"), QStringLiteral("claude"), S::userInput);
    orch->isOrchestrator = true;
    SessionRef killed = windows.addSession(bare, QStringLiteral("claude-9"), QStringLiteral("claude"), S::exited);

    const QList<InboxModel::Entry> e = InboxModel::entries(windows);
    ASSERT_EQ(e.size(), 3);
    // A title joins the session name and the last component of the project folder with a middle
    // dot; the orchestrator also gets a symbol prefix.
    EXPECT_EQ(InboxModel::title(e[0]), QStringLiteral("codex-2 \u00B7 varnix-app"));
    EXPECT_EQ(InboxModel::title(e[1]), QStringLiteral("\U0001F451 orchestrator \u00B7 varnix-app"));
    // A window without a project folder gives the name alone.
    EXPECT_EQ(InboxModel::title(e[2]), QStringLiteral("claude-9"));

    const InboxModel::Detail blank = InboxModel::detail(e[0], QStringLiteral("\n   \n"));
    // Blank screen text falls back to the state detail, "Exited" with the exit code and the
    // folder, and fromScreen is false.
    EXPECT_EQ(blank.text, QStringLiteral("Exited (2) \u00B7 varnix-app"));
    EXPECT_FALSE(blank.fromScreen);
    const InboxModel::Detail screen = InboxModel::detail(e[1], QStringLiteral("Done.\n> \n\n"));
    // Screen text gives its last non-blank line, trimmed from "> " to ">".
    EXPECT_EQ(screen.text, ">");
    EXPECT_TRUE(screen.fromScreen);
    EXPECT_EQ(InboxModel::stateDetail(e[1]), QStringLiteral("Input \u00B7 varnix-app"));
    // No exit code was set and the window has no folder, so only "Exited" remains.
    EXPECT_EQ(InboxModel::stateDetail(e[2]), "Exited") << "a signal ended it: no code, and no folder to name";
}
