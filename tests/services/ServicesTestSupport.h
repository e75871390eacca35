#pragma once

#include "support/TestSupport.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>

// Writes `bytes` to `path` and dates its content modification `mtime`.
inline bool writeDated(const QString& path, const QByteArray& bytes, const QDateTime& mtime) {
    if (!writeTextFile(path, bytes)) return false;
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(mtime, QFileDevice::FileModificationTime);
}

constexpr int kNetWaitMs = 20000;
