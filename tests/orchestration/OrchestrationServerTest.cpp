/*
 * Exercises the line-based JSON request server at three levels. response turns one request line
 * into a reply object: token check, parsing, defaults and echoing of the id. serve reads
 * newline-framed requests from a connected descriptor. start and stop manage a private per-process
 * Unix socket under the home. The echo handler reflects what reached it, Gate blocks a handler on
 * its serving thread to stand for a call waiting on the user, and ServedPair runs serve on its own
 * thread over a socketpair. Later tests cover the connection cap, the idle timeout, stale-socket
 * cleanup and the socket path length limit.
 */
#include "orchestration/OrchestrationServer.h"

#include "orchestration/SocketLines.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <thread>

using testsock::LineReader;
using testsock::line;
using testsock::sendAll;

namespace {

// A 64-character secret shared by every server and request in this file; the token tests rely on
// that exact length.
const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// Answers with what reached it, so every test can see session, tool and args.
QJsonObject echo(const QString& session, const QString& tool, const QJsonObject& args) {
    return {{"ok", true}, {"result", QJsonObject{{"session", session}, {"tool", tool}, {"args", args}}}};
}

// Passing QJsonValue::Undefined for id or token leaves that key out, so tests can send requests
// that lack either one.
QJsonObject request(const QJsonValue& id, const QString& tool, const QJsonValue& token = kToken) {
    QJsonObject r{{"tool", tool}};
    if (!id.isUndefined()) r.insert("id", id);
    if (!token.isUndefined()) r.insert("token", token);
    return r;
}

// A one-shot latch with a generous timeout, so a broken test fails instead of hanging.
class Gate {
public:
    // Sets the flag under the lock before notifying, so a waiter cannot miss it. Once open, the
    // gate stays open.
    void open() {
        std::lock_guard l(m_);
        open_ = true;
        cv_.notify_all();
    }
    // Returns false if the gate is still shut after ms milliseconds. The predicate also covers
    // spurious wake-ups and an open() that happened before the wait began.
    bool wait(int ms = 30000) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return open_; });
    }
    bool isOpen() {
        std::lock_guard l(m_);
        return open_;
    }
private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// A connected pair whose far end is served by `server` on a thread of its own.
struct ServedPair {
    // The client end stays with the test, and the other end is handed to serve on a new thread,
    // which runs until that connection ends.
    explicit ServedPair(OrchestrationServer& server) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        client = fds[0];
        thread = std::thread([&server, fd = fds[1]] { server.serve(fd); });
    }
    // Closing the client end is what lets serve see end-of-file and return; without it, join would
    // wait for ever. Tests that close the client themselves set client to -1 so it is not closed
    // twice.
    ~ServedPair() {
        if (client >= 0) ::close(client);
        thread.join();
    }
    int client = -1;
    std::thread thread;
};

// Returns -1 when stat fails. The 07777 mask keeps the permission bits plus setuid, setgid and
// sticky, so a stray extra bit would fail a 0600 check.
int modeOf(const QString& path, bool* isSocket = nullptr) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    if (isSocket) *isSocket = S_ISSOCK(st.st_mode);
    return int(st.st_mode & 07777);
}

// Points $HOME elsewhere for one scope.
class ScopedHome {
public:
    // Saves the old HOME for restoring on destruction, then points HOME at the given path.
    explicit ScopedHome(const QString& path) : previous_(qgetenv("HOME")) { qputenv("HOME", QFile::encodeName(path)); }
    ~ScopedHome() { qputenv("HOME", previous_); }
private:
    QByteArray previous_;
};

}  // namespace

