/*
 * Exercises the bridge runner, which reads newline-delimited JSON-RPC, answers initialize, ping
 * and tools/list itself, and forwards tools/call to the application over a Unix socket. A
 * forwarded call goes as one JSON line with id, session, tool, args and an optional token. Each
 * test points the runner's output sink at a Frames collector and checks the compact single-line
 * replies it records. Socket tests start an OrchestrationServer or NamedServer inside a TempHome,
 * so discovery under .config/varnix sees only the sockets each case creates. Calls made through
 * handle() finish on other threads, so those tests call waitForToolCalls() before reading output;
 * handleToolCall() has already written its answer when it returns.
 */
#include "bridge/MCPBridge.h"
#include "bridge/MCPBridgeRunner.h"

#include "bridge/BridgeTestSupport.h"
#include "orchestration/SocketLines.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <gtest/gtest.h>

#include <fcntl.h>

#include <QSet>

#include <atomic>
#include <thread>

using namespace bridgetest;

namespace {

// Serialises compactly so each request is a single line with no embedded newline, the form the
// runner reads.
QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Passing QJsonValue::Undefined as id builds a notification with no id key, and omitted params
// leave no params key, so tests can check how missing fields are treated.
QJsonObject rpc(const QJsonValue& id, const QString& method, const QJsonValue& params = QJsonValue::Undefined) {
    QJsonObject m{{"jsonrpc", "2.0"}, {"method", method}};
    if (!id.isUndefined()) m.insert("id", id);
    if (!params.isUndefined()) m.insert("params", params);
    return m;
}

// The tool name goes in params.name and its argument object in params.arguments.
QJsonObject call(const QJsonValue& id, const QString& tool, const QJsonObject& args = {}) {
    return rpc(id, "tools/call", QJsonObject{{"name", tool}, {"arguments", args}});
}

QJsonObject result(const QJsonValue& id, const QJsonObject& r) { return {{"jsonrpc", "2.0"}, {"id", id}, {"result", r}}; }

// The codes used below are the standard JSON-RPC ones: -32601 for an unknown method and -32700 for
// input that is not a JSON object.
QJsonObject error(const QJsonValue& id, int code, const QString& message) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", QJsonObject{{"code", code}, {"message", message}}}};
}

}  // namespace

TEST(MCPBridge, SessionIsTheValueAfterTheLastSessionArgument) {
    // With no --session, or a trailing --session that has no value after it, the result is
    // "current"; otherwise the last value wins, so B beats A.
    EXPECT_EQ(MCPBridge::sessionFromArguments({}), "current");
    EXPECT_EQ(MCPBridge::sessionFromArguments({"--session", "A"}), "A");
    EXPECT_EQ(MCPBridge::sessionFromArguments({"--session", "A", "--x", "--session", "B"}), "B");
    EXPECT_EQ(MCPBridge::sessionFromArguments({"--session"}), "current");
}

