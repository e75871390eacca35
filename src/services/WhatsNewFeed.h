#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "services/ReleaseNote.h"

class HttpClient;
class Preferences;

// The release-notes feed: fetching it, choosing what the user has not seen, and reducing each
// note's HTML to text.
namespace WhatsNewFeed {

inline constexpr int kTimeoutMs = 8000;
inline const QString kBaseURLEnv = QStringLiteral("VRNX_RELEASES_BASE_URL");
inline const QString kBaseURLPref = QStringLiteral("Varnix.whatsNew.baseURL");

// "/api/releases.json" and "/releases/" on the configured host (environment, preference,
// built-in).
QUrl feedURL();
QUrl releasesPageURL();

// {"releases": [{"version", "build", "date", "notes"}, ...]}; every key required. None for
// anything else.
std::optional<QList<ReleaseNote>> decode(const QByteArray& bytes);

using Completion = std::function<void(std::optional<QList<ReleaseNote>>)>;
// GETs the feed; `done` runs once on the main thread. The HTTP status is not examined: whatever
// body arrives either is the feed or is not.
void fetch(Completion done);
void fetch(Completion done, HttpClient& client, int timeoutMs = kTimeoutMs);

// The notes newer than `lastSeenBuild`, in feed order; when none is, the feed's first note.
QList<ReleaseNote> toShow(const QList<ReleaseNote>& notes, qint64 lastSeenBuild);
QString plainText(const QString& html);

// "Varnix.whatsNew.lastSeenBuild"; 0 when absent.
qint64 lastSeenBuild(const Preferences& prefs);
// Raises the stored build to the highest of `notes`; it never goes down. True when it stored.
bool recordSeen(const QList<ReleaseNote>& notes, Preferences& prefs);

}  // namespace WhatsNewFeed
