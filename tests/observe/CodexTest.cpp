/*
 * Tests how Codex rollout files are found and read, and how their lines become session states and
 * usage. The locator turns a time span into day directories under the sessions root, reads the cwd
 * and id from a file's first usable session_meta record, and picks the newest matching rollout.
 * CodexUsage folds token_count and turn_context lines into a usage state, and the state monitor
 * maps event_msg lines to session states, reporting one state per batch of new lines. The helpers
 * build JSONL records and place rollouts in root/YYYY/MM/DD directories with a chosen modification
 * time, so the time filters can be driven without waiting. The monitor and watcher tests run under
 * a temporary home with short poll intervals and wait on the real clock.
 */
#include "observe/CodexRollouts.h"
#include "observe/CodexUsageWatcher.h"
#include "observe/StateMonitors.h"

#include "ObserveTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using S = SessionState;

// Builds one newline-terminated session_meta record; id and cwd are inserted without escaping, so
// they must not contain quotes or backslashes.
QByteArray meta(const QString& id, const QString& cwd) {
    return QStringLiteral("{\"timestamp\":\"2025-01-01T00:00:00Z\",\"type\":\"session_meta\",\"payload\":{\"id\":\"%1\","
                          "\"cwd\":\"%2\",\"originator\":\"codex_cli\"}}\n")
        .arg(id, cwd)
        .toUtf8();
}

// Builds an event_msg record whose payload holds only the given type, which is the shape the state
// monitor maps to a state.
QByteArray event(const char* type) {
    return QByteArray("{\"type\":\"event_msg\",\"payload\":{\"type\":\"") + type + "\"}}\n";
}

// Builds a token_count event. With in=1000, out=200, reasoning=50, window=272000 and
// lastTotal=68000, the usage test expects 1000 in, 250 out (output plus reasoning) and 25% context
// (68000 / 272000). Leaving window or lastTotal unset omits that field.
QByteArray tokenCount(int in, int out, int reasoning, std::optional<double> window, std::optional<int> lastTotal) {
    QByteArray info = "\"total_token_usage\":{\"input_tokens\":" + QByteArray::number(in) +
                      ",\"output_tokens\":" + QByteArray::number(out) +
                      ",\"reasoning_output_tokens\":" + QByteArray::number(reasoning) + "}";
    if (lastTotal) info += ",\"last_token_usage\":{\"total_tokens\":" + QByteArray::number(*lastTotal) + "}";
    if (window) info += ",\"model_context_window\":" + QByteArray::number(*window);
    return "{\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":{" + info + "}}}\n";
}

// Zero-pads each part to root/YYYY/MM/DD, so 9 March 2025 gives root/2025/03/09, the layout that
// dayDirs is expected to produce.
QString dayDir(const QString& root, const QDate& day) {
    return QStringLiteral("%1/%2/%3/%4")
        .arg(root)
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

// Writes a rollout into the day directory of `modified` and dates it so.
QString writeRollout(const QString& root, const QString& name, const QByteArray& content, const QDateTime& modified) {
    const QString path = dayDir(root, modified.date()) + "/" + name;
    // An empty path signals that writing or dating failed, and every caller asserts against it.
    if (!writeTextFile(path, content) || !setModified(path, modified)) return {};
    return path;
}

}  // namespace

// dayDirs lists each calendar day the span touches, inclusive at both ends. Twenty seconds across
// a midnight still yields three directories, swapping the arguments gives the same count, and a
// single instant gives one day. sessionsRoot follows the home directory that TempHome provides.
TEST(CodexRolloutLocator, DayDirectoriesCoverEveryLocalDayInclusive) {
    const QDateTime late(QDate(2024, 12, 31), QTime(23, 59, 50));
    const QDateTime early(QDate(2025, 1, 2), QTime(0, 0, 10));
    EXPECT_EQ(CodexRolloutLocator::dayDirs("/r", late, early),
              (QStringList{"/r/2024/12/31", "/r/2025/01/01", "/r/2025/01/02"}));
    EXPECT_EQ(CodexRolloutLocator::dayDirs("/r", early, late).size(), 3);
    EXPECT_EQ(CodexRolloutLocator::dayDirs("/r", early, early), QStringList{"/r/2025/01/02"});
    TempHome home;
    EXPECT_EQ(CodexRolloutLocator::sessionsRoot(), home.path() + "/.codex/sessions");
}

