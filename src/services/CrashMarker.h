#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// What a run leaves behind at launch, so the next launch can tell whether it ended normally.
struct CrashMarker {
    QString version;         // short version string, "0.0.0" when absent
    QString build;           // build, "?" when absent
    double startedAt = 0;    // seconds since 1970-01-01 UTC

    bool operator==(const CrashMarker&) const = default;

    // {"version", "build", "startedAt"}.
    QJsonObject toJson() const;
    // All three keys with their types, else none.
    static std::optional<CrashMarker> fromJson(const QByteArray& bytes);
    // This build's marker for a run launched at `startedAt`.
    static CrashMarker forThisRun(double startedAt);
};
