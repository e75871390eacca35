/*
 * Checks CodexCredentialsReader and CodexLimitsService. parse turns an auth.json body into
 * credentials, buildRequest turns the credentials file into a fetch plan, and decodeLimits maps a
 * usage body to AgentLimits using an injected clock. The last test runs the service against
 * FakeHttpServer, reached through VRNX_CODEX_LIMITS_BASE_URL, so that subscribe and refreshNow
 * deliver to a Received handler. Table rows compare whole optionals, so a rejected body (nullopt)
 * is told apart from a success with empty parts.
 */
#include "support/FakeHttpServer.h"
#include "LimitsTestSupport.h"

#include "limits/CodexLimitsService.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Only access_token is required, and it must be non-empty text. account_id and refresh_token are
// kept only when they are strings, and an empty account_id string stays present rather than
// becoming nullopt. Keys such as id_token and last_refresh do not show up in the expected value.
TEST(CodexCredentials, Parse) {
    struct Case {
        const char* name;
        QByteArray json;
        std::optional<CodexCredentials> expected;
    };
    const std::vector<Case> cases = {
        {"full", R"({"OPENAI_API_KEY": null, "tokens": {"access_token": "a", "account_id": "acc", "refresh_token": "r",
                    "id_token": "i"}, "last_refresh": "2025-01-01T00:00:00Z"})",
         CodexCredentials{"a", QStringLiteral("acc"), QStringLiteral("r")}},
        {"empty account id is kept", R"({"tokens": {"access_token": "a", "account_id": ""}})",
         CodexCredentials{"a", QString(""), std::nullopt}},
        {"non-text extras are absent", R"({"tokens": {"access_token": "a", "account_id": 5, "refresh_token": {}}})",
         CodexCredentials{"a", std::nullopt, std::nullopt}},
        {"empty access token", R"({"tokens": {"access_token": ""}})", std::nullopt},
        {"access token not text", R"({"tokens": {"access_token": 1}})", std::nullopt},
        {"no tokens", R"({"OPENAI_API_KEY": "sk-1"})", std::nullopt},
        {"tokens not an object", R"({"tokens": "a"})", std::nullopt},
        {"top level array", "[]", std::nullopt},
        {"not json", "tokens", std::nullopt},
    };
    // Streaming c.name into the assertion labels the failing row.
    for (const Case& c : cases) EXPECT_EQ(CodexCredentialsReader::parse(c.json), c.expected) << c.name;
}

TEST(CodexCredentials, DefaultFileIsUnderHome) {
    TempHome home;
    // The reader built with no argument places its file at .codex/auth.json under home.path().
    EXPECT_EQ(CodexCredentialsReader().fileURL(), home.path() + "/.codex/auth.json");
}

TEST(CodexLimits, UserAgentCarriesTheBuildVersion) {
    // An empty version falls back to 0.0.0 rather than producing a bare "varnix/".
    EXPECT_EQ(CodexLimitsService::userAgentFor(QString()), "varnix/0.0.0");
    EXPECT_EQ(CodexLimitsService::userAgentFor("1.2.3"), "varnix/1.2.3");
    // userAgent() applies the same formatting to the compile-time VARNIX_VERSION.
    EXPECT_EQ(CodexLimitsService::userAgent(), CodexLimitsService::userAgentFor(QStringLiteral(VARNIX_VERSION)));
}

