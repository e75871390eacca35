/*
 * Checks ClaudeCredentialsReader and ClaudeLimitsService: how credential JSON is parsed, whether
 * the credentials file or the keychain callback wins, what plan and headers buildRequest yields,
 * how usage bodies map onto the four AgentLimits windows, and a full round trip against
 * FakeHttpServer. The unit tests call parse, readCredentials, buildRequest and decodeLimits
 * directly, supplying FixedCredentials or an injected file path, keychain callback and clock.
 * ClaudeRoundTrip points the service at the fake server through the base-URL preference and edits
 * the credentials file to script expiry, removal and renewal.
 */
#include "support/FakeHttpServer.h"
#include "LimitsTestSupport.h"

#include "core/Preferences.h"
#include "limits/ClaudeLimitsService.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QDateTime kNewYear = utc(2025, 1, 1);
// The parse cases expect this millisecond count to equal kNewYear; SourcePrecedence builds its
// expiries from it.
constexpr qint64 kNewYearMs = 1735689600000;

// expiresAt is pasted in as raw JSON, so callers pass a number, a quoted string or null; the extra
// "other" key checks that unrelated fields are ignored.
QByteArray credentialsJSON(const QByteArray& token, const QByteArray& expiresAt) {
    return "{\"claudeAiOauth\": {\"accessToken\": \"" + token + "\", \"refreshToken\": \"r\", \"expiresAt\": " +
           expiresAt + "}, \"other\": 1}";
}