TEST(MCPBridgeRunner, HandshakePingAndErrors) {
    MCPBridgeRunner runner("S", std::nullopt, std::nullopt);
    Frames out;
    runner.output = out.sink();
    const QJsonObject caps{{"tools", QJsonObject()}};
    const QJsonObject server{{"name", "varnix-orchestrator"}, {"version", "0.1.0"}};
    // Each case feeds one raw line and names the single frame expected back. A missing id on
    // initialize is still answered, with id null. A protocolVersion that is absent or not text
    // falls back to 2024-11-05. A non-text method gives an empty name after "Method not found: ".
    struct Case {
        const char* name;
        QByteArray line;
        std::optional<QJsonObject> expected;  // nothing: no output at all
    } cases[] = {
        {"initialize echoes the client's version",
         json(rpc(1, "initialize", QJsonObject{{"protocolVersion", "2025-06-18"}, {"capabilities", QJsonObject()}})),
         result(1, {{"protocolVersion", "2025-06-18"}, {"capabilities", caps}, {"serverInfo", server}})},
        {"initialize without params", json(rpc("one", "initialize")),
         result("one", {{"protocolVersion", "2024-11-05"}, {"capabilities", caps}, {"serverInfo", server}})},
        {"initialize with a non-text version", json(rpc(2, "initialize", QJsonObject{{"protocolVersion", 5}})),
         result(2, {{"protocolVersion", "2024-11-05"}, {"capabilities", caps}, {"serverInfo", server}})},
        {"initialize without id still answered", json(rpc(QJsonValue::Undefined, "initialize")),
         result(QJsonValue::Null, {{"protocolVersion", "2024-11-05"}, {"capabilities", caps}, {"serverInfo", server}})},
        {"initialized notification", json(rpc(QJsonValue::Undefined, "notifications/initialized")), std::nullopt},
        {"other notification", json(rpc(QJsonValue::Undefined, "notifications/cancelled")), std::nullopt},
        {"ping", json(rpc(3, "ping")), result(3, {})},
        {"unknown method", json(rpc(4, "resources/list")), error(4, -32601, "Method not found: resources/list")},
        {"method that is not text", R"({"jsonrpc":"2.0","id":5,"method":7})", error(5, -32601, "Method not found: ")},
        {"garbage", "{not json", error(QJsonValue::Null, -32700, "Parse error")},
        {"JSON that is not an object", "[1,2,3]", error(QJsonValue::Null, -32700, "Parse error")},
    };
    // Counting frames before and after each line isolates that case's output, since the same
    // runner and collector are reused for every case.
    for (const Case& c : cases) {
        const qsizetype before = out.raw().size();
        runner.handle(c.line);
        const QList<QByteArray> raw = out.raw();
        if (!c.expected) {
            EXPECT_EQ(raw.size(), before) << c.name;
            continue;
        }
        // Exactly one frame with no newline inside it, because the transport carries one message
        // per line.
        ASSERT_EQ(raw.size(), before + 1) << c.name;
        EXPECT_FALSE(raw.last().contains('\n')) << c.name;
        EXPECT_EQ(QJsonDocument::fromJson(raw.last()).object(), *c.expected) << c.name << ": " << raw.last().constData();
    }
}

TEST(MCPBridgeRunner, ToolListMatchesThePublishedSchemasWordForWord) {
    QFile fixture(QStringLiteral(VARNIX_FIXTURES "/bridge/tools.json"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QJsonArray expected = QJsonDocument::fromJson(fixture.readAll()).object().value("tools").toArray();
    // Requiring seven tools makes an emptied or truncated fixture fail here instead of passing an
    // empty comparison.
    ASSERT_EQ(expected.size(), 7);

    MCPBridgeRunner runner("S", std::nullopt, std::nullopt);
    Frames out;
    runner.output = out.sink();
    runner.handle(json(rpc(1, "tools/list")));
    ASSERT_EQ(out.raw().size(), 1);
    const QJsonArray tools = out.objects().first().value("result").toObject().value("tools").toArray();
    ASSERT_EQ(tools.size(), expected.size());
    // Tools are compared one by one in order, so a reordered tool or any changed schema key fails,
    // and the offending tool is printed in full.
    for (int i = 0; i < tools.size(); ++i)
        EXPECT_EQ(tools[i], expected[i]) << "tool " << i << ":\n"
                                         << QJsonDocument(tools[i].toObject()).toJson().constData();
}

TEST(MCPBridgeRunner, ToolCallWithoutSocketAnswersAnErrorResult) {
    // With neither a socket path nor a token, a tools/call is answered as a tool result with
    // isError true rather than a JSON-RPC error, and the text names the missing environment
    // variable.
    MCPBridgeRunner runner("S", std::nullopt, std::nullopt);
    Frames out;
    runner.output = out.sink();
    runner.handle(json(call(9, "list")));
    // The call is answered asynchronously, so the test waits for it before counting frames.
    runner.waitForToolCalls();
    ASSERT_EQ(out.raw().size(), 1);
    EXPECT_EQ(out.objects().first(),
              result(9, {{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "bridge launched without VRNX_ORCH_SOCK"}}}},
                         {"isError", true}}));
}

