/*
 * Implements SessionWindows over window controllers that the `controllers_` callback supplies anew
 * on every call, so windows opened or closed since the last call are seen. Each manager is mapped
 * back to its controller by a linear search in controllerFor, which windowTitle and showSession
 * use. A manager with no controller, or a controller without a window, makes showSession fall back
 * to the `activate` callback.
 */
#include "attention/ProjectWindows.h"

#include "ui/TerminalPane.h"
#include "ui/WindowController.h"

ProjectWindows::ProjectWindows(ControllerList controllers, std::function<void()> activate)
    : controllers_(std::move(controllers)), activate_(std::move(activate)) {}

QList<SessionManager*> ProjectWindows::managers() const {
    QList<SessionManager*> out;
    for (VRNXWindowController* c : controllers_()) out << c->sessionManager();
    return out;
}

SessionManager* ProjectWindows::focusedManager() const {
    // The key project window, else the one that was key last (the main window).
    VRNXWindowController* c = VRNXWindowController::keyController();
    // The key controller counts only while it is still in the current list; a key window that is
    // not a project window gives null.
    return c && controllers_().contains(c) ? c->sessionManager() : nullptr;
}

QString ProjectWindows::windowTitle(SessionManager* manager) const {
    VRNXWindowController* c = controllerFor(manager);
    return c && c->window() ? c->window()->windowTitle() : QString();
}

void ProjectWindows::showSession(SessionManager* manager, int index) {
    VRNXWindowController* c = controllerFor(manager);
    if (!c || !c->window()) {
        activateApplication();
        return;
    }
    QWidget* window = c->window();
    // A minimized window is restored first, so it comes forward in its normal state before being
    // raised and activated.
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    // The index is passed through unchecked; the pane decides what an out-of-range index does.
    c->terminalPane()->switchToSession(index);
}

void ProjectWindows::activateApplication() {
    if (activate_) activate_();
}

VRNXWindowController* ProjectWindows::controllerFor(const SessionManager* manager) const {
    if (!manager) return nullptr;
    for (VRNXWindowController* c : controllers_()) {
        if (c->sessionManager() == manager) return c;
    }
    return nullptr;
}