TEST(ClaudeCredentials, Parse) {
    struct Case {
        const char* name;
        QByteArray json;
        std::optional<ClaudeCredentials> expected;
    };
    // Reference result for each well-formed numeric expiry; the fractional case shows that a
    // sub-millisecond part does not change the instant.
    const ClaudeCredentials full{QStringLiteral("tok"), QStringLiteral("r"), kNewYear};
    // A text or null expiry leaves expiresAt empty but keeps the token, and a non-string
    // refreshToken is dropped on its own; an empty or non-string token, or a missing or malformed
    // wrapper, rejects the whole input.
    const std::vector<Case> cases = {
        {"integer milliseconds", credentialsJSON("tok", QByteArray::number(kNewYearMs)), full},
        {"float milliseconds", credentialsJSON("tok", "1735689600000.0"), full},
        {"fractional milliseconds", credentialsJSON("tok", "1735689600000.4"), full},
        {"expiry as text", credentialsJSON("tok", "\"1735689600000\""),
         ClaudeCredentials{QStringLiteral("tok"), QStringLiteral("r"), std::nullopt}},
        {"expiry null", credentialsJSON("tok", "null"),
         ClaudeCredentials{QStringLiteral("tok"), QStringLiteral("r"), std::nullopt}},
        {"only a token", R"({"claudeAiOauth": {"accessToken": "a", "refreshToken": 5}})",
         ClaudeCredentials{QStringLiteral("a"), std::nullopt, std::nullopt}},
        {"empty token", credentialsJSON("", "1"), std::nullopt},
        {"token not text", R"({"claudeAiOauth": {"accessToken": 12}})", std::nullopt},
        {"no oauth object", R"({"accessToken": "a"})", std::nullopt},
        {"oauth not an object", R"({"claudeAiOauth": "a"})", std::nullopt},
        {"top level array", R"([{"claudeAiOauth": {"accessToken": "a"}}])", std::nullopt},
        {"not json", "claudeAiOauth", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ClaudeCredentialsReader::parse(c.json), c.expected) << c.name;

    // Absurd expiries keep their order instead of wrapping around.
    const auto far = ClaudeCredentialsReader::parse(credentialsJSON("tok", "1e300"));
    // Both values must still yield an expiry, so huge numbers are kept as some date rather than
    // discarded.
    ASSERT_TRUE(far && far->expiresAt);
    EXPECT_FALSE(far->isExpired(QDateTime::currentDateTimeUtc()));
    const auto past = ClaudeCredentialsReader::parse(credentialsJSON("tok", "-1e300"));
    ASSERT_TRUE(past && past->expiresAt);
    EXPECT_TRUE(past->isExpired(QDateTime::currentDateTimeUtc()));
}

TEST(ClaudeCredentials, SourcePrecedence) {
    // The clock stands at New Year; "valid" expires an hour later, "expired" at that instant.
    const QByteArray valid = QByteArray::number(kNewYearMs + 3600 * 1000);
    const QByteArray expired = QByteArray::number(kNewYearMs);
    struct Case {
        const char* name;
        std::optional<QByteArray> file;      // nullopt: no file
        std::optional<QByteArray> keychain;  // nullopt: no item
        std::optional<QString> expectedToken;
        // Whether the keychain callback must have run at least once.
        bool keychainRead;
    };
    // Taken together: an unexpired, readable file with a token wins and leaves the keychain
    // unread; otherwise the keychain is read and its token is returned unless the file has a token
    // and the keychain's is unusable or also expired, in which case the file's expired token is
    // returned; an unparsable file or one with an empty token counts as absent.
    const std::vector<Case> cases = {
        {"expired file, valid keychain", credentialsJSON("file", expired), credentialsJSON("kc", valid), "kc", true},
        {"both valid: file, keychain untouched", credentialsJSON("file", valid), credentialsJSON("kc", valid), "file",
         false},
        {"file without expiry never expires", credentialsJSON("file", "null"), credentialsJSON("kc", valid), "file",
         false},
        {"both expired: the file's", credentialsJSON("file", expired), credentialsJSON("kc", expired), "file", true},
        {"expired keychain only", std::nullopt, credentialsJSON("kc", expired), "kc", true},
        {"unparsable file, valid keychain", QByteArray("{"), credentialsJSON("kc", valid), "kc", true},
        {"empty file token counts as missing", credentialsJSON("", valid), credentialsJSON("kc", expired), "kc", true},
        {"nothing anywhere", std::nullopt, std::nullopt, std::nullopt, true},
        {"unparsable keychain", std::nullopt, QByteArray("secret"), std::nullopt, true},
    };
    for (const Case& c : cases) {
        // A new temporary directory per case keeps files from leaking between cases; when file is
        // nullopt nothing is written, so the path does not exist.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral(".claude/.credentials.json"));
        if (c.file) {
            ASSERT_TRUE(writeTextFile(path, *c.file));
        }
        int keychainReads = 0;
        // The keychain callback counts its calls to show whether the reader consulted it, and the
        // clock is fixed at kNewYear.
        ClaudeCredentialsReader reader(
            path,
            [&] {
                ++keychainReads;
                return c.keychain;
            },
            [] { return kNewYear; });
        const auto got = reader.readCredentials();
        EXPECT_EQ(got ? std::optional<QString>(got->accessToken) : std::nullopt, c.expectedToken) << c.name;
        EXPECT_EQ(keychainReads > 0, c.keychainRead) << c.name;
    }
}

TEST(ClaudeCredentials, DefaultFileIsUnderHome) {
    TempHome home;
    // The default constructor's path is expected to sit under the path TempHome provides.
    EXPECT_EQ(ClaudeCredentialsReader().fileURL(), home.path() + "/.claude/.credentials.json");
}

// Reads credentials handed to it by the test.
class FixedCredentials : public ClaudeCredentialsReading {
public:
    explicit FixedCredentials(std::optional<ClaudeCredentials> c) : c_(std::move(c)) {}
    // Returns the same value on every call, so a service built on it sees constant credentials.
    std::optional<ClaudeCredentials> readCredentials() const override { return c_; }
private:
    std::optional<ClaudeCredentials> c_;
};

TEST(ClaudeLimits, BuildRequestPlansAndHeaders) {
    ScopedMemoryPreferences prefs;
    TestClock clock;  // New Year
    // Each call wraps the given credentials in a new service and asks it for one plan.
    auto plan = [&](std::optional<ClaudeCredentials> c) {
        auto s = std::make_shared<ClaudeLimitsService>(std::make_shared<FixedCredentials>(c), nullptr, clock.fn());
        return s->buildRequest();
    };
    EXPECT_EQ(plan(std::nullopt).kind, LimitsFetchPlan::Kind::Unavailable);
    // An expiry equal to the clock counts as expired and gives StaleCredentials; one second later
    // gives a Request, and so does no expiry at all.
    EXPECT_EQ(plan(ClaudeCredentials{"t", {}, kNewYear}).kind, LimitsFetchPlan::Kind::StaleCredentials);

    const LimitsFetchPlan p = plan(ClaudeCredentials{"tok", {}, kNewYear.addSecs(1)});
    ASSERT_EQ(p.kind, LimitsFetchPlan::Kind::Request);
    EXPECT_EQ(p.request.method, "GET");
    EXPECT_EQ(p.request.url, QUrl("https://api.anthropic.com/api/oauth/usage"));
    // Milliseconds, so sixty seconds.
    EXPECT_EQ(p.request.timeoutMs, 60000);
    // Compared as a list, so both the set of headers and their order are fixed.
    const QList<QPair<QByteArray, QByteArray>> expected = {
        {"Authorization", "Bearer tok"},       {"Accept", "application/json"},
        {"Content-Type", "application/json"},  {"anthropic-beta", "oauth-2025-04-20"},
        {"User-Agent", "claude-code/2.1.0"},
    };
    EXPECT_EQ(p.request.headers, expected);
    EXPECT_EQ(plan(ClaudeCredentials{"tok", {}, std::nullopt}).kind, LimitsFetchPlan::Kind::Request);
}

TEST(ClaudeLimits, DecodeAndMap) {
    const QDateTime resetWithMs = utc(2025, 1, 1, 12, 30, 0, 123);
    const QDateTime reset = utc(2025, 1, 1, 12, 30);
    // Builds the expected optional result with windows in the order five-hour, weekly, opus,
    // sonnet and stale false; an omitted argument means that window is absent.
    auto limits = [](std::optional<LimitWindow> five, std::optional<LimitWindow> week = {},
                     std::optional<LimitWindow> opus = {}, std::optional<LimitWindow> sonnet = {}) {
        return std::optional<AgentLimits>(AgentLimits{five, week, opus, sonnet, false});
    };
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<AgentLimits> expected;
    };
    // The Z suffix and explicit offsets resolve to one instant, so the +02:00 time equals the UTC
    // one; microseconds are reduced to milliseconds, utilization above 100 is kept, unknown keys
    // are ignored, and a reset time without a zone or not a real date is dropped while its window
    // stays.
    const std::vector<Case> cases = {
        {"all four windows",
         R"({"five_hour": {"utilization": 12, "resets_at": "2025-01-01T12:30:00.123Z"},
             "seven_day": {"utilization": 50.5, "resets_at": "2025-01-01T12:30:00Z"},
             "seven_day_opus": {"utilization": 0, "resets_at": "2025-01-01T14:30:00.123+02:00"},
             "seven_day_sonnet": {"utilization": 101.5}, "extra": [1, 2]})",
         limits(window(12, resetWithMs), window(50.5, reset), window(0, resetWithMs), window(101.5))},
        {"only five_hour", R"({"five_hour": {"utilization": 3}})", limits(window(3))},
        {"null reset time", R"({"five_hour": {"utilization": 42.5, "resets_at": null}})", limits(window(42.5))},
        {"microseconds", R"({"five_hour": {"utilization": 1, "resets_at": "2025-01-01T12:30:00.123456+00:00"}})",
         limits(window(1, resetWithMs))},
        {"reset time without a zone is dropped", R"({"five_hour": {"utilization": 1, "resets_at": "2025-01-01T12:30:00"}})",
         limits(window(1))},
        {"garbage reset time is dropped", R"({"five_hour": {"utilization": 1, "resets_at": "soon"}})",
         limits(window(1))},
        {"impossible date is dropped", R"({"five_hour": {"utilization": 1, "resets_at": "2025-13-01T00:00:00Z"}})",
         limits(window(1))},
        {"reset time alone is no window", R"({"five_hour": {"resets_at": "2025-01-01T12:30:00Z"}})", limits({})},
        {"null windows", R"({"five_hour": null, "seven_day": {"utilization": null}})", limits({})},
        {"empty object", "{}", limits({})},
        {"utilization as text", R"({"five_hour": {"utilization": "12"}})", std::nullopt},
        {"reset time as number", R"({"five_hour": {"utilization": 1, "resets_at": 1735689600}})", std::nullopt},
        {"window not an object", R"({"seven_day": 5})", std::nullopt},
        {"top level array", "[]", std::nullopt},
        {"not json", "<html>", std::nullopt},
        {"empty body", "", std::nullopt},
    };
    auto s = std::make_shared<ClaudeLimitsService>(std::make_shared<FixedCredentials>(std::nullopt));
    // Type mismatches such as text utilization, a numeric reset time or a non-object window make
    // the whole decode return nullopt, whereas nulls only leave windows absent.
    for (const Case& c : cases) EXPECT_EQ(s->decodeLimits(c.body), c.expected) << c.name;
}

class ClaudeRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        // The base-URL preference sends the service to the fake server instead of its default
        // host.
        prefs.prefs().setValue(ClaudeLimitsService::kBaseURLPref, server.baseURL());
        path = dir.filePath(QStringLiteral("credentials.json"));
        // The keychain callback always yields nothing, so the file at path is the only credential
        // source; reader and service share the test clock.
        reader = std::make_shared<ClaudeCredentialsReader>(
            path, [] { return std::optional<QByteArray>(); }, clock.fn());
        service = std::make_shared<ClaudeLimitsService>(reader, nullptr, clock.fn());
    }
    // Settles outstanding work before the fixture members are destroyed.
    void TearDown() override { drain(*service); }

    ScopedMemoryPreferences prefs;
    LogCapture log;
    FakeHttpServer server;
    TestClock clock;
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<ClaudeCredentialsReader> reader;
    std::shared_ptr<ClaudeLimitsService> service;
    Received received;
};

TEST_F(ClaudeRoundTrip, FetchesWithTheExactHeadersAndMapsTheAnswer) {
    // A null expiry never expires, so the fetch proceeds whatever the clock says.
    ASSERT_TRUE(writeTextFile(path, credentialsJSON("secret-token", "null")));
    server.enqueue(200, R"({"five_hour": {"utilization": 42.5, "resets_at": null},
                            "seven_day": {"utilization": 7, "resets_at": "2025-01-03T00:00:00Z"}})");
    service->subscribe(received.handler());
    ASSERT_TRUE(waitUntil([&] { return received.count() == 1; }, kWaitMs)) << log.lines().join('\n').toStdString();
    AgentLimits expected;
    expected.fiveHour = window(42.5);
    // The null reset leaves the five-hour window without a reset time, while the weekly one keeps
    // its UTC instant.
    expected.weekly = window(7, utc(2025, 1, 3));
    EXPECT_EQ(received.values()[0], expected);
    EXPECT_TRUE(received.allOnMainThread());

    ASSERT_EQ(server.requestCount(), 1);
    const FakeHttpServer::Request r = server.requests()[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/api/oauth/usage");
    EXPECT_EQ(r.header("Authorization"), "Bearer secret-token");
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("anthropic-beta"), "oauth-2025-04-20");
    EXPECT_EQ(r.header("User-Agent"), "claude-code/2.1.0");
    // Only the listed headers are expected; in particular no cookie travels with the token.
    EXPECT_FALSE(r.has("Cookie"));
}

