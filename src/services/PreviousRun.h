#pragma once

#include <QDateTime>
#include <optional>

#include "services/CrashMarker.h"

// How the previous run ended: cleanly, or leaving its marker behind (crashed, killed, forced to
// quit). A crashed run may have an unreadable marker and an unreadable marker date.
struct PreviousRun {
    bool crashed = false;
    std::optional<CrashMarker> marker;
    std::optional<QDateTime> markerDate;

    static PreviousRun clean() { return {}; }
    static PreviousRun crashedRun(std::optional<CrashMarker> marker, std::optional<QDateTime> markerDate) {
        return {true, std::move(marker), std::move(markerDate)};
    }
    bool operator==(const PreviousRun&) const = default;
};
