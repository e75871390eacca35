#pragma once

#include <QString>
#include <optional>

#include "services/CrashMarker.h"

// The texts of the crash prompt: a one-line title and the context shown (and sent) below it.
namespace CrashReportContent {

inline constexpr int kHeadLines = 200;

// "[crash] Varnix 1.4.2 (build 57) exited abnormally on the previous run".
QString message(const std::optional<CrashMarker>& marker);
// The previous run, its uptime and the head of its crash report, as three paragraphs.
QString context(const std::optional<CrashMarker>& marker, std::optional<double> uptime,
                const std::optional<QString>& reportName, const std::optional<QString>& reportHead);
// "45s", "1m 0s", "1h 2m"; negative durations are 0s.
QString formatUptime(double seconds);
// Seconds since 1970 as "2025-01-02T03:04:05Z".
QString isoDate(double secondsSince1970);
// The first 200 lines of a report; none when it cannot be read or is not valid UTF-8.
std::optional<QString> readHead(const QString& path);

}  // namespace CrashReportContent
