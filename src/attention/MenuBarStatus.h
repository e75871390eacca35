#pragma once

#include "attention/MenuBarStatusModel.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QTimer>
#include <functional>
#include <memory>

class QMenu;
class SessionWindows;
class StatusItem;
class VRNXInboxPopover;

// The application's status item: a symbol with a count that says at a glance whether agents are
// working, waiting or all is quiet; its menu lists every session of every window by project and
// opens the inbox. Absent when the desktop has no status area. Main thread.
class VRNXMenuBarStatus : public QObject {
    Q_OBJECT
public:
    // Null `windows`: SessionWindows::shared() at each use.
    explicit VRNXMenuBarStatus(SessionWindows* windows = nullptr, QObject* parent = nullptr);
    ~VRNXMenuBarStatus() override;

    static VRNXMenuBarStatus& shared();

    // Makes the status item (none when `statusItemFactory` gives none), observes the session
    // notifications and refreshes at once. Does nothing when already started.
    void start();
    // Stops observing, drops a pending refresh and removes the item.
    void stop();
    bool isStarted() const { return started_; }

    // Restarts the refresh delay: a burst of changes refreshes once.
    void scheduleRefresh();
    void refresh();
    // Rebuilds the menu from the current windows.
    void rebuildMenu();
    // Brings the session's window forward on it.
    void menuSelectSession(SessionManager* manager, int index);
    // Opens the inbox popover at `globalAnchor` (the cursor when empty).
    void showInbox(const QRect& globalAnchor = {});

    // The states the summary counts; default: every session of every window.
    std::function<QList<SessionState>()> statesProvider;
    // The status item to use; default: the system tray's when the desktop has one, else none.
    std::function<std::unique_ptr<StatusItem>()> statusItemFactory;
    // The refresh delay; 250 ms.
    void setRefreshDelay(int ms) { refreshTimer_.setInterval(ms); }
    int refreshDelay() const { return refreshTimer_.interval(); }

    StatusItem* statusItem() const { return statusItem_.get(); }
    QMenu* menu() const { return menu_; }
    VRNXInboxPopover* inboxPopover() const { return inboxPopover_; }
    bool isRefreshPending() const { return refreshTimer_.isActive(); }
    int refreshCount() const { return refreshCount_; }

    // The summary tooltip, with the attention count of the launcher badge on a second line.
    static QString tooltip(const MenuBarStatusModel::Summary& summary, int attentionCount);

private:
    SessionWindows& windows() const;

    SessionWindows* windows_;
    std::unique_ptr<StatusItem> statusItem_;
    QMenu* menu_ = nullptr;                     // owned
    VRNXInboxPopover* inboxPopover_ = nullptr;  // owned
    QTimer refreshTimer_;
    QList<QMetaObject::Connection> observations_;
    bool started_ = false;
    int refreshCount_ = 0;
};
