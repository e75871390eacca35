/*
 * Serves the stdio side of an MCP server and forwards its tool calls to the application over a
 * Unix socket. serve reads newline-delimited JSON-RPC from an input descriptor. handle answers
 * initialize, ping and tools/list directly and hands each tools/call to its own thread through
 * startToolCall. There sendToApp tries a remembered fallback socket, then the launch socket, then
 * the newest orchestrator-*.sock that accepts a connection, and exchange sends one request line
 * and reads one reply line. outLock_ serialises output frames and guards fallback_ and the request
 * counter; callsMutex_ guards the call threads, which the end of serve and the destructor join.
 */
#include "bridge/MCPBridgeRunner.h"

#include "core/Paths.h"
#include "orchestration/OrchestrationToken.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

constexpr int kParseError = -32700;
constexpr int kMethodNotFound = -32601;
// A path whose UTF-8 form reaches this many bytes is refused; the copy into sun_path stops one
// byte short so the zeroed address keeps a terminating NUL.
constexpr int kMaxSocketPathBytes = 104;

// Same shape as the application's replies, so handleToolCall treats a local failure exactly like a
// remote one.
QJsonObject failure(const QString& text) {
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), text}};
}

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

}  // namespace

MCPBridgeRunner::MCPBridgeRunner(QString session, std::optional<QString> sockPath, std::optional<QString> token)
    : configDirectory(Paths::configDir()),
      session_(std::move(session)),
      sockPath_(std::move(sockPath)),
      token_(std::move(token)) {}

// Tool threads capture this, so they are joined before the members they use are destroyed.
MCPBridgeRunner::~MCPBridgeRunner() { waitForToolCalls(); }

std::optional<MCPBridgeRunner::Fallback> MCPBridgeRunner::fallback() const {
    // Tool threads replace or clear fallback_ under this lock, so the value is copied while
    // holding it.
    std::lock_guard lock(outLock_);
    return fallback_;
}

// ---- standard input and output ----

void MCPBridgeRunner::serve(int inputFd) {
    // scanned marks how far the kept bytes were already searched for a line feed: with "abc" held,
    // a read of "d\n" starts the search at offset 3.
    QByteArray buffer;
    qsizetype scanned = 0;
    bool discarding = false;  // inside a line that outgrew kMaxLine: skipped up to its line feed
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(inputFd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk, n);
        qsizetype start = 0;
        // Complete lines are handled in arrival order on this thread; start moves past each line
        // feed, and empty lines are skipped.
        for (qsizetype nl; (nl = buffer.indexOf('\n', std::max(start, scanned))) >= 0; start = nl + 1) {
            // The first line feed after an oversized line ends that line, and its tail is dropped
            // unhandled.
            if (discarding) {
                discarding = false;
                continue;
            }
            if (nl > start) handle(buffer.mid(start, nl - start));
        }
        buffer.remove(0, start);
        scanned = buffer.size();
        // What remains is a partial line. Once it exceeds maxLine it gets one parse error with a
        // null id, since its id is unknown. It is then discarded, and the rest of it up to the
        // next line feed is skipped with no second error.
        if (buffer.size() > maxLine) {
            if (!discarding) respondError(QJsonValue::Null, kParseError, QStringLiteral("Parse error"));
            discarding = true;
            buffer.clear();
            scanned = 0;
        }
    }
    // A last line without its line feed is not a complete message; it is dropped.
    waitForToolCalls();
}

