/*
 * Tests WhatsNewFeed's pure helpers and its network fetch. decode turns the releases JSON into
 * ReleaseNote values, or gives nullopt for any malformed document. toShow picks the notes newer
 * than the last seen build, falling back to the feed's first. recordSeen stores the highest build
 * and reports whether the stored value grew. plainText flattens note HTML. The fetch test points
 * VRNX_RELEASES_BASE_URL at a local FakeHttpServer and waits for the callback.
 */
#include "ServicesTestSupport.h"

#include "core/PreferenceKeys.h"
#include "core/AppBundle.h"
#include "core/HttpClient.h"
#include "core/Preferences.h"
#include "services/WhatsNewFeed.h"
#include "support/FakeHttpServer.h"

#include <gtest/gtest.h>

namespace {

// Version, build and date all derive from build, so note(12) equals note(12) and differs from
// every other note.
ReleaseNote note(qint64 build) {
    return {QStringLiteral("1.%1").arg(build), build, QStringLiteral("2025-03-%1").arg(build), "<p>n</p>"};
}

TEST(WhatsNewFeed, DecodesTheDocumentOrNothing) {
    // A whole-number double such as 11.0 is accepted as a build, and empty notes are allowed.
    const auto notes = WhatsNewFeed::decode(R"({"releases":[
        {"version":"1.2","build":12,"date":"2025-03-12","notes":"<p>a</p>"},
        {"version":"1.1","build":11.0,"date":"2025-03-01","notes":""}]})");
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->size(), 2);
    EXPECT_EQ(notes->at(0), (ReleaseNote{"1.2", 12, "2025-03-12", "<p>a</p>"}));
    EXPECT_EQ(notes->at(1).build, 11);
    EXPECT_EQ(WhatsNewFeed::decode(R"({"releases":[]})"), QList<ReleaseNote>{});

    // Each entry breaks one rule, and any single bad entry fails the whole document. The cases
    // are: a missing field, a build given as a string or a fraction, a version given as a number,
    // a non-object entry, releases that is not an array or is absent, non-JSON input and empty
    // input.
    const char* failures[] = {
        R"({"releases":[{"version":"1.2","build":12,"notes":"x"}]})",  // no date
        R"({"releases":[{"version":"1.2","build":"12","date":"d","notes":"x"}]})",
        R"({"releases":[{"version":"1.2","build":12.5,"date":"d","notes":"x"}]})",
        R"({"releases":[{"version":1.2,"build":12,"date":"d","notes":"x"}]})",
        R"({"releases":[{"version":"1","build":1,"date":"d","notes":"x"}, 7]})",
        R"({"releases":{}})",
        R"({"notes":[]})",
        "<html>502 Bad Gateway</html>",
        "",
    };
    for (const char* text : failures) EXPECT_EQ(WhatsNewFeed::decode(text), std::nullopt) << text;
}

TEST(WhatsNewFeed, ToShowTheUnseenElseTheFirst) {
    const QList<ReleaseNote> feed{note(12), note(11), note(10)};
    // With last seen at 10, builds 12 and 11 are newer and keep feed order.
    EXPECT_EQ(WhatsNewFeed::toShow(feed, 10), (QList<ReleaseNote>{note(12), note(11)}));
    EXPECT_EQ(WhatsNewFeed::toShow(feed, 0), feed);
    EXPECT_EQ(WhatsNewFeed::toShow(feed, 12), QList<ReleaseNote>{note(12)}) << "the window always shows something";
    EXPECT_EQ(WhatsNewFeed::toShow(QList<ReleaseNote>{note(3), note(9)}, 20), QList<ReleaseNote>{note(3)})
        << "the feed's first, not the highest";
    EXPECT_EQ(WhatsNewFeed::toShow({}, 0), QList<ReleaseNote>{});
}