TEST(CodexLimits, BuildRequestPlansAndHeaders) {
    ScopedMemoryPreferences prefs;
    QTemporaryDir dir;
    const QString path = dir.filePath("auth.json");
    // One service is reused while the file changes, and each buildRequest reflects the current
    // contents, so the file is read again on every call.
    auto service = std::make_shared<CodexLimitsService>(std::make_shared<CodexCredentialsReader>(path));

    EXPECT_EQ(service->buildRequest().kind, LimitsFetchPlan::Kind::Unavailable);  // no file
    ASSERT_TRUE(writeTextFile(path, R"({"tokens": {"access_token": ""}})"));
    // An empty access token is treated like a missing file: no request is planned.
    EXPECT_EQ(service->buildRequest().kind, LimitsFetchPlan::Kind::Unavailable);

    ASSERT_TRUE(writeTextFile(path, R"({"tokens": {"access_token": "tok", "account_id": "acc-1"}})"));
    LimitsFetchPlan p = service->buildRequest();
    ASSERT_EQ(p.kind, LimitsFetchPlan::Kind::Request);
    EXPECT_EQ(p.request.method, "GET");
    EXPECT_EQ(p.request.url, QUrl("https://chatgpt.com/backend-api/wham/usage"));
    EXPECT_EQ(p.request.timeoutMs, 60000);
    const QByteArray agent = CodexLimitsService::userAgent().toUtf8();
    // Headers compare as an ordered list, so order matters: Authorization, Accept, the account
    // header, then User-Agent.
    QList<QPair<QByteArray, QByteArray>> expected = {
        {"Authorization", "Bearer tok"}, {"Accept", "application/json"}, {"ChatGPT-Account-Id", "acc-1"},
        {"User-Agent", agent}};
    EXPECT_EQ(p.request.headers, expected);

    ASSERT_TRUE(writeTextFile(path, R"({"tokens": {"access_token": "tok", "account_id": ""}})"));
    p = service->buildRequest();
    // With an empty account_id the account header is left out entirely, not sent empty.
    expected = {{"Authorization", "Bearer tok"}, {"Accept", "application/json"}, {"User-Agent", agent}};
    EXPECT_EQ(p.request.headers, expected);
}

TEST(CodexLimits, DecodeAndMap) {
    const QDateTime newYear = utc(2025, 1, 1);
    TestClock clock;  // the moment of decoding: New Year
    auto service = std::make_shared<CodexLimitsService>(
        std::make_shared<CodexCredentialsReader>(QStringLiteral("/nonexistent")), nullptr, clock.fn());
    // The clock moves one day past New Year before any decoding. Absolute reset_at values still
    // equal newYear, while reset_after_seconds values land on decodedAt plus the offset, so the
    // two kinds stay distinguishable.
    clock.advance(3600 * 24);
    const QDateTime decodedAt = clock.now();

    // Builds an expected success: both weekly model windows empty and stale false.
    auto limits = [](std::optional<LimitWindow> five, std::optional<LimitWindow> week = {}) {
        return std::optional<AgentLimits>(AgentLimits{five, week, {}, {}, false});
    };
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<AgentLimits> expected;
    };
    // A window needs a numeric used_percent; without it only that window is absent. A wrong type
    // in any field, a non-object rate_limit or window, or a body that is not a JSON object fails
    // the whole decode. A missing or null rate_limit still succeeds with no windows. Example:
    // reset_at 1735689600.25 gives newYear plus 250 ms, so fractions are kept to the millisecond.
    const std::vector<Case> cases = {
        {"both windows",
         R"({"plan_type": "plus", "rate_limit": {"allowed": true,
              "primary_window": {"used_percent": 12.5, "reset_at": 1735689600, "limit_window_seconds": 18000},
              "secondary_window": {"used_percent": 3, "reset_after_seconds": 60}}})",
         limits(window(12.5, newYear), window(3, decodedAt.addSecs(60)))},
        {"reset_at wins over reset_after_seconds",
         R"({"rate_limit": {"primary_window": {"used_percent": 1, "reset_at": 1735689600, "reset_after_seconds": 5}}})",
         limits(window(1, newYear))},
        {"one hour from decoding",
         R"({"rate_limit": {"primary_window": {"used_percent": 1, "reset_after_seconds": 3600}}})",
         limits(window(1, decodedAt.addSecs(3600)))},
        {"fractional seconds", R"({"rate_limit": {"primary_window": {"used_percent": 1, "reset_at": 1735689600.25}}})",
         limits(window(1, newYear.addMSecs(250)))},
        {"no reset time", R"({"rate_limit": {"primary_window": {"used_percent": 99}}})", limits(window(99))},
        {"no used_percent: no window",
         R"({"rate_limit": {"primary_window": {"reset_at": 1735689600}, "secondary_window": {"used_percent": 4}}})",
         limits({}, window(4))},
        {"primary only", R"({"rate_limit": {"primary_window": {"used_percent": 8}}})", limits(window(8))},
        {"null rate limit", R"({"rate_limit": null})", limits({})},
        {"no rate limit is still a success", R"({"plan_type": "free"})", limits({})},
        {"used_percent as text", R"({"rate_limit": {"primary_window": {"used_percent": "8"}}})", std::nullopt},
        {"reset_at as text", R"({"rate_limit": {"primary_window": {"used_percent": 8, "reset_at": "x"}}})",
         std::nullopt},
        {"rate limit not an object", R"({"rate_limit": []})", std::nullopt},
        {"window not an object", R"({"rate_limit": {"secondary_window": 1}})", std::nullopt},
        {"top level array", "[]", std::nullopt},
        {"empty body", "", std::nullopt},
    };
    // decodeLimits is called directly; the credentials path does not exist and no network is
    // involved.
    for (const Case& c : cases) EXPECT_EQ(service->decodeLimits(c.body), c.expected) << c.name;
}