TEST(CodexRolloutLocator, MetaRecordGivesCwdAndId) {
    QTemporaryDir dir;
    const QString path = dir.filePath("rollout-1.jsonl");
    // Several lines are passed over: a blank line, a record of another type and a session_meta
    // whose payload is an array. The first usable meta (conv-9) then wins over the later conv-10.
    ASSERT_TRUE(writeTextFile(path, "\n{\"type\":\"other\"}\n{\"type\":\"session_meta\",\"payload\":[]}\n" +
                                        meta("conv-9", "/w/x") + meta("conv-10", "/w/y")));
    EXPECT_EQ(CodexRolloutLocator::cwd(path), "/w/x");
    EXPECT_EQ(CodexRolloutLocator::sessionID(path), "conv-9");
    // Only the first 64 KiB are read.
    ASSERT_TRUE(writeTextFile(path, "{\"pad\":\"" + QByteArray(65536, 'p') + "\"}\n" + meta("late", "/w/x")));
    // The padding line alone is longer than 64 KiB, so the meta record after it is never reached.
    EXPECT_EQ(CodexRolloutLocator::cwd(path), std::nullopt);
    // A file that does not exist gives nullopt rather than failing.
    EXPECT_EQ(CodexRolloutLocator::sessionID(dir.filePath("missing.jsonl")), std::nullopt);
}

TEST(CodexRolloutLocator, FindsTheNewestMatchingRolloutAcrossMidnight) {
    QTemporaryDir sessions;
    const QString root = sessions.path();
    // A session started just before midnight, its rollout in yesterday's directory.
    const QDateTime now(QDate(2025, 3, 10), QTime(0, 0, 30));
    const QDateTime after(QDate(2025, 3, 9), QTime(23, 59, 50));
    // Dated after + 5 s, which is 23:59:55 on 9 March, so it lands in the previous day's directory
    // while now is 00:00:30 on 10 March.
    const QString match = writeRollout(root, "rollout-a.jsonl", meta("a", "/w/repo/"), after.addSecs(5));
    ASSERT_FALSE(match.isEmpty());
    // Each of these three fails one condition: a different cwd, a time one second before `after`,
    // and a file name outside the rollout-*.jsonl form.
    ASSERT_FALSE(writeRollout(root, "rollout-other.jsonl", meta("o", "/w/elsewhere"), now).isEmpty());
    ASSERT_FALSE(writeRollout(root, "rollout-before.jsonl", meta("b", "/w/repo"), after.addSecs(-1)).isEmpty());
    ASSERT_FALSE(writeRollout(root, "notarollout.jsonl", meta("n", "/w/repo"), now).isEmpty());
    using CodexRolloutLocator::findLatestRollout;
    // The trailing "/" in the recorded cwd does not matter.
    EXPECT_EQ(findLatestRollout("/w/repo", after, root, now), match);
    EXPECT_EQ(findLatestRollout("/w/repo/", after, root, now), match);

    // The newest of several matches wins; without `after` the last day counts, whatever the age.
    const QString newer = writeRollout(root, "rollout-c.jsonl", meta("c", "/w/repo"), now.addSecs(-2));
    EXPECT_EQ(findLatestRollout("/w/repo", after, root, now), newer);
    const QString older = dayDir(root, QDate(2025, 3, 9)) + "/rollout-before.jsonl";
    ASSERT_TRUE(QFile::remove(match) && QFile::remove(newer));
    // With both matches removed, only rollout-before is left, and it predates `after`.
    EXPECT_EQ(findLatestRollout("/w/repo", after, root, now), std::nullopt);
    // Without `after` the time filter is lifted, and yesterday's directory is still searched from
    // now.
    EXPECT_EQ(findLatestRollout("/w/repo", std::nullopt, root, now), older);
    // Two days back is outside the default range.
    EXPECT_EQ(findLatestRollout("/w/repo", std::nullopt, root, now.addDays(2)), std::nullopt);
}

