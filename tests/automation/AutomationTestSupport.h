#pragma once

#include "support/TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Opens nothing; remembers what it was asked to open.
struct RecordingDesktop {
    QStringList opened;
    std::function<bool(const QString&)> opener() {
        return [this](const QString& path) {
            opened << path;
            return true;
        };
    }
};

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Overwrites the file's content in place (same inode), as `echo > file` does.
inline bool writeInPlace(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

// An editor's save: a new file renamed over the old one.
inline bool writeByRename(const QString& path, const QByteArray& bytes) {
    const QString temp = path + QStringLiteral(".swp");
    if (!writeTextFile(temp, bytes)) return false;
    return ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) == 0;
}

inline int countLines(const LogCapture& log, const QString& fragment) {
    int n = 0;
    for (const QString& line : log.lines()) n += line.contains(fragment) ? 1 : 0;
    return n;
}
