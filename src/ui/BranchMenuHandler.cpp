/*
 * Checks out a branch chosen from the branch menu and reports the result. selectBranch takes the
 * directory and alert window recorded before the menu appeared, runs the checkout on the
 * user-initiated pool, then returns to the main thread. On failure it shows a warning alert and
 * emits finished with git's message. On success it posts the session-list and active-session
 * notifications and emits finished with an empty error. setCheckout can replace the checkout;
 * otherwise it uses the shared worktree manager's.
 */
#include "ui/BranchMenuHandler.h"

#include "core/NotificationNames.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "git/WorktreeManager.h"
#include "sessions/SessionManager.h"
#include "ui/AlertDialog.h"

#include <QAction>
#include <QThreadPool>

BranchMenuHandler& BranchMenuHandler::shared() {
    // Created on first use and not deleted here, so the reference stays valid for callbacks that
    // run later.
    static auto* handler = new BranchMenuHandler;
    return *handler;
}

void BranchMenuHandler::setCheckout(Checkout checkout) { checkout_ = std::move(checkout); }

void BranchMenuHandler::select(QAction* item) {
    if (!item) return;
    const QVariant data = item->data();
    if (data.typeId() != QMetaType::QString) return;
    selectBranch(data.toString());
}

void BranchMenuHandler::selectBranch(const QString& branch) {
    // Copied now: the next menu may overwrite dir and alertParent before the worker runs, and the
    // worker reads only its own copies.
    const QString directory = dir;
    Checkout checkout = checkout_ ? checkout_ : [](const QString& b, const QString& d) {
        return WorktreeManager::shared().checkout(b, d);
    };
    // A QPointer, so the alert gets a null parent if the window closed during the checkout.
    QPointer<QWidget> parent = alertParent;
    // A checkout of a large tree takes a while; the window stays responsive meanwhile.
    Pools::userInitiated()->start([checkout, branch, directory, parent] {
        const std::optional<QString> error = checkout(branch, directory);
        runOnMain([branch, error, parent] {
            // The handler is fetched again through shared() on the main thread instead of being
            // captured.
            BranchMenuHandler& self = shared();
            if (error) {
                auto* alert = new AlertDialog(parent.data(), QStringLiteral("Couldn't switch branch"),
                                              error->isEmpty() ? QStringLiteral("git checkout failed") : *error,
                                              {QStringLiteral("OK")}, AlertDialog::Style::Warning);
                alert->setObjectName(QStringLiteral("branchSwitchAlert"));
                alert->present();
                emit self.finished(branch, *error);
                return;
            }
            // Both notifications carry the current session manager as their object.
            SessionManager* manager = SessionManager::current();
            NotificationCenter::shared().post(kSessionsDidChange, manager);
            NotificationCenter::shared().post(kActiveSessionDidChange, manager);
            emit self.finished(branch, QString());
        });
    });
}
