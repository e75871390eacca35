#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <atomic>
#include <functional>
#include <thread>

// Reads a child's standard output and standard error pipes on a thread of its own while the
// child runs, so that a child writing more than a pipe holds never blocks.
//
// Descendants the child left running in the background (`npm run dev &`) hold the same pipes
// after it exits. `finish` reads on until both pipes reach end of file or a short grace passes;
// what is still open then goes to the process-wide OrphanPipeDrain, which keeps reading and
// discarding, so the job is neither blocked by a full pipe nor killed by SIGPIPE at its next
// write, and the run still returns when the child itself has ended.
class PipeCollector {
public:
    // Bytes as they are read, on the collector's own thread (index 0 standard output, 1 error).
    using ChunkHandler = std::function<void(int stream, QByteArrayView bytes)>;

    // Takes ownership of both read ends.
    PipeCollector(int stdOutFd, int stdErrFd, ChunkHandler onChunk = {});
    ~PipeCollector();
    PipeCollector(const PipeCollector&) = delete;
    PipeCollector& operator=(const PipeCollector&) = delete;

    struct Output {
        QByteArray stdOut;
        QByteArray stdErr;
    };
    // Call once the child has ended: reads until end of file on both pipes or `graceMs` passed.
    Output finish(int graceMs);

private:
    void readLoop();

    int fds_[2];
    int wakeFd_;
    ChunkHandler onChunk_;
    QByteArray buffers_[2];
    std::atomic<qint64> graceMs_{-1};
    std::thread thread_;
};
