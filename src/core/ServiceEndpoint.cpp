/*
 * Resolves a service URL from an environment or preference override, or from the built-in base,
 * checking each override with acceptableBase.
 */
#include "core/ServiceEndpoint.h"

#include "core/Log.h"
#include "core/Preferences.h"

#include <QHostAddress>

// Example: a plain-http base passes only when its host is "localhost" or a loopback IP. Plain http
// to any other host is refused, as is any base carrying user info, a query or a fragment.
std::optional<QUrl> ServiceEndpoint::acceptableBase(const QString& text) {
    QString trimmed = text.trimmed();
    while (trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return url;
    if (scheme == QLatin1String("http")) {
        const QString host = url.host();
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback())
            return url;
    }
    return std::nullopt;
}

QUrl ServiceEndpoint::url(QStringView logLabel) const {
    QString base = defaultBase;
    QString configured = qEnvironmentVariable(envVar.toLocal8Bit().constData());
    // A blank environment variable falls through to the preference. A refused override is logged,
    // and the default base is used instead.
    if (configured.trimmed().isEmpty()) configured = Preferences::shared().stringValue(prefKey).value_or(QString());
    if (!configured.trimmed().isEmpty()) {
        if (auto accepted = acceptableBase(configured)) {
            base = accepted->toString();
        } else {
            SystemLog::write(logLabel, QStringLiteral("ignoring %1 override \"%2\"; it must be https, "
                                                      "or http to this machine")
                                           .arg(description, configured));
        }
    }
    // Plain concatenation: an accepted override has already lost its trailing slashes, so only the
    // path's leading slash separates the two.
    return QUrl(base + path);
}