TEST(CodexRolloutLocator, ResolvesSymbolicLinksOnBothSides) {
    QTemporaryDir sessions, work;
    const QString real = work.filePath("real");
    const QString link = work.filePath("link");
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_TRUE(QFile::link(real, link));
    const QDateTime now = QDateTime::currentDateTime();
    // The rollout records the link path with a trailing slash. Both sides are resolved, so
    // searching by the real path or by the link finds it.
    const QString path = writeRollout(sessions.path(), "rollout-l.jsonl", meta("l", link + "/"), now);
    EXPECT_EQ(CodexRolloutLocator::findLatestRollout(real, now.addSecs(-60), sessions.path(), now.addSecs(1)), path);
    EXPECT_EQ(CodexRolloutLocator::findLatestRollout(link, now.addSecs(-60), sessions.path(), now.addSecs(1)), path);
    // The root keeps its single slash, and a path that does not exist is trimmed rather than
    // rejected.
    EXPECT_EQ(CodexRolloutLocator::normalizedDirectory("/"), "/");
    EXPECT_EQ(CodexRolloutLocator::normalizedDirectory("/no/such/dir/"), "/no/such/dir");
}

TEST(CodexUsage, CumulativeTokensContextFillAndModel) {
    CodexUsageState state;
    // A fresh state starts with gpt-5 as its model.
    EXPECT_EQ(state.latestModel, "gpt-5");
    // A model change alone returns false, meaning there is nothing to report. The name is
    // lowercased and trimmed, and the part up to the slash is dropped.
    EXPECT_FALSE(CodexUsage::applyLine(state, QString::fromUtf8(
        "{\"type\":\"turn_context\",\"payload\":{\"model\":\"openai/GPT-5-Codex \"}}")));
    EXPECT_EQ(state.latestModel, "gpt-5-codex");

    // Returns true because the counts changed: 200 output plus 50 reasoning gives 250 out, and
    // 68000 of a 272000 window gives 25%.
    EXPECT_TRUE(CodexUsage::applyLine(state, QString::fromUtf8(tokenCount(1000, 200, 50, 272000, 68000))));
    EXPECT_EQ(state.totalTokensIn, 1000);
    EXPECT_EQ(state.totalTokensOut, 250);
    EXPECT_EQ(state.latestContextPercent, 25.0);
    // Totals replace; a window of 0 or none leaves the percentage as it was.
    EXPECT_TRUE(CodexUsage::applyLine(state, QString::fromUtf8(tokenCount(1500, 300, 0, 0, 90000))));
    EXPECT_EQ(state.totalTokensIn, 1500);
    EXPECT_EQ(state.totalTokensOut, 300);
    EXPECT_EQ(state.latestContextPercent, 25.0);
    EXPECT_TRUE(CodexUsage::applyLine(state, QString::fromUtf8(tokenCount(1600, 300, 0, std::nullopt, 90000))));
    EXPECT_EQ(state.latestContextPercent, 25.0);
    // No clamping.
    EXPECT_TRUE(CodexUsage::applyLine(state, QString::fromUtf8(tokenCount(1700, 300, 0, 1000.0, 1500))));
    EXPECT_EQ(state.latestContextPercent, 150.0);

    // Records that change nothing.
    for (const char* line : {"{\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":null}}",
                             "{\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":{}}}",
                             "{\"type\":\"event_msg\",\"payload\":{\"type\":\"agent_message\"}}",
                             "{\"type\":\"turn_context\",\"payload\":{\"model\":\"\"}}",
                             "{\"type\":\"turn_context\",\"payload\":\"token_count\"}", "token_count"}) {
        // Each of these returns false and leaves the state alone: null or empty info, a non-token
        // event, an empty model, a non-object payload, and a line that is not JSON.
        EXPECT_FALSE(CodexUsage::applyLine(state, QString::fromUtf8(line))) << line;
    }
    EXPECT_EQ(state.totalTokensIn, 1700);
    EXPECT_EQ(state.latestModel, "gpt-5-codex");
    EXPECT_EQ(CodexUsage::normalizeModel("GPT-5"), "gpt-5");
}

