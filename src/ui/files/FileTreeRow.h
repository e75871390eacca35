#pragma once

#include <QString>

// One line of the file tree: an entry of the project directory or of an expanded folder below it.
struct FileTreeRow {
    QString name;      // the last path component
    QString fullPath;  // absolute
    bool isDir = false;  // symbolic links followed
    int depth = 0;       // 0 directly in the project directory
    bool operator==(const FileTreeRow&) const = default;
};
