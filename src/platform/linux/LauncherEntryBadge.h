#pragma once

#include "platform/iface/LauncherBadge.h"

#include <QDBusConnection>

// The launcher-entry count signal (com.canonical.Unity.LauncherEntry.Update), which docks and task
// managers that support it show on the application's icon; others ignore it.
class LauncherEntryBadge final : public LauncherBadge {
public:
    explicit LauncherEntryBadge(const QDBusConnection& bus = QDBusConnection::sessionBus());
    void setCount(int count) override;

    static constexpr char kPath[] = "/com/varnix/LauncherEntry";
    static constexpr char kInterface[] = "com.canonical.Unity.LauncherEntry";
    static constexpr char kAppURI[] = "application://varnix.desktop";

private:
    QDBusConnection bus_;
};
