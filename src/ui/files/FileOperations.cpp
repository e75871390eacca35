/*
 * Creates, renames, duplicates and trashes file-tree entries, and reports every problem as a
 * Failure value instead of throwing. Each std::filesystem call uses its error_code overload, so a
 * filesystem error becomes a Failure carrying the system's message. Paths pass through fsPath to
 * become native byte paths. Create and rename check with occupied before touching the disk, so an
 * existing target is reported without any change being made.
 */
#include "ui/files/FileOperations.h"

#include "ui/files/FileTreeScan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace FileOperations {

namespace {

std::filesystem::path fsPath(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

QString describe(const std::error_code& error) { return QString::fromStdString(error.message()); }

// Exists, also as a dangling symbolic link.
bool occupied(const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

// The parent is the text before the last slash. "/a/b" gives "/a", and "/a" gives "/". A path with
// no slash (index -1) also gives "/".
QString parentOf(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// With no slash, lastIndexOf returns -1, so mid(0) returns the whole string.
QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

}  // namespace

QString pathExtension(const QString& fileName) {
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // ".env" (dot at 0) and "notes." (dot last) both give an empty extension. "x.tar.gz" gives
    // "gz".
    if (dot <= 0 || dot == fileName.size() - 1) return QString();
    return fileName.mid(dot + 1);
}

CreateResult createEntry(const QString& base, const QString& name, bool isDirectory) {
    CreateResult result;
    const QString target = QDir::cleanPath(FileTreeScan::join(base, name));
    if (occupied(target)) {
        result.failure = Failure{QStringLiteral("Already exists"), name};
        return result;
    }
    std::error_code error;
    // For a file, only its parent chain is made. With the name "a/b/c.txt", the directories
    // base/a/b are created.
    const std::filesystem::path dir = fsPath(isDirectory ? target : parentOf(target));
    std::filesystem::create_directories(dir, error);
    if (error) {
        result.failure = Failure{QStringLiteral("Couldn't create"), describe(error)};
        return result;
    }
    if (!isDirectory) {
        // O_EXCL: a file that appeared meanwhile is not truncated.
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            result.failure = Failure{QStringLiteral("Couldn't create"), file.errorString()};
            return result;
        }
    }
    const QString cleanBase = QDir::cleanPath(base);
    result.created.target = target;
    result.created.directoriesToExpand << base;
    // The loop walks up from the target's parent, stopping at the cleaned base. With base "/p" and
    // name "a/b/c.txt", the list becomes "/p", "/p/a/b", "/p/a". A new directory itself is never
    // listed.
    for (QString dirPath = parentOf(target); dirPath.startsWith(cleanBase) && dirPath != cleanBase;
         dirPath = parentOf(dirPath)) {
        result.created.directoriesToExpand << dirPath;
    }
    return result;
}

std::optional<Failure> renameEntry(const QString& path, const QString& newName) {
    const QString target = FileTreeScan::join(parentOf(path), newName);
    if (occupied(target)) return Failure{QStringLiteral("Already exists"), newName};
    std::error_code error;
    std::filesystem::rename(fsPath(path), fsPath(target), error);
    if (error) return Failure{QStringLiteral("Couldn't rename"), describe(error)};
    return std::nullopt;
}

QString duplicateTarget(const QString& path) {
    const QString name = lastComponent(path);
    const QString ext = pathExtension(name);
    // The stem drops the extension and its dot: "x.tar.gz" gives the stem "x.tar", and so "x.tar
    // copy.gz".
    const QString stem = ext.isEmpty() ? name : name.left(name.size() - ext.size() - 1);
    const QString dir = parentOf(path);
    const QString suffix = ext.isEmpty() ? QString() : QLatin1Char('.') + ext;
    QString candidate = FileTreeScan::join(dir, stem + QStringLiteral(" copy") + suffix);
    // Numbering starts at 2 because the unnumbered "copy" counts as the first.
    for (int n = 2; occupied(candidate); ++n) {
        candidate = FileTreeScan::join(dir, stem + QStringLiteral(" copy ") + QString::number(n) + suffix);
    }
    return candidate;
}

std::optional<Failure> duplicateEntry(const QString& path) {
    const QString target = duplicateTarget(path);
    std::error_code error;
    // Links inside the entry are copied as links, not as the files they point to.
    std::filesystem::copy(fsPath(path), fsPath(target),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                          error);
    if (error) return Failure{QStringLiteral("Couldn't duplicate"), describe(error)};
    return std::nullopt;
}

std::optional<Failure> moveToTrash(const QString& path) {
    QFile file(path);
    if (!file.moveToTrash()) {
        const QString why = file.errorString();
        // errorString can be empty after a failed trash move, so a fixed text stands in.
        return Failure{QStringLiteral("Couldn't delete"), why.isEmpty() ? QStringLiteral("Unknown error") : why};
    }
    return std::nullopt;
}

}  // namespace FileOperations
