#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Finds this application's crash reports: "Varnix-*.ips" in one folder, not recursively.
namespace CrashReportScanner {

inline const QString kPrefix = QStringLiteral("Varnix-");
inline const QString kExtension = QStringLiteral(".ips");

// The file's content modification time; none when it cannot be read.
std::optional<QDateTime> modificationDate(const QString& path);
// The report modified strictly after `newerThan` with the latest time; of equal times the first
// in listing order. None when the folder cannot be listed or nothing matches.
std::optional<QString> newestReport(const QString& folder, const QDateTime& newerThan);

}  // namespace CrashReportScanner