void MCPBridgeRunner::handle(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    // Invalid JSON and JSON that is not an object both get a parse error with a null id.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        respondError(QJsonValue::Null, kParseError, QStringLiteral("Parse error"));
        return;
    }
    const QJsonObject message = doc.object();
    const QJsonValue methodValue = message.value(QStringLiteral("method"));
    const QString method = methodValue.isString() ? methodValue.toString() : QString();
    const bool hasId = message.contains(QStringLiteral("id"));
    // The id is echoed with whatever JSON type the client used; a message without one is a
    // notification.
    const QJsonValue id = hasId ? message.value(QStringLiteral("id")) : QJsonValue(QJsonValue::Null);
    const QJsonValue paramsValue = message.value(QStringLiteral("params"));
    const QJsonObject params = paramsValue.isObject() ? paramsValue.toObject() : QJsonObject();

    if (method == QLatin1String("initialize")) {
        const QJsonValue requested = params.value(QStringLiteral("protocolVersion"));
        // Echoes the client's requested protocol version when it is a string, and otherwise offers
        // the built-in default.
        respond(id, {{QStringLiteral("protocolVersion"),
                      requested.isString() ? requested.toString() : QString::fromLatin1(kDefaultProtocolVersion)},
                     {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("tools"), QJsonObject()}}},
                     {QStringLiteral("serverInfo"),
                      QJsonObject{{QStringLiteral("name"), QString::fromLatin1(kServerName)},
                                  {QStringLiteral("version"), QString::fromLatin1(kServerVersion)}}}});
    } else if (method == QLatin1String("ping")) {
        respond(id, QJsonObject());
    } else if (method == QLatin1String("tools/list")) {
        respond(id, {{QStringLiteral("tools"), toolList()}});
    } else if (method == QLatin1String("tools/call")) {
        // The answer comes later from the call's thread, so tool-call responses can arrive out of
        // request order.
        startToolCall(id, params);
    } else if (hasId) {
        // Unknown methods are errors only for requests; a missing or non-string method shows here
        // as an empty name.
        respondError(id, kMethodNotFound, QStringLiteral("Method not found: ") + method);
    }
    // Any other notification (notifications/initialized among them) needs no answer.
}

// The frame is encoded before the lock is taken; the lock stops frames from the reader and the
// tool threads from interleaving.
void MCPBridgeRunner::respond(const QJsonValue& id, const QJsonObject& result) {
    const QByteArray frame = compact({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                      {QStringLiteral("id"), id},
                                      {QStringLiteral("result"), result}});
    std::lock_guard lock(outLock_);
    output(frame);
}

void MCPBridgeRunner::respondError(const QJsonValue& id, int code, const QString& message) {
    const QByteArray frame =
        compact({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                 {QStringLiteral("id"), id},
                 {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}});
    std::lock_guard lock(outLock_);
    output(frame);
}

void MCPBridgeRunner::writeFrameToStdout(const QByteArray& frame) {
    QByteArray bytes = frame;
    // Each frame goes out as one line, the same framing serve reads.
    bytes.append('\n');
    qsizetype off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + off, size_t(bytes.size() - off));
        if (n < 0 && errno == EINTR) continue;
        if (n < 1) return;  // the agent went away; SIGPIPE is ignored, so this is silent
        off += n;
    }
}

// ---- tool calls ----

void MCPBridgeRunner::startToolCall(const QJsonValue& id, const QJsonObject& params) {
    // Joining finished threads first keeps calls_ from growing with every call.
    reapFinishedCalls();
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Held while the thread is created and recorded, so waitForToolCalls cannot take the list
    // between those two steps and miss this thread.
    std::lock_guard lock(callsMutex_);
    try {
        // Each call gets its own thread: several may be in flight, and any of them may wait
        // minutes for the user.
        std::thread thread([this, id, params, done] {
            pthread_setname_np(pthread_self(), "mcp.toolcall");
            handleToolCall(id, params);
            // Set only after the answer has been written, so reapFinishedCalls joins this thread
            // without waiting.
            done->store(true);
        });
        calls_.push_back({std::move(thread), std::move(done)});
    } catch (const std::system_error&) {
        // std::thread throws std::system_error when it cannot start a thread; the call then blocks
        // the reader, with callsMutex_ held, until it is answered.
        handleToolCall(id, params);  // no thread to be had: answer on the reader instead
    }
}

void MCPBridgeRunner::reapFinishedCalls() {
    std::lock_guard lock(callsMutex_);
    for (auto it = calls_.begin(); it != calls_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = calls_.erase(it);
        } else {
            ++it;
        }
    }
}

