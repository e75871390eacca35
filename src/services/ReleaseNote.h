#pragma once

#include <QString>

// One release of the release-notes feed.
struct ReleaseNote {
    QString version;  // shown after a "v"
    qint64 build = 0;
    QString date;     // shown as given
    QString notes;    // HTML

    bool operator==(const ReleaseNote&) const = default;
};