TEST(MCPBridgeRunner, ToolResultsAndErrorsBecomeTextContent) {
    TempHome home;
    // Each tool name gets a canned reply; the last branch sends ok as a string, which must not be
    // read as success.
    OrchestrationServer server("tok", [](const QString&, const QString& tool, const QJsonObject&) -> QJsonObject {
        if (tool == "object") return {{"ok", true}, {"result", QJsonObject{{"zeta", 1}, {"alpha", QJsonArray{"x"}}}}};
        if (tool == "nothing") return {{"ok", true}};
        if (tool == "failed") return {{"ok", false}, {"error", "Bad arguments: 'task' is required"}};
        if (tool == "numeric error") return {{"ok", false}, {"error", 5}};
        return {{"ok", "yes"}};
    });
    server.start(home.file("app.sock"));
    MCPBridgeRunner runner("S", server.socketPath(), QStringLiteral("tok"));
    // A result object becomes compact JSON text with sorted keys, as QJsonObject stores them. A
    // success without a result becomes {}. A failure whose error is not text, or a reply whose ok
    // is not a boolean, becomes "unknown orchestration error".
    struct Case {
        const char* tool;
        QString text;
        bool isError;
    } cases[] = {
        {"object", R"({"alpha":["x"],"zeta":1})", false},
        {"nothing", "{}", false},
        {"failed", "Bad arguments: 'task' is required", true},
        {"numeric error", "unknown orchestration error", true},
        {"ok that is not a boolean", "unknown orchestration error", true},
    };
    for (const Case& c : cases) {
        // A fresh collector for each case, so each case sees only its own frame.
        Frames out;
        runner.output = out.sink();
        // The frame can be counted right after this returns, with no wait.
        runner.handleToolCall(1, QJsonObject{{"name", c.tool}});
        ASSERT_EQ(out.raw().size(), 1) << c.tool;
        const ToolText t = toolText(out.objects().first());
        EXPECT_EQ(t.text, c.text) << c.tool;
        EXPECT_EQ(t.isError, c.isError) << c.tool;
    }

    // Wrong token: the application's own error text reaches the agent.
    MCPBridgeRunner wrong("S", server.socketPath(), QStringLiteral("nope"));
    Frames out;
    wrong.output = out.sink();
    wrong.handleToolCall(1, QJsonObject{{"name", "object"}});
    // value(0) yields an empty object if nothing was written, so the text check reports the
    // mismatch instead of crashing.
    EXPECT_EQ(toolText(out.objects().value(0)).text, "unauthorized");
    server.stop();
}

TEST(MCPBridgeRunner, SocketOrderEnvironmentThenDiscoveryWithRememberedFallback) {
    TempHome home;
    const QString dir = home.path() + "/.config/varnix";
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString envPath = dir + "/orchestrator-100.sock";
    MCPBridgeRunner runner("ORCH", envPath, QStringLiteral("envtok"));
    // Discovery looks in configDirectory, so it must resolve to the directory under the temporary
    // home where this test places sockets.
    ASSERT_EQ(runner.configDirectory, dir);
    // ask sends one list call; from pulls the answering server's name out of the reply, so each
    // step shows which socket was used.
    auto ask = [&runner] { return runner.sendToApp("list", {{"k", "v"}}); };
    auto from = [](const QJsonObject& reply) { return reply.value("result").toObject().value("server").toString(); };

    // Nothing is running.
    EXPECT_EQ(ask(), (QJsonObject{{"ok", false}, {"error", "Varnix app is not reachable (is it running?)"}}));

    // The socket named in the environment, with the environment's token.
    NamedServer first("first", "envtok");
    first.start(envPath);
    EXPECT_EQ(from(ask()), "first");
    // The session given to the constructor travels with every request, along with the tool and its
    // arguments.
    EXPECT_EQ(first.lastSession(), "ORCH");
    EXPECT_EQ(first.lastTool(), "list");
    EXPECT_EQ(first.lastArgs(), (QJsonObject{{"k", "v"}}));
    // Reaching the environment socket records no fallback.
    EXPECT_FALSE(runner.fallback());

    // The application restarted: the newest live socket is found and the token file's token used.
    first.stop();
    writeTextFile(dir + "/orch-token", "filetok\n");
    NamedServer older("older", "filetok"), newer("newer", "filetok");
    older.start(dir + "/orchestrator-150.sock");
    newer.start(dir + "/orchestrator-200.sock");
    // This plain file is newer than both sockets, yet it must be passed over because nothing
    // listens on it.
    writeTextFile(dir + "/orchestrator-300.sock", "a stale plain file, newest of all");
    // Setting older further back in time than newer makes newer the most recently modified live
    // socket.
    ASSERT_TRUE(age(older.path(), 120));
    ASSERT_TRUE(age(newer.path(), 60));
    // The environment socket is down, so discovery picks newer. It uses the token file's content
    // without its trailing newline and remembers path and token as the fallback.
    EXPECT_EQ(from(ask()), "newer");
    ASSERT_TRUE(runner.fallback());
    EXPECT_EQ(runner.fallback()->path, newer.path());
    EXPECT_EQ(runner.fallback()->token, QStringLiteral("filetok"));

    // The remembered socket comes first, even once the environment's socket is back.
    first.start(envPath);
    EXPECT_EQ(from(ask()), "newer");

    // It is forgotten when it stops answering.
    newer.stop();
    // The remembered socket fails, so it is dropped and the environment socket answers within the
    // same call.
    EXPECT_EQ(from(ask()), "first");
    EXPECT_FALSE(runner.fallback());
    older.stop();
    first.stop();
}

