#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class HttpClient;

// Sends a user's message (feedback or a crash report) with its context text to the feedback
// service. Nothing here runs unless the user pressed Send.
namespace FeedbackReport {

inline constexpr int kTimeoutMs = 10000;
inline const QString kBaseURLEnv = QStringLiteral("VRNX_FEEDBACK_BASE_URL");
inline const QString kBaseURLPref = QStringLiteral("Varnix.feedback.baseURL");

// The service's "/api/feedback/" on the configured host (environment, preference, built-in).
QUrl endpoint();

// "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)".
QString osVersion();
// The build as a whole base-10 number (optional sign) when it is one and below 2^31.
std::optional<qint64> buildNumber(const QString& text);
// {"message", "context", "app_version", "os_version", and "build" when buildNumber gives one}.
QJsonObject body(const QString& message, const QString& context, const QString& appVersion,
                 const QString& osVersion, const QString& rawBuild);

using Completion = std::function<void(bool accepted)>;
// POSTs the body as JSON; `done` runs once on the main thread, true only for a 2xx answer. Uses
// the main thread's shared client unless given one.
void send(const QString& message, const QString& context, Completion done);
void send(const QString& message, const QString& context, Completion done, HttpClient& client,
          int timeoutMs = kTimeoutMs);

// The last `maxLines` non-empty lines of `text`, each without control and format characters and
// trimmed of horizontal white space.
QString tail(const QString& text, int maxLines);

}  // namespace FeedbackReport
