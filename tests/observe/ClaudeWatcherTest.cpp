/*
 * Tests SessionJSONLWatcher, which finds a JSONL transcript in the transcript directory for
 * /w/proj and tails it. It reports UsageSnapshot values with token totals, session id, model and
 * the latest limits from an optional limits service. Snapshots go to a SnapshotLog callback and
 * are checked to arrive on the main thread. Watchers share TranscriptClaims: a transcript followed
 * or reserved by one session is not taken by another until released. A transcript older than a
 * watcher's start is ignored until it is written again.
 */
#include "observe/ClaudeTranscripts.h"
#include "observe/SessionJSONLWatcher.h"
#include "observe/TranscriptClaims.h"

#include "ObserveTestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// One complete JSONL assistant line for session conv-1 carrying the four usage counts.
QByteArray assistant(const char* model, int in, int out, int create, int read) {
    return QStringLiteral("{\"type\":\"assistant\",\"sessionId\":\"conv-1\",\"message\":{\"model\":\"%1\",\"usage\":"
                          "{\"input_tokens\":%2,\"output_tokens\":%3,\"cache_creation_input_tokens\":%4,"
                          "\"cache_read_input_tokens\":%5}}}\n")
        .arg(QLatin1String(model))
        .arg(in)
        .arg(out)
        .arg(create)
        .arg(read)
        .toUtf8();
}

// A projects root with the transcript directory of /w/proj.
struct Projects {
    QTemporaryDir root;
    // Uses the same directory mapping as the watcher, rooted in the temporary directory.
    QString dir() const { return ClaudeTranscriptLocator::transcriptDirectory("/w/proj", root.path()); }
    QString file(const QString& name) const { return dir() + "/" + name; }
    SessionJSONLWatcher::Options options() const {
        SessionJSONLWatcher::Options o;
        o.projectsRoot = root.path();
        // Short resolve and poll intervals keep the waits brief.
        o.resolveIntervalMs = 100;
        o.tailer.pollIntervalMs = 200;
        return o;
    }
};

}  // namespace

TEST(SessionJSONLWatcher, FollowsTheTranscriptWithTokensModelIdAndLimits) {
    Projects projects;
    ASSERT_TRUE(QDir().mkpath(projects.dir()));
    auto limits = FakeLimitsService::make(limitsWithFiveHour(42));
    SnapshotLog log;
    auto watcher = std::make_unique<SessionJSONLWatcher>("/w/proj", limits, log.callback(), projects.options());

    // The limits arrive before any transcript exists.
    ASSERT_TRUE(log.waitFor([](const UsageSnapshot& s) { return s.limits.has_value(); }));
    EXPECT_EQ(log.last()->limits->fiveHour->usedPercent, 42);
    // No transcript exists yet, so there is no path.
    EXPECT_EQ(log.last()->transcriptPath, std::nullopt);

    const QString path = projects.file("conv-1.jsonl");
    ASSERT_TRUE(writeTextFile(path, "{\"type\":\"user\",\"sessionId\":\"conv-1\"}\n"));
    ASSERT_TRUE(log.waitFor([&](const UsageSnapshot& s) { return s.sessionID == "conv-1"; }));
    EXPECT_EQ(log.last()->transcriptPath, path);
    // A user record sets the session id but adds no tokens.
    EXPECT_EQ(log.last()->tokensIn, 0);

    ASSERT_TRUE(appendToFile(path, assistant("claude-opus-4-1", 100, 10, 50, 5) + assistant("claude-opus-4-1", 20, 3, 0, 0)));
    // tokensIn sums input, cache creation and cache read: 100 + 50 + 5 + 20 + 0 + 0 = 175.
    // tokensOut is 10 + 3 = 13, and "claude-opus-4-1" is reported as "opus".
    ASSERT_TRUE(log.waitFor([](const UsageSnapshot& s) { return s.tokensIn == 175; }));
    const UsageSnapshot s = *log.last();
    EXPECT_EQ(s.tokensOut, 13);
    EXPECT_EQ(s.model, "opus");
    EXPECT_EQ(s.contextPercent, std::nullopt);  // transcripts do not tell the context fill
    ASSERT_TRUE(s.limits);
    EXPECT_EQ(s.limits->fiveHour->usedPercent, 42);

    // A limits change reaches the session with the usage unchanged.
    limits->setLimits(limitsWithFiveHour(77));
    limits->refreshNow();
    ASSERT_TRUE(log.waitFor([](const UsageSnapshot& s) { return s.limits && s.limits->fiveHour->usedPercent == 77; }));
    // The limits change re-sends the snapshot with the token totals unchanged.
    EXPECT_EQ(log.last()->tokensIn, 175);
    // Empty limits count as none.
    limits->setLimits(AgentLimits{});
    limits->refreshNow();
    ASSERT_TRUE(log.waitFor([](const UsageSnapshot& s) { return !s.limits.has_value(); }));
    EXPECT_TRUE(log.allOnMain());
}