TEST(MCPBridgeRunner, DiscoveryWithoutATokenFileUsesTheEnvironmentToken) {
    TempHome home;
    const QString dir = home.path() + "/.config/varnix";
    ASSERT_TRUE(QDir().mkpath(dir));
    NamedServer app("app", "envtok");
    app.start(dir + "/orchestrator-7.sock");
    // The environment's socket does not exist, so discovery finds orchestrator-7; with no
    // orch-token file the environment's token is sent and accepted.
    MCPBridgeRunner runner("ORCH", dir + "/orchestrator-6.sock", QStringLiteral("envtok"));
    EXPECT_EQ(runner.sendToApp("status", {}).value("ok"), true);
    // Only one request arrives; the unreachable environment socket adds nothing to the count.
    EXPECT_EQ(app.calls(), 1);
    app.stop();
}

TEST(MCPBridgeRunner, PickMostRecentLiveSocket) {
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    // Candidates pair a path with a modification time: b and c tie at t0+30, and unknown has an
    // invalid time.
    const std::vector<MCPBridgeRunner::Candidate> candidates = {
        {"a", t0}, {"b", t0.addSecs(30)}, {"c", t0.addSecs(30)}, {"unknown", QDateTime()}, {"e", t0.addSecs(10)}};
    struct Case {
        QStringList alive;
        std::optional<QString> picked;
        QStringList probed;
    } cases[] = {
        {{"a", "b", "c", "unknown", "e"}, "b", {"b"}},  // equal times keep the listing order
        {{"a", "c", "e"}, "c", {"b", "c"}},
        {{"a", "e"}, "e", {"b", "c", "e"}},
        {{"unknown"}, "unknown", {"b", "c", "e", "a", "unknown"}},  // unknown time: the distant past
        {{}, std::nullopt, {"b", "c", "e", "a", "unknown"}},
    };
    // The probe records each path it is offered, so each case checks both the pick and the probing
    // order. The order is newest first (b, c, e, a), ties in listing order and unknown last, and
    // probing stops at the first live path: with a, c and e alive, b and then c are tried and c is
    // picked.
    for (const Case& c : cases) {
        QStringList probed;
        const auto picked = MCPBridgeRunner::pickMostRecentLiveSocket(candidates, [&](const QString& p) {
            probed.append(p);
            return c.alive.contains(p);
        });
        EXPECT_EQ(picked, c.picked) << c.alive.join(',').toStdString();
        EXPECT_EQ(probed, c.probed) << c.alive.join(',').toStdString();
    }
    // An empty list probes nothing and picks nothing, even with a probe that accepts everything.
    EXPECT_EQ(MCPBridgeRunner::pickMostRecentLiveSocket({}, [](const QString&) { return true; }), std::nullopt);
}

TEST(MCPBridgeRunner, ConnectSocketRefusesPathsOfOneHundredAndFourBytes) {
    TempHome home;
    QString longPath = home.path() + "/";
    // Padding with 's' brings the whole path, home prefix included, to exactly 104 bytes; the
    // assertion catches a prefix whose bytes and characters differ.
    longPath += QString(104 - longPath.size(), QLatin1Char('s'));
    ASSERT_EQ(longPath.toUtf8().size(), 104);
    // A 104-byte path and a missing socket file both give -1.
    EXPECT_EQ(MCPBridgeRunner::connectSocket(longPath), -1);
    EXPECT_EQ(MCPBridgeRunner::connectSocket(home.file("absent.sock")), -1);
}

