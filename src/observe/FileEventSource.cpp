#include "observe/FileEventSource.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

FileEventSource::FileEventSource(const QString& path, std::function<void()> onChange)
    : mask_(IN_MODIFY), onChange_(std::move(onChange)) {
    startSingle(path);
}

FileEventSource::FileEventSource(const QString& path, std::function<void(Events)> onEvents)
    : mask_(IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF), onEvents_(std::move(onEvents)) {
    startSingle(path);
}

void FileEventSource::startSingle(const QString& path) {
    if (!open()) return;
    if (!addPath(path)) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { readEvents(); });
}

FileEventSource::FileEventSource(std::uint32_t mask, std::function<void()> onChange)
    : mask_(mask), onChange_(std::move(onChange)) {
    if (!open()) return;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { readEvents(); });
}

FileEventSource::~FileEventSource() {
    if (notifier_) {
        // May run inside the notifier's own signal: disable now, delete later on its thread.
        notifier_->setEnabled(false);
        QObject::disconnect(notifier_, nullptr, nullptr, nullptr);
        notifier_->deleteLater();
    }
    if (fd_ >= 0) ::close(fd_);
}

bool FileEventSource::open() {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return fd_ >= 0;
}

bool FileEventSource::addPath(const QString& path) {
    if (fd_ < 0) return false;
    if (watches_.count(path)) return true;
    const int wd = inotify_add_watch(fd_, QFile::encodeName(path).constData(), mask_);
    if (wd < 0) return false;
    watches_.emplace(path, wd);
    return true;
}

void FileEventSource::removePath(const QString& path) {
    auto it = watches_.find(path);
    if (it == watches_.end()) return;
    // The kernel has already dropped the watch of a deleted directory; the error is harmless.
    inotify_rm_watch(fd_, it->second);
    watches_.erase(it);
}

void FileEventSource::forgetWatch(int wd) {
    for (auto it = watches_.begin(); it != watches_.end(); ++it) {
        if (it->second == wd) {
            watches_.erase(it);
            return;
        }
    }
}

void FileEventSource::readEvents() {
    // Any number of queued events means one look. A watch's removal notice (IN_IGNORED, also sent
    // after removePath) is no change of its own.
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    Events events;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            if (event->mask & ~std::uint32_t(IN_IGNORED)) any = true;
            if (event->mask & (IN_MODIFY | IN_CLOSE_WRITE)) events |= Event::Write;
            if (event->mask & (IN_DELETE_SELF | IN_IGNORED)) events |= Event::Delete;
            if (event->mask & IN_MOVE_SELF) events |= Event::Rename;
            // The kernel dropped this watch (its directory is gone): forget it, so that adding the
            // path again, once recreated, watches it for real.
            if (event->mask & IN_IGNORED) forgetWatch(event->wd);
            offset += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    if (onEvents_) {
        if (events) onEvents_(events);
        return;
    }
    if (any && onChange_) onChange_();
}
