#include "ui/files/TextFile.h"

#include <QHashFunctions>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace TextFile {

Load decode(const QByteArray& bytes) {
    Load result;
    if (bytes.left(kBinaryProbeBytes).contains('\0')) {
        result.failure = QStringLiteral("Binary file — opened read-only so it can't be corrupted by saving.");
        return result;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    Encoding encoding = Encoding::Utf8;
    if (utf8.hasError()) {
        // Latin-1 decodes every byte sequence.
        text = QString::fromLatin1(bytes);
        encoding = Encoding::Latin1;
    }
    result.loaded = Loaded{std::move(text), encoding, digest(bytes)};
    return result;
}

Load load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || QFileInfo(path).isDir()) {
        return Load{std::nullopt, QStringLiteral("Can't open this file (unreadable).")};
    }
    return decode(file.readAll());
}

std::optional<QByteArray> encode(const QString& text, Encoding encoding) {
    if (encoding == Encoding::Utf8) return text.toUtf8();
    // Qt's Latin-1 encoder would write "?" for anything above U+00FF.
    for (QChar c : text) {
        if (c.unicode() > 0xFF) return std::nullopt;
    }
    return text.toLatin1();
}

QByteArray digest(const QByteArray& bytes) {
    // Two seeded 64-bit hashes and the size: enough to tell versions of a file apart, and far
    // cheaper than a cryptographic hash on a 10 MB file being opened.
    return QByteArray::number(qulonglong(qHash(bytes, 0x9e3779b9u)), 16) + '-' +
           QByteArray::number(qulonglong(qHash(bytes, 0x85ebca6bu)), 16) + '-' + QByteArray::number(bytes.size());
}

std::optional<QByteArray> diskDigest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return digest(file.readAll());
}

std::optional<QString> write(const QString& path, const QByteArray& bytes) {
    const QFileInfo before(path);
    const bool existed = before.exists();
    const QFileDevice::Permissions permissions = existed ? before.permissions() : QFileDevice::Permissions();
    QSaveFile file(path);
    // A writable file in a directory where no temporary file can be made is still saved, in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    if (!file.commit()) return file.errorString();
    if (existed) QFile::setPermissions(path, permissions);
    return std::nullopt;
}

}  // namespace TextFile