TEST(SessionJSONLWatcher, IgnoresTranscriptsOlderThanItsStartWindowUntilWrittenAgain) {
    Projects projects;
    const QString old = projects.file("old.jsonl");
    ASSERT_TRUE(writeTextFile(old, "{\"sessionId\":\"old\"}\n" + assistant("claude-sonnet-4", 1, 1, 0, 0)));
    // Eleven seconds old, which is older than the watcher's start window.
    ASSERT_TRUE(setModified(old, QDateTime::currentDateTime().addSecs(-11)));
    SnapshotLog log;
    SessionJSONLWatcher watcher("/w/proj", nullptr, log.callback(), projects.options());
    QTest::qWait(600);
    // 600 ms spans several 100 ms resolve rounds without any snapshot.
    EXPECT_TRUE(log.values().isEmpty());

    ASSERT_TRUE(appendToFile(old, assistant("claude-sonnet-4", 2, 2, 0, 0)));
    // After the append the file is read from its start: 1 + 2 = 3 input tokens, not only the new
    // record.
    ASSERT_TRUE(log.waitFor([](const UsageSnapshot& s) { return s.tokensIn == 3; }));
    EXPECT_EQ(log.last()->sessionID, "old");
    EXPECT_EQ(log.last()->model, "sonnet");
    watcher.stop();
}

TEST(SessionJSONLWatcher, SwitchesToANewerTranscriptAndRestartsTheCounts) {
    Projects projects;
    SnapshotLog log;
    SessionJSONLWatcher watcher("/w/proj", nullptr, log.callback(), projects.options());
    const QString first = projects.file("a.jsonl");
    ASSERT_TRUE(writeTextFile(first, "{\"sessionId\":\"a\"}\n" + assistant("claude-opus-4", 10, 1, 0, 0)));
    ASSERT_TRUE(log.waitFor([](const UsageSnapshot& s) { return s.tokensIn == 10; }));

    const QString second = projects.file("b.jsonl");
    ASSERT_TRUE(writeTextFile(second, "{\"type\":\"user\",\"sessionId\":\"b\"}\n"));
    // A modification time five seconds ahead makes b the newest file.
    ASSERT_TRUE(setModified(second, QDateTime::currentDateTime().addSecs(5)));
    ASSERT_TRUE(log.waitFor([&](const UsageSnapshot& s) { return s.transcriptPath == second; }));
    EXPECT_EQ(log.last()->sessionID, "b");
    EXPECT_EQ(log.last()->tokensIn, 0);
    EXPECT_EQ(log.last()->model, "opus");  // kept until a record names another

    // Sub-agent records add tokens without changing the model.
    ASSERT_TRUE(appendToFile(second, "{\"type\":\"assistant\",\"isSidechain\":true,\"message\":{\"model\":\"claude-haiku\","
                                     "\"usage\":{\"input_tokens\":4,\"output_tokens\":1}}}\n"));
    ASSERT_TRUE(setModified(second, QDateTime::currentDateTime().addSecs(6)));
    // The sidechain record's 4 input tokens are counted while the model stays opus.
    ASSERT_TRUE(log.waitFor([](const UsageSnapshot& s) { return s.tokensIn == 4; }));
    EXPECT_EQ(log.last()->model, "opus");
}

