/*
 * Builds and sends feedback reports. The endpoint comes from a ServiceEndpoint set by environment
 * variable, then preference, then a built-in host. The body is a compact JSON object holding the
 * message, context, app version, OS description and an optional numeric build. send posts it
 * through an HttpClient and reports the outcome on the main thread. tail() cleans terminal text
 * down to its last non-blank lines for use as context.
 */
#include "services/FeedbackReport.h"

#include "core/AppBundle.h"
#include "core/HttpClient.h"
#include "core/MainThread.h"
#include "core/ServiceEndpoint.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>

namespace FeedbackReport {

QUrl endpoint() {
    // Function-local static, so the endpoint settings are built once, on the first call.
    static const ServiceEndpoint service{kBaseURLEnv, kBaseURLPref, QStringLiteral("https://varnix.dev"),
                                         QStringLiteral("/api/feedback/"), QStringLiteral("feedback endpoint")};
    return service.url(u"Feedback");
}

QString osVersion() {
    return QSysInfo::prettyProductName() + QStringLiteral(" (kernel ") + QSysInfo::kernelVersion() +
           QLatin1Char(')');
}

std::optional<qint64> buildNumber(const QString& text) {
    // The whole string must match first, so "12a" or " 12" is refused rather than partly parsed;
    // "+42" passes and yields 42.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // toLongLong fails past the qint64 range, and values at or above 2^31 are refused as well;
    // negatives pass, so "-5" yields -5.
    if (!ok || value >= (qint64(1) << 31)) return std::nullopt;
    return value;
}

QJsonObject body(const QString& message, const QString& context, const QString& appVersion,
                 const QString& osVersion, const QString& rawBuild) {
    QJsonObject object{{QStringLiteral("message"), message},
                       {QStringLiteral("context"), context},
                       {QStringLiteral("app_version"), appVersion},
                       {QStringLiteral("os_version"), osVersion}};
    // JSON numbers are doubles, and every value below 2^31 converts exactly.
    if (const auto build = buildNumber(rawBuild)) object.insert(QStringLiteral("build"), double(*build));
    return object;
}

void send(const QString& message, const QString& context, Completion done) {
    send(message, context, std::move(done), NetworkHttpClient::main());
}

void send(const QString& message, const QString& context, Completion done, HttpClient& client, int timeoutMs) {
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint();
    request.timeoutMs = timeoutMs;
    request.setHeader("Content-Type", "application/json");
    const QJsonObject object =
        body(message, context, AppBundle::shortVersion(), osVersion(), AppBundle::rawBuildVersion());
    request.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // runOnMain moves the completion to the main thread, whatever thread the client answers on.
    client.send(request, [done = std::move(done)](HttpResponse response) {
        // Accepted needs no transport error and a status present within 200..299; 204 is accepted,
        // while 302 or a missing status is not.
        const bool accepted = !response.transportError && response.status && *response.status >= 200 &&
                              *response.status <= 299;
        runOnMain([done, accepted] { done(accepted); });
    });
}

QString tail(const QString& text, int maxLines) {
    QStringList kept;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Each line is rebuilt from its code points, dropping control characters (a trailing '\r'
        // among them) and format characters.
        QList<uint> points;
        for (const uint cp : line.toUcs4()) {
            const QChar::Category category = QChar::category(char32_t(cp));
            if (category == QChar::Other_Control || category == QChar::Other_Format) continue;
            points << cp;
        }
        auto horizontalSpace = [](uint cp) {
            return cp == '\t' || QChar::category(char32_t(cp)) == QChar::Separator_Space;
        };
        // Horizontal space is trimmed from both ends, and a line left empty is skipped entirely.
        qsizetype begin = 0, end = points.size();
        while (begin < end && horizontalSpace(points[begin])) ++begin;
        while (end > begin && horizontalSpace(points[end - 1])) --end;
        if (begin == end) continue;
        // uint and char32_t are both 32 bits wide, so the list's storage is read directly as
        // UTF-32.
        kept << QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + begin), end - begin);
    }
    if (maxLines < 0) maxLines = 0;
    if (kept.size() > maxLines) kept = kept.mid(kept.size() - maxLines);
    return kept.join(QLatin1Char('\n'));
}

}  // namespace FeedbackReport