TEST(CodexStateMonitor, EventMappingAndTheBatchRule) {
    const QList<std::pair<const char*, std::optional<S>>> table{
        {"task_started", S::generating},
        {"agent_reasoning", S::thinking},
        {"agent_message", S::generating},
        {"exec_command_end", S::generating},
        {"patch_apply_end", S::generating},
        {"web_search_end", S::generating},
        {"mcp_tool_call_end", S::generating},
        {"exec_approval_request", S::needsAttention},
        {"apply_patch_approval_request", S::needsAttention},
        {"task_complete", S::userInput},
        {"turn_aborted", S::idle},
        {"token_count", std::nullopt},
        {"user_message", std::nullopt},
    };
    // Each line is trimmed of its newline before mapping. token_count and user_message map to no
    // state, so they never cause a report.
    for (const auto& [type, expected] : table)
        EXPECT_EQ(CodexStateMonitor::stateForRolloutLine(QString::fromUtf8(event(type)).trimmed()), expected) << type;
    // Only event_msg records with an object payload count. The same type under response_item, a
    // string payload, or text that is not a JSON object all give no state.
    for (const char* line : {"{\"type\":\"response_item\",\"payload\":{\"type\":\"task_started\"}}",
                             "{\"type\":\"event_msg\",\"payload\":\"task_started\"}", "event_msg", "[]"})
        EXPECT_EQ(CodexStateMonitor::stateForRolloutLine(QString::fromUtf8(line)), std::nullopt) << line;

    const QStringList batch{QString::fromUtf8(event("task_started")), QString::fromUtf8(event("token_count")),
                            QString::fromUtf8(event("task_complete"))};
    // Lines are applied in order and the last mapped one wins: task_complete after task_started
    // leaves userInput, and token_count is skipped.
    EXPECT_EQ(CodexStateMonitor::stateAfterBatch(S::idle, batch), S::userInput);
    // A batch without any mapped line keeps the state it was given.
    EXPECT_EQ(CodexStateMonitor::stateAfterBatch(S::thinking, {QString::fromUtf8(event("token_count"))}), S::thinking);
}

