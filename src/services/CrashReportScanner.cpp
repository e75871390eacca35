/*
 * Finds the latest crash report in one folder. It filters file names by prefix and extension and
 * compares their modification times against a cutoff. A file whose time cannot be read is skipped
 * and does not fail the scan.
 */
#include "services/CrashReportScanner.h"

#include <QDir>
#include <QFileInfo>

namespace CrashReportScanner {

std::optional<QDateTime> modificationDate(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return std::nullopt;
    const QDateTime date = info.lastModified();
    if (!date.isValid()) return std::nullopt;
    return date;
}

std::optional<QString> newestReport(const QString& folder, const QDateTime& newerThan) {
    const QDir dir(folder);
    if (!dir.exists() || !dir.isReadable()) return std::nullopt;
    // Unsorted is the directory's own listing order, which decides ties.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    std::optional<QString> best;
    QDateTime bestDate;
    for (const QString& name : names) {
        if (!name.startsWith(kPrefix) || !name.endsWith(kExtension)) continue;
        const QString path = dir.filePath(name);
        const auto date = modificationDate(path);
        // The comparison is strict, so a report stamped exactly at the cutoff is excluded.
        if (!date || *date <= newerThan) continue;
        if (!best || *date > bestDate) {
            best = path;
            bestDate = *date;
        }
    }
    return best;
}

}  // namespace CrashReportScanner