TEST(OrchestrationServer, ResponseForLine) {
    OrchestrationServer server(kToken, echo);
    const QJsonObject unauthorized{{"ok", false}, {"error", "unauthorized"}};
    const QJsonObject malformed{{"ok", false}, {"error", "malformed JSON request"}};
    // Flips character 40 to "1" if it is '0', otherwise to "0", giving a token of the same length
    // that differs in exactly one place.
    const QString oneOff = QString(kToken).replace(40, 1, QLatin1Char('0') == kToken[40] ? "1" : "0");
    struct Case {
        const char* name;
        QByteArray line;
        QJsonObject expected;
    } cases[] = {
        {"not JSON", "hello", malformed},
        {"array", "[1,2]", malformed},
        {"cut short", R"({"id":3,"token":")", malformed},
        {"string id echoed", line(request("abc", "list")).trimmed(),
         {{"ok", true}, {"id", "abc"}, {"result", QJsonObject{{"session", "current"}, {"tool", "list"}, {"args", QJsonObject()}}}}},
        {"no id, none back", line(request(QJsonValue::Undefined, "list")).trimmed(),
         {{"ok", true}, {"result", QJsonObject{{"session", "current"}, {"tool", "list"}, {"args", QJsonObject()}}}}},
        {"missing token", line(request(7, "list", QJsonValue::Undefined)).trimmed(),
         {{"ok", false}, {"error", "unauthorized"}, {"id", 7}}},
        {"one wrong character", line(request(QJsonValue::Undefined, "list", oneOff)).trimmed(), unauthorized},
        {"trailing white space", line(request(QJsonValue::Undefined, "list", kToken + " ")).trimmed(), unauthorized},
        {"number for token", line(request(QJsonValue::Undefined, "list", 12345)).trimmed(), unauthorized},
        {"empty token", line(request(QJsonValue::Undefined, "list", "")).trimmed(), unauthorized},
        {"defaults for session, tool and args", line(QJsonObject{{"token", kToken}}).trimmed(),
         {{"ok", true}, {"result", QJsonObject{{"session", "current"}, {"tool", ""}, {"args", QJsonObject()}}}}},
        {"non-object args become empty", line(QJsonObject{{"token", kToken}, {"session", "S-1"}, {"tool", "say"}, {"args", QJsonArray{1}}}).trimmed(),
         {{"ok", true}, {"result", QJsonObject{{"session", "S-1"}, {"tool", "say"}, {"args", QJsonObject()}}}}},
        {"args passed through", line(QJsonObject{{"token", kToken}, {"tool", "spawn"}, {"args", QJsonObject{{"task", "t"}}}}).trimmed(),
         {{"ok", true}, {"result", QJsonObject{{"session", "current"}, {"tool", "spawn"}, {"args", QJsonObject{{"task", "t"}}}}}}},
    };
    // A fresh LogCapture per case, so the log check sees only this case's output.
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(server.response(c.line), c.expected) << c.name;
        // A rejection is logged exactly when the reply is unauthorized, with or without an id;
        // malformed lines never log it. The cases also show that an unauthorized reply still
        // echoes an id, that malformed replies carry none, and that session, tool and args default
        // to "current", "" and {}.
        const bool rejected = c.expected == unauthorized || c.expected.value("error") == "unauthorized";
        EXPECT_EQ(log.contains("[Orchestration] rejected request with missing/invalid token"), rejected) << c.name;
    }
}

// The comparison is exact: a shorter, longer, case-changed or first-character-changed token fails,
// and nullopt never matches.
TEST(OrchestrationServer, TokenComparison) {
    OrchestrationServer server(kToken);
    EXPECT_TRUE(server.tokenMatches(kToken));
    EXPECT_FALSE(server.tokenMatches(std::nullopt));
    EXPECT_FALSE(server.tokenMatches(kToken.left(63)));
    EXPECT_FALSE(server.tokenMatches(kToken + "0"));
    EXPECT_FALSE(server.tokenMatches(QString(kToken).replace(0, 1, "1")));
    EXPECT_FALSE(server.tokenMatches(kToken.toUpper()));

    OrchestrationServer noSecret(QString{});
    EXPECT_FALSE(noSecret.tokenMatches(QString{})) << "an empty secret admits nobody";
}

// Without a handler, the reply is ok false with the id echoed and an error naming the tool in
// quotes.
TEST(OrchestrationServer, UntilTheServiceIsInstalledEveryToolAnswersAnHonestError) {
    OrchestrationServer server(kToken);
    const QJsonObject reply = server.response(line(request(1, "spawn")).trimmed());
    EXPECT_EQ(reply.value("ok"), false);
    EXPECT_EQ(reply.value("id"), 1);
    EXPECT_TRUE(reply.value("error").toString().contains("not available")) << reply.value("error").toString().toStdString();
    EXPECT_TRUE(reply.value("error").toString().contains("'spawn'"));

    // A handler set after construction serves the very next request.
    server.setHandler(echo);
    EXPECT_EQ(server.response(line(request(2, "spawn")).trimmed()).value("ok"), true);
}

