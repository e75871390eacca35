/*
 * Finds Codex rollout files in a session tree sorted into year/month/day folders by local date. It
 * reads each file's session metadata, folds usage records into a running state, and pulls out the
 * agent's last answer. findLatestRollout lists rollout-*.jsonl files in the day folders between
 * two moments, sorts them newest first, and returns the first whose recorded cwd matches the
 * normalized working directory. CodexRolloutResolver repeats that search on a SerialQueue timer
 * until the first hit, then reports it once. findRollout instead searches by conversation id,
 * walking year, month and day folders in descending numeric order.
 */
#include "observe/CodexRollouts.h"

#include "core/Paths.h"
#include "core/SerialQueue.h"
#include "core/Text.h"
#include "observe/ObserveJson.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <algorithm>

namespace CodexRolloutLocator {

namespace {

// Only this many bytes are read, so a session_meta record that starts or ends past 64 KiB is not
// found.
constexpr qint64 kMetaReadLimit = 64 * 1024;

// Returns the payload of the first line whose parsed type is "session_meta". The substring test is
// a cheap filter so that most lines are never parsed. Returns none when the file can't be opened,
// its prefix fails strict UTF-8 decoding, or no such record with an object payload exists.
std::optional<QJsonObject> sessionMeta(const QString& rolloutPath) {
    QFile file(rolloutPath);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const auto text = decodeUtf8Strict(file.read(kMetaReadLimit));
    if (!text) return std::nullopt;
    for (QStringView line : QStringView(*text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || !line.contains(QLatin1StringView("session_meta"))) continue;
        const auto record = ObserveJson::parseLine(line);
        if (!record || record->value(QLatin1StringView("type")).toString() != QLatin1StringView("session_meta"))
            continue;
        const QJsonValue payload = record->value(QLatin1StringView("payload"));
        if (payload.isObject()) return payload.toObject();
    }
    return std::nullopt;
}

// Only string values count: a key holding a number or object gives none, the same as a missing key
// or unreadable file.
std::optional<QString> metaText(const QString& rolloutPath, QLatin1StringView key) {
    const auto payload = sessionMeta(rolloutPath);
    if (!payload) return std::nullopt;
    const QJsonValue value = payload->value(key);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

}  // namespace

QString sessionsRoot() { return Paths::home() + QStringLiteral("/.codex/sessions"); }

// Dates are taken in local time because the folders are named by local date. Example: from 23:30
// one day to 00:30 the next gives two folders. Year is padded to 4 digits and month and day to 2,
// so month 3 becomes "03".
QStringList dayDirs(const QString& root, const QDateTime& from, const QDateTime& to) {
    QDate first = from.toLocalTime().date();
    QDate last = to.toLocalTime().date();
    // The swap makes the order of the two moments irrelevant.
    if (last < first) std::swap(first, last);
    QStringList dirs;
    // An invalid QDateTime gives an invalid first date, and the loop then yields no folders.
    for (QDate day = first; day.isValid() && day <= last; day = day.addDays(1)) {
        dirs << QStringLiteral("%1/%2/%3/%4")
                    .arg(root)
                    .arg(day.year(), 4, 10, QLatin1Char('0'))
                    .arg(day.month(), 2, 10, QLatin1Char('0'))
                    .arg(day.day(), 2, 10, QLatin1Char('0'));
    }
    return dirs;
}

QString normalizedDirectory(const QString& path) {
    // canonicalFilePath is empty for a path that doesn't exist, so the raw path is used. The size
    // check keeps a lone "/" intact.
    QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty()) resolved = path;
    if (resolved.size() > 1 && resolved.endsWith(QLatin1Char('/'))) resolved.chop(1);
    return resolved;
}

std::optional<QString> findLatestRollout(const QString& workingDirectory, const std::optional<QDateTime>& after,
                                         const std::optional<QString>& root, const std::optional<QDateTime>& now,
                                         const std::function<bool(const QString&)>& accept) {
    const QString target = normalizedDirectory(workingDirectory);
    const QDateTime end = now.value_or(QDateTime::currentDateTime());
    // With no `after`, the search spans one day (86400 s) back from `end`.
    const QDateTime begin = after.value_or(end.addSecs(-86400));

    struct Candidate {
        QString path;
        QDateTime modified;
    };
    QList<Candidate> candidates;
    for (const QString& dir : dayDirs(root.value_or(sessionsRoot()), begin, end)) {
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            const QString name = info.fileName();
            if (!name.startsWith(QLatin1StringView("rollout-")) || !name.endsWith(QLatin1StringView(".jsonl")))
                continue;
            const QDateTime modified = info.lastModified();
            if (!modified.isValid()) continue;
            // Without `after` there is no time filter. Every rollout in the searched day folders
            // counts, including one on the first day modified earlier than a day before `end`.
            if (after && modified < *after) continue;
            candidates.append({info.filePath(), modified});
        }
    }
    // Sorted newest first; files with equal times keep their listing order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });
    // Each candidate is opened and its metadata parsed until one matches, so the cost grows with
    // the number of newer rollouts from other directories. `accept` is asked only after the cwd
    // matches.
    for (const Candidate& candidate : candidates) {
        const auto recorded = cwd(candidate.path);
        if (recorded && normalizedDirectory(*recorded) == target && (!accept || accept(candidate.path)))
            return candidate.path;
    }
    return std::nullopt;
}