// A stopped application never accepts: once its queue is full, connect() used to wait for ever.
TEST(MCPBridgeRunner, ConnectGivesUpOnAnApplicationThatNeverAccepts) {
    TempHome home;
    const QString path = home.file("orchestrator-1.sock");
    // A raw listener with a backlog of zero, which the test does not accept on until the end.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // The zero-initialised address supplies the terminating byte after the copied path.
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    // Fill the queue without waiting.
    QList<int> queued;
    // Non-blocking clients fill the accept queue until the first connect fails; 64 only bounds the
    // loop in case the queue never fills.
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            break;
        }
        queued << fd;
    }
    ASSERT_LT(queued.size(), 64) << "the listener's queue never filled";

    QElapsedTimer clock;
    clock.start();
    // With the queue full, connectSocket must give up within the limit passed as 200; the 5000 ms
    // bound is loose but still catches a wait without end.
    EXPECT_EQ(MCPBridgeRunner::connectSocket(path, 200), -1);
    EXPECT_LT(clock.elapsed(), 5000);
    // Discovery finds nothing, because the only socket in the directory cannot be connected.
    EXPECT_EQ(MCPBridgeRunner::discoverLiveSocket(home.path()), std::nullopt);

    // Once the application takes its connections again, the same call succeeds.
    for (int fd : queued) ::close(fd);
    // Accept and close every pending connection, polling with a zero timeout so the loop ends as
    // soon as none is left.
    while (true) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
        ::close(::accept(listener, nullptr, nullptr));
    }
    // The same call now succeeds, showing the earlier -1 came from the full queue and not from the
    // path.
    const int fd = MCPBridgeRunner::connectSocket(path, 200);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    ::close(listener);
}

TEST(MCPBridgeRunner, ExchangeOverASocketPair) {
    // exchange is handed a connected descriptor, so the path is never used; a one-second receive
    // limit keeps the silent cases short.
    MCPBridgeRunner runner("ORCH", QStringLiteral("/unused"), std::nullopt);
    runner.receiveTimeoutSeconds = 1;
    struct Case {
        const char* name;
        std::optional<QString> token;
        QList<QByteArray> answer;  // written piece by piece; empty: no answer at all
        bool hangUp;               // close instead of staying silent
        QJsonObject expected;
    } cases[] = {
        {"answer", QStringLiteral("t1"), {"{\"ok\":true,\"result\":{\"n\":1}}\n"}, false,
         {{"ok", true}, {"result", QJsonObject{{"n", 1}}}}},
        {"answer in pieces, only the first line counts", std::nullopt,
         {"{\"ok\":tr", "ue}\n{\"ok\":false}\n"}, false, {{"ok", true}}},
        {"garbage line", std::nullopt, {"nonsense\n"}, false, {{"ok", false}, {"error", "no response from app"}}},
        {"silence until the time limit", std::nullopt, {}, false,
         {{"ok", false}, {"error", "Varnix app did not respond in time"}}},
        {"hang-up without a line", std::nullopt, {"{\"ok\":true}"}, true,
         {{"ok", false}, {"error", "Varnix app did not respond in time"}}},
    };
    // Each exchange takes the runner's next request id, starting at 1 on this fresh runner, so the
    // expected id counts along with the cases.
    qint64 expectedId = 0;
    for (const Case& c : cases) {
        int fds[2];
        // A connected pair lets a peer thread answer on fds[1] in the application's place while
        // the runner talks on fds[0].
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        QJsonObject seen;
        std::thread peer([&, fd = fds[1]] {
            testsock::LineReader reader(fd);
            // The peer reads the request line first, so the test can check exactly what the runner
            // sent.
            seen = reader.readObject();
            for (const QByteArray& piece : c.answer) testsock::sendAll(fd, piece);
            if (c.hangUp) {
                ::close(fd);
                return;
            }
            reader.waitForEof();  // stays silent until the bridge gives up
            ::close(fd);
        });
        // An answer split across writes is joined and only its first line used. A line that is not
        // JSON gives "no response from app". Silence up to the limit and a hang-up before any
        // newline both give the time-out error.
        const QJsonObject reply = runner.exchange(fds[0], "say", {{"text", "hi"}}, c.token);
        ::close(fds[0]);
        peer.join();
        EXPECT_EQ(reply, c.expected) << c.name;
        QJsonObject request{{"id", ++expectedId}, {"session", "ORCH"}, {"tool", "say"}, {"args", QJsonObject{{"text", "hi"}}}};
        // A token key is sent only when a token is given.
        if (c.token) request.insert("token", *c.token);
        EXPECT_EQ(seen, request) << c.name;
    }
}