// Swaps the list out under the lock and joins outside it, so a call waiting minutes does not hold
// callsMutex_; calls started after the swap are not joined here.
void MCPBridgeRunner::waitForToolCalls() {
    std::list<Call> pending;
    {
        std::lock_guard lock(callsMutex_);
        pending.swap(calls_);
    }
    for (Call& call : pending) call.thread.join();
}

void MCPBridgeRunner::handleToolCall(const QJsonValue& id, const QJsonObject& params) {
    const QJsonValue nameValue = params.value(QStringLiteral("name"));
    const QJsonValue argsValue = params.value(QStringLiteral("arguments"));
    const QString name = nameValue.isString() ? nameValue.toString() : QString();
    const QJsonObject arguments = argsValue.isObject() ? argsValue.toObject() : QJsonObject();

    const QJsonObject reply = sendToApp(name, arguments);
    QString text;
    bool isError;
    // Only an ok value of exactly true counts as success; anything else, a missing ok included, is
    // an error.
    if (reply.value(QStringLiteral("ok")) == QJsonValue(true)) {
        const QJsonValue result = reply.value(QStringLiteral("result"));
        // Renders the result as text: absent or null gives "{}", objects and arrays give compact
        // JSON, and a scalar gives its plain form, so 42 becomes "42".
        if (result.isUndefined() || result.isNull())
            text = QStringLiteral("{}");
        else if (result.isObject())
            text = QString::fromUtf8(compact(result.toObject()));
        else if (result.isArray())
            text = QString::fromUtf8(QJsonDocument(result.toArray()).toJson(QJsonDocument::Compact));
        else
            text = result.toVariant().toString();  // a bare value: its plain description
        isError = false;
    } else {
        const QJsonValue error = reply.value(QStringLiteral("error"));
        text = error.isString() ? error.toString() : QStringLiteral("unknown orchestration error");
        isError = true;
    }
    // Tool failures are reported inside a normal result with isError set, not as a JSON-RPC error.
    respond(id, {{QStringLiteral("content"),
                  QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}}},
                 {QStringLiteral("isError"), isError}});
}

QJsonObject MCPBridgeRunner::sendToApp(const QString& tool, const QJsonObject& args) {
    if (!sockPath_) return failure(QStringLiteral("bridge launched without VRNX_ORCH_SOCK"));

    // A socket found after the application restarted is tried first, until it stops answering.
    if (std::optional<Fallback> remembered = fallback()) {
        // If the remembered socket accepts a connection, its reply is returned even when that
        // reply is a failure; the other sockets are not tried.
        const int fd = connectSocket(remembered->path);
        if (fd >= 0) {
            QJsonObject reply = exchange(fd, tool, args, remembered->token);
            ::close(fd);
            return reply;
        }
        std::lock_guard lock(outLock_);
        // Cleared only if no other thread has meanwhile remembered a different socket.
        if (fallback_ && fallback_->path == remembered->path) fallback_.reset();
    }

    if (const int fd = connectSocket(*sockPath_); fd >= 0) {
        QJsonObject reply = exchange(fd, tool, args, token_);
        ::close(fd);
        return reply;
    }

    if (std::optional<QString> found = discoverLiveSocket(configDirectory)) {
        if (const int fd = connectSocket(*found); fd >= 0) {
            // Reads the token from orch-token in the config directory and falls back to the launch
            // token when that gives none.
            std::optional<QString> token = OrchestrationToken::read(configDirectory + QStringLiteral("/orch-token"));
            if (!token) token = token_;
            {
                std::lock_guard lock(outLock_);
                // Remembered before the exchange, so later calls try this socket first whatever
                // this exchange returns.
                fallback_ = Fallback{*found, token};
            }
            QJsonObject reply = exchange(fd, tool, args, token);
            ::close(fd);
            return reply;
        }
    }
    return failure(QStringLiteral("Varnix app is not reachable (is it running?)"));
}

