/*
 * Exercises the shared refresh logic of AgentLimitsService through ScriptedService, a subclass
 * whose credential plan and token the test scripts, against a local FakeHttpServer and a TestClock
 * advanced by hand. Results arrive asynchronously, so each test starts work with subscribe or
 * refreshNow and then waits on log lines, delivered values or the last success time; drain settles
 * pending work before counts are checked. Together the tests pin down the throttle, the single
 * in-flight fetch, the cached replay to later subscribers, stale marking on 401 or expired
 * credentials, the one retry after a renewed token, and broadcasting only when the value changed.
 */
#include "support/FakeHttpServer.h"
#include "LimitsTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// A provider whose credentials the test scripts: a plan kind and a bearer token. Its body is
// {"used": <percent>} for a five-hour window; any other object decodes to empty limits.
class ScriptedService : public AgentLimitsService {
public:
    // The tests treat the 10 given to the base constructor as the ten-second throttle, stepping
    // over it with 11-second advances; the script starts as a Request plan carrying token t1.
    ScriptedService(QString base, Clock now)
        : AgentLimitsService(QStringLiteral("TestLimits"), QStringLiteral("com.varnix.test-limits"), nullptr, 10,
                             std::move(now)),
          base_(std::move(base)) {}

    // The setters and builds() take the same mutex as buildRequest, so the test thread can
    // rescript the provider between fetches or while one is running.
    void setToken(const QString& token) { std::lock_guard l(m_); token_ = token; }
    void setPlan(LimitsFetchPlan::Kind kind) { std::lock_guard l(m_); kind_ = kind; }
    void setBase(const QString& base) { std::lock_guard l(m_); base_ = base; }
    int builds() const { std::lock_guard l(m_); return builds_; }

protected:
    // Every call is counted, which lets a test see that a 401 made the service rebuild the plan
    // (builds() is 2 after one request); the two non-Request kinds return before any URL is
    // formed, so they never reach the server.
    LimitsFetchPlan buildRequest() override {
        std::lock_guard l(m_);
        ++builds_;
        if (kind_ == LimitsFetchPlan::Kind::StaleCredentials) return LimitsFetchPlan::staleCredentials();
        if (kind_ == LimitsFetchPlan::Kind::Unavailable) return LimitsFetchPlan::unavailable();
        HttpRequest r;
        r.url = QUrl(base_ + QStringLiteral("/usage"));
        // The token is read fresh on each build; the 401 tests change it between builds, and only
        // a changed token leads the service to retry.
        r.setHeader("Authorization", "Bearer " + token_.toUtf8());
        return LimitsFetchPlan::makeRequest(r);
    }
    std::optional<AgentLimits> decodeLimits(const QByteArray& data) override {
        const QJsonDocument doc = QJsonDocument::fromJson(data);
        // Non-JSON or non-object bodies give nullopt, which the service logs as a decode failure;
        // an object without "used" still decodes, with every window absent.
        if (!doc.isObject()) return std::nullopt;
        AgentLimits limits;
        if (doc.object().contains(QLatin1String("used")))
            limits.fiveHour = LimitWindow{doc.object().value(QLatin1String("used")).toDouble(), std::nullopt};
        return limits;
    }

private:
    mutable std::mutex m_;
    QString base_;
    QString token_ = QStringLiteral("t1");
    LimitsFetchPlan::Kind kind_ = LimitsFetchPlan::Kind::Request;
    int builds_ = 0;
};

// Expected-value builder with only the five-hour window set and stale as given, comparable with
// what decodeLimits plus the service's stale flag produce.
AgentLimits fiveHour(double percent, bool stale = false) {
    AgentLimits l;
    l.fiveHour = window(percent);
    l.stale = stale;
    return l;
}

// Body that decodeLimits reads; used(10), for example, yields {"used": 10}.
QByteArray used(double percent) { return "{\"used\": " + QByteArray::number(percent) + "}"; }

// Prefix of the service's log lines, matching the name given to the base constructor.
const QString kTag = QStringLiteral("[TestLimits] ");

class LimitsServiceTest : public ::testing::Test {
protected:
    // Each test gets a new service aimed at its own fake server and reading the fixture's clock.
    void SetUp() override { service = std::make_shared<ScriptedService>(server.baseURL(), clock.fn()); }
    // Outstanding work is drained before checking that every delivery to the fixture's handler ran
    // on the main thread.
    void TearDown() override {
        drain(*service);
        EXPECT_TRUE(received.allOnMainThread());
    }

