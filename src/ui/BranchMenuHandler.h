#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QAction;
class QWidget;

// Receives the branch menu's choice: checks the branch out in the menu's directory off the main
// thread, then either warns ("Couldn't switch branch") or tells the views that branches changed.
class BranchMenuHandler : public QObject {
    Q_OBJECT
public:
    static BranchMenuHandler& shared();

    // The directory the last menu was built for.
    QString dir;
    // The window the failure alert is shown on (the menu's anchor's window).
    QPointer<QWidget> alertParent;

    // The action's data is the branch name; anything else does nothing.
    void select(QAction* item);
    void selectBranch(const QString& branch);

    // Nothing on success, else git's message. Defaults to the worktree manager's checkout.
    using Checkout = std::function<std::optional<QString>(const QString& branch, const QString& dir)>;
    void setCheckout(Checkout checkout);

signals:
    // After each checkout, on the main thread; `error` is empty on success.
    void finished(const QString& branch, const QString& error);

private:
    BranchMenuHandler() = default;
    Checkout checkout_;
};
