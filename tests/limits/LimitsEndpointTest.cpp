/*
 * Covers the guards on outgoing usage requests. ServiceEndpoint::acceptableBase decides whether an
 * override base URL is usable. ClaudeLimitsService::usageURL picks among the environment, the
 * preference and the built-in host. NetworkHttpClient refuses header values that contain line
 * breaks. Preferences and environment are set through scoped helpers, and LogCapture shows when an
 * override is refused.
 */
#include "LimitsTestSupport.h"

#include "core/Preferences.h"
#include "limits/ClaudeLimitsService.h"
#include "core/HttpClient.h"
#include "core/ServiceEndpoint.h"

#include <gtest/gtest.h>

namespace {

TEST(ServiceEndpoint, AcceptsHttpsOrLoopbackHttpOnly) {
    struct Case {
        const char* text;
        const char* expected;  // nullptr: refused
    };
    const Case cases[] = {
        {"https://proxy.example.com", "https://proxy.example.com"},
        {"https://proxy.example.com:8443/prefix/", "https://proxy.example.com:8443/prefix"},
        {"  http://127.0.0.1:8080//  ", "http://127.0.0.1:8080"},
        {"http://localhost:9", "http://localhost:9"},
        {"http://[::1]:9", "http://[::1]:9"},
        {"http://example.com", nullptr},
        {"http://10.0.0.1", nullptr},
        {"ftp://127.0.0.1", nullptr},
        {"https://user:pw@example.com", nullptr},
        {"https://example.com/?q=1", nullptr},
        {"example.com", nullptr},
        {"https://", nullptr},
    };
    for (const Case& c : cases) {
        const auto got = ServiceEndpoint::acceptableBase(QString::fromUtf8(c.text));
        if (c.expected) {
            ASSERT_TRUE(got.has_value()) << c.text;
            EXPECT_EQ(got->toString(), QString::fromUtf8(c.expected)) << c.text;
        } else {
            EXPECT_FALSE(got.has_value()) << c.text;
        }
    }
}

TEST(ServiceEndpoint, EnvironmentBeatsPreferenceBeatsProductionHost) {
    ScopedMemoryPreferences prefs;
    LogCapture log;
    // With no preference or environment set, the production URL is used.
    EXPECT_EQ(ClaudeLimitsService::usageURL(), QUrl("https://api.anthropic.com/api/oauth/usage"));

    prefs.prefs().setValue(ClaudeLimitsService::kBaseURLPref, "http://127.0.0.1:1234");
    EXPECT_EQ(ClaudeLimitsService::usageURL(), QUrl("http://127.0.0.1:1234/api/oauth/usage"));
    {
        // The environment value wins even while the preference holds a valid loopback base, and
        // its path prefix /p stays ahead of /api/oauth/usage.
        ScopedEnv env("VRNX_CLAUDE_LIMITS_BASE_URL", "https://proxy.example.com/p");
        EXPECT_EQ(ClaudeLimitsService::usageURL(), QUrl("https://proxy.example.com/p/api/oauth/usage"));
    }
    // Accepted overrides log nothing.
    EXPECT_TRUE(log.lines().isEmpty());

    // A token must not go out in the clear: such an override is refused, loudly.
    prefs.prefs().setValue(ClaudeLimitsService::kBaseURLPref, "http://example.com");
    // A refused preference falls back to the production host and logs exactly one line quoting the
    // rejected text.
    EXPECT_EQ(ClaudeLimitsService::usageURL(), QUrl("https://api.anthropic.com/api/oauth/usage"));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("[ClaudeLimits] ignoring usage endpoint override \"http://example.com\""));
}

TEST(HttpClient, RefusesHeaderValuesThatWouldSplitTheRequest) {
    // The client lives on this thread; its completion arrives through the event loop.
    NetworkHttpClient client;
    HttpRequest r;
    // Only the refusal path is exercised: no status comes back, so the loopback port is never
    // shown to answer.
    r.url = QUrl("http://127.0.0.1:9/");
    r.setHeader("Authorization", "Bearer a\r\nX-Evil: 1");
    std::optional<HttpResponse> got;
    client.send(r, [&](HttpResponse response) { got = response; });
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }, kWaitMs));
    ASSERT_TRUE(got->transportError.has_value());
    // The transport error names the offending header.
    EXPECT_TRUE(got->transportError->contains("Authorization"));
    EXPECT_FALSE(got->status.has_value());

    r.setHeader("authorization", "Bearer fine");  // replaces, whatever the case
    // Header names match case-insensitively, so "authorization" replaced the earlier
    // "Authorization" entry instead of adding a second one.
    EXPECT_EQ(r.headers.size(), 1);
    EXPECT_EQ(r.header("AUTHORIZATION"), "Bearer fine");
}

}  // namespace
