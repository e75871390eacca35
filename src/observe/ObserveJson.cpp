/*
 * Turns single JSON-lines records into objects, and walks a byte buffer's lines from last to first
 * until a caller's test accepts one.
 */
#include "observe/ObserveJson.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

namespace ObserveJson {

std::optional<QJsonObject> parseLine(QStringView line) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
    // Arrays, scalars and parse errors all give none.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

std::optional<QString> lastLine(const QByteArray& bytes,
                                const std::function<std::optional<QString>(QStringView)>& take) {
    qsizetype end = bytes.size();
    while (end > 0) {
        const qsizetype nl = bytes.lastIndexOf('\n', end - 1);
        const qsizetype begin = nl < 0 ? 0 : nl + 1;
        const QByteArrayView raw(bytes.constData() + begin, end - begin);
        // Example: for "a\nb\n", the first pass finds the empty line after the final line feed and
        // skips it; the next gives "b".
        end = nl < 0 ? 0 : nl;
        if (raw.trimmed().isEmpty()) continue;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = decoder.decode(raw);
        if (decoder.hasError()) continue;
        if (auto answer = take(QStringView(line).trimmed())) return answer;
    }
    return std::nullopt;
}

}  // namespace ObserveJson
