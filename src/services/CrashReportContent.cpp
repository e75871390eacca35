/*
 * Turns a previous run's marker, uptime and report head into the prompt's title and context text.
 * It also reads a size-bounded, UTF-8-checked head of a report file. context always produces three
 * paragraphs separated by blank lines, and uses fixed wording when the marker, the uptime or the
 * report head is absent.
 */
#include "services/CrashReportContent.h"

#include <QDateTime>
#include <QFile>
#include <QStringDecoder>
#include <QStringList>

#include <cmath>

namespace CrashReportContent {

namespace {
QString runName(const CrashMarker& marker) {
    return QStringLiteral("Varnix ") + marker.version + QStringLiteral(" (build ") + marker.build + QLatin1Char(')');
}
// Our own reports are a few kilobytes; this only keeps a stray huge file off the main thread's back.
constexpr qint64 kMaxReadBytes = 8 * 1024 * 1024;
}  // namespace

QString message(const std::optional<CrashMarker>& marker) {
    return QStringLiteral("[crash] ") + (marker ? runName(*marker) : QStringLiteral("Varnix")) +
           QStringLiteral(" exited abnormally on the previous run");
}

QString context(const std::optional<CrashMarker>& marker, std::optional<double> uptime,
                const std::optional<QString>& reportName, const std::optional<QString>& reportHead) {
    QStringList paragraphs;
    if (marker) {
        paragraphs << QStringLiteral("Previous run: ") + runName(*marker) + QStringLiteral("\nStarted: ") +
                          isoDate(marker->startedAt);
    } else {
        paragraphs << QStringLiteral("Previous run: version unknown (marker file was unreadable)");
    }
    paragraphs << QStringLiteral("Uptime before crash: ") + (uptime ? formatUptime(*uptime) : QStringLiteral("unknown"));
    if (reportName && reportHead && !reportHead->isEmpty()) {
        paragraphs << QStringLiteral("Crash report %1 (first %2 lines):\n").arg(*reportName).arg(kHeadLines) +
                          *reportHead;
    } else {
        paragraphs << QStringLiteral("No .ips crash report found (typical for SIGKILL/SIGPIPE terminations).");
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

QString formatUptime(double seconds) {
    // std::round turns 59.5 into 60, which then shows as 1m 0s.
    double rounded = std::round(seconds);  // halves away from zero
    // The negated comparison catches NaN as well as negatives, because every comparison with NaN
    // is false.
    if (!(rounded > 0)) rounded = 0;       // negative and NaN
    // The clamp keeps a huge or infinite value inside qint64 before the conversion.
    const qint64 s = qint64(std::min(rounded, 9.0e15));
    const qint64 h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
    // For 3725 seconds, h is 1, m is 2 and sec is 5, shown as 1h 2m with the seconds dropped; 125
    // seconds gives 2m 5s.
    if (s > 3599) return QStringLiteral("%1h %2m").arg(h).arg(m);
    if (s % 3600 > 59) return QStringLiteral("%1m %2s").arg(m).arg(sec);
    return QStringLiteral("%1s").arg(sec);
}

QString isoDate(double secondsSince1970) {
    // Flooring instead of truncating puts a fractional time before 1970 in the right second: -0.5
    // becomes -1.
    const qint64 whole = qint64(std::floor(secondsSince1970));
    return QDateTime::fromSecsSinceEpoch(whole, Qt::UTC).toString(Qt::ISODate);
}

std::optional<QString> readHead(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.read(kMaxReadBytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // A cut at the size limit may split a character: only a complete file must decode cleanly.
    const bool truncated = !file.atEnd();
    // When the file was cut, everything after the last newline is dropped; if there is no newline
    // at all, lastIndexOf gives -1 and left(0) is empty.
    QString text = decoder.decode(truncated ? bytes.left(bytes.lastIndexOf('\n') + 1) : bytes);
    if (decoder.hasError()) return std::nullopt;
    QStringList lines = text.split(QLatin1Char('\n'));
    // A file that ends in a newline gives a trailing empty element, and that element counts toward
    // the limit.
    if (lines.size() > kHeadLines) lines.resize(kHeadLines);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace CrashReportContent
