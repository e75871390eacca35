/*
 * Executes menu items against the application's current state. run() reads the key window
 * controller once and handles the items that need no project window first. It then returns early
 * when there is no controller, and only after that dispatches window-bound items to the controller
 * or its terminal pane. Editing items go to the focused widget through forwardEdit, and Find goes
 * to the nearest terminal up the focus chain. Launcher, project opening and window listing come
 * through std::function members set on the shared instance; an unset one makes its item do
 * nothing, while an unset quit falls back to QCoreApplication::quit().
 */
#include "ui/MenuCommands.h"

#include "ui/AgentBinaryOverrideDialog.h"
#include "sessions/SessionManager.h"
#include "ui/terminal/TerminalWidget.h"
#include "ui/SettingsWindow.h"
#include "ui/TerminalPane.h"
#include "ui/WindowController.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

// Function-local static: one instance, created on first call, on which the owner sets the
// callbacks before menus run.
MenuCommands& MenuCommands::shared() {
    static MenuCommands instance;
    return instance;
}

void MenuCommands::showAbout() {
    // Stack-allocated and shown with exec(), so this call blocks until the box is closed.
    QMessageBox box(QMessageBox::Information, QStringLiteral("Varnix"), QStringLiteral("Varnix"), QMessageBox::Ok);
    box.setInformativeText(MenuBarModel::aboutText(QStringLiteral(VARNIX_VERSION)));
    box.exec();
}

// Terminals are checked first because they are driven by direct calls rather than slot names; for
// them Undo, Redo and Cut reach the default branch and do nothing.
void MenuCommands::forwardEdit(MenuAction action, QWidget* focus) {
    if (!focus) return;
    if (auto* terminal = qobject_cast<TerminalWidget*>(focus)) {
        // A terminal has no undo; its copy and paste are its own.
        switch (action) {
        case MenuAction::Copy: terminal->copy(); break;
        case MenuAction::Paste: terminal->pasteClipboard(); break;
        case MenuAction::SelectAll: terminal->selectAll(); break;
        default: break;
        }
        return;
    }
    const char* slot = nullptr;
    switch (action) {
    case MenuAction::Undo: slot = "undo"; break;
    case MenuAction::Redo: slot = "redo"; break;
    case MenuAction::Cut: slot = "cut"; break;
    case MenuAction::Copy: slot = "copy"; break;
    case MenuAction::Paste: slot = "paste"; break;
    case MenuAction::SelectAll: slot = "selectAll"; break;
    // Any non-editing action returns here before anything is invoked.
    default: return;
    }
    // Text widgets have these as slots; anything else ignores the call.
    QMetaObject::invokeMethod(focus, slot, Qt::DirectConnection);
}

void MenuCommands::findInTerminal(QWidget* focus) {
    // Walks from the focus widget up through its parents, so focus on a child inside a terminal
    // still finds that terminal.
    for (QWidget* w = focus; w; w = w->parentWidget()) {
        if (auto* terminal = qobject_cast<TerminalWidget*>(w)) {
            terminal->showFindBar();
            return;
        }
    }
    // Reached only when no ancestor is a terminal; without a key controller nothing happens.
    if (VRNXWindowController* key = VRNXWindowController::keyController()) key->terminalPane()->showFindBar();
}

void MenuCommands::run(const MenuItemEntry& item) {
    // Read once per call. pane is null whenever key is null, which is why every case that uses
    // pane sits below the early return on a null key.
    VRNXWindowController* key = VRNXWindowController::keyController();
    VRNXTerminalPane* pane = key ? key->terminalPane() : nullptr;
    switch (item.action) {
    case MenuAction::None: return;
    case MenuAction::About: showAbout(); return;
    case MenuAction::Settings: VRNXSettingsWindow::present(); return;
    case MenuAction::Quit:
        if (quit) quit();
        else QCoreApplication::quit();
        return;
    case MenuAction::Undo:
    case MenuAction::Redo:
    case MenuAction::Cut:
    case MenuAction::Copy:
    case MenuAction::Paste:
    // focusWidget() may be null, in which case forwardEdit returns at once.
    case MenuAction::SelectAll: forwardEdit(item.action, QApplication::focusWidget()); return;
    case MenuAction::FindInTerminal: findInTerminal(QApplication::focusWidget()); return;
    case MenuAction::NewWindow:
        if (showLauncher) showLauncher();
        return;
    case MenuAction::OpenProject:
        // Without a project window, opening a project goes through the launcher instead.
        if (key) key->promptOpenProject();
        else if (showLauncher) showLauncher();
        return;
    case MenuAction::OpenRecent:
        // Needs both the callback and a non-empty path; an item built by run(MenuAction) carries
        // no data and so opens nothing.
        if (openProject && !item.data.isEmpty()) openProject(item.data);
        return;
    case MenuAction::ActivateWindow: {
        const QList<VRNXWindowController*> windows = projectWindows ? projectWindows() : QList<VRNXWindowController*>{};
        // The list may have changed while the menu was open.
        if (item.tag < 0 || item.tag >= windows.size() || !windows[item.tag]->window()) return;
        QWidget* w = windows[item.tag]->window();
        // A minimized window is restored first; raise and activateWindow then bring it forward and
        // give it keyboard focus.
        if (w->isMinimized()) w->showNormal();
        w->raise();
        w->activateWindow();
        return;
    }
    case MenuAction::ClaudeBinary:
        AgentBinaryOverrideDialog::present(QApplication::activeWindow(), QStringLiteral("claude"),
                                           QStringLiteral("claude"), QStringLiteral("Claude Code"));
        return;
    case MenuAction::CodexBinary:
        AgentBinaryOverrideDialog::present(QApplication::activeWindow(), QStringLiteral("codex"),
                                           QStringLiteral("codex"), QStringLiteral("Codex"));
        return;
    // The remaining actions fall through to the second switch, which needs a key controller.
    default: break;
    }
    if (!key) return;
    switch (item.action) {
    case MenuAction::CommandPalette: key->showCommandPalette(); break;
    case MenuAction::NewClaudeSession: pane->newSessionForAgent(QStringLiteral("claude")); break;
    case MenuAction::NewCodexSession: pane->newSessionForAgent(QStringLiteral("codex")); break;
    case MenuAction::NewSessionWithWorktree: key->promptNewWorktreeSession(); break;
    case MenuAction::CloseSession: pane->closeActiveTab(); break;
    case MenuAction::ToggleDashboard: key->toggleDashboard(); break;
    case MenuAction::ToggleSidebar: key->toggleSidebar(); break;
    case MenuAction::ToggleRightColumn: key->toggleRightColumn(); break;
    case MenuAction::QuickWorkspace: key->toggleQuickWorkspace(); break;
    case MenuAction::CheckDependencies: key->checkDependencies(); break;
    case MenuAction::RenameSession: {
        // A negative active index means no session is active, so no rename prompt opens.
        const int index = key->sessionManager()->activeSessionIndex;
        if (index >= 0) pane->promptRenameSession(index);
        break;
    }
    case MenuAction::RestartSession:
        // Restarts only when an active session exists, addressing it by id rather than by index.
        if (const SessionRef session = key->sessionManager()->activeSession()) key->sessionManager()->restartSession(session->id);
        break;
    default: break;
    }
}