TEST(WhatsNewFeed, LastSeenBuildOnlyGrows) {
    MemoryPreferences prefs;
    EXPECT_EQ(WhatsNewFeed::lastSeenBuild(prefs), 0);
    // recordSeen is true only when it raises the stored value, which is stored as the double 12.0.
    // Equal, lower or empty input leaves the value alone.
    EXPECT_TRUE(WhatsNewFeed::recordSeen({note(11), note(12)}, prefs));
    EXPECT_EQ(prefs.value(PrefKey::WhatsNewLastSeenBuild), QVariant(12.0));
    EXPECT_FALSE(WhatsNewFeed::recordSeen({note(12)}, prefs));
    EXPECT_FALSE(WhatsNewFeed::recordSeen({note(5)}, prefs));
    EXPECT_FALSE(WhatsNewFeed::recordSeen({}, prefs));
    EXPECT_EQ(WhatsNewFeed::lastSeenBuild(prefs), 12);
}

TEST(WhatsNewFeed, PlainTextFromHtml) {
    // Tags are dropped whatever their case, and list items become bullets. The three break forms
    // collapse to one blank line. A lone < and an unclosed tag stay as text, &amp;lt; must come
    // out as <, and outer whitespace and empty paragraphs are trimmed away.
    const std::pair<const char*, const char*> cases[] = {
        {"<p>Fixed <b>tabs</b> &amp; panes</p><ul><LI>One</LI><li>Two</li></ul>", "Fixed tabs & panes\n• One\n• Two"},
        {"a<br>\n<BR/>\n<br />\nb", "a\n\nb"},
        {"x < y", "x < y"},
        {"a <i>b</i> <unclosed c", "a b <unclosed c"},
        {"&amp;lt;tag&amp;gt; &quot;q&quot; it&#39;s", "<tag> \"q\" it's"},
        {"  <p></p>\n\n\n\n<p>end</p>  ", "end"},
    };
    for (const auto& [html, text] : cases) EXPECT_EQ(WhatsNewFeed::plainText(html), text) << html;
}

// ---- Fetching, against a stand-in on 127.0.0.1

std::optional<std::optional<QList<ReleaseNote>>> fetchAndWait(HttpClient& client, int timeoutMs = 8000) {
    // The outer optional says whether the callback ran within kNetWaitMs; the inner one is the
    // fetch result.
    std::optional<std::optional<QList<ReleaseNote>>> got;
    WhatsNewFeed::fetch([&](std::optional<QList<ReleaseNote>> result) { got = result; }, client, timeoutMs);
    waitUntil([&] { return got.has_value(); }, kNetWaitMs);
    return got;
}

TEST(WhatsNewFeed, FetchUsesTheBodyWhateverTheStatus) {
    ScopedMemoryPreferences prefs;
    FakeHttpServer server;
    ScopedEnv env("VRNX_RELEASES_BASE_URL", server.baseURL().toUtf8());
    NetworkHttpClient client;
    const QByteArray feed = R"({"releases":[{"version":"1.2","build":12,"date":"2025-03-12","notes":"x"}]})";

    // The request must be a GET of /api/releases.json whose user agent carries the app's short
    // version.
    server.enqueue(200, feed);
    auto got = fetchAndWait(client);
    ASSERT_TRUE(got);
    ASSERT_TRUE(*got);
    EXPECT_EQ((*got)->size(), 1);
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].path, "/api/releases.json");
    EXPECT_EQ(server.requests()[0].header("user-agent"), "Varnix/" + AppBundle::shortVersion().toUtf8());

    // A 503 carrying a valid body is still decoded.
    server.enqueue(503, feed);
    got = fetchAndWait(client);
    ASSERT_TRUE(got && *got) << "a valid feed with any status is used";

    server.enqueue(200, "<html>garbage</html>");
    got = fetchAndWait(client);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, std::nullopt);

    // This reply is held until release(), so the 300 ms limit expires first and the result is
    // nullopt.
    server.enqueue(FakeHttpServer::Reply{200, feed, true});
    got = fetchAndWait(client, 300);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, std::nullopt) << "timed out";
    server.release();

    // The releases page is the base URL followed by /releases/.
    EXPECT_EQ(WhatsNewFeed::releasesPageURL(), QUrl(server.baseURL() + "/releases/"));
}

}  // namespace
