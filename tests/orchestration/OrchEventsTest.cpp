// The turn-events directory and its watcher, the notices typed into an orchestrator, and the
// notice trace.
#include "core/Text.h"
#include "git/ProcessRunner.h"
#include "orchestration/OrchEvents.h"
#include "orchestration/OrchEventsWatcher.h"
#include "sessions/OrchestratorNotify.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

using OrchestratorNotify::Event;

// message yields an optional text. Finished turns and exits both name the session by its id, and
// only exits add "for its final output".
TEST(OrchestratorNotify, NoticeTexts) {
    const QString id = "0E9B4F5C-1111-2222-3333-444455556666";
    EXPECT_EQ(OrchestratorNotify::message(Event::turnFinished(), true, "fixtest", id),
              QString::fromUtf8("[varnix] sub-agent \"fixtest\" finished its turn \u2014 read result(session_id: "
                                "\"0E9B4F5C-1111-2222-3333-444455556666\")"));
    // An exit code appears as given, and an unknown code (nullopt) reads "code unknown".
    EXPECT_EQ(OrchestratorNotify::message(Event::exited(3), true, "w", id),
              QString::fromUtf8("[varnix] sub-agent \"w\" exited (code 3) \u2014 read result(session_id: \"" ) + id +
                  "\") for its final output");
    EXPECT_EQ(OrchestratorNotify::message(Event::exited(std::nullopt), true, "w", id),
              QString::fromUtf8("[varnix] sub-agent \"w\" exited (code unknown) \u2014 read result(session_id: \"") +
                  id + "\") for its final output");
    // With the flag false, no notice is produced for either kind of event.
    EXPECT_FALSE(OrchestratorNotify::message(Event::turnFinished(), false, "w", id));
    EXPECT_FALSE(OrchestratorNotify::message(Event::exited(0), false, "w", id));
    // A name is typed into a terminal: no control character acts as a key there.
    EXPECT_EQ(OrchestratorNotify::message(Event::turnFinished(), true, "a\rb\x03", id)->left(27),
              "[varnix] sub-agent \"a b \" f");
}

// TempHome points the home at a temporary directory, so the events directory is created under it.
TEST(OrchEvents, PrepareMakesAPrivateDirectoryAndDiscardsOldEvents) {
    TempHome home;
    const QString dir = OrchEvents::directory();
    EXPECT_EQ(dir, home.file(".config/varnix/orch-events"));
    const QUuid id = QUuid::createUuid();
    // An event file is named only by the session id's text, with no extension.
    EXPECT_EQ(OrchEvents::eventFilePath(id), dir + "/" + uuidText(id));
    writeTextFile(OrchEvents::eventFilePath(id), "");
    writeTextFile(dir + "/notes.txt", "x");
    // Every entry is removed: uuid-named events and unrelated files alike, hidden ones included,
    // as the entry list filter checks.
    OrchEvents::prepareDirectory();
    EXPECT_TRUE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    // Only the owner may read, write or enter the directory: the permission bits are exactly 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(OrchEventsWatcher, AChildTouchIsDeliveredOnTheMainThreadAndConsumed) {
    TempHome home;
    const QString dir = OrchEvents::directory();
    const QUuid early = QUuid::createUuid();
    // Written before the watcher starts; the end of the test requires this id never to appear in
    // the trace.
    writeTextFile(dir + "/" + uuidText(early), "");  // from an earlier run: discarded

    const QString trace = home.file("trace.log");
    // The variable names the trace file the watcher writes its notes into.
    qputenv("VRNX_ORCH_TRACE", trace.toUtf8());
    QList<QUuid> delivered;
    bool onMain = true;
    {
        OrchEventsWatcher watcher(dir);
        // The callback reports whether a session exists for the id. Returning false makes the
        // watcher trace "no live session", as the next test shows.
        watcher.setDeliver([&](const QUuid& id) {
            onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
            delivered << id;
            return id != QUuid();  // every id "has a session"
        });
        watcher.start();
        ASSERT_TRUE(watcher.isWatching());

        const QUuid id = QUuid::createUuid();
        const QString file = OrchEvents::eventFilePath(id);
        // A separate process touches one uuid-named file and one other file, so changes made
        // outside this process must be noticed.
        const auto r = ProcessRunner::runAndWait("/bin/sh", {"-c", "touch \"$1\"; touch \"$2\"", "sh", file, dir + "/notes.txt"},
                                                 std::nullopt, std::nullopt, 10.0);
        ASSERT_EQ(r.exitCode, 0);
        ASSERT_TRUE(waitUntil([&] { return !delivered.isEmpty(); }));
        // Both files are removed: the uuid one after delivery, and the non-uuid one after it is
        // traced as ignored.
        ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(file) && !QFileInfo::exists(dir + "/notes.txt"); }));
        // Flushes any queued delivery, so a duplicate would show up in the comparison that
        // follows.
        QCoreApplication::processEvents();
        EXPECT_EQ(delivered, QList<QUuid>{id});
        EXPECT_TRUE(onMain);

        // A touch after the deletion is a new event.
        writeTextFile(file, "");
        // Re-creating the same path after the watcher deleted it counts as a second delivery of
        // the same id.
        ASSERT_TRUE(waitUntil([&] { return delivered.size() == 2; }));
    }
    // Unset only after the watcher's scope ended, so every trace line of that run reached the
    // file.
    qunsetenv("VRNX_ORCH_TRACE");
    QFile f(trace);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(log.contains("[orch-notify] turn-finish event for session ")) << log.toStdString();
    EXPECT_TRUE(log.contains("[orch-notify] ignoring non-uuid event file: notes.txt\n")) << log.toStdString();
    EXPECT_FALSE(log.contains(uuidText(early))) << "events of an earlier run are never delivered";
}

TEST(OrchEventsWatcher, WithoutTraceVariableNothingIsWrittenAndUnknownSessionsAreTraced) {
    TempHome home;
    qunsetenv("VRNX_ORCH_TRACE");
    const QString dir = OrchEvents::directory();
    int calls = 0;
    OrchEventsWatcher watcher(dir);
    watcher.setDeliver([&](const QUuid&) {
        ++calls;
        return false;
    });
    watcher.start();
    writeTextFile(OrchEvents::eventFilePath(QUuid::createUuid()), "");
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    // No trace file appears in the home while the variable is unset.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files).size(), 0);

    const QString trace = home.file("t.log");
    // Setting the variable after start still takes effect, so it is read when an event is handled
    // rather than once at start.
    qputenv("VRNX_ORCH_TRACE", trace.toUtf8());
    const QUuid gone = QUuid::createUuid();
    writeTextFile(OrchEvents::eventFilePath(gone), "");
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }));
    qunsetenv("VRNX_ORCH_TRACE");
    QFile f(trace);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("[orch-notify] no live session for turn-finish " + uuidText(gone).toUtf8()));
}
