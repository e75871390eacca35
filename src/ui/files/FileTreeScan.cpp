/*
 * Builds the file tree's rows without any widget. listDir reads one directory with POSIX opendir
 * and readdir, filters its entries and sorts them. scanFileTree walks the root and each expanded
 * directory depth-first, giving the rows in display order along with the directories it listed.
 * signature turns rows and the expanded set into text that the view compares before touching the
 * list. join and abbreviateHome are small path helpers.
 */
#include "ui/files/FileTreeScan.h"

#include "core/Paths.h"

#include <QCollator>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace FileTreeScan {

const QSet<QString>& libraryDirNames() {
    // A function-local static is built once, on first use; C++ makes that initialisation
    // thread-safe.
    static const QSet<QString> names{
        QStringLiteral("node_modules"), QStringLiteral("Pods"),   QStringLiteral("Carthage"),
        QStringLiteral("DerivedData"),  QStringLiteral("dist"),   QStringLiteral("build"),
        QStringLiteral("out"),          QStringLiteral("target"), QStringLiteral("vendor"),
        QStringLiteral("venv"),         QStringLiteral("__pycache__")};
    return names;
}

QString join(const QString& path, const QString& name) {
    // "/a/" and "/a" both join with "b" to "/a/b".
    return path.endsWith(QLatin1Char('/')) ? path + name : path + QLatin1Char('/') + name;
}

QList<FileTreeRow> listDir(const QString& path, bool hideHidden, bool hideLibraries) {
    QList<FileTreeRow> rows;
    // Paths go to the C API in the local file-name encoding, and names come back through
    // decodeName.
    const QByteArray encoded = QFile::encodeName(path);
    DIR* dir = ::opendir(encoded.constData());
    if (!dir) return rows;
    // The entry type from the directory itself spares a stat per plain file; links and file
    // systems that give no type are followed with stat.
    while (const dirent* entry = ::readdir(dir)) {
        const char* raw = entry->d_name;
        // "." and ".." are always skipped; other dot names are dropped only when hidden files are
        // hidden.
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) continue;
        if (hideHidden && raw[0] == '.') continue;
        const QString name = QFile::decodeName(raw);
        FileTreeRow row{name, join(path, name), false, 0};
        if (entry->d_type == DT_DIR) {
            row.isDir = true;
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            // stat follows links, so a link to a directory lists as a directory; a failed stat,
            // such as on a link whose target is missing, lists as a file.
            row.isDir = ::stat(QFile::encodeName(row.fullPath).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        // The library filter checks names only once an entry is known to be a directory, so a
        // plain file named "build" stays.
        if (row.isDir && hideLibraries && libraryDirNames().contains(name)) continue;
        rows << std::move(row);
    }
    ::closedir(dir);

    // The C locale has no collation (its keys compare case-sensitively); names then sort as in
    // English.
    const QLocale system = QLocale::system();
    QCollator collator(system.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : system);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // With numeric mode off, "file10" sorts before "file2".
    collator.setNumericMode(false);
    // Sort keys once per name: a folder of tens of thousands of entries sorts in n log n key
    // comparisons instead of as many collations.
    std::vector<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) keys.emplace_back(collator.sortKey(rows[i].name), i);
    // Directories come before files, then names follow key order. The stable sort keeps readdir's
    // order for equal keys.
    std::stable_sort(keys.begin(), keys.end(), [&rows](const auto& a, const auto& b) {
        const bool aDir = rows[a.second].isDir, bDir = rows[b.second].isDir;
        if (aDir != bDir) return aDir;
        return a.first.compare(b.first) < 0;
    });
    QList<FileTreeRow> sorted;
    sorted.reserve(rows.size());
    // Rows are moved out by their original index, in sorted key order.
    for (const auto& key : keys) sorted << std::move(rows[key.second]);
    return sorted;
}

Scan scanFileTree(const QString& root, const QSet<QString>& expanded, bool hideHidden, bool hideLibraries) {
    Scan scan;
    // Explicit stack: expanded chains may be deep.
    struct Frame {
        QList<FileTreeRow> entries;
        qsizetype next = 0;
        int depth = 0;
    };
    std::vector<Frame> stack;
    scan.listedDirectories << root;
    stack.push_back({listDir(root, hideHidden, hideLibraries), 0, 0});
    while (!stack.empty()) {
        // The path and depth are copied out below before push_back, since the push can reallocate
        // the stack and leave this reference dangling.
        Frame& frame = stack.back();
        if (frame.next >= frame.entries.size()) {
            stack.pop_back();
            continue;
        }
        FileTreeRow row = frame.entries[frame.next++];
        // listDir gives depth 0, so the depth comes from the frame.
        row.depth = frame.depth;
        // Only expanded paths that the walk reaches are listed; other entries in the set have no
        // effect.
        const bool walk = row.isDir && expanded.contains(row.fullPath);
        const QString path = row.fullPath;
        const int depth = frame.depth;
        scan.rows << std::move(row);
        if (walk) {
            scan.listedDirectories << path;
            // Children are pushed straight after their directory, so they are emitted before its
            // next sibling. With root entries a (expanded) and b, the rows are a, a's entries,
            // then b.
            stack.push_back({listDir(path, hideHidden, hideLibraries), 0, depth + 1});
        }
    }
    return scan;
}

QString signature(const QList<FileTreeRow>& rows, const QSet<QString>& expanded, bool hasProject) {
    // "∅" tells "no project" apart from a project with no rows, whose signature is the empty
    // string.
    if (!hasProject) return QStringLiteral("∅");
    QString text;
    const QString yes = QStringLiteral("true"), no = QStringLiteral("false");
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const FileTreeRow& row = rows[i];
        if (i) text += QLatin1Char(';');
        // The expanded flag is part of each row. An expanded empty folder adds no rows, so without
        // the flag, opening or closing it would leave the signature unchanged.
        text += row.fullPath + QLatin1Char('|') + (row.isDir ? yes : no) + QLatin1Char('|') +
                QString::number(row.depth) + QLatin1Char('|') + (expanded.contains(row.fullPath) ? yes : no);
    }
    return text;
}

// No path gives an empty string.
QString abbreviateHome(const std::optional<QString>& path) { return path ? Paths::abbreviateHome(*path) : QString(); }

}  // namespace FileTreeScan
