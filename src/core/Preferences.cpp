/*
 * Keeps key–value settings behind one process-wide Preferences object. It starts as an in-memory
 * store, and installDefaultPreferences replaces it with a JSON file store. The typed getters are
 * built on the virtual value() and accept only the variant type they expect, though doubleValue
 * and integerValue also convert booleans and numeric strings. Both stores keep every integer and
 * float as a double. The file store rereads its file when the file's modification time or size
 * changes, rewrites the file after each change, and does all of this under one mutex.
 */
#include "core/Preferences.h"

#include "core/Json.h"
#include "core/Log.h"
#include "core/Paths.h"

#include <QFileInfo>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {

// Created on first use; setShared swaps the pointer atomically, so shared() always sees either the
// old store or the new one.
std::atomic<Preferences*>& sharedSlot() {
    static std::atomic<Preferences*> slot{new MemoryPreferences};
    return slot;
}

const QString kDataKey = QStringLiteral("$data");

// Byte arrays have no JSON form, so they become an object whose only member "$data" holds Base64.
// Every numeric type becomes a JSON number, which reads back as a double.
QJsonValue toJson(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::QString: return v.toString();
    case QMetaType::QByteArray:
        return QJsonObject{{kDataKey, QString::fromLatin1(v.toByteArray().toBase64())}};
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return v.toDouble();
    default: return QJsonValue::fromVariant(v);
    }
}

// An object reads back as bytes only when it has exactly one member, "$data", holding a string;
// any other object or array goes through toVariant. A stored JSON null reads as if the key were
// absent.
std::optional<QVariant> fromJson(const QJsonValue& v) {
    if (v.isBool()) return QVariant(v.toBool());
    if (v.isDouble()) return QVariant(v.toDouble());
    if (v.isString()) return QVariant(v.toString());
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        if (o.size() == 1 && o.value(kDataKey).isString())
            return QVariant(QByteArray::fromBase64(o.value(kDataKey).toString().toLatin1()));
    }
    if (v.isNull() || v.isUndefined()) return std::nullopt;
    return v.toVariant();
}

// Gives the memory store the file store's number handling: writing int 3 reads back as Double 3.0.
// boolValue and stringValue reject that value, and doubleValue accepts it.
QVariant normalise(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float: return QVariant(v.toDouble());
    default: return v;
    }
}

}  // namespace

std::optional<bool> Preferences::boolValue(const QString& key) const {
    auto v = value(key);
    if (!v || v->typeId() != QMetaType::Bool) return std::nullopt;
    return v->toBool();
}

std::optional<QString> Preferences::stringValue(const QString& key) const {
    auto v = value(key);
    if (!v || v->typeId() != QMetaType::QString) return std::nullopt;
    return v->toString();
}

std::optional<QByteArray> Preferences::dataValue(const QString& key) const {
    auto v = value(key);
    if (!v || v->typeId() != QMetaType::QByteArray) return std::nullopt;
    return v->toByteArray();
}

// Strings are parsed after trimming, so " 2.5 " gives 2.5. A result that is infinite or NaN yields
// the fallback, as does any other variant type.
double Preferences::doubleValue(const QString& key, double fallback) const {
    auto v = value(key);
    if (!v) return fallback;
    switch (v->typeId()) {
    case QMetaType::Bool: return v->toBool() ? 1 : 0;
    case QMetaType::Double: return v->toDouble();
    case QMetaType::QString: {
        bool ok = false;
        double d = v->toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? d : fallback;
    }
    default: return fallback;
    }
}

// NaN as the inner fallback marks the values doubleValue cannot convert, and those get this
// method's own fallback. The rest truncate toward zero, so 2.9 gives 2 and -2.9 gives -2.
qint64 Preferences::integerValue(const QString& key, qint64 fallback) const {
    auto v = value(key);
    if (!v) return fallback;
    const double d = doubleValue(key, std::nan(""));
    if (!std::isfinite(d)) return fallback;
    return qint64(d);
}

Preferences& Preferences::shared() { return *sharedSlot().load(); }

// Returns the previous store without deleting it; the caller owns it.
Preferences* Preferences::setShared(Preferences* prefs) { return sharedSlot().exchange(prefs); }

std::optional<QVariant> MemoryPreferences::value(const QString& key) const {
    auto it = values_.constFind(key);
    if (it == values_.constEnd()) return std::nullopt;
    return *it;
}

void MemoryPreferences::setValue(const QString& key, const QVariant& value) {
    values_.insert(key, normalise(value));
}

void MemoryPreferences::remove(const QString& key) { values_.remove(key); }

struct JsonFilePreferences::State {
    mutable std::mutex mutex;
    QJsonObject values;
    QDateTime mtime;
    qint64 size = -1;
    bool loaded = false;
    // The file exists but is not a JSON object: set aside before the next write replaces it.
    bool unreadable = false;
};

JsonFilePreferences::JsonFilePreferences(QString path) : path_(std::move(path)), state_(new State) {}

JsonFilePreferences::~JsonFilePreferences() { delete state_; }

// Called with the mutex held; loaded being false forces the first access to read the file. A
// missing path loads as empty and is not marked unreadable, unless a symlink with a missing target
// is there. An existing file that Json::readObject cannot read as an object also loads as empty,
// and is marked.
void JsonFilePreferences::reloadIfChanged() const {
    QFileInfo fi(path_);
    const QDateTime mtime = fi.exists() ? fi.lastModified() : QDateTime();
    const qint64 size = fi.exists() ? fi.size() : -1;
    if (state_->loaded && mtime == state_->mtime && size == state_->size) return;
    const auto object = Json::readObject(path_);
    state_->values = object.value_or(QJsonObject{});
    state_->unreadable = !object && (fi.exists() || fi.isSymLink());
    state_->mtime = mtime;
    state_->size = size;
    state_->loaded = true;
}

// If setting an unreadable file aside fails, nothing is written and the change lives only in
// memory. After a write, recording mtime and size stops the next reloadIfChanged from rereading
// the file just written.
void JsonFilePreferences::save() const {
    if (state_->unreadable) {
        if (!Json::setAside(path_, u"Preferences")) return;
        state_->unreadable = false;
    }
    if (!Json::writePretty(path_, state_->values)) {
        SystemLog::write(u"Preferences", QStringLiteral("could not write %1").arg(path_));
        return;
    }
    QFileInfo fi(path_);
    state_->mtime = fi.lastModified();
    state_->size = fi.size();
}

std::optional<QVariant> JsonFilePreferences::value(const QString& key) const {
    std::lock_guard lock(state_->mutex);
    reloadIfChanged();
    auto it = state_->values.constFind(key);
    if (it == state_->values.constEnd()) return std::nullopt;
    return fromJson(*it);
}

// Reloading first keeps what another process wrote since the last read, instead of overwriting it
// with a stale copy.
void JsonFilePreferences::setValue(const QString& key, const QVariant& value) {
    std::lock_guard lock(state_->mutex);
    reloadIfChanged();
    state_->values.insert(key, toJson(value));
    save();
}

void JsonFilePreferences::remove(const QString& key) {
    std::lock_guard lock(state_->mutex);
    reloadIfChanged();
    // Removing a key that is not there leaves the file untouched.
    if (!state_->values.contains(key)) return;
    state_->values.remove(key);
    save();
}

void installDefaultPreferences() {
    delete Preferences::setShared(new JsonFilePreferences(Paths::configFile(QStringLiteral("preferences.json"))));
}
