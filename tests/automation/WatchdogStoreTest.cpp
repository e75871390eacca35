/*
 * Checks WatchdogStore, which decodes watchdogs.json from a parsed ConfigDocument, saves lists
 * back and supplies the global defaults. Decoding is all or nothing: one bad field makes the whole
 * file Invalid with an empty list and an error naming the entry or line. Unknown trigger and
 * response words fall back to needsAttention and notify instead of failing. Saving writes only the
 * keys each kind uses, and loading the saved file gives back an equal list.
 */
#include "automation/WatchdogStore.h"

#include "core/Text.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using Status = ConfigDocument::Status;

namespace {

// One fixed id in canonical upper-case form; decode accepts it on several entries of one file.
const char* kId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// Runs the real parse-then-decode path from raw bytes, in global scope unless given one.
WatchdogStore::LoadResult decode(const QByteArray& json, WatchdogScope scope = WatchdogScope::global) {
    return WatchdogStore::decode(ConfigDocument::parse(json), scope);
}

// Wraps the given fields as the only entry of a watchdogs file.
QByteArray entry(const QString& fields) {
    return QStringLiteral(R"({"watchdogs":[{%1}]})").arg(fields).toUtf8();
}

}  // namespace

// Extra keys are ignored, and the scope comes from the caller, not from the file.
TEST(WatchdogStore, DecodesEntriesAndMapsUnknownWords) {
    const auto r = decode(QStringLiteral(R"({"watchdogs":[
        {"id":"%1","name":"Tick","isEnabled":true,"trigger":"periodic","periodSeconds":0,"response":"sendText","responseText":"go on","extra":1},
        {"id":"%1","name":"Odd","isEnabled":false,"trigger":"Periodic","response":"shout","responseText":"ignored"},
        {"id":"%1","name":"Slow","isEnabled":true,"trigger":"periodic","response":"runCommand"},
        {"id":"%1","name":"Fin","isEnabled":true,"trigger":"idleAfterWork","response":"autoAccept","responseText":null}
    ]})").arg(kId).toUtf8(), WatchdogScope::project);
    ASSERT_EQ(r.status, Status::Ok) << r.error.toStdString();
    ASSERT_EQ(r.watchdogs.size(), 4);
    const Watchdog& tick = r.watchdogs[0];
    EXPECT_EQ(uuidText(tick.id), QString::fromLatin1(kId));
    EXPECT_EQ(tick.trigger, (WatchdogTrigger{WatchdogTrigger::Kind::periodic, 0}));
    EXPECT_EQ(tick.response, (WatchdogResponse{WatchdogResponse::Kind::sendText, "go on"}));
    EXPECT_EQ(tick.scope, WatchdogScope::project);
    EXPECT_FALSE(tick.sessionID.has_value());
    // Words are exact: anything else is needsAttention / notify.
    EXPECT_EQ(r.watchdogs[1].trigger.kind, WatchdogTrigger::Kind::needsAttention);
    EXPECT_EQ(r.watchdogs[1].response, (WatchdogResponse{WatchdogResponse::Kind::notify, {}}));
    EXPECT_FALSE(r.watchdogs[1].isEnabled);
    // A periodic trigger without periodSeconds gets 30 seconds, and runCommand without
    // responseText gets empty text.
    EXPECT_EQ(r.watchdogs[2].trigger.seconds, 30);
    EXPECT_EQ(r.watchdogs[2].response.text, QString());
    EXPECT_EQ(r.watchdogs[3].trigger.kind, WatchdogTrigger::Kind::idleAfterWork);
}

