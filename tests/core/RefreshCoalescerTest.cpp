/*
 * Checks RefreshCoalescer, which runs a job through a runner and then applies the continuation the
 * job returns, back on the owner's thread. While a job is running, each new request replaces the
 * one waiting, so only the latest waits; it starts once the running job's continuation has been
 * applied. ManualRunner queues the work so the test decides when each job runs and delivers the
 * posted continuation itself.
 */
#include "core/RefreshCoalescer.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Jobs wait here until the test runs them, on the test's own thread.
struct ManualRunner {
    QList<std::function<void()>> queued;
    RefreshCoalescer::Runner runner() {
        return [this](std::function<void()> work) { queued << std::move(work); };
    }
    void runNext() {
        ASSERT_FALSE(queued.isEmpty());
        std::function<void()> work = queued.takeFirst();
        work();
        QCoreApplication::sendPostedEvents();  // the continuation's hop back
    }
};

// The job records its name when run and returns a continuation that records it when applied, so
// ran and applied separate the two stages.
RefreshCoalescer::Job job(QStringList& ran, QStringList& applied, const QString& name) {
    return [&ran, &applied, name]() -> std::function<void()> {
        ran << name;
        return [&applied, name] { applied << name; };
    };
}

}  // namespace

TEST(RefreshCoalescer, ABurstCostsTwoRunsAndTheLastRequestWins) {
    ManualRunner manual;
    RefreshCoalescer c;
    c.setRunner(manual.runner());
    QStringList ran, applied;
    // A burst of four: a starts at once, b and c are replaced in turn, and only d waits.
    for (const char* name : {"a", "b", "c", "d"}) c.request(job(ran, applied, name));
    EXPECT_EQ(c.started(), 1);
    EXPECT_TRUE(c.isRunning());
    EXPECT_TRUE(c.hasWaiting());

    manual.runNext();
    EXPECT_EQ(applied, QStringList{"a"});
    EXPECT_EQ(c.started(), 2) << "the waiting request starts once the first is applied";
    manual.runNext();
    EXPECT_EQ(ran, (QStringList{"a", "d"}));
    EXPECT_EQ(applied, (QStringList{"a", "d"}));
    EXPECT_FALSE(c.isRunning());
    EXPECT_TRUE(manual.queued.isEmpty());

    // Idle again: the next request starts at once.
    c.request(job(ran, applied, "e"));
    EXPECT_EQ(c.started(), 3);
    manual.runNext();
    EXPECT_EQ(applied.last(), "e");
}

TEST(RefreshCoalescer, ContinuationIsDroppedOnceTheOwnerIsGone) {
    ManualRunner manual;
    QStringList ran, applied;
    auto c = std::make_unique<RefreshCoalescer>();
    c->setRunner(manual.runner());
    c->request(job(ran, applied, "a"));
    // The coalescer is destroyed before its job runs; the job still runs, but its continuation is
    // never applied.
    c.reset();
    manual.runNext();
    EXPECT_EQ(ran, QStringList{"a"});
    EXPECT_TRUE(applied.isEmpty());
}

TEST(RefreshCoalescer, DefaultRunnerWorksOffTheMainThread) {
    RefreshCoalescer c;
    bool onMain = true;
    bool applied = false;
    // With no runner set, the job runs off the main thread, yet its continuation still arrives, as
    // waitUntil sees.
    c.request([&]() -> std::function<void()> {
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        return [&] { applied = true; };
    });
    ASSERT_TRUE(waitUntil([&] { return applied; }));
    EXPECT_FALSE(onMain);
}
