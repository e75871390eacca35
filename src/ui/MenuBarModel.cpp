#include "ui/MenuBarModel.h"

#include "ui/KeyChords.h"

#include <QDir>
#include <QFileInfo>

namespace MenuBarModel {

namespace {

using KeyChords::Command;

MenuItemSpec item(const QString& title, MenuAction action, QString chord = {}) {
    MenuItemSpec spec;
    spec.title = title;
    spec.action = action;
    spec.chord = std::move(chord);
    return spec;
}

MenuItemSpec item(const QString& title, MenuAction action, Command command) {
    return item(title, action, KeyChords::label(command));
}

MenuItemSpec placeholder(const QString& title) {
    MenuItemSpec spec = item(title, MenuAction::None);
    spec.enabled = false;
    return spec;
}

MenuItemSpec submenu(const QString& title, const QString& id) {
    MenuItemSpec spec = item(title, MenuAction::None);
    spec.kind = MenuItemSpec::Kind::Submenu;
    spec.submenu = id;
    return spec;
}

}  // namespace

QList<MenuSpec> menus() {
    const MenuItemSpec sep = MenuItemSpec::separator();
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
          item(QStringLiteral("Select All"), MenuAction::SelectAll, QStringLiteral("Ctrl+A"))}},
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

QList<MenuItemSpec> recentItems(const QStringList& paths) {
    if (paths.isEmpty()) return {placeholder(QStringLiteral("No Recent Projects"))};
    QList<MenuItemSpec> items;
    for (const QString& path : paths) {
        const QString name = QFileInfo(path).fileName();
        MenuItemSpec spec = item(name.isEmpty() ? path : name + QStringLiteral(" — ") + QDir::toNativeSeparators(path),
                                 MenuAction::OpenRecent);
        spec.data = path;
        items << spec;
    }
    return items;
}

QList<MenuItemSpec> windowItems(const QStringList& titles, int active) {
    QList<MenuItemSpec> items{item(QStringLiteral("Project Launcher"), MenuAction::NewWindow, Command::NewWindow)};
    if (titles.isEmpty()) return items;
    items << MenuItemSpec::separator();
    for (int i = 0; i < titles.size(); ++i) {
        MenuItemSpec spec = item(titles[i], MenuAction::ActivateWindow);
        spec.tag = i;
        spec.checkable = true;
        spec.checked = i == active;
        items << spec;
    }
    return items;
}

QString aboutText(const QString& version) {
    return QStringLiteral("Version ") + version +
           QStringLiteral("\n\nA multi-session terminal for Claude Code and Codex.\n\n"
                          "Manage parallel agent sessions with worktree isolation, live status tracking, "
                          "and a built-in toolkit.");
}

}  // namespace MenuBarModel
