#pragma once

#include "platform/iface/DesktopServices.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QUrl>

// Opens nothing; remembers what it was asked to open.
class RecordingDesktop final : public DesktopServices {
public:
    bool openUrl(const QUrl& url) override {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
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
