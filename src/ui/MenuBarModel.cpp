/*
 * Builds the plain-data description of the menu bar: which menus exist, their items, chord labels
 * and enabled state. A few small factory helpers fill MenuItemEntry values: an action item with an
 * optional chord label, a disabled placeholder, and a submenu entry that carries a dynamic-menu
 * id. menus() returns the fixed menus in bar order, with empty item lists for the dynamic ones.
 * recentItems() and windowItems() build those dynamic menus' contents each time they open, from
 * lists the caller passes in, and aboutText() composes the About box text around a version string.
 */
#include "ui/MenuBarModel.h"

#include "ui/KeyChords.h"

#include <QDir>
#include <QFileInfo>

namespace MenuBarModel {

namespace {

using KeyChords::Command;

// Base factory that every other helper starts from, so an entry keeps the struct defaults (Action
// kind, enabled, not checkable, tag -1, empty data) unless a helper overrides them; an empty chord
// means no label is shown.
MenuItemEntry item(const QString& title, MenuAction action, QString chord = {}) {
    MenuItemEntry entry;
    entry.title = title;
    entry.action = action;
    entry.chord = std::move(chord);
    return entry;
}

// The label comes from KeyChords for the given command, so the menu text matches the chord the
// shortcut filter handles; the item still binds no key itself.
MenuItemEntry item(const QString& title, MenuAction action, Command command) {
    return item(title, action, KeyChords::label(command));
}

// Action None and disabled, so choosing it can never reach a command; used when a dynamic menu has
// nothing to list.
MenuItemEntry placeholder(const QString& title) {
    MenuItemEntry entry = item(title, MenuAction::None);
    entry.enabled = false;
    return entry;
}

// The action stays None; the id tells the builder which dynamic contents to fill, and the one use
// below passes "recent".
MenuItemEntry submenu(const QString& title, const QString& id) {
    MenuItemEntry entry = item(title, MenuAction::None);
    entry.kind = MenuItemEntry::Kind::Submenu;
    entry.submenu = id;
    return entry;
}

}  // namespace

// List order is bar order. Entries whose fourth field is true are dynamic and start with no items.
// Open Recent is a submenu inside File rather than a top-level dynamic menu. Items built without a
// chord or command, such as Toggle Right Column and the Session and Agents items, show no shortcut
// label.
QList<MenuEntry> menus() {
    // Built once and reused for every separator in the lists below.
    const MenuItemEntry sep = MenuItemEntry::separator();
    // Text fields and the editor take the standard editing keys themselves (a terminal its own
    // Ctrl+Shift+C / V), so these labels are the standard chords and bind nothing.
    return {
        {QStringLiteral("app"), QStringLiteral("Varnix"),
         {item(QStringLiteral("About Varnix"), MenuAction::About), sep,
          item(QStringLiteral("Settings…"), MenuAction::Settings, Command::Settings), sep,
          item(QStringLiteral("Quit Varnix"), MenuAction::Quit, Command::Quit)}},
        {QStringLiteral("edit"), QStringLiteral("Edit"),
         {item(QStringLiteral("Undo"), MenuAction::Undo, QStringLiteral("Ctrl+Z")),
          item(QStringLiteral("Redo"), MenuAction::Redo, QStringLiteral("Ctrl+Shift+Z")), sep,
          item(QStringLiteral("Cut"), MenuAction::Cut, QStringLiteral("Ctrl+X")),
          item(QStringLiteral("Copy"), MenuAction::Copy, QStringLiteral("Ctrl+C")),
          item(QStringLiteral("Paste"), MenuAction::Paste, QStringLiteral("Ctrl+V")),
          item(QStringLiteral("Select All"), MenuAction::SelectAll, QStringLiteral("Ctrl+A")), sep,
          item(QStringLiteral("Find in Terminal…"), MenuAction::FindInTerminal, Command::FindInTerminal)}},
        {QStringLiteral("file"), QStringLiteral("File"),
         {item(QStringLiteral("New Window"), MenuAction::NewWindow, Command::NewWindow),
          item(QStringLiteral("Open Project…"), MenuAction::OpenProject, Command::OpenProject),
          submenu(QStringLiteral("Open Recent"), QStringLiteral("recent")), sep,
          item(QStringLiteral("Command Palette…"), MenuAction::CommandPalette, Command::CommandPalette), sep,
          item(QStringLiteral("New Claude Session"), MenuAction::NewClaudeSession, Command::NewSession),
          item(QStringLiteral("New Codex Session"), MenuAction::NewCodexSession, Command::NewSecondAgentSession),
          item(QStringLiteral("New Session with Worktree"), MenuAction::NewSessionWithWorktree,
               Command::NewSessionWithWorktree),
          sep, item(QStringLiteral("Close Session"), MenuAction::CloseSession, Command::CloseSession)}},
        {QStringLiteral("view"), QStringLiteral("View"),
         {item(QStringLiteral("Toggle Dashboard"), MenuAction::ToggleDashboard, Command::ToggleDashboard),
          item(QStringLiteral("Toggle Sidebar"), MenuAction::ToggleSidebar, Command::ToggleSidebar),
          item(QStringLiteral("Toggle Right Column"), MenuAction::ToggleRightColumn),
          item(QStringLiteral("Quick Workspace"), MenuAction::QuickWorkspace, Command::ToggleQuickWorkspace)}},
        {QStringLiteral("session"), QStringLiteral("Session"),
         {item(QStringLiteral("Rename Session"), MenuAction::RenameSession),
          item(QStringLiteral("Restart Session"), MenuAction::RestartSession)}},
        {QStringLiteral("agents"), QStringLiteral("Agents"),
         {item(QStringLiteral("Claude Binary…"), MenuAction::ClaudeBinary),
          item(QStringLiteral("Codex Binary…"), MenuAction::CodexBinary), sep,
          item(QStringLiteral("Check Dependencies…"), MenuAction::CheckDependencies)}},
        {QStringLiteral("toolkit"), QStringLiteral("Toolkit"), {}, true},
        {QStringLiteral("watchdogs"), QStringLiteral("Watchdogs"), {}, true},
        {QStringLiteral("window"), QStringLiteral("Window"), {}, true},
        {QStringLiteral("help"), QStringLiteral("Help"), {item(QStringLiteral("About Varnix"), MenuAction::About)}},
    };
}

// Each path becomes an OpenRecent item whose data holds the full path for MenuCommands::run to
// open. For "/home/u/proj" on Linux the title is "proj — /home/u/proj". For a path ending in a
// separator, such as "/home/u/proj/", QFileInfo::fileName() is empty, so the raw path alone is the
// title.
QList<MenuItemEntry> recentItems(const QStringList& paths) {
    // An empty list still yields one disabled entry, so the submenu never opens blank.
    if (paths.isEmpty()) return {placeholder(QStringLiteral("No Recent Projects"))};
    QList<MenuItemEntry> items;
    for (const QString& path : paths) {
        const QString name = QFileInfo(path).fileName();
        MenuItemEntry entry = item(name.isEmpty() ? path : name + QStringLiteral(" — ") + QDir::toNativeSeparators(path),
                                 MenuAction::OpenRecent);
        entry.data = path;
        items << entry;
    }
    return items;
}

// Always starts with the launcher item; the separator and window items are added only when there
// are titles. Each window item's tag is its index in titles, which run() later checks against the
// current window list. For titles {"a","b"} and active 1 the result is launcher, separator, "a"
// unchecked, "b" checked; an active of -1 or out of range checks nothing.
QList<MenuItemEntry> windowItems(const QStringList& titles, int active) {
    QList<MenuItemEntry> items{item(QStringLiteral("Project Launcher"), MenuAction::NewWindow, Command::NewWindow)};
    if (titles.isEmpty()) return items;
    items << MenuItemEntry::separator();
    for (int i = 0; i < titles.size(); ++i) {
        MenuItemEntry entry = item(titles[i], MenuAction::ActivateWindow);
        entry.tag = i;
        entry.checkable = true;
        entry.checked = i == active;
        items << entry;
    }
    return items;
}

// The version line, a blank line, then the description; MenuCommands shows this as the About box's
// informative text.
QString aboutText(const QString& version) {
    return QStringLiteral("Version ") + version +
           QStringLiteral("\n\nA multi-session terminal for Claude Code and Codex.\n\n"
                          "Manage parallel agent sessions with worktree isolation, live status tracking, "
                          "and a built-in toolkit.");
}

}  // namespace MenuBarModel
