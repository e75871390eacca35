/*
 * Reads and writes JSON files and pulls typed fields out of parsed objects. Both readers go
 * through readDocument, which returns nothing for a file that is missing, cannot be opened or does
 * not parse, so callers only ever see whole documents. The write helpers serialise and pass the
 * bytes to writeFile, which creates the parent directories first. It then does one of three
 * things: an atomic replace, a raw POSIX write with a creation mode, or a plain truncating write.
 * The opt* accessors share one lookup template that tells absent, wrong-type and present values
 * apart.
 */
#include "core/Json.h"

#include "core/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Json {

namespace {

std::optional<QJsonDocument> readDocument(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    // A parse error discards the whole file; a partly parsed document is never returned.
    if (err.error != QJsonParseError::NoError) return std::nullopt;
    return doc;
}

bool ensureParent(const QString& path) {
    const QString dir = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the directory already exists, so this fails only when the
    // directory cannot be created.
    return QDir().mkpath(dir);
}

}  // namespace

std::optional<QJsonObject> readObject(const QString& path) {
    auto doc = readDocument(path);
    if (!doc || !doc->isObject()) return std::nullopt;
    return doc->object();
}

std::optional<QJsonArray> readArray(const QString& path) {
    auto doc = readDocument(path);
    if (!doc || !doc->isArray()) return std::nullopt;
    return doc->array();
}

std::optional<QJsonObject> parseObject(const QByteArray& bytes) {
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

bool writeFile(const QString& path, const QByteArray& bytes, Mode mode, std::optional<int> unixMode) {
    if (!ensureParent(path)) return false;
    if (mode == Mode::Atomic) {
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return false;
        // The mode is set on the temporary file before any byte is written. The commit then
        // renames that file into place, so readers see either the old content or the complete new
        // content.
        if (unixMode) ::fchmod(f.handle(), mode_t(*unixMode));
        if (f.write(bytes) != bytes.size()) {
            // A short write discards the temporary file and leaves any existing file untouched.
            f.cancelWriting();
            return false;
        }
        return f.commit();
    }
    if (unixMode) {
        // Create with the final mode so the content is never exposed.
        const QByteArray native = QFile::encodeName(path);
        // The mode given to open applies only to a newly created file and is reduced by the umask.
        // The fchmod that follows sets the exact mode on new and existing files alike.
        int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_t(*unixMode));
        if (fd < 0) return false;
        ::fchmod(fd, mode_t(*unixMode));
        qint64 off = 0;
        // write may accept fewer bytes than asked, so the loop resumes from the offset. A write
        // that returns zero or fails closes the descriptor and reports failure.
        while (off < bytes.size()) {
            ssize_t n = ::write(fd, bytes.constData() + off, size_t(bytes.size() - off));
            if (n <= 0) {
                ::close(fd);
                return false;
            }
            off += n;
        }
        // An error on close also counts as a failed write.
        return ::close(fd) == 0;
    }
    // Without a mode, the in-place write truncates and rewrites through QFile, keeping the file's
    // existing permissions.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

bool writePretty(const QString& path, const QJsonObject& object, Mode mode) {
    return writeFile(path, QJsonDocument(object).toJson(QJsonDocument::Indented), mode);
}
bool writePretty(const QString& path, const QJsonArray& array, Mode mode) {
    return writeFile(path, QJsonDocument(array).toJson(QJsonDocument::Indented), mode);
}
bool writeCompact(const QString& path, const QJsonObject& object, Mode mode) {
    return writeFile(path, QJsonDocument(object).toJson(QJsonDocument::Compact), mode);
}
bool writeCompact(const QString& path, const QJsonArray& array, Mode mode) {
    return writeFile(path, QJsonDocument(array).toJson(QJsonDocument::Compact), mode);
}

bool setAside(const QString& path, QStringView tag) {
    const QFileInfo fi(path);
    // A dangling symlink still occupies the name, so it is moved as well; only a path with nothing
    // at it returns true at once.
    if (!fi.exists() && !fi.isSymLink()) return true;
    const QString stem = path + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    // Appends -2, -3 and so on until the name is free, so two set-asides in the same second do not
    // collide; the second one becomes the stem plus "-2".
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, aside)) {
        SystemLog::write(tag, QStringLiteral("could not read %1 and could not move it aside; it is left as it is")
                                  .arg(path));
        return false;
    }
    SystemLog::write(tag, QStringLiteral("could not read %1; kept it as %2").arg(path, aside));
    return true;
}

namespace {
template <typename T, typename Check, typename Get>
Field<T> lookup(const QJsonObject& obj, const QString& key, Check check, Get get) {
    auto it = obj.constFind(key);
    // An undefined value counts as absent, so the caller gets the same result as for a missing
    // key.
    if (it == obj.constEnd() || it->isUndefined()) return {};
    // A wrong type comes back with a default-constructed value, so reading value afterwards is
    // still defined.
    if (!check(*it)) return {Lookup::WrongType, T{}};
    return {Lookup::Ok, get(*it)};
}
}  // namespace

Field<QString> optString(const QJsonObject& o, const QString& k) {
    return lookup<QString>(o, k, [](const QJsonValue& v) { return v.isString(); },
                           [](const QJsonValue& v) { return v.toString(); });
}
Field<bool> optBool(const QJsonObject& o, const QString& k) {
    return lookup<bool>(o, k, [](const QJsonValue& v) { return v.isBool(); },
                        [](const QJsonValue& v) { return v.toBool(); });
}
Field<double> optDouble(const QJsonObject& o, const QString& k) {
    return lookup<double>(o, k, [](const QJsonValue& v) { return v.isDouble(); },
                          [](const QJsonValue& v) { return v.toDouble(); });
}
Field<QJsonObject> optObject(const QJsonObject& o, const QString& k) {
    return lookup<QJsonObject>(o, k, [](const QJsonValue& v) { return v.isObject(); },
                               [](const QJsonValue& v) { return v.toObject(); });
}
Field<QJsonArray> optArray(const QJsonObject& o, const QString& k) {
    return lookup<QJsonArray>(o, k, [](const QJsonValue& v) { return v.isArray(); },
                              [](const QJsonValue& v) { return v.toArray(); });
}

QString stringOr(const QJsonObject& obj, const QString& key, const QString& fallback) {
    // A key that is present but not a string also gives the fallback.
    auto f = optString(obj, key);
    return f.ok() ? f.value : fallback;
}

}  // namespace Json