QJsonObject MCPBridgeRunner::exchange(int fd, const QString& tool, const QJsonObject& args,
                                      const std::optional<QString>& token) {
    timeval tv{};
    // Each recv waits at most receiveTimeoutSeconds; a timed-out recv returns an error, which ends
    // the read loop below.
    tv.tv_sec = receiveTimeoutSeconds;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    qint64 id;
    {
        std::lock_guard lock(outLock_);
        // Every tool thread shares this counter, so it is advanced under the lock.
        id = ++nextSockId_;
    }
    QJsonObject request{{QStringLiteral("id"), id},
                        {QStringLiteral("session"), session_},
                        {QStringLiteral("tool"), tool},
                        {QStringLiteral("args"), args}};
    if (token) request.insert(QStringLiteral("token"), *token);
    QByteArray bytes = compact(request);
    if (bytes.isEmpty()) return failure(QStringLiteral("could not encode request"));
    bytes.append('\n');

    qsizetype off = 0;
    while (off < bytes.size()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a failed send leaves the loop,
        // and the reply read then fails or times out.
        const ssize_t n = ::send(fd, bytes.constData() + off, size_t(bytes.size() - off), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 1) break;
        off += n;
    }

    QByteArray buffer;
    qsizetype nl = -1;
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 1) break;  // end of stream, time limit or error
        // Only the bytes just received are searched; the reply is the first line, and anything
        // after its line feed is ignored.
        const qsizetype from = buffer.size();
        buffer.append(chunk, n);
        if ((nl = buffer.indexOf('\n', from)) >= 0) break;
        if (buffer.size() > maxLine) return failure(QStringLiteral("no response from app"));
    }
    // Without a line feed the stream ended, timed out or failed before a full reply arrived.
    if (nl < 0) return failure(QStringLiteral("Varnix app did not respond in time"));

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(buffer.left(nl), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return failure(QStringLiteral("no response from app"));
    return doc.object();
}

// ---- sockets ----

int MCPBridgeRunner::connectSocket(const QString& path, int timeoutMs) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const QByteArray native = QFile::encodeName(path);
    if (path.toUtf8().size() >= kMaxSocketPathBytes) {
        ::close(fd);
        return -1;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, native.constData(), std::min<size_t>(size_t(native.size()), kMaxSocketPathBytes - 1));
    // For a Unix socket the send time limit bounds connect()'s wait for room in the listener's
    // queue (it then fails with EAGAIN); it also bounds the request's write later.
    timeval tv{};
    // The millisecond limit is split for timeval: 1500 ms gives 1 s and 500000 µs.
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<QString> MCPBridgeRunner::discoverLiveSocket(const QString& directory) {
    QDir dir(directory);
    if (!dir.exists()) return std::nullopt;
    std::vector<Candidate> candidates;
    // Unsorted: ties in modification time keep the listing order.
    const QStringList names = dir.entryList(QDir::System | QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& name : names) {
        if (!name.startsWith(QLatin1String("orchestrator-")) || !name.endsWith(QLatin1String(".sock"))) continue;
        const QFileInfo info(dir.filePath(name));
        candidates.push_back({info.filePath(), info.lastModified()});
    }
    return pickMostRecentLiveSocket(std::move(candidates), [](const QString& path) {
        // A socket counts as live only if it accepts a connection within kProbeTimeoutMs; the
        // probe connection is closed at once.
        const int fd = connectSocket(path, kProbeTimeoutMs);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    });
}

std::optional<QString> MCPBridgeRunner::pickMostRecentLiveSocket(std::vector<Candidate> candidates,
                                                                 const std::function<bool(const QString&)>& isAlive) {
    auto when = [](const Candidate& c) { return c.modified.isValid() ? c.modified.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(); };
    // Newest first, with entries lacking a valid time last: given a modified at t=5, b at t=9 and
    // c with no time, the probe order is b, a, c, and the first to accept wins.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const Candidate& a, const Candidate& b) { return when(a) > when(b); });
    for (const Candidate& c : candidates)
        if (isAlive(c.path)) return c.path;
    return std::nullopt;
}