TEST(OrchestrationServer, FramingTwoInOneWriteSplitRequestsAndEmptyLines) {
    OrchestrationServer server(kToken, echo);
    ServedPair pair(server);
    LineReader reader(pair.client);

    // Two requests in one write: two answers, in order.
    ASSERT_TRUE(sendAll(pair.client, line(request(1, "status")) + line(request(2, "list"))));
    // Both requests arrived in one write and are answered in their order on the line.
    QList<QByteArray> got = reader.read(2);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(got[0]).object().value("id"), 1);
    EXPECT_EQ(QJsonDocument::fromJson(got[1]).object().value("id"), 2);
    EXPECT_EQ(QJsonDocument::fromJson(got[1]).object().value("result").toObject().value("tool"), "list");

    // A request split across writes is answered once its line feed arrives.
    const QByteArray split = line(request(3, "result"));
    ASSERT_TRUE(sendAll(pair.client, split.left(10)));
    // Half a line gets no answer; the reader sees nothing for 200 ms.
    EXPECT_TRUE(reader.quietFor(200));
    ASSERT_TRUE(sendAll(pair.client, split.mid(10, 15)));
    ASSERT_TRUE(sendAll(pair.client, split.mid(25)));
    // The reply comes only after the third write supplies the line feed.
    EXPECT_EQ(reader.readObject().value("id"), 3);

    // Empty lines get nothing; the requests around them get one answer each.
    ASSERT_TRUE(sendAll(pair.client, "\n\n" + line(request(4, "say")) + "\n\n\n" + line(request(5, "close")) + "\n"));
    got = reader.read(2);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(got[0]).object().value("id"), 4);
    EXPECT_EQ(QJsonDocument::fromJson(got[1]).object().value("id"), 5);

    // A partial line at hang-up is dropped; nothing more is written and the server closes.
    ASSERT_TRUE(sendAll(pair.client, R"({"id":6,"token":")"));
    ::shutdown(pair.client, SHUT_WR);
    // After the client shuts its write side, the server drops the partial line and closes, and the
    // reader sees end-of-file.
    ASSERT_TRUE(reader.waitForEof());
    EXPECT_TRUE(reader.rest().isEmpty()) << reader.rest().constData();
}

TEST(OrchestrationServer, EndlessLineClosesItsConnection) {
    LogCapture log;
    OrchestrationServer server(kToken, echo);
    ServedPair pair(server);
    std::thread writer([fd = pair.client] {
        // Blocks of 1 MiB with no line feed, up to 64 of them. The loop ends early once sendAll
        // fails because the server gave up on the line and closed the connection.
        const QByteArray block(1 << 20, 'x');
        // Stops with EPIPE/ECONNRESET once the server gives up on the line.
        for (int i = 0; i < 64 && sendAll(fd, block); ++i) {
        }
    });
    LineReader reader(pair.client);
    // The server must close the connection rather than keep buffering, and it writes nothing back
    // before doing so.
    EXPECT_TRUE(reader.waitForEof(60000));
    EXPECT_TRUE(reader.rest().isEmpty());
    writer.join();
    EXPECT_TRUE(log.contains("request line longer than"));
}

TEST(OrchestrationServer, ClientThatHangsUpBeforeTheReplyIsLogged) {
    LogCapture log;
    Gate entered, release;
    // entered signals that the request is inside the handler, and release holds the reply back
    // until the client has closed.
    OrchestrationServer server(kToken, [&](const QString& s, const QString& t, const QJsonObject& a) {
        entered.open();
        release.wait();
        return echo(s, t, a);
    });
    ServedPair pair(server);
    ASSERT_TRUE(sendAll(pair.client, line(request(1, "merge"))));
    ASSERT_TRUE(entered.wait());
    ::close(pair.client);
    // Marks the client as closed so the ServedPair destructor does not close it again.
    pair.client = -1;
    // The reply is now written to a peer that has gone; the server logs this as EPIPE.
    release.open();
    EXPECT_TRUE(waitUntil([&] { return log.contains("[Orchestration] client went away mid-response (EPIPE)"); }, 30000));
}

