#pragma once

#include <QList>
#include <QString>

class SessionManager;

// The open project windows as the attention views see them: each window stands for its session
// manager. The application installs the real one; tests install their own.
class SessionWindows {
public:
    virtual ~SessionWindows() = default;

    // Every open project window's manager, in window order.
    virtual QList<SessionManager*> managers() const = 0;
    // The manager of the key project window, else of the main one; none when neither exists.
    virtual SessionManager* focusedManager() const = 0;
    // The window's title (used where a window has no project directory).
    virtual QString windowTitle(SessionManager* manager) const = 0;
    // Brings the manager's window to the front as the key window and switches its terminal pane
    // to `index` (an index out of range only brings the window forward).
    virtual void showSession(SessionManager* manager, int index) = 0;
    // Brings the application in front of others without a particular session.
    virtual void activateApplication() = 0;

    // The installed windows; an empty set before the application installs its own.
    static SessionWindows& shared();
    // Returns the previous one; null restores the empty set. The caller keeps ownership.
    static SessionWindows* setShared(SessionWindows* windows);
};