    // Waits until the current fetch has settled with a success at the clock's time.
    bool waitForSuccessNow() {
        // Equality with clock.now() works because these tests move the clock only through advance:
        // after an advance the previous success time no longer matches, so this waits for the new
        // fetch.
        return waitUntil([&] { return service->lastSuccessfulFetch() == clock.now(); }, kWaitMs);
    }
    bool waitForLine(const QString& message, int times = 1) {
        // Counting rather than testing presence matters because one message is logged per attempt
        // and tests wait for its nth copy.
        return waitUntil([&] { return countLines(log, kTag + message) >= times; }, kWaitMs);
    }
    bool waitForValues(qsizetype n) {
        return waitUntil([&] { return received.count() >= n; }, kWaitMs);
    }

    LogCapture log;
    FakeHttpServer server;
    TestClock clock;
    Received received;
    std::shared_ptr<ScriptedService> service;
};

// The first fetch starts at the clock's initial time; a refresh 3 s later is absorbed by the
// throttle, and one 11 s after the start goes through and is checked on the wire.
TEST_F(LimitsServiceTest, ThrottleAllowsOneFirstAttemptPerTenSeconds) {
    server.enqueue(200, used(10));
    server.enqueue(200, used(20));

    service->refreshNow();
    ASSERT_TRUE(waitForSuccessNow());
    EXPECT_EQ(server.requestCount(), 1);

    clock.advance(3);
    service->refreshNow();
    EXPECT_FALSE(service->isFetching());  // the refresh ran and started nothing
    EXPECT_EQ(server.requestCount(), 1);

    clock.advance(8);  // 11 s after the first start
    service->refreshNow();
    ASSERT_TRUE(waitForSuccessNow());
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[1].method, "GET");
    EXPECT_EQ(server.requests()[1].path, "/usage");
}

TEST_F(LimitsServiceTest, NoSecondRequestWhileOneIsOutstanding) {
    // hold keeps this response back until release(), so the fetch stays outstanding while further
    // refreshes are tried.
    server.enqueue({200, used(5), /*hold=*/true});
    // Being the first subscriber is enough to start the fetch; no refreshNow is needed.
    service->subscribe(received.handler());
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }, kWaitMs));

    clock.advance(30);  // well past the throttle
    // Both refreshes come well past the throttle, so only the outstanding fetch can be what stops
    // them from sending.
    service->refreshNow();
    service->refreshNow();
    EXPECT_TRUE(service->isFetching());

    server.release();
    ASSERT_TRUE(waitForValues(1));
    EXPECT_FALSE(service->isFetching());
    EXPECT_EQ(server.requestCount(), 1);
    // A single request answered the subscribe and both refreshes.
    EXPECT_EQ(received.values()[0], fiveHour(5));
}

TEST_F(LimitsServiceTest, FirstSubscriberFetchesLaterOnesGetTheCachedValue) {
    server.enqueue(200, used(10));
    Received first, second, third;
    const QUuid a = service->subscribe(first.handler());
    ASSERT_TRUE(waitUntil([&] { return first.count() == 1; }, kWaitMs));
    EXPECT_EQ(first.values()[0], fiveHour(10));

    clock.advance(30);
    // Thirty seconds on, the throttle would allow a fetch, yet a later subscriber only has the
    // cached value replayed to it and no request is made.
    const QUuid b = service->subscribe(second.handler());
    ASSERT_TRUE(waitUntil([&] { return second.count() == 1; }, kWaitMs));
    EXPECT_EQ(second.values()[0], fiveHour(10));
    drain(*service);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(service->isFetching());
    // Replaying to the second subscriber does not call the first handler again.
    EXPECT_EQ(first.count(), 1);

    // Once everyone has left, the next subscriber is a first one again.
    service->unsubscribe(a);
    service->unsubscribe(b);
    server.enqueue(200, used(11));
    // A new first subscriber receives the cached 10 at once and then the freshly fetched 11, hence
    // two values.
    service->subscribe(third.handler());
    ASSERT_TRUE(waitUntil([&] { return third.count() == 2; }, kWaitMs));
    EXPECT_EQ(third.values()[0], fiveHour(10));
    EXPECT_EQ(third.values()[1], fiveHour(11));
    EXPECT_EQ(first.count(), 1);
    EXPECT_EQ(second.count(), 1);
    EXPECT_TRUE(first.allOnMainThread() && second.allOnMainThread() && third.allOnMainThread());
}

