/*
 * Locates, reads, writes and deletes the run marker file. If the file exists at launch, the last
 * run never reached clear, so previousRun reports a crash even when the content cannot be parsed.
 * It also passes along the file's date, so the reporter still has a cutoff.
 */
#include "services/CrashSentinel.h"

#include "core/AppBundle.h"
#include "core/Json.h"
#include "core/Paths.h"
#include "services/CrashReportScanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

CrashSentinel CrashSentinel::standard() { return {Paths::dataDir(), markerNameFor(AppBundle::identifier())}; }

QString CrashSentinel::markerNameFor(const QString& bundleIdentifier) {
    if (bundleIdentifier.isEmpty()) return kLegacyMarkerName;
    return QStringLiteral("last-run-") + bundleIdentifier + QStringLiteral(".marker");
}

QString CrashSentinel::markerPath() const { return directory + QLatin1Char('/') + markerName; }

void CrashSentinel::removeLegacyMarker() const {
    // Without an identifier the current marker uses the legacy name itself, and deleting it here
    // would erase the previous run's marker before it is read.
    if (markerName == kLegacyMarkerName) return;
    QFile::remove(directory + QLatin1Char('/') + kLegacyMarkerName);
}

PreviousRun CrashSentinel::previousRun() const {
    const QString path = markerPath();
    if (!QFileInfo(path).exists()) return PreviousRun::clean();
    const std::optional<QDateTime> date = CrashReportScanner::modificationDate(path);
    std::optional<CrashMarker> marker;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) marker = CrashMarker::fromJson(file.readAll());
    return PreviousRun::crashedRun(marker, date);
}

void CrashSentinel::write(const CrashMarker& marker) const {
    Json::writeCompact(markerPath(), marker.toJson());
}

void CrashSentinel::clear() const { QFile::remove(markerPath()); }