TEST(SessionJSONLWatcher, StoppedOrDiscardedWatchersDeliverNothingMore) {
    Projects projects;
    auto limits = FakeLimitsService::make(limitsWithFiveHour(10));
    SnapshotLog log;
    auto watcher = std::make_unique<SessionJSONLWatcher>("/w/proj", limits, log.callback(), projects.options());
    const QString path = projects.file("c.jsonl");
    ASSERT_TRUE(writeTextFile(path, "{\"sessionId\":\"c\"}\n"));
    ASSERT_TRUE(log.waitFor([](const UsageSnapshot& s) { return s.sessionID == "c"; }));
    // After stop, neither file writes nor limits refreshes yield snapshots; 800 ms covers several
    // poll rounds.
    watcher->stop();
    QTest::qWait(200);
    const qsizetype before = log.values().size();
    ASSERT_TRUE(appendToFile(path, assistant("claude-opus-4", 1, 1, 0, 0)));
    limits->setLimits(limitsWithFiveHour(11));
    limits->refreshNow();
    QTest::qWait(800);
    EXPECT_EQ(log.values().size(), before);

    // Discarding before queued snapshots are delivered drops them.
    SnapshotLog log2;
    auto second = std::make_unique<SessionJSONLWatcher>("/w/proj", limits, log2.callback(), projects.options());
    // The watcher is destroyed before the event loop runs, so nothing it queued reaches log2.
    second.reset();
    QTest::qWait(500);
    EXPECT_TRUE(log2.values().isEmpty());
}

namespace {
// True if any snapshot in the log followed path.
bool everFollowed(const SnapshotLog& log, const QString& path) {
    for (const UsageSnapshot& s : log.values())
        if (s.transcriptPath == path) return true;
    return false;
}
}  // namespace

TEST(SessionJSONLWatcher, TwoSessionsInOneDirectoryNeverFollowOneTranscript) {
    Projects projects;
    ASSERT_TRUE(QDir().mkpath(projects.dir()));
    SnapshotLog firstLog, secondLog;
    SessionJSONLWatcher first("/w/proj", nullptr, firstLog.callback(), projects.options());
    const QString a = projects.file("a.jsonl");
    ASSERT_TRUE(writeTextFile(a, "{\"type\":\"user\",\"sessionId\":\"a\"}\n"));
    ASSERT_TRUE(firstLog.waitFor([&](const UsageSnapshot& s) { return s.transcriptPath == a; }));

    // A second tab opened seconds after the first one's write: that transcript is taken.
    SessionJSONLWatcher second("/w/proj", nullptr, secondLog.callback(), projects.options());
    QTest::qWait(500);
    // The first watcher holds a, so the second never reports it.
    EXPECT_FALSE(everFollowed(secondLog, a));

    // The second tab's own conversation is its own, and the first does not jump to it although
    // it is newer.
    const QString b = projects.file("b.jsonl");
    ASSERT_TRUE(writeTextFile(b, "{\"type\":\"user\",\"sessionId\":\"b\"}\n"));
    // b is made newer than a, yet the first watcher stays on a.
    ASSERT_TRUE(setModified(b, QDateTime::currentDateTime().addSecs(2)));
    ASSERT_TRUE(secondLog.waitFor([&](const UsageSnapshot& s) { return s.sessionID == "b"; }));
    ASSERT_TRUE(appendToFile(a, assistant("claude-opus-4", 5, 1, 0, 0)));
    ASSERT_TRUE(firstLog.waitFor([](const UsageSnapshot& s) { return s.tokensIn == 5; }));
    QTest::qWait(400);
    EXPECT_FALSE(everFollowed(firstLog, b));
    EXPECT_EQ(firstLog.last()->sessionID, "a");

    // Once a tab closes, its transcript is free for others again.
    first.stop();
    // Stopping released a; its time now passes b's, making it the newest, so the second watcher
    // switches to it.
    ASSERT_TRUE(setModified(a, QDateTime::currentDateTime().addSecs(4)));
    ASSERT_TRUE(secondLog.waitFor([&](const UsageSnapshot& s) { return s.transcriptPath == a; }));
}

