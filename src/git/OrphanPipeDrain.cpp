/*
 * A single detached thread polls every adopted pipe plus an eventfd, reading and discarding data
 * until each pipe reports end of file or a hard read error, then closes it. adopt appends under
 * the mutex and writes to the eventfd so that the poll set is rebuilt with the new descriptor. run
 * holds the mutex only to copy the list or prune ended descriptors, never while blocked in poll.
 */
#include "git/OrphanPipeDrain.h"

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

OrphanPipeDrain& OrphanPipeDrain::shared() {
    // Allocated and never deleted, so the detached thread's this pointer stays valid until the
    // process exits.
    static OrphanPipeDrain* const instance = new OrphanPipeDrain;  // lives for the process
    return *instance;
}

OrphanPipeDrain::OrphanPipeDrain() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    std::thread([this] {
        pthread_setname_np(pthread_self(), "pipe-drain");
        run();
    }).detach();
}

void OrphanPipeDrain::adopt(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    {
        std::lock_guard lock(mutex_);
        fds_.push_back(fd);
    }
    const uint64_t one = 1;
    // Wakes the blocked poll; without it the new pipe would wait until some other descriptor
    // became readable.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

size_t OrphanPipeDrain::count() {
    std::lock_guard lock(mutex_);
    return fds_.size();
}

void OrphanPipeDrain::run() {
    std::vector<pollfd> polled;
    char discard[65536];
    for (;;) {
        polled.clear();
        polled.push_back({wakeFd_, POLLIN, 0});
        {
            std::lock_guard lock(mutex_);
            for (int fd : fds_) polled.push_back({fd, POLLIN, 0});
        }
        if (::poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR) continue;
        if (polled[0].revents) {
            uint64_t value;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &value, sizeof value);
        }
        std::vector<int> ended;
        for (size_t i = 1; i < polled.size(); ++i) {
            if (!polled[i].revents) continue;
            const ssize_t n = ::read(polled[i].fd, discard, sizeof discard);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) ended.push_back(polled[i].fd);
        }
        if (ended.empty()) continue;
        std::lock_guard lock(mutex_);
        for (int fd : ended) {
            std::erase(fds_, fd);
            ::close(fd);
        }
    }
}