TEST_F(LimitsServiceTest, UnsubscribedHandlerMissesTheOutstandingResult) {
    Received gone;
    server.enqueue({200, used(7), /*hold=*/true});
    const QUuid token = service->subscribe(gone.handler());
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }, kWaitMs));
    // Unsubscribing before the held response is released means its result must never reach gone.
    service->unsubscribe(token);
    service->subscribe(received.handler());  // first again, but the fetch is in flight
    server.release();
    ASSERT_TRUE(waitForValues(1));
    drain(*service);
    // The first value is the fetched 7 rather than a replay, because nothing had been cached yet.
    EXPECT_EQ(received.values()[0], fiveHour(7));
    EXPECT_EQ(gone.count(), 0);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(LimitsServiceTest, UnauthorizedWithTheSameTokenMarksStaleWithoutRetry) {
    // Without a cached value a 401 broadcasts nothing.
    server.enqueue(401, "{}");
    service->subscribe(received.handler());
    // The rebuilt plan after this 401 carries the same token t1, so the service marks stale
    // instead of retrying.
    ASSERT_TRUE(waitForLine("usage fetch HTTP 401; marking cached limits stale"));
    drain(*service);
    EXPECT_EQ(received.count(), 0);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(service->builds(), 2);  // the credentials were re-read
    EXPECT_FALSE(service->isFetching());

    // Each 11-second advance clears the throttle for the refresh that follows.
    clock.advance(11);
    server.enqueue(200, used(10));
    service->refreshNow();
    ASSERT_TRUE(waitForValues(1));

    clock.advance(11);
    server.enqueue(401, "{}");
    service->refreshNow();
    ASSERT_TRUE(waitForLine("usage fetch HTTP 401; marking cached limits stale", 2));
    // With 10 cached, the 401 rebroadcasts it flagged stale, so the second value equals
    // fiveHour(10, true).
    ASSERT_TRUE(waitForValues(2));
    EXPECT_EQ(received.values()[1], fiveHour(10, true));
    EXPECT_EQ(server.requestCount(), 3);

    // Already stale: logged again, broadcast no more.
    clock.advance(11);
    server.enqueue(401, "{}");
    service->refreshNow();
    ASSERT_TRUE(waitForLine("usage fetch HTTP 401; marking cached limits stale", 3));
    drain(*service);
    EXPECT_EQ(received.count(), 2);

    // The same numbers after a stale marking are news: stale is cleared.
    clock.advance(11);
    server.enqueue(200, used(10));
    service->refreshNow();
    ASSERT_TRUE(waitForValues(3));
    EXPECT_EQ(received.values()[2], fiveHour(10));
    // No 401 in this test led to a retry, since the token never changed.
    EXPECT_EQ(countLines(log, kTag + "usage fetch HTTP 401; retrying with re-read credentials"), 0);
}

TEST_F(LimitsServiceTest, UnauthorizedWithRenewedTokenRetriesExactlyOnce) {
    // renewTo builds the callback attached to a queued 401 that changes the scripted token, so the
    // service's rebuild after that 401 finds a new one.
    auto renewTo = [this](const char* token) { return [this, token] { service->setToken(token); }; };
    server.enqueue({401, "{}", false, renewTo("t2")});
    // The retry's 401 renews again to t3, but one retry is the limit, so t3 is not sent in this
    // round and the service marks stale.
    server.enqueue({401, "{}", false, renewTo("t3")});
    service->subscribe(received.handler());
    ASSERT_TRUE(waitForLine("usage fetch HTTP 401; marking cached limits stale"));
    drain(*service);
    ASSERT_EQ(server.requestCount(), 2);  // never a third
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer t1");
    EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer t2");
    EXPECT_EQ(countLines(log, kTag + "usage fetch HTTP 401; retrying with re-read credentials"), 1);
    EXPECT_FALSE(service->isFetching());

    // A retry that succeeds delivers its limits.
    clock.advance(11);
    server.enqueue({401, "{}", false, renewTo("t4")});
    server.enqueue(200, used(30));
    service->refreshNow();
    ASSERT_TRUE(waitForValues(1));
    EXPECT_EQ(received.values()[0], fiveHour(30));
    ASSERT_EQ(server.requestCount(), 4);
    // The next refresh sends the t3 left from the first round; its 401 renews to t4 and the single
    // retry succeeds.
    EXPECT_EQ(server.requests()[2].header("Authorization"), "Bearer t3");
    EXPECT_EQ(server.requests()[3].header("Authorization"), "Bearer t4");
    // Two retry lines in all, one per refresh round.
    EXPECT_EQ(countLines(log, kTag + "usage fetch HTTP 401; retrying with re-read credentials"), 2);
}