TEST(CodexLimits, RoundTripThroughTheConfiguredHost) {
    FakeHttpServer server;
    // The trailing slash on the base must not double up: the request path checked below is exactly
    // /backend-api/wham/usage.
    ScopedEnv env("VRNX_CODEX_LIMITS_BASE_URL", server.baseURL().toUtf8() + "/");
    LogCapture log;
    TestClock clock;
    QTemporaryDir dir;
    const QString path = dir.filePath("auth.json");
    auto service = std::make_shared<CodexLimitsService>(std::make_shared<CodexCredentialsReader>(path), nullptr,
                                                        clock.fn());
    Received received;

    // No auth.json yet: skipped without a request.
    service->subscribe(received.handler());
    // The skip is observed through its log line, and the zero request count confirms nothing
    // reached the server.
    ASSERT_TRUE(waitUntil([&] { return log.contains("[CodexLimits] no credentials; skipping usage fetch"); }, kWaitMs));
    EXPECT_EQ(server.requestCount(), 0);

    ASSERT_TRUE(writeTextFile(path, R"({"tokens": {"access_token": "codex-tok", "account_id": "acc"}})"));
    // The reply is queued before refreshNow so the server has it ready for the one request.
    server.enqueue(200, R"({"rate_limit": {"primary_window": {"used_percent": 20, "reset_at": 1735689600}}})");
    service->refreshNow();
    ASSERT_TRUE(waitUntil([&] { return received.count() == 1; }, kWaitMs)) << log.lines().join('\n').toStdString();
    // Only primary_window was sent, so it maps to fiveHour and weekly stays empty.
    EXPECT_EQ(received.values()[0].fiveHour, window(20, utc(2025, 1, 1)));
    EXPECT_FALSE(received.values()[0].weekly.has_value());

    ASSERT_EQ(server.requestCount(), 1);
    const FakeHttpServer::Request r = server.requests()[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/backend-api/wham/usage");
    EXPECT_EQ(r.header("Authorization"), "Bearer codex-tok");
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.header("ChatGPT-Account-Id"), "acc");
    EXPECT_EQ(r.header("User-Agent"), CodexLimitsService::userAgent().toUtf8());
    // The GET carries no Content-Type header.
    EXPECT_FALSE(r.has("Content-Type"));

    // A 401 that re-reading auth.json cannot cure: stale, no retry.
    clock.advance(11);
    server.enqueue(401, R"({"error": "expired"})");
    service->refreshNow();
    ASSERT_TRUE(waitUntil([&] { return received.count() == 2; }, kWaitMs));
    EXPECT_TRUE(received.values()[1].stale);
    // The stale delivery carries the previous fiveHour window forward instead of clearing it.
    EXPECT_EQ(received.values()[1].fiveHour, received.values()[0].fiveHour);
    // Exactly one more request: the 401 is not retried.
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_TRUE(log.contains("[CodexLimits] usage fetch HTTP 401; marking cached limits stale"));
    // drain lets queued work and main-thread hops finish before the service and the fake server go
    // out of scope.
    drain(*service);
}

}  // namespace
