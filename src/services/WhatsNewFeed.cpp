/*
 * Fetches the release-notes JSON feed over HTTP, decodes it into ReleaseNote values, picks the
 * notes the user has not seen, and reduces their HTML to plain text. fetch builds a request for
 * feedURL. The client's callback decodes the body and then passes the result to the caller's
 * completion on the main thread through runOnMain. toShow and recordSeen share one stored
 * preference, the last-seen build, which is read through lastSeenBuild. A caller picks notes with
 * toShow against that value, then recordSeen raises it, so later picks return fewer notes.
 * plainText does not depend on any of this state.
 */
#include "services/WhatsNewFeed.h"

#include "core/PreferenceKeys.h"
#include "core/AppBundle.h"
#include "core/HttpClient.h"
#include "core/Json.h"
#include "core/MainThread.h"
#include "core/Preferences.h"
#include "core/ServiceEndpoint.h"

#include <QJsonArray>
#include <cmath>

namespace WhatsNewFeed {

namespace {
// The feed and the releases page live on the same configured host.
ServiceEndpoint endpoint(const QString& path) {
    // Both URLs are built here, so a host set in the environment variable or the preference moves
    // the feed and the releases page together.
    return ServiceEndpoint{kBaseURLEnv, kBaseURLPref, QStringLiteral("https://varnix.dev"), path,
                           QStringLiteral("release notes host")};
}

// Returns none for a non-object or when any of the four keys is missing or has the wrong type. A
// build must also be a whole number: 1234.0 gives 1234, and 12.5 is rejected.
std::optional<ReleaseNote> decodeNote(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto version = Json::optString(object, QStringLiteral("version"));
    const auto date = Json::optString(object, QStringLiteral("date"));
    const auto notes = Json::optString(object, QStringLiteral("notes"));
    const auto build = Json::optDouble(object, QStringLiteral("build"));
    if (!version.ok() || !date.ok() || !notes.ok() || !build.ok()) return std::nullopt;
    // An integer: no fraction, and within what a double holds exactly.
    if (std::trunc(build.value) != build.value || std::fabs(build.value) > 9007199254740992.0) return std::nullopt;
    // The checks above make this cast exact.
    return ReleaseNote{version.value, qint64(build.value), date.value, notes.value};
}

// Every occurrence of `tag`, whatever its letter case.
void replaceTag(QString& text, const QString& tag, const QString& with) {
    // Qt::CaseInsensitive means "<LI>" and "<Li>" are replaced as well.
    text.replace(tag, with, Qt::CaseInsensitive);
}
}  // namespace

QUrl feedURL() { return endpoint(QStringLiteral("/api/releases.json")).url(u"WhatsNew"); }

QUrl releasesPageURL() { return endpoint(QStringLiteral("/releases/")).url(u"WhatsNew"); }

// A missing or non-array "releases", or a top level that is not an object, gives none. An empty
// array gives an empty list, not none.
std::optional<QList<ReleaseNote>> decode(const QByteArray& bytes) {
    const auto document = Json::parseObject(bytes);
    if (!document) return std::nullopt;
    const auto releases = Json::optArray(*document, QStringLiteral("releases"));
    if (!releases.ok()) return std::nullopt;
    QList<ReleaseNote> notes;
    for (const QJsonValue& value : releases.value) {
        auto note = decodeNote(value);
        if (!note) return std::nullopt;  // one bad note spoils the document
        notes << *note;
    }
    return notes;
}

// Uses the main network client and the default kTimeoutMs.
void fetch(Completion done) { fetch(std::move(done), NetworkHttpClient::main()); }

void fetch(Completion done, HttpClient& client, int timeoutMs) {
    HttpRequest request;
    request.url = feedURL();
    request.timeoutMs = timeoutMs;
    request.setHeader("User-Agent", ("Varnix/" + AppBundle::shortVersion()).toUtf8());
    client.send(request, [done = std::move(done)](HttpResponse response) {
        std::optional<QList<ReleaseNote>> result;
        // A transport error or an empty body leaves the result as none, the same outcome as an
        // undecodable body.
        if (!response.transportError && !response.body.isEmpty()) result = decode(response.body);
        // done and result are captured by copy into the closure that runs on the main thread.
        runOnMain([done, result] { done(result); });
    });
}

// Keeps feed order. Example: with builds [30, 20, 10] and lastSeenBuild 20, the result is [30].
// With lastSeenBuild 30, nothing is newer, so the first note [30] is returned. Empty input gives
// an empty list.
QList<ReleaseNote> toShow(const QList<ReleaseNote>& notes, qint64 lastSeenBuild) {
    QList<ReleaseNote> newer;
    for (const ReleaseNote& note : notes)
        if (note.build > lastSeenBuild) newer << note;
    // This fallback means a non-empty feed always yields at least one note to show.
    if (newer.isEmpty() && !notes.isEmpty()) newer << notes.first();
    return newer;
}

QString plainText(const QString& html) {
    QString text = html;
    // List items and line breaks become bullets and newlines before the generic strip below
    // removes every other tag.
    replaceTag(text, QStringLiteral("<li>"), QStringLiteral("• "));
    replaceTag(text, QStringLiteral("</li>"), QStringLiteral("\n"));
    replaceTag(text, QStringLiteral("</p>"), QStringLiteral("\n"));
    replaceTag(text, QStringLiteral("<br>"), QStringLiteral("\n"));
    replaceTag(text, QStringLiteral("<br/>"), QStringLiteral("\n"));
    replaceTag(text, QStringLiteral("<br />"), QStringLiteral("\n"));

    // Deleting the first "<...>" again and again; nothing before a deleted tag can hold a "<",
    // so one pass does the same.
    QString stripped;
    stripped.reserve(text.size());
    // Example: "a<b>c" finds open 1 and close 3, appends "a", and sets at to 4. No further "<" is
    // found, so "c" is appended, giving "ac". An unclosed "<", as in "a<b", keeps the rest
    // verbatim.
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('<'), at);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('>'), open + 1);
        if (open < 0 || close < 0) {
            stripped += QStringView(text).mid(at);
            break;
        }
        stripped += QStringView(text).mid(at, open - at);
        at = close + 1;
    }
    text = stripped;

    // Entities are decoded only after stripping, so a decoded "<" is never taken as the start of a
    // tag.
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    while (text.contains(QStringLiteral("\n\n\n"))) text.replace(QStringLiteral("\n\n\n"), QStringLiteral("\n\n"));
    // Trimming drops the trailing newline left by the last "</li>" or "</p>".
    return text.trimmed();
}

// With nothing stored, every note with a positive build counts as newer.
qint64 lastSeenBuild(const Preferences& prefs) { return prefs.integerValue(PrefKey::WhatsNewLastSeenBuild, 0); }

// Example: with 20 stored and notes [30, 25], 30 is stored and the call returns true. With 40
// stored, nothing changes and it returns false. Empty notes return false.
bool recordSeen(const QList<ReleaseNote>& notes, Preferences& prefs) {
    if (notes.isEmpty()) return false;
    qint64 highest = notes.first().build;
    for (const ReleaseNote& note : notes) highest = std::max(highest, note.build);
    if (lastSeenBuild(prefs) >= highest) return false;
    // Builds produced by decodeNote fit a double exactly, so the double conversion loses nothing
    // for decoded notes.
    prefs.setValue(PrefKey::WhatsNewLastSeenBuild, double(highest));
    return true;
}

}  // namespace WhatsNewFeed