TEST(MCPBridgeRunner, ServeSplitsLinesAndWaitsForCallsInFlight) {
    TempHome home;
    Gate entered, release;
    OrchestrationServer server("tok", [&](const QString&, const QString& tool, const QJsonObject&) {
        if (tool == "merge") {
            entered.open();
            release.wait();
        }
        return QJsonObject{{"ok", true}, {"result", QJsonObject{{"tool", tool}}}};
    });
    server.start(home.file("app.sock"));
    MCPBridgeRunner runner("S", server.socketPath(), QStringLiteral("tok"));
    Frames out;
    runner.output = out.sink();
    // A small cap, so the oversized line below needs only a few thousand bytes.
    runner.maxLine = 4096;

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // serve blocks reading until end of input, so it runs on its own thread over the pipe's read
    // end.
    std::thread reader([&] { runner.serve(fds[0]); });
    auto write = [&](const QByteArray& bytes) { ASSERT_EQ(::write(fds[1], bytes.constData(), size_t(bytes.size())), bytes.size()); };

    // One write carries the merge call, a blank line and the first 12 bytes of a ping, so serve
    // must skip the blank line and keep the partial line buffered.
    write(json(call(1, "merge")) + "\n\n" + json(rpc(2, "ping")).left(12));
    // The merge handler is now held inside the server, so that call is in flight.
    ASSERT_TRUE(entered.wait());
    write(json(rpc(2, "ping")).mid(12) + "\n");
    // The ping's answer arrives while merge is still blocked.
    ASSERT_TRUE(out.waitForCount(1));
    EXPECT_EQ(out.objects().first(), result(2, {})) << "the reader is not held up by a call in flight";

    write(QByteArray(5000, 'x'));  // longer than the cap: one parse error, then skipped to its end
    write(QByteArray(5000, 'y') + "\n" + json(rpc(3, "ping")) + "\n");
    // The x's end no line, so x's and y's together form one over-long line that yields one parse
    // error; the ping after its newline is read normally.
    ASSERT_TRUE(out.waitForCount(3));
    EXPECT_EQ(out.objects()[1], error(QJsonValue::Null, -32700, "Parse error"));
    EXPECT_EQ(out.objects()[2], result(3, {}));

    ::close(fds[1]);  // end of input while the merge still waits
    // Input has ended before merge is released; serve must still wait for the call in flight, as
    // the fourth frame after join shows.
    release.open();
    reader.join();
    const QList<QJsonObject> frames = out.objects();
    ASSERT_EQ(frames.size(), 4);
    EXPECT_EQ(frames[3].value("id"), 1);
    EXPECT_EQ(toolText(frames[3]).text, R"({"tool":"merge"})");
    ::close(fds[0]);
    server.stop();
}

TEST(MCPBridgeRunner, ConcurrentCallsEachGetTheirOwnConnectionAndId) {
    TempHome home;
    std::atomic<int> inFlight{0}, maxInFlight{0};
    Gate allIn;
    constexpr int kCalls = 6;
    // The peak is recorded with a compare-exchange loop that retries while another thread changed
    // it, and stops once the stored value is at least this call's count.
    OrchestrationServer server("tok", [&](const QString&, const QString&, const QJsonObject& args) {
        const int now = ++inFlight;
        for (int seen = maxInFlight; now > seen && !maxInFlight.compare_exchange_weak(seen, now);) {
        }
        // The last call to arrive opens the gate for all; if calls ran one at a time, the peak
        // would stay below kCalls.
        if (now == kCalls) allIn.open();
        allIn.wait();  // every call is held until all are in flight at once
        --inFlight;
        return QJsonObject{{"ok", true}, {"result", args}};
    });
    server.start(home.file("app.sock"));
    MCPBridgeRunner runner("S", server.socketPath(), QStringLiteral("tok"));
    Frames out;
    runner.output = out.sink();
    // handle does not wait for the call it starts, so all six are sent before any finishes.
    for (int i = 1; i <= kCalls; ++i) runner.handle(json(call(i, "status", {{"n", i}})));
    runner.waitForToolCalls();
    EXPECT_EQ(maxInFlight.load(), kCalls);
    const QList<QJsonObject> frames = out.objects();
    ASSERT_EQ(frames.size(), kCalls);
    QSet<int> answered;
    // Each frame's text must echo its own n, so no answer is paired with the wrong id, whatever
    // order the answers come in.
    for (const QJsonObject& f : frames) {
        const int id = f.value("id").toInt();
        answered.insert(id);
        EXPECT_EQ(toolText(f).text, QString(R"({"n":%1})").arg(id));
    }
    EXPECT_EQ(answered.size(), kCalls);
    server.stop();
}
