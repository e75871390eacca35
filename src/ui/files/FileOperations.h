#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The file tree's create, rename, duplicate and trash operations, as values: each failure
// carries the alert's message and informative text. No view; the tree shows the alerts.
namespace FileOperations {

struct Failure {
    QString message;          // "Already exists", "Couldn't create", ...
    QString informativeText;  // the name, or the system's description of the error
    bool operator==(const Failure&) const = default;
};

struct Created {
    QString target;
    // The base and every directory between it and the new entry, to expand.
    QStringList directoriesToExpand;
};

// Creates `name` (trimmed by the caller; a name with "/" is a relative path) under `base`, with
// every missing intermediate directory. A file is created empty.
struct CreateResult {
    std::optional<Failure> failure;
    Created created;
};
CreateResult createEntry(const QString& base, const QString& name, bool isDirectory);

// Renames the entry to `newName` in the same directory.
std::optional<Failure> renameEntry(const QString& path, const QString& newName);

// The first free name beside `path`: "notes copy.txt", "notes copy 2.txt", ...; ".env copy";
// "x.tar copy.gz".
QString duplicateTarget(const QString& path);
// Copies the entry (a directory with its contents) to duplicateTarget(path).
std::optional<Failure> duplicateEntry(const QString& path);

// Moves the entry to the desktop's trash; nothing is deleted outright.
std::optional<Failure> moveToTrash(const QString& path);

// The last path component's extension as the platform names it: after the last ".", not for a
// name that starts with its only dot (".env") or ends with it.
QString pathExtension(const QString& fileName);

}  // namespace FileOperations