TEST(OrchestrationServer, ListensPrivatelyStartsOnceAndStopRemovesTheSocket) {
    TempHome home;
    LogCapture log;
    OrchestrationServer server(kToken, echo);
    EXPECT_TRUE(server.socketPath().isEmpty());

    server.start();
    // The default location is the home's .config/varnix/orchestrator-<pid>.sock, so each process
    // gets its own socket.
    const QString expected = home.path() + "/.config/varnix/orchestrator-" + QString::number(::getpid()) + ".sock";
    ASSERT_EQ(server.socketPath(), expected);
    bool isSocket = false;
    // The socket file is an actual socket, readable and writable by its owner only.
    EXPECT_EQ(modeOf(expected, &isSocket), 0600);
    EXPECT_TRUE(isSocket);
    EXPECT_TRUE(log.contains("[Orchestration] listening at " + expected));

    server.start();  // a second start does nothing
    EXPECT_EQ(server.socketPath(), expected);
    EXPECT_EQ(log.lines().filter("listening at").size(), 1);

    // This connection is opened before stop to show that existing connections outlive the
    // listener.
    const int early = testsock::connectTo(expected);
    ASSERT_GE(early, 0);
    LineReader earlyReader(early);
    ASSERT_TRUE(sendAll(early, line(request("a", "list"))));
    EXPECT_EQ(earlyReader.readObject().value("id"), "a");

    server.stop();  // returning at all shows the blocked accept() woke up
    EXPECT_TRUE(server.socketPath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(expected));
    // With the file removed, a new connection attempt fails and returns -1.
    EXPECT_EQ(testsock::connectTo(expected), -1);

    // A connection opened before stop() is served on until its client hangs up.
    ASSERT_TRUE(sendAll(early, line(request("b", "list"))));
    EXPECT_EQ(earlyReader.readObject().value("id"), "b");
    ::close(early);

    // A stopped server can be started again at the same path.
    server.start();
    EXPECT_EQ(server.socketPath(), expected);
    const int again = testsock::connectTo(expected);
    EXPECT_GE(again, 0);
    if (again >= 0) ::close(again);
    server.stop();
    server.stop();  // stopping twice is harmless
    EXPECT_FALSE(QFileInfo::exists(expected));
}

