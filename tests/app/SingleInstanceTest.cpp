/*
 * Tests the single-instance socket. The first SingleInstance listens on a path, and a later one on
 * the same path forwards either a plain reopen or a project directory to it. Forwarding runs on a
 * worker thread, while this thread's event loop lets the listening instance answer and emit its
 * signals. The cases cover creating missing parent directories, refusing paths that are not
 * directories with a reason, cutting off an over-long line and replacing a stale socket file.
 */
#include "app/SingleInstance.h"

#include "orchestration/SocketLines.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <future>

namespace {

// The second launch runs in a process of its own; a thread stands in for it while this thread's
// event loop serves the first instance.
SingleInstance::Forwarded forwardFromElsewhere(const QString& path, std::optional<QString> project) {
    // std::launch::async forces a real thread. forwardToRunningInstance waits for an answer, which
    // the listener can only give while this thread's event loop keeps turning.
    auto answer = std::async(std::launch::async, [path, project] {
        return SingleInstance(path).forwardToRunningInstance(project);
    });
    // A zero-timeout wait_for only checks readiness, so control returns to waitUntil for up to 10
    // s; get() then blocks only if that time ran out.
    waitUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
    return answer.get();
}

}  // namespace

TEST(SingleInstance, TheFirstRunCreatesItsDirectorySoASecondLaunchHandsOver) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/home/.config/varnix/varnix-1";  // nothing of it exists yet
    SingleInstance first(path);
    ASSERT_EQ(first.listen(), SingleInstance::Listen::Listening);
    // listen created the missing parent directories itself.
    EXPECT_TRUE(QFileInfo(QFileInfo(path).path()).isDir());

    QSignalSpy reopen(&first, &SingleInstance::reopenRequested);
    const auto forwarded = forwardFromElsewhere(path, std::nullopt);
    EXPECT_TRUE(forwarded.handled);
    EXPECT_EQ(forwarded.error, "");
    EXPECT_EQ(reopen.size(), 1);

    // Binding second, at the same moment, finds the first instead of taking its socket.
    SingleInstance second(path);
    // While the first still listens, a second instance on the same path reports AnotherInstance
    // and leaves the socket alone; forwarding through it still reaches the first.
    EXPECT_EQ(second.listen(), SingleInstance::Listen::AnotherInstance);
    EXPECT_TRUE(forwardFromElsewhere(path, std::nullopt).handled);
    EXPECT_EQ(reopen.size(), 2);
}

TEST(SingleInstance, OpenOfAPathThatIsNotADirectoryIsRefusedWithItsReason) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/instance";
    ASSERT_TRUE(writeTextFile(tmp.path() + "/notes.txt", "x"));
    SingleInstance running(path);
    ASSERT_EQ(running.listen(), SingleInstance::Listen::Listening);
    QSignalSpy opened(&running, &SingleInstance::openRequested);
    LogCapture log;

    // A missing path is still handled, meaning the instance answered, but with an error naming the
    // reason; openRequested is not emitted.
    auto forwarded = forwardFromElsewhere(path, tmp.path() + "/missing");
    EXPECT_TRUE(forwarded.handled);
    EXPECT_EQ(forwarded.error, "no such directory: " + tmp.path() + "/missing");
    forwarded = forwardFromElsewhere(path, tmp.path() + "/notes.txt");
    EXPECT_EQ(forwarded.error, "not a directory: " + tmp.path() + "/notes.txt");
    EXPECT_TRUE(opened.isEmpty());
    // The refusal also goes to the log with the reason text.
    EXPECT_TRUE(log.contains("[Varnix] not opening a project: not a directory: " + tmp.path() + "/notes.txt"));

    // A real directory gets an empty error, and openRequested carries the path exactly as sent.
    forwarded = forwardFromElsewhere(path, tmp.path());
    EXPECT_TRUE(forwarded.handled);
    EXPECT_EQ(forwarded.error, "");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().first().toString(), tmp.path());
}

TEST(SingleInstance, AnEndlessLineIsCutOffAndAStaleSocketReplaced) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/instance";
    {
        // This instance is destroyed at the end of its scope, as after a crash.
        SingleInstance crashed(path);
        ASSERT_EQ(crashed.listen(), SingleInstance::Listen::Listening);
    }
    // An empty regular file now sits at the socket path; listen must replace it rather than fail.
    ASSERT_TRUE(writeTextFile(path, ""));  // a leftover nobody answers on
    SingleInstance running(path);
    ASSERT_EQ(running.listen(), SingleInstance::Listen::Listening);
    QSignalSpy reopen(&running, &SingleInstance::reopenRequested);

    // A raw connection sends bytes with no line end, to test the instance's per-line limit.
    const int fd = testsock::connectTo(path);
    ASSERT_GE(fd, 0);
    const QByteArray chunk(4096, 'A');
    bool closed = false;
    qsizetype sent = 0;
    // Without a cap the instance buffers for ever; with one it hangs up long before 4 MB.
    while (!closed && sent < 4 * 1024 * 1024) {
        // A failed send means the peer closed the connection.
        if (testsock::sendAll(fd, chunk)) sent += chunk.size();
        else closed = true;
        QCoreApplication::processEvents();
        // A fresh reader each pass; waitForEof(0) checks without waiting whether the instance has
        // hung up.
        testsock::LineReader reader(fd);
        if (!closed && reader.waitForEof(0)) closed = true;
    }
    // If 4 MB went through without a hang-up being seen, the instance gets 5 s more to close.
    if (!closed) closed = waitUntil([&] { testsock::LineReader r(fd); return r.waitForEof(0); }, 5000);
    EXPECT_TRUE(closed) << sent << " bytes were taken without a line end";
    ::close(fd);
    // The cut-off partial line must not count as a reopen request.
    EXPECT_TRUE(reopen.isEmpty());
    EXPECT_TRUE(forwardFromElsewhere(path, std::nullopt).handled) << "the instance still serves others";
}
