#pragma once

#include "limits/AgentLimits.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <optional>

// The texts and colours of the usage display. The display shows what is left of an allowance,
// never what is used.
namespace VRNXUsageFormat {

// 100 minus the used share, clamped to 0...100.
double leftPercent(const LimitWindow& window);
// Rounded half away from zero, as every shown percentage is.
int roundedLeft(const LimitWindow& window);

// "62% 5h · 88% wk", only the windows present; none without limits or without both windows.
std::optional<QString> segmentText(const std::optional<AgentLimits>& limits);
// "45m", "3h 7m", "2d 5h"; none without a reset time or when it has passed.
std::optional<QString> formatResetsIn(const std::optional<QDateTime>& resetsAt, const QDateTime& now);
// "Updated just now", "Updated 4m ago", "stale, last updated 2h ago", "never updated".
QString formatUpdated(const std::optional<QDateTime>& lastFetch, bool stale, const QDateTime& now);
// The fill of a bar with `leftPercent` remaining: dim when stale, red below 10, accent below 25,
// green from 25 up.
QColor barColor(double leftPercent, bool stale);

}  // namespace VRNXUsageFormat
