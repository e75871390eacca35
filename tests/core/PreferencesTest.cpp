/*
 * Checks the two Preferences stores. JsonFilePreferences writes values to a JSON file that a new
 * instance on the same path reads back. It picks up changes another writer makes to the file, and
 * it copes with a file it cannot parse. MemoryPreferences is used to show how doubleValue coerces
 * numbers, booleans and text.
 */
#include "core/Preferences.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

TEST(JsonFilePreferences, RoundTripsEveryTypeAcrossInstances) {
    QTemporaryDir dir;
    // The cfg directory does not exist yet, so the first write must create it.
    const QString path = dir.filePath("cfg/preferences.json");
    {
        JsonFilePreferences p(path);
        p.setValue("b", true);
        p.setValue("d", 13.5);
        p.setValue("i", 42);
        p.setValue("s", QStringLiteral("no"));
        p.setValue("e", QString());
        // Bytes including a zero and JSON braces must come back unchanged through the JSON file.
        p.setValue("data", QByteArray("\x00\x01{}", 4));
        // Removing a key that was never set leaves it absent and does no harm.
        p.remove("missing");
    }
    JsonFilePreferences q(path);
    EXPECT_EQ(q.boolValue("b"), true);
    EXPECT_EQ(q.doubleValue("d"), 13.5);
    EXPECT_EQ(q.integerValue("i"), 42);
    EXPECT_EQ(q.stringValue("s"), QString("no"));
    EXPECT_FALSE(q.boolValue("s")) << "a text is never a boolean";
    // An empty QString is stored and read back as empty text rather than dropped.
    EXPECT_EQ(q.stringValue("e"), QString(""));
    EXPECT_EQ(q.dataValue("data"), QByteArray("\x00\x01{}", 4));
    EXPECT_FALSE(q.contains("missing"));
    q.remove("b");
    // A fresh instance confirms the removal reached the file.
    EXPECT_FALSE(JsonFilePreferences(path).contains("b"));
}

TEST(JsonFilePreferences, SeesAnotherWritersChangeAndSurvivesGarbage) {
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.json");
    JsonFilePreferences p(path);
    p.setValue("x", 1);
    QThread::msleep(15);  // a distinct modification time
    ASSERT_TRUE(writeTextFile(path, "{\"x\": 2, \"y\": \"new\"}"));
    // The outside edit is seen on the next read, with no call to reload.
    EXPECT_EQ(p.doubleValue("x"), 2);
    EXPECT_EQ(p.stringValue("y"), QString("new"));
    ASSERT_TRUE(writeTextFile(path, "not json at all"));
    // An unparseable file reads as empty.
    EXPECT_FALSE(p.contains("x"));
    p.setValue("z", false);  // recovers with a fresh file
    EXPECT_EQ(JsonFilePreferences(path).boolValue("z"), false);
}

// A hand-edit typo must not cost the user every other setting at the next change.
TEST(JsonFilePreferences, AnUnreadableFileIsSetAsideBeforeTheNextWrite) {
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.json");
    // The trailing comma makes this invalid JSON.
    const QByteArray typo = "{\"VRNXTerminalFontSize\": 15,\n \"VRNXSessionNames\": \"Ann, Bob\",}\n";
    ASSERT_TRUE(writeTextFile(path, typo));
    LogCapture log;
    JsonFilePreferences p(path);
    EXPECT_FALSE(p.contains("VRNXTerminalFontSize"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"preferences.json"}) << "reading moves nothing";

    // The first write renames the unreadable file with an unreadable- suffix, logs the new name,
    // then writes a fresh file.
    p.setValue("VRNXInboxEnabled", false);
    const QStringList aside = QDir(dir.path()).entryList({"preferences.json.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), typo);
    EXPECT_EQ(JsonFilePreferences(path).boolValue("VRNXInboxEnabled"), false);
    EXPECT_TRUE(log.contains("[Preferences] could not read " + path + "; kept it as " + dir.filePath(aside.first())));

    // Once replaced by a good file, later writes set nothing more aside; a second typo on the
    // same second gets a name of its own.
    p.setValue("x", 1);
    ASSERT_TRUE(writeTextFile(path, "{oops"));
    p.setValue("y", 2);
    EXPECT_EQ(QDir(dir.path()).entryList({"preferences.json.unreadable-2*"}, QDir::Files).size(), 2);
}

TEST(Preferences, DoubleReadsNumbersBooleansAndNumericText) {
    MemoryPreferences p;
    p.setValue("n", 12);
    // Text is trimmed and parsed, so " 14.5 " gives 14.5; text that is no number returns the
    // caller's fallback, and true reads as 1.
    p.setValue("t", QStringLiteral(" 14.5 "));
    p.setValue("bad", QStringLiteral("big"));
    p.setValue("flag", true);
    EXPECT_EQ(p.doubleValue("n"), 12);
    EXPECT_EQ(p.doubleValue("t"), 14.5);
    EXPECT_EQ(p.doubleValue("bad", -1), -1);
    EXPECT_EQ(p.doubleValue("flag"), 1);
    EXPECT_EQ(p.doubleValue("absent", 7), 7);
}
