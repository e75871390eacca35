/*
 * Tests the feedback report's pure helpers and then send(), which posts a JSON body to an endpoint
 * and answers through a completion. The helpers covered are the screen tail, build parsing, the
 * body and the snapshot text. The endpoint comes from VRNX_FEEDBACK_BASE_URL, a preference or a
 * built-in host. The sending tests point that variable at a FakeHttpServer on the loopback address
 * and enqueue one reply per request. ScopedMemoryPreferences and ScopedEnv keep the preferences
 * and the variable local to each test.
 */
#include "ServicesTestSupport.h"

#include "core/AppBundle.h"
#include "core/HttpClient.h"
#include "core/Preferences.h"
#include "services/FeedbackReport.h"
#include "services/FeedbackSnapshot.h"
#include "support/FakeHttpServer.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

TEST(FeedbackReport, TailDropsControlsBlankLinesAndKeepsTheLast) {
    // Blank and control-only lines vanish and the rest are trimmed, leaving "a" and "b"; a count
    // of 1 keeps only "b", and 0 keeps nothing.
    const QString screen = QStringLiteral("a\n\n  b  \n\x1b\n");
    EXPECT_EQ(FeedbackReport::tail(screen, 25), "a\nb");
    EXPECT_EQ(FeedbackReport::tail(screen, 1), "b");
    EXPECT_EQ(FeedbackReport::tail(screen, 0), "");
    // Carriage returns, tabs, zero-width and bidi marks (format characters, one outside the BMP).
    EXPECT_EQ(FeedbackReport::tail(QString::fromUtf8("\tx\r\n\xe2\x80\x8b y\xe2\x80\x8f \n\xf3\xa0\x80\x81z"), 5),
              "x\ny\nz");
    EXPECT_EQ(FeedbackReport::tail(QString::fromUtf8("\xc2\xa0 wide\xe3\x80\x80"), 5), "wide") << "no-break spaces";
}

