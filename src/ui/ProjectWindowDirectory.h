#pragma once

#include "orchestration/Confirmer.h"
#include "orchestration/WindowDirectory.h"

#include <QList>
#include <functional>

class VRNXWindowController;

// The application's project windows for the orchestration tools: the delegate's window list,
// each window's review panel, and its confirmations as alerts on the window.
class ProjectWindowDirectory final : public WindowDirectory, public Confirmer {
public:
    using ControllerList = std::function<QList<VRNXWindowController*>()>;
    explicit ProjectWindowDirectory(ControllerList controllers);

    QList<SessionManager*> managers() const override;
    SessionRef createSession(SessionManager& window, const SessionManager::CreateOptions& options) override;
    void sendText(const SessionRef& session, const QString& text, bool submit) override;
    void closeSession(SessionManager& window, int index) override;
    bool presentReview(SessionManager& window, const QString& worktreePath, const QString& branch,
                       const QString& repoRoot, ReviewDone done) override;
    bool canConfineWorkers() const override;

    void confirm(SessionManager* window, const Request& request, std::function<void(bool)> answer) override;

    VRNXWindowController* controllerFor(const SessionManager* manager) const;

private:
    ControllerList controllers_;
};