TEST_F(LimitsServiceTest, FailuresKeepTheCacheFreshAndIdenticalSuccessBroadcastsNothing) {
    server.enqueue(200, used(10));
    service->subscribe(received.handler());
    ASSERT_TRUE(waitForValues(1));
    // Kept so the check below can show that none of the three failures moved the success time.
    const QDateTime firstSuccess = clock.now();

    clock.advance(11);
    // A 500 is logged as skipped and leaves both the cache and its stale flag alone.
    server.enqueue(500, "oops");
    service->refreshNow();
    ASSERT_TRUE(waitForLine("usage fetch HTTP 500; skipping"));

    clock.advance(11);
    // A 200 whose body is not JSON makes decodeLimits return nullopt, which is logged as a decode
    // failure.
    server.enqueue(200, "not json");
    service->refreshNow();
    ASSERT_TRUE(waitForLine("failed to decode usage response"));

    clock.advance(11);
    {
        // Listening on port 0 obtains a free local port to point the service at; the listener is
        // destroyed at the end of the block.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        service->setBase(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    }  // nobody listens there any more
    service->refreshNow();
    // The transport error text must follow the prefix, so a matching line has to be longer than
    // the prefix alone; the captured log is printed if the wait times out.
    ASSERT_TRUE(waitUntil([&] {
        for (const QString& line : log.lines())
            if (line.startsWith(kTag + "usage fetch failed: ") && line.size() > (kTag + "usage fetch failed: ").size())
                return true;
        return false;
    }, kWaitMs)) << log.lines().join('\n').toStdString();
    drain(*service);
    EXPECT_FALSE(service->isFetching());
    EXPECT_EQ(service->lastSuccessfulFetch(), firstSuccess);
    EXPECT_EQ(received.count(), 1);

    // Nothing above marked the cache stale: the same numbers again are no news, yet the
    // success time moves.
    service->setBase(server.baseURL());
    clock.advance(11);
    server.enqueue(200, used(10));
    service->refreshNow();
    ASSERT_TRUE(waitForSuccessNow());
    drain(*service);
    EXPECT_EQ(received.count(), 1);

    // A body with no windows at all is a value like any other.
    clock.advance(11);
    // ScriptedService decodes {} to limits with no window, which differs from the cached 10 and is
    // therefore broadcast, unflagged.
    server.enqueue(200, "{}");
    service->refreshNow();
    ASSERT_TRUE(waitForValues(2));
    EXPECT_TRUE(received.values()[1].isEmpty());
    EXPECT_FALSE(received.values()[1].stale);
}

TEST_F(LimitsServiceTest, CredentialPlansThatNeverTouchTheNetwork) {
    const QString expired = QStringLiteral("access token expired; marking cached limits stale");
    const QString none = QStringLiteral("no credentials; skipping usage fetch");

    // Expired with nothing cached: logged, nothing broadcast.
    service->setPlan(LimitsFetchPlan::Kind::StaleCredentials);
    service->subscribe(received.handler());
    // A StaleCredentials plan never reaches the network, so no request is counted.
    ASSERT_TRUE(waitForLine(expired));
    EXPECT_EQ(server.requestCount(), 0);

    // The expired answer started no throttle window: renewed credentials fetch at once.
    service->setPlan(LimitsFetchPlan::Kind::Request);
    server.enqueue(200, used(40));
    service->refreshNow();
    ASSERT_TRUE(waitForValues(1));

    // Missing credentials log and leave the cache as it is.
    clock.advance(11);
    service->setPlan(LimitsFetchPlan::Kind::Unavailable);
    // An Unavailable plan neither sends a request nor marks stale, so the cached 40 is not
    // rebroadcast.
    service->refreshNow();
    ASSERT_TRUE(waitForLine(none));
    drain(*service);
    EXPECT_EQ(received.count(), 1);

    // Expired with a cached value: rebroadcast once as stale.
    service->setPlan(LimitsFetchPlan::Kind::StaleCredentials);
    // Both back-to-back refreshes log with no clock advance, so this credential answer is not held
    // back by the throttle; the third expired line includes the one from the earlier subscribe.
    service->refreshNow();
    service->refreshNow();
    ASSERT_TRUE(waitForLine(expired, 3));
    ASSERT_TRUE(waitForValues(2));
    drain(*service);
    // Only the first of the two refreshes marked the cache stale; the second found it stale
    // already and broadcast nothing.
    EXPECT_EQ(received.count(), 2);
    EXPECT_EQ(received.values()[1], fiveHour(40, true));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(service->isFetching());
}

TEST(LimitRecords, EqualityAndEmptiness) {
    const QDateTime t = utc(2025, 1, 1, 12);
    EXPECT_EQ(window(10, t), window(10, t.toOffsetFromUtc(3600)));  // same instant, other zone
    // A window with a reset time never equals one without.
    EXPECT_NE(window(10, t), window(10));
    EXPECT_NE(window(10, t), window(10.5, t));
    // Reset times one millisecond apart are enough to make windows differ.
    EXPECT_NE(window(10, t), window(10, t.addMSecs(1)));

    AgentLimits a;
    EXPECT_TRUE(a.isEmpty());
    a.stale = true;
    // isEmpty looks only at the windows, so stale alone leaves it empty, yet stale still takes
    // part in equality.
    EXPECT_TRUE(a.isEmpty());
    AgentLimits b = a;
    b.stale = false;
    EXPECT_NE(a, b);
    b.weeklySonnet = window(1);
    EXPECT_FALSE(b.isEmpty());
}

}  // namespace
