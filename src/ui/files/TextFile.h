#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Reading and writing the editor's files: the binary guard, UTF-8 with a Latin-1 fallback, and
// atomic saves that keep the file's permissions. No view.
namespace TextFile {

enum class Encoding { Utf8, Latin1 };

struct Loaded {
    QString text;
    Encoding encoding = Encoding::Utf8;
    QByteArray digest;  // of the bytes read, to notice a change on disk later
};

struct Load {
    std::optional<Loaded> loaded;
    QString failure;  // the read-only message shown instead of the text
};

inline constexpr int kBinaryProbeBytes = 8192;

// Decodes file bytes: a zero byte in the first 8,192 is binary; strict UTF-8, else Latin-1.
Load decode(const QByteArray& bytes);
Load load(const QString& path);

// The bytes of `text` in `encoding`; none when a character is outside Latin-1.
std::optional<QByteArray> encode(const QString& text, Encoding encoding);

QByteArray digest(const QByteArray& bytes);

// The digest of the file's bytes now; none when it cannot be read (gone, unreadable).
std::optional<QByteArray> diskDigest(const QString& path);

// Writes atomically (a temporary file renamed over the old one) and keeps an existing file's
// permissions. Returns the error's description on failure.
std::optional<QString> write(const QString& path, const QByteArray& bytes);

}  // namespace TextFile
