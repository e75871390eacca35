#pragma once

#include "attention/SessionWindows.h"

#include <QList>
#include <functional>

class VRNXWindowController;

// The application's project windows for the attention views: the delegate's window list, the
// key window rule, and bringing a window forward on one of its sessions.
class ProjectWindows final : public SessionWindows {
public:
    using ControllerList = std::function<QList<VRNXWindowController*>()>;
    // `activate` brings the application forward when no particular window is meant.
    ProjectWindows(ControllerList controllers, std::function<void()> activate);

    QList<SessionManager*> managers() const override;
    SessionManager* focusedManager() const override;
    QString windowTitle(SessionManager* manager) const override;
    void showSession(SessionManager* manager, int index) override;
    void activateApplication() override;

    VRNXWindowController* controllerFor(const SessionManager* manager) const;

private:
    ControllerList controllers_;
    std::function<void()> activate_;
};
