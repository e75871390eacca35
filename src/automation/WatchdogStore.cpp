/*
 * Converts watchdogs between in-memory Watchdog values and the {"watchdogs": [...]} JSON files,
 * and builds their menu text. decode checks every entry strictly through Decoder and rejects the
 * whole file at the first bad key, with an entry number counted from 1. save writes back only the
 * keys decode reads, using the same kind texts, so a saved file decodes to the same watchdogs.
 * Unknown kind texts do not fail decoding; they fall back to a default kind. load is decode
 * applied to ConfigDocument::read, whose non-Ok statuses decode passes on unchanged.
 */
#include "automation/WatchdogStore.h"

#include "core/Json.h"
#include "core/Paths.h"
#include "core/Text.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

// Gives exactly the texts that triggerKind accepts, so a saved trigger reads back as the same
// kind; a value outside the enum gives an empty string.
QString watchdogTriggerText(WatchdogTrigger::Kind kind) {
    switch (kind) {
    case WatchdogTrigger::Kind::periodic: return QStringLiteral("periodic");
    case WatchdogTrigger::Kind::needsAttention: return QStringLiteral("needsAttention");
    case WatchdogTrigger::Kind::idleAfterWork: return QStringLiteral("idleAfterWork");
    }
    return {};
}

// Paired with responseKind in the same way as the trigger texts.
QString watchdogResponseText(WatchdogResponse::Kind kind) {
    switch (kind) {
    case WatchdogResponse::Kind::sendText: return QStringLiteral("sendText");
    case WatchdogResponse::Kind::runCommand: return QStringLiteral("runCommand");
    case WatchdogResponse::Kind::notify: return QStringLiteral("notify");
    case WatchdogResponse::Kind::autoAccept: return QStringLiteral("autoAccept");
    }
    return {};
}

// Builds "<when>: <what>"; a periodic sendText of "go" every 60 s from a project file reads: Every
// 60 s: type "go" (this project).
QString watchdogSummary(const Watchdog& w) {
    QString when;
    switch (w.trigger.kind) {
    case WatchdogTrigger::Kind::periodic:
        // Seconds read from a file may be zero or negative; the display clamps them, so 0 shows as
        // "Every 1 s".
        when = QStringLiteral("Every %1 s").arg(std::max(1, w.trigger.seconds));
        break;
    case WatchdogTrigger::Kind::needsAttention: when = QStringLiteral("When a session needs attention"); break;
    case WatchdogTrigger::Kind::idleAfterWork: when = QStringLiteral("When an agent finishes a turn"); break;
    }
    QString what;
    switch (w.response.kind) {
    case WatchdogResponse::Kind::sendText: what = QStringLiteral("type \"%1\"").arg(w.response.text); break;
    case WatchdogResponse::Kind::runCommand: what = QStringLiteral("run \"%1\" and type its output").arg(w.response.text); break;
    case WatchdogResponse::Kind::notify: what = QStringLiteral("send a notification"); break;
    case WatchdogResponse::Kind::autoAccept: what = QStringLiteral("accept a confirmation menu"); break;
    }
    QString text = when + QStringLiteral(": ") + what;
    if (w.scope == WatchdogScope::project) text += QStringLiteral(" (this project)");
    return text;
}

namespace WatchdogStore {

namespace {

const QString kWatchdogs = QStringLiteral("watchdogs");

// Keeps the message of the failing check; every check returns false on failure, so decode's
// chained checks stop at the first failure and that key is the one reported.
struct Decoder {
    QString error;

