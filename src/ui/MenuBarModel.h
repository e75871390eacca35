#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the menu bar holds, apart from the widgets: every menu, item, title, chord label and
// enabled rule. MenuBarBuilder turns it into a QMenuBar; MenuCommands runs the items.
enum class MenuAction {
    None,
    About,
    Settings,
    Quit,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    NewWindow,
    OpenProject,
    OpenRecent,  // data: the project path
    CommandPalette,
    NewClaudeSession,
    NewCodexSession,
    NewSessionWithWorktree,
    CloseSession,
    ToggleDashboard,
    ToggleSidebar,
    ToggleRightColumn,
    QuickWorkspace,
    RenameSession,
    RestartSession,
    ClaudeBinary,
    CodexBinary,
    CheckDependencies,
    ActivateWindow,  // tag: index in the window list
    FindInTerminal,
};

struct MenuItemEntry {
    enum class Kind { Action, Separator, Submenu };
    Kind kind = Kind::Action;
    QString title;
    MenuAction action = MenuAction::None;
    QString chord;  // the label of its chord, shown without binding it (the shortcut filter has it)
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    int tag = -1;
    QString data;
    QString submenu;  // Submenu: the id of the dynamic menu it opens ("recent")

    static MenuItemEntry separator() { return {Kind::Separator}; }
};

struct MenuEntry {
    QString id;     // "app", "edit", "file", ... ; dynamic menus are filled when they open
    QString title;
    QList<MenuItemEntry> items;
    bool dynamic = false;
};

namespace MenuBarModel {

// The menus in bar order. Every item with an action is enabled; the only disabled items are the
// placeholders of empty dynamic menus.
QList<MenuEntry> menus();

// The dynamic menus, built each time they open.
QList<MenuItemEntry> recentItems(const QStringList& paths);
// Titles of the open project windows in opening order; `active` is checked (-1: none).
QList<MenuItemEntry> windowItems(const QStringList& titles, int active);

QString aboutText(const QString& version);

}  // namespace MenuBarModel