TEST(WatchdogStore, AMissingOrWrongTypedFieldRejectsTheWholeFile) {
    const QString base = QStringLiteral(R"("id":"%1","name":"N","trigger":"needsAttention","response":"notify")").arg(kId);
    struct Case {
        const char* what;
        QByteArray json;
        QString error;
    };
    const QList<Case> cases = {
        {"isEnabled missing", entry(base), "entry 1: \"isEnabled\" is missing"},
        {"isEnabled as text", entry(base + R"(,"isEnabled":"yes")"), "entry 1: \"isEnabled\" must be true or false"},
        {"period as text", entry(base + R"(,"isEnabled":true,"periodSeconds":"5")"),
         "entry 1: \"periodSeconds\" must be a whole number"},
        {"fractional period", entry(base + R"(,"isEnabled":true,"periodSeconds":2.5)"),
         "entry 1: \"periodSeconds\" must be a whole number"},
        {"name null", entry(QStringLiteral(R"("id":"%1","name":null,"isEnabled":true,"trigger":"x","response":"y")").arg(kId)),
         "entry 1: \"name\" must be a string"},
        {"responseText a number", entry(base + R"(,"isEnabled":true,"responseText":5)"),
         "entry 1: \"responseText\" must be a string"},
        {"no watchdogs key", R"({"dogs":[]})", "\"watchdogs\" is missing"},
        {"top-level array", R"([])", "expected an object with \"watchdogs\""},
        {"syntax", "{\n\"watchdogs\": [\n,]}", "line 3: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = decode(c.json);
        EXPECT_EQ(r.status, Status::Invalid);
        EXPECT_TRUE(r.watchdogs.isEmpty());
        EXPECT_TRUE(r.error.startsWith(c.error)) << r.error.toStdString();
    }
    // An empty list decodes, and is not the same as nothing.
    const auto empty = decode(R"({"watchdogs":[]})");
    EXPECT_EQ(empty.status, Status::Ok);
    EXPECT_TRUE(empty.watchdogs.isEmpty());
}

// A non-UUID id gets a new UUID on each decode, so the same file gives different ids each time.
TEST(WatchdogStore, IdsThatAreNotUuidsAreFreshOnEveryLoad) {
    const QByteArray json = entry(R"("id":"my-dog","name":"N","isEnabled":true,"trigger":"x","response":"y")");
    const auto first = decode(json);
    const auto second = decode(json);
    ASSERT_EQ(first.watchdogs.size(), 1);
    EXPECT_FALSE(first.watchdogs[0].id.isNull());
    EXPECT_NE(first.watchdogs[0].id, second.watchdogs[0].id);
}

// Saving creates missing parent directories, and each entry gets only the payload keys its kinds
// use.
TEST(WatchdogStore, SavesOnlyThePayloadKeysEachKindUsesAndReadsBackTheSame) {
    TempHome home;
    const QString path = home.file(QStringLiteral("deep/dir/watchdogs.json"));
    QList<Watchdog> list = WatchdogStore::defaultGlobalWatchdogs();
    Watchdog tick;
    tick.id = QUuid::createUuid();
    tick.name = QStringLiteral("Tick");
    tick.trigger = {WatchdogTrigger::Kind::periodic, 5};
    tick.response = {WatchdogResponse::Kind::runCommand, QStringLiteral("date")};
    list << tick;
    ASSERT_TRUE(WatchdogStore::save(list, path));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonArray entries = QJsonDocument::fromJson(f.readAll()).object().value("watchdogs").toArray();
    ASSERT_EQ(entries.size(), 3);
    const QJsonObject accept = entries[0].toObject();
    // The auto-accept default has no period and no text, so neither key is written.
    EXPECT_EQ(accept.keys(), (QStringList{"id", "isEnabled", "name", "response", "trigger"}));
    EXPECT_EQ(accept.value("name").toString(), QStringLiteral("Auto-accept tools"));
    // Ids are written in upper case.
    EXPECT_EQ(accept.value("id").toString(), accept.value("id").toString().toUpper());
    EXPECT_EQ(entries[2].toObject().value("periodSeconds").toInt(), 5);
    EXPECT_EQ(entries[2].toObject().value("responseText").toString(), QStringLiteral("date"));

    const auto back = WatchdogStore::load(path, WatchdogScope::global);
    ASSERT_EQ(back.status, Status::Ok);
    EXPECT_EQ(back.watchdogs, list);
}

// The two defaults have distinct ids, and only notify-on-finish starts enabled.
TEST(WatchdogStore, DefaultsAreAutoAcceptOffThenNotifyOnFinishOn) {
    const QList<Watchdog> d = WatchdogStore::defaultGlobalWatchdogs();
    ASSERT_EQ(d.size(), 2);
    EXPECT_EQ(d[0].name, QStringLiteral("Auto-accept tools"));
    EXPECT_FALSE(d[0].isEnabled);
    EXPECT_EQ(d[0].trigger.kind, WatchdogTrigger::Kind::needsAttention);
    EXPECT_EQ(d[0].response.kind, WatchdogResponse::Kind::autoAccept);
    EXPECT_EQ(d[1].name, QStringLiteral("Notify on finish"));
    EXPECT_TRUE(d[1].isEnabled);
    EXPECT_EQ(d[1].trigger.kind, WatchdogTrigger::Kind::idleAfterWork);
    EXPECT_EQ(d[1].response.kind, WatchdogResponse::Kind::notify);
    EXPECT_NE(d[0].id, d[1].id);
}
