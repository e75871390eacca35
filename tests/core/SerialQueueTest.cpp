/*
 * Checks SerialQueue, which runs work one item at a time in submission order on its own thread
 * named from its label. It also offers sync, delayed and repeating work, and finishes queued work
 * when destroyed. The last test checks that runOnMain and runOnMainSync reach the main thread from
 * a queue.
 */
#include "core/MainThread.h"
#include "core/SerialQueue.h"

#include "support/TestSupport.h"

#include <QThread>
#include <atomic>
#include <QSet>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

TEST(SerialQueue, RunsInOrderOnItsOwnNamedThread) {
    SerialQueue q("com.varnix.test-queue");
    std::vector<int> order;
    std::mutex m;
    QThread* seen = nullptr;
    // The mutex guards order and seen; the sync call after the 100 async items returns only once
    // all of them have run, as the order check confirms.
    for (int i = 0; i < 100; ++i) q.async([&, i] {
        std::lock_guard l(m);
        order.push_back(i);
        seen = QThread::currentThread();
    });
    bool onQueue = false;
    q.sync([&] { onQueue = q.isCurrent(); });
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(q.isCurrent());
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[size_t(i)], i);
    EXPECT_NE(seen, QThread::currentThread());
    EXPECT_EQ(seen->objectName(), "com.varnix.test-queue");
}

TEST(SerialQueue, TheApplicationsQueuesKeepDistinctThreadNames) {
    const QStringList labels = {"com.varnix.jsonl-watcher", "com.varnix.codex-usage-watcher", "com.varnix.codex-state",
                                "com.varnix.claude-limits", "com.varnix.codex-limits",  "com.varnix.speech",
                                "com.varnix.process-io",    "varnix.orch-events"};
    QSet<QByteArray> names;
    for (const QString& label : labels) {
        // A name keeps the part after the label's last dot, cut to at most 15 bytes. A character
        // whose bytes would cross the limit is dropped whole, as the trailing é shows. Each of the
        // application's labels must still give a distinct name.
        const QByteArray name = SerialQueue::threadName(label);
        EXPECT_LE(name.size(), 15) << name.constData();
        names.insert(name);
    }
    EXPECT_EQ(names.size(), labels.size());
    EXPECT_EQ(SerialQueue::threadName("com.varnix.codex-state"), "codex-state");
    EXPECT_EQ(SerialQueue::threadName("com.varnix.codex-usage-watcher"), "codex-usage-wat");
    EXPECT_EQ(SerialQueue::threadName("plain"), "plain");
    EXPECT_EQ(SerialQueue::threadName(QString::fromUtf8("abcdefghijklmn\u00e9")), "abcdefghijklmn");
}

TEST(SerialQueue, AfterAndRepeatingTimersFireOnTheQueue) {
    SerialQueue q("timers");
    std::atomic<int> ticks{0};
    std::atomic<bool> fired{false}, firedOnQueue{false};
    q.after(20, [&] { fired = true; firedOnQueue = q.isCurrent(); });
    // repeating returns a handle; its stop ends the ticks.
    auto timer = q.repeating(5, [&] { ++ticks; });
    ASSERT_TRUE(waitUntil([&] { return fired.load() && ticks.load() >= 3; }));
    EXPECT_TRUE(firedOnQueue);
    timer->stop();
    // A sync after stop lets any tick already queued finish, so the count read next is final and
    // must not move in the following 30 ms.
    q.sync([] {});
    const int after = ticks;
    QThread::msleep(30);
    q.sync([] {});
    EXPECT_EQ(ticks.load(), after);
}

TEST(SerialQueue, DestructionFinishesQueuedWork) {
    std::atomic<int> done{0};
    {
        SerialQueue q("drain");
        // Leaving the scope destroys the queue, which must run all ten items rather than drop the
        // pending ones.
        for (int i = 0; i < 10; ++i) q.async([&] { QThread::msleep(1); ++done; });
    }
    EXPECT_EQ(done.load(), 10);
}

TEST(MainThread, HopsFromAWorker) {
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> syncRanOnMain{false};
    SerialQueue q("hop");
    q.async([&] {
        runOnMain([&] { ranOnMain = isMainThread(); });
    });
    ASSERT_TRUE(waitUntil([&] { return ranOnMain.load(); }));
    // The blocking variant: the main loop must be running to serve it.
    q.async([&] { runOnMainSync([&] { syncRanOnMain = isMainThread(); }); });
    ASSERT_TRUE(waitUntil([&] { return syncRanOnMain.load(); }));
    bool direct = false;
    // Called from the main thread itself, runOnMainSync still runs the work before returning.
    runOnMainSync([&] { direct = true; });
    EXPECT_TRUE(direct);
}
