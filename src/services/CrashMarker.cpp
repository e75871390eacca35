/*
 * Converts a run marker to and from a three-key JSON object, and builds the marker for the current
 * build from the bundle's version strings. If any key is missing or has the wrong type, fromJson
 * rejects the whole marker, so a half-written file reads as no marker.
 */
#include "services/CrashMarker.h"

#include "core/AppBundle.h"
#include "core/Json.h"

QJsonObject CrashMarker::toJson() const {
    return QJsonObject{{QStringLiteral("version"), version},
                       {QStringLiteral("build"), build},
                       {QStringLiteral("startedAt"), startedAt}};
}

std::optional<CrashMarker> CrashMarker::fromJson(const QByteArray& bytes) {
    const auto object = Json::parseObject(bytes);
    if (!object) return std::nullopt;
    const auto version = Json::optString(*object, QStringLiteral("version"));
    const auto build = Json::optString(*object, QStringLiteral("build"));
    const auto startedAt = Json::optDouble(*object, QStringLiteral("startedAt"));
    if (!version.ok() || !build.ok() || !startedAt.ok()) return std::nullopt;
    return CrashMarker{version.value, build.value, startedAt.value};
}

// The start time comes from the caller in seconds, so the reporter's launch date sets it rather
// than the moment the file is written.
CrashMarker CrashMarker::forThisRun(double startedAt) {
    return CrashMarker{AppBundle::shortVersion(), AppBundle::buildVersion(), startedAt};
}