TEST_F(ClaudeRoundTrip, ExpiredCredentialsNeverTouchTheNetwork) {
    // An expiry one millisecond before the clock counts as expired.
    ASSERT_TRUE(writeTextFile(path, credentialsJSON("old", QByteArray::number(kNewYearMs - 1))));
    service->subscribe(received.handler());
    ASSERT_TRUE(waitUntil([&] {
        return log.contains("[ClaudeLimits] access token expired; marking cached limits stale");
    }, kWaitMs));
    // Sixty seconds on, the refresh reads the same expired file and logs a second time, still
    // without a request.
    clock.advance(60);
    service->refreshNow();
    ASSERT_TRUE(waitUntil([&] {
        return countLines(log, "[ClaudeLimits] access token expired; marking cached limits stale") == 2;
    }, kWaitMs));
    EXPECT_EQ(server.requestCount(), 0);

    // With the file gone and no keychain item, the plan becomes Unavailable.
    QFile::remove(path);
    clock.advance(60);
    service->refreshNow();
    ASSERT_TRUE(waitUntil([&] { return log.contains("[ClaudeLimits] no credentials; skipping usage fetch"); },
                          kWaitMs));
    drain(*service);
    EXPECT_EQ(server.requestCount(), 0);
    // Nothing was ever cached, so neither the stale marking nor the missing credentials broadcast
    // anything.
    EXPECT_EQ(received.count(), 0);
}

TEST_F(ClaudeRoundTrip, RetriesOnceWithTheTokenClaudeCodeRenewed) {
    ASSERT_TRUE(writeTextFile(path, credentialsJSON("old", "null")));
    // This 401's callback rewrites the file, so the service's re-read after the 401 finds a new
    // token and retries once.
    server.enqueue({401, "{}", false, [this] { writeTextFile(path, credentialsJSON("new", "null")); }});
    server.enqueue(200, R"({"seven_day_sonnet": {"utilization": 9}})");
    service->subscribe(received.handler());
    ASSERT_TRUE(waitUntil([&] { return received.count() == 1; }, kWaitMs)) << log.lines().join('\n').toStdString();
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer old");
    EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer new");
    EXPECT_TRUE(log.contains("[ClaudeLimits] usage fetch HTTP 401; retrying with re-read credentials"));
    // The body holds only the sonnet window, which maps to weeklySonnet.
    EXPECT_EQ(received.values()[0].weeklySonnet, window(9));
}

}  // namespace
