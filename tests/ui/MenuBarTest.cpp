/*
 * Tests the menu bar in three layers: the model that lists menus and items, the builder that turns
 * it into a QMenuBar, and the commands behind the items. Item chords come from KeyChords labels,
 * and every action item must be enabled with no chord shown twice. Dynamic menus (recent projects,
 * windows) are built from plain lists and use a disabled placeholder when the list is empty. The
 * built bar shows chords only in item text and binds no QAction shortcut, so key presses reach the
 * shortcut filter and the terminal first. Editing commands are forwarded to the given text widget.
 */
#include "ui/KeyChords.h"
#include "ui/MenuBarBuilder.h"
#include "ui/MenuBarModel.h"
#include "ui/MenuCommands.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <gtest/gtest.h>

namespace {

using KeyChords::Command;

// Linear search by title; returns a pointer into the caller's list, valid only while that list
// lives, or null when no menu has the title.
const MenuEntry* find(const QList<MenuEntry>& menus, const QString& title) {
    for (const MenuEntry& m : menus)
        if (m.title == title) return &m;
    return nullptr;
}

TEST(MenuBarModel, MenusItemsAndChordsComeFromTheChordTable) {
    const QList<MenuEntry> menus = MenuBarModel::menus();
    QStringList titles;
    for (const MenuEntry& m : menus) titles << m.title;
    // The test fixes the menu order as well as the set of titles.
    EXPECT_EQ(titles, (QStringList{"Varnix", "Edit", "File", "View", "Session", "Agents", "Toolkit", "Watchdogs", "Window", "Help"}));

    struct Case {
        const char* menu;
        const char* item;
        // An empty QString means the item shows no chord.
        QString chord;
        MenuAction action;
    };
    const Case cases[] = {
        {"Varnix", "About Varnix", {}, MenuAction::About},
        {"Varnix", "Settings…", KeyChords::label(Command::Settings), MenuAction::Settings},
        {"Varnix", "Quit Varnix", "Ctrl+Shift+Q", MenuAction::Quit},
        {"Edit", "Redo", "Ctrl+Shift+Z", MenuAction::Redo},
        {"Edit", "Copy", "Ctrl+C", MenuAction::Copy},
        {"File", "New Window", "Ctrl+Alt+Shift+N", MenuAction::NewWindow},
        {"File", "Open Project…", "Ctrl+Shift+O", MenuAction::OpenProject},
        {"File", "Command Palette…", "Ctrl+Shift+K", MenuAction::CommandPalette},
        {"File", "New Claude Session", "Ctrl+Shift+T", MenuAction::NewClaudeSession},
        {"File", "New Codex Session", "Ctrl+Alt+Shift+T", MenuAction::NewCodexSession},
        {"File", "New Session with Worktree", "Ctrl+Shift+N", MenuAction::NewSessionWithWorktree},
        {"File", "Close Session", "Ctrl+Shift+W", MenuAction::CloseSession},
        {"View", "Toggle Dashboard", "Ctrl+Shift+D", MenuAction::ToggleDashboard},
        {"View", "Toggle Sidebar", "Ctrl+Shift+\\", MenuAction::ToggleSidebar},
        {"View", "Quick Workspace", "Ctrl+Alt+Shift+A", MenuAction::QuickWorkspace},
        {"Agents", "Check Dependencies…", {}, MenuAction::CheckDependencies},
        {"Session", "Rename Session", {}, MenuAction::RenameSession},
        {"Session", "Restart Session", {}, MenuAction::RestartSession},
        {"Agents", "Claude Binary…", {}, MenuAction::ClaudeBinary},
        {"Agents", "Codex Binary…", {}, MenuAction::CodexBinary},
        {"Help", "About Varnix", {}, MenuAction::About},
    };
    // ASSERT ends the test at the first missing menu or item, because the next lines dereference
    // the result.
    for (const Case& c : cases) {
        const MenuEntry* menu = find(menus, c.menu);
        ASSERT_TRUE(menu) << c.menu;
        const auto it = std::find_if(menu->items.begin(), menu->items.end(),
                                     [&](const MenuItemEntry& i) { return i.title == c.item; });
        ASSERT_NE(it, menu->items.end()) << c.item;
        EXPECT_EQ(it->chord, c.chord) << c.item;
        EXPECT_EQ(it->action, c.action) << c.item;
    }
    // No item is validated: every item with an action is enabled, and no two show one chord.
    QSet<QString> chords;
    for (const MenuEntry& m : menus) {
        for (const MenuItemEntry& i : m.items) {
            // Separators and other non-action kinds carry no action or chord and are skipped.
            if (i.kind != MenuItemEntry::Kind::Action) continue;
            EXPECT_TRUE(i.enabled) << qPrintable(i.title);
            if (i.chord.isEmpty()) continue;
            // About is exempt because it appears in both the Varnix and the Help menu.
            EXPECT_FALSE(chords.contains(i.chord) && i.action != MenuAction::About) << qPrintable(i.chord);
            chords << i.chord;
        }
    }
}

TEST(MenuBarModel, DynamicMenusHavePlaceholdersAndCarryTheirTargets) {
    const QList<MenuItemEntry> none = MenuBarModel::recentItems({});
    // An empty list still gives one entry, a disabled placeholder.
    ASSERT_EQ(none.size(), 1);
    EXPECT_FALSE(none[0].enabled);
    const QList<MenuItemEntry> recent = MenuBarModel::recentItems({"/home/u/alpha", "/srv/beta"});
    ASSERT_EQ(recent.size(), 2);
    // The title starts with the last path component ("alpha"), while data keeps the full path for
    // OpenRecent.
    EXPECT_TRUE(recent[0].title.startsWith("alpha"));
    EXPECT_EQ(recent[1].data, "/srv/beta");
    EXPECT_EQ(recent[1].action, MenuAction::OpenRecent);

    const QList<MenuItemEntry> windows = MenuBarModel::windowItems({"Varnix — a", "Varnix — b"}, 1);
    // The second argument marks which window is current: index 1 gives the last row checked and
    // tagged 1.
    ASSERT_EQ(windows.size(), 4);  // launcher, separator, two windows
    EXPECT_EQ(windows[0].action, MenuAction::NewWindow);
    EXPECT_FALSE(windows[2].checked);
    EXPECT_TRUE(windows[3].checked);
    EXPECT_EQ(windows[3].tag, 1);
    // With no windows and -1 as the current index, only the new-window launcher remains, with no
    // separator.
    EXPECT_EQ(MenuBarModel::windowItems({}, -1).size(), 1);

    EXPECT_EQ(MenuBarModel::aboutText("1.2.3"),
              "Version 1.2.3\n\nA multi-session terminal for Claude Code and Codex.\n\nManage parallel agent sessions "
              "with worktree isolation, live status tracking, and a built-in toolkit.");
}

// Every chord a terminal program relies on reaches it: none is an application shortcut.
TEST(MenuBarModel, TerminalChordsPassThrough) {
    // Qt's letter key codes equal the uppercase ASCII codes, so each char here is a valid
    // Qt::Key_A through Qt::Key_Z.
    for (char c = 'A'; c <= 'Z'; ++c) {
        EXPECT_FALSE(KeyChords::match(c, Qt::ControlModifier)) << "Ctrl+" << c;
        EXPECT_FALSE(KeyChords::match(c, Qt::AltModifier)) << "Alt+" << c;
        EXPECT_FALSE(KeyChords::match(c, Qt::ControlModifier | Qt::AltModifier)) << "Ctrl+Alt+" << c;
    }
    // Control with these punctuation keys and space is also left to terminal programs.
    for (int key : {int(Qt::Key_Backslash), int(Qt::Key_BracketRight), int(Qt::Key_Space), int(Qt::Key_Minus), int(Qt::Key_Equal)})
        EXPECT_FALSE(KeyChords::match(key, Qt::ControlModifier)) << key;
    // Ctrl+B, tmux's prefix, with its physical key code too.
    EXPECT_FALSE(KeyChords::match(Qt::Key_B, Qt::ControlModifier, 56));
}

TEST(MenuBarBuilder, BuildsTheBarWithLabelsThatBindNothing) {
    // build returns a bar with no parent, so the unique_ptr owns it and deletes it at the end of
    // the test.
    std::unique_ptr<QMenuBar> bar(MenuBarBuilder::build(nullptr));
    QMenu* file = MenuBarBuilder::menu(bar.get(), "File");
    ASSERT_TRUE(file);
    QAction* newSession = MenuBarBuilder::action(file, "New Claude Session");
    ASSERT_TRUE(newSession);
    EXPECT_EQ(newSession->text(), "New Claude Session\tCtrl+Shift+T");
    // The shortcut filter consumes the chords; no action may claim a key before the terminal.
    for (QAction* top : bar->actions()) {
        // top->menu() is used without a null check, so every top-level action must carry a menu.
        for (QAction* a : top->menu()->actions()) EXPECT_TRUE(a->shortcut().isEmpty()) << qPrintable(a->text());
    }
    // Without a project window in front the Watchdogs menu has only its placeholder and file.
    QMenu* watchdogs = MenuBarBuilder::menu(bar.get(), "Watchdogs");
    ASSERT_TRUE(watchdogs);
    // Dynamic menus are filled when they are about to show, so the signal is emitted by hand to
    // populate them as opening would.
    emit watchdogs->aboutToShow();
    QStringList items;
    for (QAction* a : watchdogs->actions())
        if (!a->isSeparator()) items << a->text();
    EXPECT_EQ(items, (QStringList{"No watchdogs", "Edit watchdogs.json…"}));
    // Open Recent lists the recent projects when it opens.
    QAction* recent = MenuBarBuilder::action(file, "Open Recent");
    ASSERT_TRUE(recent && recent->menu());
    emit recent->menu()->aboutToShow();
    // Emitting the submenu's aboutToShow is what fills Open Recent; with no recent projects the
    // placeholder keeps the list from being empty.
    EXPECT_FALSE(recent->menu()->actions().isEmpty());
}

TEST(MenuCommands, EditingGoesToTheFocusedTextWidget) {
    QLineEdit field("hello");
    field.selectAll();
    // With the whole text selected, Cut empties the field and Undo brings the text back through
    // QLineEdit's own undo history.
    MenuCommands::forwardEdit(MenuAction::Cut, &field);
    EXPECT_EQ(field.text(), "");
    MenuCommands::forwardEdit(MenuAction::Undo, &field);
    EXPECT_EQ(field.text(), "hello");
    // Actions that need a project window do nothing without one.
    MenuCommands::shared().run(MenuAction::CloseSession);
}

}  // namespace
