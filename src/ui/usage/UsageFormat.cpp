/*
 * Turns limit windows and timestamps into the strings and colours of the usage display. The
 * functions that depend on time take `now` as an argument instead of reading the clock, so the
 * same inputs always give the same text.
 */
#include "ui/usage/UsageFormat.h"

#include "ui/Theme.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace VRNXUsageFormat {

double leftPercent(const LimitWindow& window) {
    const double left = 100.0 - window.usedPercent;
    // A provider could send NaN; show nothing left rather than garbage.
    if (std::isnan(left)) return 0;
    return std::clamp(left, 0.0, 100.0);
}

// For example 37.5 left shows as 38.
int roundedLeft(const LimitWindow& window) { return int(std::round(leftPercent(window))); }

std::optional<QString> segmentText(const std::optional<AgentLimits>& limits) {
    if (!limits) return std::nullopt;
    QStringList parts;
    // Five-hour window first, then weekly; a window with 38 % used yields "62% 5h".
    if (limits->fiveHour) parts << QStringLiteral("%1% 5h").arg(roundedLeft(*limits->fiveHour));
    if (limits->weekly) parts << QStringLiteral("%1% wk").arg(roundedLeft(*limits->weekly));
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

std::optional<QString> formatResetsIn(const std::optional<QDateTime>& resetsAt, const QDateTime& now) {
    if (!resetsAt) return std::nullopt;
    // Whole seconds, the fraction dropped toward zero.
    const qint64 s = now.msecsTo(*resetsAt) / 1000;
    // A reset exactly now or in the past gives no text.
    if (s <= 0) return std::nullopt;
    // Under an hour the minutes round up: 61 s shows "2m", and 3599 s gives (3599 + 59) / 60 = 60,
    // so "60m".
    if (s <= 3599) return QStringLiteral("%1m").arg((s + 59) / 60);
    // From one day the hours are floored: 190,800 s is 2 days plus 18,000 s, so "2d 5h".
    if (s >= 86400) return QStringLiteral("%1d %2h").arg(s / 86400).arg((s % 86400) / 3600);
    // Between one hour and one day: 11,220 s is 3 h plus 420 s, so "3h 7m".
    return QStringLiteral("%1h %2m").arg(s / 3600).arg((s % 3600) / 60);
}

QString formatUpdated(const std::optional<QDateTime>& lastFetch, bool stale, const QDateTime& now) {
    if (!lastFetch) return stale ? QStringLiteral("stale, never updated") : QStringLiteral("never updated");
    // A fetch time a little ahead of this clock counts as now.
    const qint64 s = std::max<qint64>(0, lastFetch->msecsTo(now) / 1000);
    QString age;
    // Ages are floored, so 119 s reads "1m ago" and 3599 s "59m ago".
    if (s <= 59) age = QStringLiteral("just now");
    else if (s <= 3599) age = QStringLiteral("%1m ago").arg(s / 60);
    else if (s >= 86400) age = QStringLiteral("%1d ago").arg(s / 86400);
    else age = QStringLiteral("%1h ago").arg(s / 3600);
    return (stale ? QStringLiteral("stale, last updated ") : QStringLiteral("Updated ")) + age;
}

QColor barColor(double leftPercent, bool stale) {
    // Staleness wins over any percentage, so a stale bar is always dim.
    if (stale) return Theme::text3();
    if (leftPercent < 10) return Theme::red();
    if (leftPercent < 25) return Theme::accent();
    return Theme::green();
}

}  // namespace VRNXUsageFormat
