#pragma once

#include <QJsonDocument>
#include <QString>

// A hand-edited JSON configuration file as read from disk. Unlike the lenient reads elsewhere,
// it tells a missing file from one that is there but broken, and says where it broke, so a typo
// can be shown to the user instead of silently costing them their settings.
struct ConfigDocument {
    enum class Status { Missing, Ok, Invalid };

    Status status = Status::Missing;
    QJsonDocument document;
    // For Invalid: what is wrong, e.g. "line 4: missing comma".
    QString error;

    static ConfigDocument read(const QString& path);
    static ConfigDocument parse(const QByteArray& bytes);
    static ConfigDocument invalid(const QString& error);
};