TEST(SessionJSONLWatcher, ATranscriptThatPredatesAWatcherIsLeftToTheEarlierWaitingOne) {
    // The first tab has not looked again since its agent wrote (its round is long).
    Projects projects;
    ASSERT_TRUE(QDir().mkpath(projects.dir()));
    SessionJSONLWatcher::Options slow = projects.options();
    // With a 600 s resolve interval the first watcher does not look again during the test, yet the
    // second still leaves a alone.
    slow.resolveIntervalMs = 600000;
    SnapshotLog firstLog, secondLog;
    SessionJSONLWatcher first("/w/proj", nullptr, firstLog.callback(), slow);
    QTest::qWait(200);
    const QString a = projects.file("a.jsonl");
    ASSERT_TRUE(writeTextFile(a, "{\"type\":\"user\",\"sessionId\":\"a\"}\n"));

    SessionJSONLWatcher second("/w/proj", nullptr, secondLog.callback(), projects.options());
    QTest::qWait(500);
    // a was written after the first watcher started and before the second, so it is left for the
    // earlier one.
    EXPECT_FALSE(everFollowed(secondLog, a));
    const QString b = projects.file("b.jsonl");
    ASSERT_TRUE(writeTextFile(b, "{\"type\":\"user\",\"sessionId\":\"b\"}\n"));
    // b, written after the second watcher started, is its own.
    ASSERT_TRUE(secondLog.waitFor([&](const UsageSnapshot& s) { return s.sessionID == "b"; }));
}

TEST(SessionJSONLWatcher, AResumedConversationIsReservedForItsSession) {
    Projects projects;
    ASSERT_TRUE(QDir().mkpath(projects.dir()));
    const QString one = projects.file("one.jsonl");
    const QString two = projects.file("two.jsonl");
    ASSERT_TRUE(writeTextFile(one, "{\"type\":\"user\",\"sessionId\":\"one\"}\n"));
    ASSERT_TRUE(writeTextFile(two, "{\"type\":\"user\",\"sessionId\":\"two\"}\n"));

    // Two tabs restored at once, each resuming its own conversation; "two" is written first.
    TranscriptClaims& claims = TranscriptClaims::shared();
    // reserve returns a nonzero owner, and reserving the same path again returns 0 while it is
    // held.
    const TranscriptClaims::Owner r1 = claims.reserve(one);
    const TranscriptClaims::Owner r2 = claims.reserve(two);
    ASSERT_NE(r1, 0u);
    ASSERT_NE(r2, 0u);
    EXPECT_EQ(claims.reserve(one), 0u);
    SnapshotLog log1, log2;
    SessionJSONLWatcher w1("/w/proj", nullptr, log1.callback(), projects.options());
    w1.resumeConversation(one);
    // Each watcher resumes its conversation before the reservation is withdrawn, so the path stays
    // claimed throughout.
    claims.withdraw(r1);
    SessionJSONLWatcher w2("/w/proj", nullptr, log2.callback(), projects.options());
    w2.resumeConversation(two);
    claims.withdraw(r2);

    ASSERT_TRUE(appendToFile(two, assistant("claude-opus-4", 7, 1, 0, 0)));
    ASSERT_TRUE(log2.waitFor([](const UsageSnapshot& s) { return s.tokensIn == 7; }));
    ASSERT_TRUE(appendToFile(one, assistant("claude-opus-4", 3, 1, 0, 0)));
    ASSERT_TRUE(log1.waitFor([](const UsageSnapshot& s) { return s.tokensIn == 3; }));
    EXPECT_FALSE(everFollowed(log1, two));
    EXPECT_FALSE(everFollowed(log2, one));
    // The watcher's own claim keeps one held after the reservation is gone.
    EXPECT_TRUE(claims.isHeld(one));
    w1.stop();
    w2.stop();
    // Release after stop is awaited for up to 5 s rather than checked at once.
    EXPECT_TRUE(waitUntil([&] { return !claims.isHeld(one) && !claims.isHeld(two); }, 5000));
}