    bool fail(qsizetype index, const QString& key, const QString& problem) {
        // Entries are counted from 1 in messages, so index 1 with a bad isEnabled gives: entry 2:
        // "isEnabled" must be true or false.
        error = QStringLiteral("entry %1: \"%2\" %3").arg(index + 1).arg(key, problem);
        return false;
    }
    // Required keys must be present with their type; optional ones may be absent or null.
    bool string(const QJsonObject& o, qsizetype i, const QString& key, bool required, QString& out) {
        const QJsonValue v = o.value(key);
        // An absent required key fails as missing, and an absent or null optional key succeeds
        // with out untouched. A null required value is not undefined, so it reaches the type check
        // and fails as not a string.
        if (v.isUndefined() || (!required && v.isNull())) return !required || fail(i, key, QStringLiteral("is missing"));
        if (!v.isString()) return fail(i, key, QStringLiteral("must be a string"));
        out = v.toString();
        return true;
    }
    bool boolean(const QJsonObject& o, qsizetype i, const QString& key, bool& out) {
        const QJsonValue v = o.value(key);
        // This check has no optional form; absence always fails.
        if (v.isUndefined()) return fail(i, key, QStringLiteral("is missing"));
        if (!v.isBool()) return fail(i, key, QStringLiteral("must be true or false"));
        out = v.toBool();
        return true;
    }
    bool integer(const QJsonObject& o, qsizetype i, const QString& key, std::optional<int>& out) {
        const QJsonValue v = o.value(key);
        // Absent or null leaves out empty, so decode applies its own default.
        if (v.isUndefined() || v.isNull()) return true;
        const double d = v.toDouble();
        // Accepts only whole numbers within ±2147483647: 30 passes, 30.5 and 1e10 fail, and the
        // string "30" fails because it is not a JSON number.
        if (!v.isDouble() || std::floor(d) != d || std::abs(d) > 2147483647.0)
            return fail(i, key, QStringLiteral("must be a whole number"));
        out = int(d);
        return true;
    }
};

// Gives nothing for text outside the 36-character form, so decode substitutes a fresh id instead
// of rejecting the file.
std::optional<QUuid> parseUuid(const QString& text) {
    // The standard form only: 36 characters, no braces.
    if (text.size() != 36) return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000")) return std::nullopt;
    return id;
}

// Any other text, including a different case such as "Periodic", becomes needsAttention rather
// than an error.
WatchdogTrigger::Kind triggerKind(const QString& text) {
    if (text == QStringLiteral("periodic")) return WatchdogTrigger::Kind::periodic;
    if (text == QStringLiteral("idleAfterWork")) return WatchdogTrigger::Kind::idleAfterWork;
    return WatchdogTrigger::Kind::needsAttention;
}

// Unrecognised response text becomes notify.
WatchdogResponse::Kind responseKind(const QString& text) {
    if (text == QStringLiteral("sendText")) return WatchdogResponse::Kind::sendText;
    if (text == QStringLiteral("runCommand")) return WatchdogResponse::Kind::runCommand;
    if (text == QStringLiteral("autoAccept")) return WatchdogResponse::Kind::autoAccept;
    return WatchdogResponse::Kind::notify;
}

LoadResult invalid(const QString& error) {
    LoadResult r;
    r.status = ConfigDocument::Status::Invalid;
    r.error = error;
    return r;
}

}  // namespace

QString globalPath() { return Paths::home() + QStringLiteral("/.config/varnix/watchdogs.json"); }

QString projectPath(const QString& projectDir) {
    return QDir(projectDir).filePath(QStringLiteral(".varnix/watchdogs.json"));
}

LoadResult decode(const ConfigDocument& document, WatchdogScope scope) {
    // Any status other than Ok is passed on with the reader's error before any entry is examined.
    if (document.status != ConfigDocument::Status::Ok) {
        LoadResult r;
        r.status = document.status;
        r.error = document.error;
        return r;
    }
    if (!document.document.isObject()) return invalid(QStringLiteral("expected an object with \"watchdogs\""));
    const QJsonValue list = document.document.object().value(kWatchdogs);
    if (list.isUndefined()) return invalid(QStringLiteral("\"watchdogs\" is missing"));
    if (!list.isArray()) return invalid(QStringLiteral("\"watchdogs\" must be a list"));

    // One bad entry rejects the file, and entries already decoded are dropped with it.
    const QJsonArray entries = list.toArray();
    LoadResult result;
    Decoder d;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!entries.at(i).isObject()) return invalid(QStringLiteral("entry %1: must be an object").arg(i + 1));
        const QJsonObject o = entries.at(i).toObject();
        QString idText, name, trigger, response, text;
        bool enabled = false;
        std::optional<int> period;
        // Keys are checked in this order, so an entry missing both name and trigger reports name.
        if (!d.string(o, i, QStringLiteral("id"), true, idText) || !d.string(o, i, QStringLiteral("name"), true, name) ||
            !d.boolean(o, i, QStringLiteral("isEnabled"), enabled) ||
            !d.string(o, i, QStringLiteral("trigger"), true, trigger) ||
            !d.integer(o, i, QStringLiteral("periodSeconds"), period) ||
            !d.string(o, i, QStringLiteral("response"), true, response) ||
            !d.string(o, i, QStringLiteral("responseText"), false, text)) {
            return invalid(d.error);
        }
        Watchdog w;
        // An id that fails parseUuid is replaced by a random one instead of failing the file; that
        // id differs on each load until the file is saved again.
        w.id = parseUuid(idText).value_or(QUuid::createUuid());
        w.name = name;
        w.isEnabled = enabled;
        w.trigger.kind = triggerKind(trigger);
        // periodSeconds counts only for periodic triggers and defaults to 30 when absent or null;
        // for other triggers it is type-checked and then ignored.
        if (w.trigger.kind == WatchdogTrigger::Kind::periodic) w.trigger.seconds = period.value_or(30);
        w.response.kind = responseKind(response);
        // responseText is kept only for the two responses that use it, which matches what save
        // writes.
        if (w.response.kind == WatchdogResponse::Kind::sendText || w.response.kind == WatchdogResponse::Kind::runCommand)
            w.response.text = text;
        w.scope = scope;
        result.watchdogs << w;
    }
    // An empty list is still Ok, which is not the same result as a Missing file.
    result.status = ConfigDocument::Status::Ok;
    return result;
}