TEST(CodexStateMonitor, FollowsTheRolloutOfItsDirectoryOnly) {
    TempHome home;
    const QString root = CodexRolloutLocator::sessionsRoot();
    // A rollout of the same directory from before the start is never taken.
    ASSERT_FALSE(writeRollout(root, "rollout-old.jsonl", meta("old", "/w/c") + event("task_started"),
                              QDateTime::currentDateTime().addSecs(-30)).isEmpty());
    CodexStateMonitor::Options options;
    // Short poll intervals let the resolver and tailer act within a few hundred milliseconds of a
    // file change.
    options.resolver.pollIntervalMs = 100;
    options.tailer.pollIntervalMs = 200;
    CodexStateMonitor monitor(options);
    QList<S> states;
    bool offMain = false;
    // The callback notes whether it ever ran off the main thread; the test checks this after all
    // four reports.
    monitor.setOnStateChange([&](S s) {
        offMain = offMain || !isMainThread();
        states.append(s);
    });
    // Fed terminal bytes raise no confirm-menu attention for this monitor.
    monitor.feed("ignored bytes");
    EXPECT_FALSE(monitor.attentionIsConfirmMenu());
    monitor.start("/w/c");
    // Four resolver polls pass with no report, because the only rollout for /w/c is 30 s older
    // than the start.
    QTest::qWait(400);
    EXPECT_TRUE(states.isEmpty());

    QTest::qWait(20);  // file times can trail the clock by a tick
    const QString path = QStringLiteral("%1/rollout-new.jsonl").arg(dayDir(root, QDate::currentDate()));
    // Three records in a single write are read as one batch.
    ASSERT_TRUE(writeTextFile(path, meta("new", "/w/c") + event("task_started") + event("task_complete")));
    ASSERT_TRUE(waitUntil([&] { return !states.isEmpty(); }, kWaitMs));
    EXPECT_EQ(states, QList<S>{S::userInput});  // one batch reports its final state only

    // The next report is thinking, because agent_reasoning follows task_started in the same
    // append.
    ASSERT_TRUE(appendToFile(path, event("task_started") + event("agent_reasoning")));
    ASSERT_TRUE(waitUntil([&] { return states.size() >= 2; }, kWaitMs));
    ASSERT_TRUE(appendToFile(path, event("exec_approval_request")));
    ASSERT_TRUE(waitUntil([&] { return states.size() >= 3; }, kWaitMs));
    ASSERT_TRUE(appendToFile(path, event("token_count")));  // no state: no report
    ASSERT_TRUE(appendToFile(path, event("turn_aborted")));
    ASSERT_TRUE(waitUntil([&] { return states.size() >= 4; }, kWaitMs));
    EXPECT_EQ(states, (QList<S>{S::userInput, S::thinking, S::needsAttention, S::idle}));
    EXPECT_FALSE(offMain);

    // After stop, 300 ms lets any poll in flight finish. The later append then has three tailer
    // intervals to produce a report and must not.
    monitor.stop();
    QTest::qWait(300);
    ASSERT_TRUE(appendToFile(path, event("task_started")));
    QTest::qWait(600);
    EXPECT_EQ(states.size(), 4);
}