// cwd and sessionID each reopen and reparse the file; neither caches.
std::optional<QString> cwd(const QString& rolloutPath) { return metaText(rolloutPath, QLatin1StringView("cwd")); }

std::optional<QString> sessionID(const QString& rolloutPath) {
    return metaText(rolloutPath, QLatin1StringView("id"));
}

}  // namespace CodexRolloutLocator

// Delegates with default Options: a 2000 ms interval, the default sessions root and no accept
// filter.
CodexRolloutResolver::CodexRolloutResolver(QString workingDirectory, QDateTime after, SerialQueue& queue,
                                           Resolved onResolved)
    : CodexRolloutResolver(std::move(workingDirectory), std::move(after), queue, std::move(onResolved), Options{}) {}

CodexRolloutResolver::CodexRolloutResolver(QString workingDirectory, QDateTime after, SerialQueue& queue,
                                           Resolved onResolved, Options options)
    : workingDirectory_(std::move(workingDirectory)),
      after_(std::move(after)),
      onResolved_(std::move(onResolved)),
      queue_(queue),
      options_(std::move(options)) {}

CodexRolloutResolver::~CodexRolloutResolver() = default;

// Polls once right away, so a rollout that already exists resolves without waiting an interval. A
// repeat call after resolving does nothing.
void CodexRolloutResolver::start() {
    Q_ASSERT(queue_.isCurrent());
    if (resolved_) return;
    timer_ = queue_.repeating(options_.pollIntervalMs, [this] { poll(); });
    poll();
}

void CodexRolloutResolver::poll() {
    if (resolved_) return;
    // after_ is always passed, so only rollouts modified at or after construction-time `after`
    // count. A null `now` means the current time is used on every poll.
    const auto path =
        CodexRolloutLocator::findLatestRollout(workingDirectory_, after_, options_.sessionsRoot, std::nullopt,
                                               options_.accept);
    if (!path) return;
    // resolved_ is set and the timer dropped before the callback, so a callback that calls poll or
    // start again returns at once.
    resolved_ = true;
    timer_.reset();
    if (onResolved_) onResolved_(*path);
}

// resolved_ stays false, so isResolved still reports false after a cancel.
void CodexRolloutResolver::cancel() { timer_.reset(); }

namespace CodexUsage {

// Example: " Foo/Bar-1 " becomes "foo/bar-1 " after lower-casing, "foo/bar-1" after trimming, then
// "bar-1". A name ending in "/" becomes empty.
QString normalizeModel(const QString& model) {
    QString name = model.toLower().trimmed();
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) name = name.mid(slash + 1);
    return name;
}

std::optional<double> contextPercent(const QJsonObject& info) {
    const QJsonValue window = info.value(QLatin1StringView("model_context_window"));
    // The negated comparison also rejects NaN, along with zero and negative windows. Example:
    // window 200000 and total_tokens 50000 gives 25.0. The result is not clamped, so it can exceed
    // 100.
    if (!window.isDouble() || !(window.toDouble() > 0)) return std::nullopt;
    const QJsonValue total =
        info.value(QLatin1StringView("last_token_usage")).toObject().value(QLatin1StringView("total_tokens"));
    if (!total.isDouble()) return std::nullopt;
    return total.toDouble() / window.toDouble() * 100.0;
}

bool applyLine(CodexUsageState& state, QStringView line) {
    // Only two record kinds matter; skip the parse for the rest.
    const bool maybeContext = line.contains(QLatin1StringView("turn_context"));
    const bool maybeTokens = line.contains(QLatin1StringView("token_count"));
    if (!maybeContext && !maybeTokens) return false;
    const auto record = ObserveJson::parseLine(line);
    if (!record) return false;
    const QJsonValue type = record->value(QLatin1StringView("type"));
    const QJsonValue payloadValue = record->value(QLatin1StringView("payload"));
    if (!type.isString() || !payloadValue.isObject()) return false;
    const QJsonObject payload = payloadValue.toObject();

    if (type.toString() == QLatin1StringView("turn_context")) {
        const QJsonValue model = payload.value(QLatin1StringView("model"));
        if (model.isString() && !model.toString().isEmpty()) {
            const QString normalized = normalizeModel(model.toString());
            // A name of blanks only would leave the session without one.
            if (!normalized.isEmpty()) state.latestModel = normalized;
        }
        // A model change alone returns false, and the caller sends a snapshot only on true.
        return false;
    }
    if (type.toString() == QLatin1StringView("event_msg") &&
        payload.value(QLatin1StringView("type")).toString() == QLatin1StringView("token_count")) {
        const QJsonValue infoValue = payload.value(QLatin1StringView("info"));
        if (!infoValue.isObject()) return false;
        const QJsonObject info = infoValue.toObject();
        const QJsonValue totalsValue = info.value(QLatin1StringView("total_token_usage"));
        if (!totalsValue.isObject()) return false;
        const QJsonObject totals = totalsValue.toObject();
        using ObserveJson::integerOrZero;
        // Totals replace the earlier values rather than adding to them. Output includes reasoning
        // tokens: 1200 output plus 300 reasoning gives 1500.
        state.totalTokensIn = integerOrZero(totals, QLatin1StringView("input_tokens"));
        state.totalTokensOut = integerOrZero(totals, QLatin1StringView("output_tokens")) +
                               integerOrZero(totals, QLatin1StringView("reasoning_output_tokens"));
        // A record with no usable context window leaves the previous percentage in place.
        if (auto percent = contextPercent(info)) state.latestContextPercent = percent;
        return true;
    }
    return false;
}

}  // namespace CodexUsage

