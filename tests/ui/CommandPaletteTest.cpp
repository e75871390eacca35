#include "ui/CommandPalette.h"
#include "ui/PaletteCommands.h"
#include "ui/PaletteIndex.h"
#include "ui/PaletteList.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

PaletteCommand cmd(const QString& title, const QString& subtitle, const QString& category,
                   const QString& section = QStringLiteral("Commands")) {
    return PaletteCommand{title, subtitle, category, QStringLiteral("doc"), {}, section};
}

QList<PaletteCommand> sample() {
    return {
        cmd("New Claude Session", "Start a Claude Code session", "Session"),
        cmd("New Worktree + Session", "Create a worktree and open a session in it", "Worktree"),
        cmd("New Task in Worktree…", "Describe a task", "Worktree"),
        cmd("Open Project…", "Open another folder in a new window", "App"),
        cmd("Toggle Sidebar", "Project + worktrees + sessions", "View"),
        cmd("Toggle Dashboard", "Session overview", "View"),
        cmd("Review & Merge varnix/fix", "Diff and merge the active worktree", "Worktree"),
        cmd("Settings", "Font, theme, sessions, inbox", "App"),
        cmd("SessionManager.cpp", "src/sessions", "File", "Files"),
        cmd("settings.json", ".vscode", "File", "Files"),
    };
}

QStringList titles(const QList<PaletteCommand>& all, const QList<int>& order) {
    QStringList out;
    for (int i : order) out << all[i].title;
    return out;
}

TEST(PaletteIndex, MatchesAndRanks) {
    const QList<PaletteCommand> all = sample();
    const PaletteIndex index(all);
    struct Case {
        const char* query;
        QStringList expected;  // the first matches in display order (all of them when `exact`)
        bool exact;
    };
    const Case cases[] = {
        // Empty and blank queries keep everything in the given order.
        {"", titles(all, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), true},
        {" \t ", titles(all, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), true},
        // The category is searched: all three worktree commands, title matches on a word first.
        {" WORK ", {"New Worktree + Session", "New Task in Worktree…", "Toggle Sidebar", "Review & Merge varnix/fix"}, true},
        // A title that starts with the query beats one that contains it; then the other texts.
        {"settings", {"Settings", "settings.json"}, true},
        {"toggle d", {"Toggle Dashboard", "Toggle Sidebar"}, true},
        // Fuzzy: letters in order, word starts preferred.
        {"tsb", {"Toggle Sidebar"}, false},
        {"nws", {"New Worktree + Session"}, false},
        {"smcpp", {"SessionManager.cpp"}, true},
        {"zzz", {}, true},
    };
    for (const Case& c : cases) {
        const QStringList got = titles(all, index.filter(c.query).matches);
        if (c.exact) EXPECT_EQ(got, c.expected) << c.query;
        else EXPECT_EQ(got.mid(0, c.expected.size()), c.expected) << c.query;
    }
}

TEST(PaletteIndex, SectionsGetHeadersOrderedByTheirBestMatch) {
    const QList<PaletteCommand> all = sample();
    const PaletteIndex index(all);
    // Only commands match: no header.
    for (const PaletteIndex::Row& row : index.filter("toggle").rows) EXPECT_GE(row.command, 0);
    // A file matches best: its section comes first, each section under a header.
    const PaletteIndex::Result r = index.filter("session");
    ASSERT_GE(r.rows.size(), 4);
    EXPECT_EQ(r.rows[0].header, "Files");
    EXPECT_EQ(all[r.rows[1].command].title, "SessionManager.cpp");
    EXPECT_EQ(r.rows[2].header, "Commands");
    EXPECT_EQ(all[r.rows[3].command].title, "New Claude Session");
    const PaletteIndex::Result empty = index.filter("");
    EXPECT_EQ(empty.rows.first().header, "Commands");
    EXPECT_EQ(empty.rows.size(), all.size() + 2);
}

