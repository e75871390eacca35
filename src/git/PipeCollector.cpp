/*
 * Drains a child's two output pipes on a dedicated thread, appending to per-stream buffers and
 * passing each read to the optional handler. finish signals the thread through an eventfd. From
 * then on the loop polls against a deadline of the grace time and exits when both pipes are closed
 * or the deadline passes. Pipes still open at exit are handed to OrphanPipeDrain. finish returns
 * the buffers only after join, so they are never read while the thread can still append.
 */
#include "git/PipeCollector.h"

#include "git/OrphanPipeDrain.h"

#include <QDeadlineTimer>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

PipeCollector::PipeCollector(int stdOutFd, int stdErrFd, ChunkHandler onChunk)
    : fds_{stdOutFd, stdErrFd}, wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), onChunk_(std::move(onChunk)) {
    for (int fd : fds_) {
        const int flags = ::fcntl(fd, F_GETFL);
        // Non-blocking, so the inner read loop stops on EAGAIN instead of blocking on one pipe
        // while the other fills.
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "process-io");
        readLoop();
    });
}

PipeCollector::~PipeCollector() {
    if (thread_.joinable()) finish(0);
    ::close(wakeFd_);
}

PipeCollector::Output PipeCollector::finish(int graceMs) {
    if (thread_.joinable()) {
        // Stored before the wake-up write, so the loop sees the value once it reads the eventfd; a
        // negative grace becomes 0, which ends the loop at its next deadline check.
        graceMs_.store(std::max(0, graceMs));
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    return {std::move(buffers_[0]), std::move(buffers_[1])};
}

void PipeCollector::readLoop() {
    char chunk[65536];
    QDeadlineTimer deadline(QDeadlineTimer::Forever);
    bool finishing = false;
    for (;;) {
        pollfd polled[3];
        nfds_t count = 0;
        int which[2];
        for (int i = 0; i < 2; ++i) {
            if (fds_[i] < 0) continue;
            which[count] = i;
            polled[count++] = {fds_[i], POLLIN, 0};
        }
        // Both pipes reached end of file or an error, so there is nothing left to read or hand
        // over.
        if (count == 0) break;
        polled[count] = {wakeFd_, POLLIN, 0};
        int timeout = -1;
        if (finishing) {
            if (deadline.hasExpired()) break;
            timeout = int(deadline.remainingTime());
        }
        if (::poll(polled, count + 1, timeout) < 0 && errno != EINTR) break;
        if (polled[count].revents) {
            uint64_t value;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &value, sizeof value);
            if (!finishing) {
                finishing = true;
                deadline.setRemainingTime(graceMs_.load());
            }
        }
        for (nfds_t k = 0; k < count; ++k) {
            if (!polled[k].revents) continue;
            const int i = which[k];
            // Read until the pipe is empty: a fast writer must not wait for the next round.
            for (;;) {
                const ssize_t n = ::read(fds_[i], chunk, sizeof chunk);
                if (n > 0) {
                    buffers_[i].append(chunk, n);
                    if (onChunk_) onChunk_(i, QByteArrayView(chunk, n));
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n == 0 || errno != EAGAIN) {
                    ::close(fds_[i]);
                    fds_[i] = -1;
                }
                break;
            }
        }
    }
    for (int& fd : fds_) {
        if (fd < 0) continue;
        OrphanPipeDrain::shared().adopt(fd);
        fd = -1;
    }
}