// Lookups for resuming a saved conversation.
namespace CodexRolloutLocator {

// Example: entries "010", "9", "x1" and "0" give "010", "9", "0". "x1" is dropped as non-numeric.
QStringList sortedNumericSubdirs(const QString& directory) {
    QStringList names;
    const QStringList entries = QDir(directory).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : entries) {
        if (!name.isEmpty() && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
                return c >= QLatin1Char('0') && c <= QLatin1Char('9');
            }))
            names << name;
    }
    // Numeric order without overflow: leading zeros off, then the longer number is the larger.
    const auto magnitude = [](const QString& name) {
        // Stops before the last character, so "000" keeps "0" rather than becoming empty.
        qsizetype i = 0;
        while (i + 1 < name.size() && name[i] == QLatin1Char('0')) ++i;
        return QStringView(name).mid(i);
    };
    std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        const QStringView x = magnitude(a), y = magnitude(b);
        if (x.size() != y.size()) return x.size() > y.size();
        // Equal magnitudes such as "07" and "7" compare equal, so the stable sort keeps their
        // listing order.
        return x.compare(y) > 0;
    });
    return names;
}

std::optional<QString> findRollout(const QString& sessionID, const QString& root) {
    // An empty id would turn the suffix into "-.jsonl", so it is rejected first.
    if (sessionID.isEmpty()) return std::nullopt;
    // A file matches only when the id sits between a "-" and the ".jsonl" ending.
    const QString suffix = QLatin1Char('-') + sessionID + QStringLiteral(".jsonl");
    // Depth-first from the highest year, month and day, so the first hit is in the newest day that
    // has one. Folders that can't be listed yield no entries and are passed over.
    for (const QString& year : sortedNumericSubdirs(root)) {
        const QString yearDir = root + QLatin1Char('/') + year;
        for (const QString& month : sortedNumericSubdirs(yearDir)) {
            const QString monthDir = yearDir + QLatin1Char('/') + month;
            for (const QString& day : sortedNumericSubdirs(monthDir)) {
                const QDir dayDir(monthDir + QLatin1Char('/') + day);
                const QStringList entries =
                    dayDir.entryList({QStringLiteral("rollout-*")}, QDir::Files | QDir::Hidden | QDir::System,
                                     QDir::Name);
                for (const QString& entry : entries) {
                    if (entry.endsWith(suffix)) return dayDir.filePath(entry);
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace CodexRolloutLocator

namespace CodexRolloutReader {

namespace {

std::optional<QString> agentText(QStringView line) {
    // An unparsable line becomes an empty object and falls through to none.
    const QJsonObject record = ObserveJson::parseLine(line).value_or(QJsonObject());
    const QJsonObject payload = record.value(QLatin1String("payload")).toObject();
    const QString type = record.value(QLatin1String("type")).toString();
    const QString payloadType = payload.value(QLatin1String("type")).toString();
    QString text;
    if (type == QLatin1String("event_msg") && payloadType == QLatin1String("agent_message")) {
        text = payload.value(QLatin1String("message")).toString();
    } else if (type == QLatin1String("response_item") && payloadType == QLatin1String("message") &&
               payload.value(QLatin1String("role")).toString() == QLatin1String("assistant")) {
        // Only "output_text" and "text" parts are kept, joined by newlines. A reply with neither
        // type, or only blank text, gives none.
        QStringList parts;
        for (const QJsonValue& v : payload.value(QLatin1String("content")).toArray()) {
            const QJsonObject part = v.toObject();
            const QString partType = part.value(QLatin1String("type")).toString();
            if (partType == QLatin1String("output_text") || partType == QLatin1String("text"))
                parts << part.value(QLatin1String("text")).toString();
        }
        text = parts.join(QLatin1Char('\n'));
    }
    text = text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

std::optional<QString> lastAgentMessage(const QString& rolloutPath) {
    // The whole file is read into memory at once.
    QFile file(rolloutPath);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // The last answer is what is asked for.
    return ObserveJson::lastLine(file.readAll(), agentText);
}

}  // namespace CodexRolloutReader