TEST(PaletteCommands, TheWindowsListDependsOnTheActiveSession) {
    QStringList ran;
    PaletteCommands::Operations ops;
    ops.newSession = [&](const QString& agent) { ran << "new " + agent; };
    ops.newWorktreeSession = [&] { ran << "worktree"; };
    ops.toggleSidebar = [&] { ran << "sidebar"; };
    ops.reviewAndMerge = [&](const QString& path, const QString& branch) { ran << "review " + path + " " + branch; };
    ops.switchModel = [&](const QString& model) { ran << "model " + model; };
    ops.openFile = [&](const QString& path) { ran << "open " + path; };

    PaletteCommands::WindowState state;
    state.hasActiveSession = true;
    state.projectDir = "/p";
    state.worktreePath = "/p/.wt/fix";
    state.worktreeBranch = "varnix/fix";
    state.providerName = "Claude Code";
    state.models = {"opus", "sonnet"};
    state.currentModel = "Opus";
    state.files = {"src/main.cpp"};
    QList<PaletteCommand> list = PaletteCommands::build(state, ops);
    QStringList names;
    for (const PaletteCommand& c : list) names << c.title;
    // Operations without a target (feedback, quick workspace, ...) add no command.
    EXPECT_EQ(names, (QStringList{"New Claude Session", "New Codex Session", "New Worktree + Session", "Toggle Sidebar",
                                  "Review & Merge varnix/fix", "Switch to opus (current)", "Switch to sonnet", "main.cpp"}));
    EXPECT_EQ(list[5].subtitle, "Change Claude Code model in-session — context preserved");
    EXPECT_EQ(list[7].section, "Files");
    EXPECT_EQ(list[7].subtitle, "src");
    for (const PaletteCommand& c : list) c.action();
    EXPECT_EQ(ran, (QStringList{"new claude", "new codex", "worktree", "sidebar", "review /p/.wt/fix varnix/fix",
                                "model opus", "model sonnet", "open src/main.cpp"}));

    // Only this application's branches are offered for merging; a shell has no models.
    state.worktreeBranch = "feature/x";
    state.models.clear();
    names.clear();
    for (const PaletteCommand& c : PaletteCommands::build(state, ops)) names << c.title;
    EXPECT_FALSE(names.join('|').contains("Review"));
    EXPECT_FALSE(names.join('|').contains("Switch to"));
}

TEST(CommandPalette, TypingFiltersAndTheKeysNavigateAndRun) {
    VRNXCommandPalette palette;
    QStringList ran;
    QList<PaletteCommand> commands;
    for (const char* title : {"Alpha one", "Alpha two", "Alpha three", "Beta"}) {
        PaletteCommand c = cmd(title, "", "Cmd");
        c.action = [&ran, title] { ran << title; };
        commands << c;
    }
    palette.present(commands);
    ASSERT_TRUE(palette.isVisible());
    EXPECT_EQ(palette.filtered().size(), 4);

    QTest::keyClicks(palette.field(), "alpha");
    EXPECT_EQ(palette.filtered().size(), 3);
    // Down twice selects the third; once more wraps to the first; Up wraps back to the last.
    QTest::keyClick(palette.field(), Qt::Key_Down);
    QTest::keyClick(palette.field(), Qt::Key_Down);
    EXPECT_EQ(palette.selected(), 2);
    QTest::keyClick(palette.field(), Qt::Key_Down);
    EXPECT_EQ(palette.selected(), 0);
    QTest::keyClick(palette.field(), Qt::Key_Up);
    EXPECT_EQ(palette.selected(), 2);
    // Narrowing keeps the selection's place, clamped.
    QTest::keyClicks(palette.field(), " t");
    EXPECT_EQ(palette.filtered().size(), 2);
    EXPECT_EQ(palette.selected(), 1);
    QTest::keyClick(palette.field(), Qt::Key_Return);
    EXPECT_EQ(ran, QStringList{"Alpha three"});
    EXPECT_FALSE(palette.isVisible());

    // Nothing matches: Return does nothing and the panel stays; Escape closes it.
    palette.present(commands);
    EXPECT_TRUE(palette.field()->text().isEmpty());
    EXPECT_EQ(palette.selected(), 0);
    QTest::keyClicks(palette.field(), "zzz");
    QTest::keyClick(palette.field(), Qt::Key_Return);
    EXPECT_TRUE(palette.isVisible());
    EXPECT_EQ(ran.size(), 1);
    QTest::keyClick(palette.field(), Qt::Key_Escape);
    EXPECT_FALSE(palette.isVisible());

    // A click runs the row under the pointer.
    palette.present(commands);
    QTest::mouseClick(palette.list(), Qt::LeftButton, {}, palette.list()->matchRect(3).center());
    EXPECT_EQ(ran.last(), "Beta");
}

}  // namespace