LoadResult load(const QString& path, WatchdogScope scope) { return decode(ConfigDocument::read(path), scope); }

// Mirrors decode: periodSeconds and responseText are written only for the kinds whose values
// decode keeps, so unused values disappear from the file.
bool save(const QList<Watchdog>& watchdogs, const QString& path) {
    QJsonArray entries;
    for (const Watchdog& w : watchdogs) {
        QJsonObject o{{QStringLiteral("id"), uuidText(w.id)},
                      {QStringLiteral("name"), w.name},
                      {QStringLiteral("isEnabled"), w.isEnabled},
                      {QStringLiteral("trigger"), watchdogTriggerText(w.trigger.kind)},
                      {QStringLiteral("response"), watchdogResponseText(w.response.kind)}};
        if (w.trigger.kind == WatchdogTrigger::Kind::periodic) o.insert(QStringLiteral("periodSeconds"), w.trigger.seconds);
        if (w.response.kind == WatchdogResponse::Kind::sendText || w.response.kind == WatchdogResponse::Kind::runCommand)
            o.insert(QStringLiteral("responseText"), w.response.text);
        entries.append(o);
    }
    return Json::writePretty(path, QJsonObject{{kWatchdogs, entries}});
}

// Each call makes new random ids, so separate calls give watchdogs with different ids.
QList<Watchdog> defaultGlobalWatchdogs() {
    Watchdog accept;
    accept.id = QUuid::createUuid();
    accept.name = QStringLiteral("Auto-accept tools");
    accept.isEnabled = false;
    accept.trigger.kind = WatchdogTrigger::Kind::needsAttention;
    accept.response.kind = WatchdogResponse::Kind::autoAccept;
    Watchdog finish;
    finish.id = QUuid::createUuid();
    finish.name = QStringLiteral("Notify on finish");
    finish.isEnabled = true;
    finish.trigger.kind = WatchdogTrigger::Kind::idleAfterWork;
    finish.response.kind = WatchdogResponse::Kind::notify;
    return {accept, finish};
}

}  // namespace WatchdogStore
