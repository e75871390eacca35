#pragma once

#include <QString>

#include "services/PreviousRun.h"

// The run marker's place: written at launch, deleted at a normal quit. Every file error is
// ignored: an unwritable marker means no prompt next time, an undeletable one a prompt.
struct CrashSentinel {
    QString directory;   // $XDG_DATA_HOME/varnix
    QString markerName;  // markerNameFor(identifier)

    static CrashSentinel standard();
    // "last-run-" + identifier + ".marker"; "last-run.marker" without an identifier.
    static QString markerNameFor(const QString& bundleIdentifier);
    static inline const QString kLegacyMarkerName = QStringLiteral("last-run.marker");

    QString markerPath() const;
    // Deletes the shared "last-run.marker" when this build's marker has another name.
    void removeLegacyMarker() const;
    PreviousRun previousRun() const;
    // Creates the directory and writes the marker, replacing any file there.
    void write(const CrashMarker& marker) const;
    void clear() const;
};
