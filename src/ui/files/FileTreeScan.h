#pragma once

#include "ui/files/FileTreeRow.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// Listing and scanning for the file tree; no view, safe to run off the main thread.
namespace FileTreeScan {

// Directory names hidden by the library filter (exact, case-sensitive, directories only).
const QSet<QString>& libraryDirNames();

// The entries of one directory (not recursive) at depth 0: directories first, then by
// case-insensitive, locale-aware name. An unreadable directory lists as empty.
QList<FileTreeRow> listDir(const QString& path, bool hideHidden, bool hideLibraries);

struct Scan {
    QList<FileTreeRow> rows;         // pre-order: children follow their directory
    QStringList listedDirectories;   // the root and every expanded directory that was listed
};
// The root's entries, and below every directory in `expanded` its own, depth by depth.
Scan scanFileTree(const QString& root, const QSet<QString>& expanded, bool hideHidden, bool hideLibraries);

// What the tree shows, as text: "∅" without a project; otherwise per row
// "<fullPath>|<isDir>|<depth>|<expanded>" joined with ";".
QString signature(const QList<FileTreeRow>& rows, const QSet<QString>& expanded, bool hasProject);

// "~" for the home directory, "~/..." below it, other paths unchanged, empty for none.
QString abbreviateHome(const std::optional<QString>& path);

// `path` joined with one more component.
QString join(const QString& path, const QString& name);

}  // namespace FileTreeScan
