/*
 * Connects the orchestration interfaces to the application's project windows. controllers_ is
 * called on every query, so windows opened or closed after construction are seen. A SessionManager
 * is mapped back to its window controller by linear search. Session creation, text and closing are
 * passed straight to the manager. Reviews and confirmations open UI on that manager's window, and
 * the result arrives later through the callback.
 */
#include "ui/ProjectWindowDirectory.h"

#include "sessions/SandboxLauncher.h"
#include "ui/AlertDialog.h"
#include "ui/WindowController.h"

#include <QApplication>
#include <QPointer>
#include <memory>

ProjectWindowDirectory::ProjectWindowDirectory(ControllerList controllers) : controllers_(std::move(controllers)) {}

QList<SessionManager*> ProjectWindowDirectory::managers() const {
    QList<SessionManager*> out;
    // The order follows whatever controllers_ returns at the time of the call.
    for (VRNXWindowController* c : controllers_()) out << c->sessionManager();
    return out;
}

// Returns null when the manager belongs to none of the current windows.
VRNXWindowController* ProjectWindowDirectory::controllerFor(const SessionManager* manager) const {
    for (VRNXWindowController* c : controllers_())
        if (c->sessionManager() == manager) return c;
    return nullptr;
}

SessionRef ProjectWindowDirectory::createSession(SessionManager& window, const SessionManager::CreateOptions& options) {
    return window.createSession(options);
}

void ProjectWindowDirectory::sendText(const SessionRef& session, const QString& text, bool submit) {
    // A null session is ignored.
    if (session) session->sendText(text, submit);
}

void ProjectWindowDirectory::closeSession(SessionManager& window, int index) { window.closeSession(index); }

// Returns false without ever calling done when there is no controller or review panel. Otherwise
// done goes to the panel, and each panel outcome kind is turned into the matching ReviewOutcome.
bool ProjectWindowDirectory::presentReview(SessionManager& window, const QString& worktreePath, const QString& branch,
                                           const QString& repoRoot, ReviewDone done) {
    VRNXWindowController* controller = controllerFor(&window);
    if (!controller || !controller->diffReview()) return false;
    QWidget* w = controller->window();
    // The merge is the user's decision: the window comes forward with the panel.
    if (w) {
        if (w->isMinimized()) w->showNormal();
        w->raise();
        w->activateWindow();
    }
    controller->diffReview()->present(worktreePath, branch, repoRoot,
                                      [done = std::move(done)](const VRNXDiffReviewPanel::Outcome& o) {
                                          switch (o.kind) {
                                          case VRNXDiffReviewPanel::Outcome::Kind::merged:
                                              done(ReviewOutcome::merged(o.output, o.cleanupRequested));
                                              break;
                                          case VRNXDiffReviewPanel::Outcome::Kind::failed:
                                              done(ReviewOutcome::failed(o.failure));
                                              break;
                                          case VRNXDiffReviewPanel::Outcome::Kind::declined:
                                              done(ReviewOutcome::declined());
                                              break;
                                          }
                                      });
    return true;
}

// Both conditions are needed: a confinement launcher must exist and report itself available.
bool ProjectWindowDirectory::canConfineWorkers() const {
    const SandboxLauncher* launcher = SessionManager::confinementLauncher();
    return launcher && launcher->isAvailable();
}

void ProjectWindowDirectory::confirm(SessionManager* window, const Request& request, std::function<void(bool)> answer) {
    VRNXWindowController* controller = window ? controllerFor(window) : nullptr;
    // The alert is parented to the window only while that window is visible; otherwise it is shown
    // unparented, then raised and activated so it is not hidden.
    QWidget* parent = controller && controller->window() && controller->window()->isVisible() ? controller->window()
                                                                                              : nullptr;
    auto* alert = new AlertDialog(parent, request.title, request.message,
                                  {request.confirmTitle, QStringLiteral("Cancel")}, AlertDialog::Style::Information);
    alert->setObjectName(QStringLiteral("orchestratorConfirmAlert"));
    // Answered exactly once: by a button, or as a refusal when the window takes the alert with it.
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(answer));
    alert->onFinish = [shared](int button) {
        if (auto a = std::exchange(*shared, nullptr)) a(button == 0);
    };
    QObject::connect(alert, &QObject::destroyed, [shared] {
        if (auto a = std::exchange(*shared, nullptr)) a(false);
    });
    alert->present();
    if (!parent) {
        alert->raise();
        alert->activateWindow();
    }
}