TEST(OrchestrationServer, SocketPathOfOneHundredAndFourBytesIsRefused) {
    // A short base, so the home directory can be padded to an exact length.
    QTemporaryDir base(QStringLiteral("/tmp/vx-XXXXXX"));
    ASSERT_TRUE(base.isValid());
    const QString suffix = "/.config/varnix/orchestrator-" + QString::number(::getpid()) + ".sock";
    auto homeFor = [&](int pathBytes) {
        // The padding makes the full path exactly pathBytes long; the extra 1 is the "/" after the
        // base. For example, with a 14-character base and a 39-character suffix (pid 12345), pad =
        // 104 - 39 - 14 - 1 = 50, and 14 + 1 + 50 + 39 = 104. The path is all ASCII, so its
        // character count equals its UTF-8 byte count.
        const int pad = pathBytes - int(suffix.size()) - int(base.path().size()) - 1;
        return base.path() + "/" + QString(pad, QLatin1Char('h'));
    };

    {
        const QString home = homeFor(104);
        ASSERT_TRUE(QDir().mkpath(home));
        ScopedHome scoped(home);
        LogCapture log;
        OrchestrationServer server(kToken, echo);
        server.start();
        const QString path = home + suffix;
        // Confirms the padding arithmetic before trusting the refusal that follows.
        ASSERT_EQ(path.toUtf8().size(), 104);
        EXPECT_TRUE(server.socketPath().isEmpty());
        // A 104-byte path is refused: no socket path, a log line naming the path, and no file
        // created.
        EXPECT_TRUE(log.contains("[Orchestration] socket path too long: " + path));
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    {
        const QString home = homeFor(103);
        ASSERT_TRUE(QDir().mkpath(home));
        ScopedHome scoped(home);
        OrchestrationServer server(kToken, echo);
        server.start();
        ASSERT_EQ((home + suffix).toUtf8().size(), 103);
        // One byte shorter, 103 bytes, is accepted and reachable.
        EXPECT_EQ(server.socketPath(), home + suffix);
        const int fd = testsock::connectTo(server.socketPath());
        EXPECT_GE(fd, 0);
        if (fd >= 0) ::close(fd);
    }
}

TEST(OrchestrationServer, StuckClientsDoNotHoldUpOthers) {
    TempHome home;
    Gate mergeEntered, releaseMerge;
    OrchestrationServer server(kToken, [&](const QString& s, const QString& t, const QJsonObject& a) {
        if (t == "merge") {
            mergeEntered.open();
            releaseMerge.wait();
        }
        return echo(s, t, a);
    });
    server.start();
    const QString path = server.socketPath();
    ASSERT_FALSE(path.isEmpty());

    const int silent = testsock::connectTo(path);  // half a line, then nothing
    const int waiting = testsock::connectTo(path);  // a merge waiting for the user
    const int other = testsock::connectTo(path);
    ASSERT_GE(silent, 0);
    ASSERT_GE(waiting, 0);
    ASSERT_GE(other, 0);
    // A half-line with no line feed leaves this connection waiting for input.
    ASSERT_TRUE(sendAll(silent, R"({"id":1,"tool")"));
    ASSERT_TRUE(sendAll(waiting, line(request(2, "merge"))));
    // The merge handler is now blocked on its own serving thread.
    ASSERT_TRUE(mergeEntered.wait());

    LineReader otherReader(other);
    ASSERT_TRUE(sendAll(other, line(request(3, "status"))));
    // The third client is answered while one connection holds a half line and another a blocked
    // call, so each connection is served on its own.
    EXPECT_EQ(otherReader.readObject().value("id"), 3);
    // Shows the status reply did not depend on the merge being released.
    EXPECT_FALSE(releaseMerge.isOpen());

    releaseMerge.open();
    LineReader waitingReader(waiting);
    EXPECT_EQ(waitingReader.readObject().value("id"), 2);
    for (int fd : {silent, waiting, other}) ::close(fd);
    server.stop();
}

TEST(OrchestrationServer, DestroyingTheServerHangsUpOnOpenConnections) {
    TempHome home;
    int client = -1;
    {
        OrchestrationServer server(kToken, echo);
        server.start();
        client = testsock::connectTo(server.socketPath());
        ASSERT_GE(client, 0);
        LineReader reader(client);
        ASSERT_TRUE(sendAll(client, line(request(1, "list"))));
        // A reply proves the connection is in service before the server goes out of scope.
        ASSERT_EQ(reader.readObject().value("id"), 1);  // the connection is being served
    }
    LineReader reader(client);
    // Destroying the server closes the connection from its side, so the client sees end-of-file
    // within 5 s.
    EXPECT_TRUE(reader.waitForEof(5000));
    ::close(client);
}

namespace {

// Counts this process's threads as the entries under /proc/self/task.
int threadCount() { return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

// A socket file left by a run that is gone: bound, then closed without unlinking.
bool leaveDeadSocket(const QString& path) {
    // bind creates the socket file, and closing without unlinking leaves a file with no listener
    // behind it. Because addr is zero-initialized, the copied path stays NUL-terminated as long as
    // it fits in sun_path.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// 1,000 idle clients once meant 1,000 threads and descriptors, until tabs and saves failed.
TEST(OrchestrationServer, ConnectionsBeyondTheCapAreClosedAndTheRestServed) {
    TempHome home;
    OrchestrationServer server(kToken, echo);
    // At most 8 connections at once, each closed after one minute without input.
    server.setConnectionLimits(8, std::chrono::minutes(1));
    server.start();
    const QString path = server.socketPath();
    ASSERT_FALSE(path.isEmpty());

    const int threadsBefore = threadCount();
    QList<int> idle;
    for (int i = 0; i < 8; ++i) idle << testsock::connectTo(path);
    ASSERT_FALSE(idle.contains(-1));
    QList<int> extra;
    // Forty more connections beyond the eight that fill the cap; each is expected to be closed by
    // the server.
    for (int i = 0; i < 40; ++i) extra << testsock::connectTo(path);
    for (int fd : extra) {
        LineReader reader(fd);
        EXPECT_TRUE(reader.waitForEof(5000)) << "a connection beyond the cap stays open";
        ::close(fd);
    }
    // Thread growth stays within the eight served connections plus one, so refused connections
    // cost no thread of their own.
    EXPECT_LE(threadCount() - threadsBefore, 8 + 1);

    // A connection that ends makes room again.
    ::close(idle.takeFirst());
    QJsonObject answer;
    // Retried, because the freed slot may not be seen as free at once. Until then, new connections
    // may be closed without an answer.
    ASSERT_TRUE(waitUntil([&] {
        const int fd = testsock::connectTo(path);
        LineReader reader(fd);
        // An empty object means no answer within 2 s, and the loop tries again with a fresh
        // connection.
        answer = sendAll(fd, line(request(7, "list"))) ? reader.readObject(2000) : QJsonObject();
        ::close(fd);
        return !answer.isEmpty();
    }, 10000));
    EXPECT_EQ(answer.value("id"), 7);
    for (int fd : idle) ::close(fd);
    server.stop();
}

TEST(OrchestrationServer, SilentConnectionsAreClosedButAWaitingCallIsNot) {
    TempHome home;
    Gate mergeEntered, releaseMerge;
    OrchestrationServer server(kToken, [&](const QString& s, const QString& t, const QJsonObject& a) {
        if (t == "merge") {
            mergeEntered.open();
            releaseMerge.wait();
        }
        return echo(s, t, a);
    });
    // A 300 ms idle limit, far shorter than the time the merge call below is held.
    server.setConnectionLimits(64, std::chrono::milliseconds(300));
    server.start();
    const QString path = server.socketPath();

    const int waiting = testsock::connectTo(path);
    ASSERT_TRUE(sendAll(waiting, line(request(1, "merge"))));
    ASSERT_TRUE(mergeEntered.wait());

    const int silent = testsock::connectTo(path);
    const int partial = testsock::connectTo(path);
    ASSERT_TRUE(sendAll(partial, R"({"id":2,"tool")"));
    LineReader silentReader(silent), partialReader(partial);
    // Both the silent connection and the one holding half a line are closed after the idle time.
    EXPECT_TRUE(silentReader.waitForEof(5000));
    EXPECT_TRUE(partialReader.waitForEof(5000));
    // The half line produces no reply before the close.
    EXPECT_TRUE(partialReader.rest().isEmpty());

    // The merge has waited for the user well past the idle time; its answer still arrives, and
    // the connection goes on serving.
    releaseMerge.open();
    LineReader waitingReader(waiting);
    EXPECT_EQ(waitingReader.readObject().value("id"), 1);
    ASSERT_TRUE(sendAll(waiting, line(request(3, "status"))));
    // After the long call, the same connection still takes and answers new requests.
    EXPECT_EQ(waitingReader.readObject().value("id"), 3);
    // Then it is idle like any other.
    EXPECT_TRUE(waitingReader.waitForEof(5000));
    for (int fd : {waiting, silent, partial}) ::close(fd);
    server.stop();
}

TEST(OrchestrationServer, StartRemovesSocketsOfRunsThatAreGone) {
    TempHome home;
    const QString dir = home.path() + "/.config/varnix";
    ASSERT_TRUE(QDir().mkpath(dir));
    // Neither of these sockets has a listener. The one named after process 1 is removed too, so
    // removal follows from having no listener rather than from the process id in the name.
    ASSERT_TRUE(leaveDeadSocket(dir + "/orchestrator-999999.sock"));
    ASSERT_TRUE(leaveDeadSocket(dir + "/orchestrator-1.sock"));
    ASSERT_TRUE(leaveDeadSocket(dir + "/other.sock"));                  // not ours
    ASSERT_TRUE(writeTextFile(dir + "/orchestrator-2.sock", "a file"));  // not a socket
    // A running application (another process id) keeps its socket, even while it does not accept.
    OrchestrationServer other(kToken, echo);
    // A live server at orchestrator-3.sock, whose socket must survive the cleanup.
    other.start(dir + "/orchestrator-3.sock");
    ASSERT_FALSE(other.socketPath().isEmpty());

    LogCapture log;
    OrchestrationServer server(kToken, echo);
    server.start();
    // QDir::System is needed so that socket files appear in the listing.
    const QStringList left = QDir(dir).entryList(QDir::System | QDir::Files);
    EXPECT_EQ(QSet<QString>(left.begin(), left.end()),
              (QSet<QString>{"orchestrator-2.sock", "orchestrator-3.sock",
                             QFileInfo(server.socketPath()).fileName(), "other.sock"}));
    // Exactly the two listener-less orchestrator sockets are counted as removed; the regular file
    // and other.sock are left alone.
    EXPECT_TRUE(log.contains("[Orchestration] removed 2 stale socket(s) of earlier runs"));
    server.stop();
    other.stop();
}