TEST(CodexUsageWatcher, ResolvesThenReportsUsageWithDefaultsAndLimits) {
    TempHome home;
    // The fake limits report 12% used in the five-hour window.
    auto limits = FakeLimitsService::make(limitsWithFiveHour(12));
    CodexUsageWatcher::Options options;
    options.resolver.pollIntervalMs = 100;
    options.tailer.pollIntervalMs = 200;
    SnapshotLog log;
    auto watcher = std::make_unique<CodexUsageWatcher>("/w/c", limits, log.callback(), options);
    // The first snapshot comes from the limits, before any rollout exists.
    ASSERT_TRUE(log.waitFor([](const UsageSnapshot& s) { return s.limits.has_value(); }));
    // Before any token count: the default model and zero tokens.
    EXPECT_EQ(log.last()->model, "gpt-5");
    EXPECT_EQ(log.last()->tokensIn, 0);
    EXPECT_EQ(log.last()->transcriptPath, std::nullopt);

    QTest::qWait(20);
    const QString path = QStringLiteral("%1/rollout-w.jsonl").arg(dayDir(CodexRolloutLocator::sessionsRoot(), QDate::currentDate()));
    ASSERT_TRUE(writeTextFile(path, meta("conv-w", "/w/c")));
    // Resolving the rollout yields a snapshot with its session id and path, still with zero
    // tokens.
    ASSERT_TRUE(log.waitFor([](const UsageSnapshot& s) { return s.sessionID == "conv-w"; }));
    EXPECT_EQ(log.last()->transcriptPath, path);
    EXPECT_EQ(log.last()->tokensIn, 0);
    EXPECT_EQ(log.last()->limits->fiveHour->usedPercent, 12);

    const qsizetype before = log.values().size();
    ASSERT_TRUE(appendToFile(path, "{\"type\":\"turn_context\",\"payload\":{\"model\":\"gpt-5-codex\"}}\n"));
    // 500 ms covers two tailer polls, and turn_context only changes the model.
    QTest::qWait(500);
    EXPECT_EQ(log.values().size(), before);  // a model alone is not reported
    // Two token counts arrive in one append. The totals replace each other, so the snapshot
    // carries 1500 in, 200 + 50 = 250 out, 25% context, and the model from the earlier
    // turn_context.
    ASSERT_TRUE(appendToFile(path, tokenCount(1000, 200, 50, 272000, 68000) + tokenCount(1500, 200, 50, 272000, 68000)));
    ASSERT_TRUE(log.waitFor([](const UsageSnapshot& s) { return s.tokensIn == 1500; }));
    const UsageSnapshot s = *log.last();
    EXPECT_EQ(log.values().size(), before + 1);  // one snapshot per batch
    EXPECT_EQ(s.tokensOut, 250);
    EXPECT_EQ(s.model, "gpt-5-codex");
    EXPECT_EQ(s.contextPercent, 25.0);
    EXPECT_EQ(s.sessionID, "conv-w");
    EXPECT_TRUE(log.allOnMain());

    // It stays with its rollout: a newer one of the same directory is not taken.
    const QString other = QStringLiteral("%1/rollout-z.jsonl").arg(dayDir(CodexRolloutLocator::sessionsRoot(), QDate::currentDate()));
    // This rollout has the same cwd and is newer, but the watcher has already resolved its own and
    // keeps it.
    ASSERT_TRUE(writeTextFile(other, meta("conv-z", "/w/c") + tokenCount(9, 9, 9, 100, 1)));
    QTest::qWait(500);
    EXPECT_EQ(log.last()->sessionID, "conv-w");

    // After stop, appending to the followed rollout must produce no snapshot.
    watcher->stop();
    QTest::qWait(300);
    const qsizetype stopped = log.values().size();
    ASSERT_TRUE(appendToFile(path, tokenCount(2000, 1, 1, 100, 1)));
    QTest::qWait(600);
    EXPECT_EQ(log.values().size(), stopped);
}

TEST(CodexUsageWatcher, ASecondSessionInTheDirectoryNeverTakesTheFirstOnesRollout) {
    TempHome home;
    CodexUsageWatcher::Options options;
    options.resolver.pollIntervalMs = 100;
    options.tailer.pollIntervalMs = 200;
    SnapshotLog firstLog, secondLog;
    // No limits service is passed; this test only looks at which rollout each watcher takes.
    CodexUsageWatcher first("/w/c", nullptr, firstLog.callback(), options);
    QTest::qWait(20);
    const QString day = dayDir(CodexRolloutLocator::sessionsRoot(), QDate::currentDate());
    const QString a = day + "/rollout-a.jsonl";
    ASSERT_TRUE(writeTextFile(a, meta("conv-a", "/w/c")));
    ASSERT_TRUE(firstLog.waitFor([](const UsageSnapshot& s) { return s.sessionID == "conv-a"; }));

    CodexUsageWatcher second("/w/c", nullptr, secondLog.callback(), options);
    // Appending to a moves its modification time past the second watcher's start, yet the second
    // watcher must still never report a's path.
    ASSERT_TRUE(appendToFile(a, tokenCount(10, 1, 0, 272000, 100)));
    QTest::qWait(500);
    for (const UsageSnapshot& s : secondLog.values()) EXPECT_NE(s.transcriptPath, a);
    const QString b = day + "/rollout-b.jsonl";
    // A rollout created after the second watcher started is taken by it, while the first watcher
    // stays on conv-a.
    ASSERT_TRUE(writeTextFile(b, meta("conv-b", "/w/c")));
    ASSERT_TRUE(secondLog.waitFor([](const UsageSnapshot& s) { return s.sessionID == "conv-b"; }));
    EXPECT_EQ(firstLog.last()->sessionID, "conv-a");
}
