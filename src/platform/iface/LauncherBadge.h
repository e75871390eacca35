#pragma once

// The count shown on the application's launcher icon (dock, task manager) where the desktop
// shows one.
class LauncherBadge {
public:
    virtual ~LauncherBadge() = default;
    // 0 removes the badge.
    virtual void setCount(int count) = 0;
};
