/*
 * Reads a configuration file into a ConfigDocument. The result is Missing when the path does not
 * exist, and Invalid with a message when the file cannot be opened or does not parse. Otherwise it
 * is Ok and holds the parsed JSON.
 */
#include "automation/ConfigDocument.h"

#include <QFile>
#include <QFileInfo>

ConfigDocument ConfigDocument::invalid(const QString& error) {
    ConfigDocument d;
    d.status = Status::Invalid;
    d.error = error;
    return d;
}

ConfigDocument ConfigDocument::read(const QString& path) {
    if (!QFileInfo::exists(path)) return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return invalid(QStringLiteral("cannot be read: ") + f.errorString());
    return parse(f.readAll());
}

ConfigDocument ConfigDocument::parse(const QByteArray& bytes) {
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError) {
        // The offset counts bytes of the UTF-8 text; lines are what an editor shows.
        const qsizetype offset = std::clamp<qsizetype>(err.offset, 0, bytes.size());
        const qsizetype line = bytes.left(offset).count('\n') + 1;
        return invalid(QStringLiteral("line %1: %2").arg(line).arg(err.errorString()));
    }
    ConfigDocument d;
    d.status = Status::Ok;
    d.document = doc;
    return d;
}