TEST(FeedbackReport, BuildNumberIsAWholeNumberBelowTwoToThe31) {
    // Only digits with an optional sign that fit a 32-bit int pass: "+7" gives 7 and "-3" gives
    // -3. A leading space, a fraction, trailing letters, an empty string and 2147483648 (one past
    // the largest int) all give nullopt.
    const std::pair<const char*, std::optional<qint64>> cases[] = {
        {"57", 57},           {"57a", std::nullopt},        {"1.2", std::nullopt},       {"", std::nullopt},
        {"2147483648", std::nullopt}, {"2147483647", 2147483647}, {"-3", -3},           {"+7", 7},
        {" 57", std::nullopt}, {"?", std::nullopt},         {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(FeedbackReport::buildNumber(text), expected) << text;

    // QJsonObject keeps its keys sorted, so the compact text is stable; the build goes in as the
    // number 57, not a string.
    const QJsonObject with = FeedbackReport::body("m", "", "1.4.2", "Linux", "57");
    EXPECT_EQ(QJsonDocument(with).toJson(QJsonDocument::Compact),
              R"({"app_version":"1.4.2","build":57,"context":"","message":"m","os_version":"Linux"})");
    // A build that doesn't parse drops the key rather than sending null or zero.
    EXPECT_FALSE(FeedbackReport::body("m", "c", "1.4.2", "Linux", "57a").contains("build"));
}

TEST(FeedbackSnapshot, ParagraphsAndSessionLines) {
    const QString head = "Varnix " + AppBundle::shortVersion() + " (build " + AppBundle::buildVersion() +
                         ") · Linux " + FeedbackReport::osVersion();
    EXPECT_TRUE(FeedbackReport::osVersion().contains(" (kernel "));

    FeedbackSnapshot empty;
    EXPECT_EQ(empty.text(), head + "\n\nProject: —");

    FeedbackSnapshot snapshot;
    // The trailing slash is ignored, so the project line shows "shop".
    snapshot.projectDir = "/home/u/code/shop/";
    // The leading true marks the arrowed row. The sixth field, when set, fills the bracket;
    // otherwise the last component of the seventh does, and with neither there is no bracket. An
    // empty fourth field prints as a dash.
    snapshot.sessions = {
        {true, "Ilya", "Claude Code", "opus", "generating", QString("feature-x"), QString("/r/.varnix/worktrees/fx")},
        {false, "Mara", "Codex", "", "idle", std::nullopt, QString("/r/.varnix/worktrees/tidy")},
        {false, "zsh", "Terminal", "", "userInput", std::nullopt, std::nullopt},
    };
    // Only the escape character itself is dropped, so "\x1b[0m" leaves "[0m" as its own line, and
    // the spaces after "ok" are trimmed.
    snapshot.activeScreenText = "$ make\r\n\x1b[0m\nok  \n";
    EXPECT_EQ(snapshot.text(), head +
                                   "\n\nProject: shop\n\nSessions:\n"
                                   "→ Ilya · Claude Code · opus · generating [feature-x]\n"
                                   "  Mara · Codex · — · idle [tidy]\n"
                                   "  zsh · Terminal · — · userInput\n\n"
                                   "Active terminal (last 25 lines):\n$ make\n[0m\nok");

    snapshot.activeScreenText = " \n\t\n";
    EXPECT_FALSE(snapshot.text().contains("Active terminal")) << "an empty screen adds nothing";
}

// ---- Sending, against a stand-in on 127.0.0.1

struct SendResult {
    std::optional<bool> accepted;
    bool onMainThread = false;
};

// Calls send() and pumps events until the completion fires or kNetWaitMs passes. timeoutMs is
// send()'s own limit, so a short value ends an unanswered request well before the wait does.
SendResult sendAndWait(const QString& message, const QString& context, HttpClient& client, int timeoutMs = 10000) {
    SendResult result;
    FeedbackReport::send(
        message, context,
        [&](bool accepted) {
            result.accepted = accepted;
            // The completion must run on the application's main thread even though the request
            // goes over the network.
            result.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        },
        client, timeoutMs);
    waitUntil([&] { return result.accepted.has_value(); }, kNetWaitMs);
    return result;
}

TEST(FeedbackReport, SendPostsTheJsonBodyAndOnlyA2xxIsAccepted) {
    ScopedMemoryPreferences prefs;
    FakeHttpServer server;
    ScopedEnv env("VRNX_FEEDBACK_BASE_URL", server.baseURL().toUtf8());
    NetworkHttpClient client;

    server.enqueue(200, "{}");
    const SendResult ok = sendAndWait("Tabs flicker", "Project: shop", client);
    EXPECT_EQ(ok.accepted, true);
    EXPECT_TRUE(ok.onMainThread);
    ASSERT_EQ(server.requestCount(), 1);
    const FakeHttpServer::Request request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/feedback/");
    EXPECT_EQ(request.header("content-type"), "application/json");
    const auto body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value("message").toString(), "Tabs flicker");
    EXPECT_EQ(body.value("context").toString(), "Project: shop");
    EXPECT_EQ(body.value("app_version").toString(), AppBundle::shortVersion());
    EXPECT_EQ(body.value("os_version").toString(), FeedbackReport::osVersion());
    EXPECT_EQ(body.value("build").toInt(), AppBundle::rawBuildVersion().toInt());

    server.enqueue(404, "not here");
    EXPECT_EQ(sendAndWait("m", "", client).accepted, false) << "reaching the service is not enough";
    server.enqueue(204, "");
    EXPECT_EQ(sendAndWait("m", "", client).accepted, true);

    // A service that never answers: the time limit ends the wait (shortened here).
    server.enqueue(FakeHttpServer::Reply{200, "{}", true});
    EXPECT_EQ(sendAndWait("m", "", client, 300).accepted, false);
    server.release();
}

TEST(FeedbackReport, HostComesFromEnvironmentThenPreferenceThenBuiltIn) {
    ScopedMemoryPreferences prefs;
    // An empty variable counts as unset, and with no preference either the built-in https host is
    // used.
    ScopedEnv clear("VRNX_FEEDBACK_BASE_URL", "");
    EXPECT_EQ(FeedbackReport::endpoint().path(), "/api/feedback/");
    EXPECT_EQ(FeedbackReport::endpoint().scheme(), "https");
    prefs.prefs().setValue(FeedbackReport::kBaseURLPref, "http://127.0.0.1:9");
    EXPECT_EQ(FeedbackReport::endpoint(), QUrl("http://127.0.0.1:9/api/feedback/"));
    ScopedEnv env("VRNX_FEEDBACK_BASE_URL", "https://feedback.example.org/v2/");
    // The environment wins over the preference, and a base with its own path keeps it, with
    // "api/feedback/" added after "/v2/".
    EXPECT_EQ(FeedbackReport::endpoint(), QUrl("https://feedback.example.org/v2/api/feedback/"));
}

TEST(FeedbackReport, AnUnreachableServiceIsAFailure) {
    ScopedMemoryPreferences prefs;
    QTcpServer probe;
    // Port 0 takes any free port; closing the listener leaves one where a connection should be
    // refused, so send() must report false rather than wait out its limit.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();  // nothing listens there any more
    ScopedEnv env("VRNX_FEEDBACK_BASE_URL", "http://127.0.0.1:" + QByteArray::number(port));
    NetworkHttpClient client;
    EXPECT_EQ(sendAndWait("m", "", client).accepted, false);
}

}  // namespace
