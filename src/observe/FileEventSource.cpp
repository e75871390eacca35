#include "observe/FileEventSource.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

FileEventSource::FileEventSource(const QString& path, std::function<void()> onChange) {
    onEvents_ = [onChange = std::move(onChange)](Events) {
        if (onChange) onChange();
    };
    start(path, IN_MODIFY);
}

FileEventSource::FileEventSource(const QString& path, std::function<void(Events)> onEvents)
    : onEvents_(std::move(onEvents)) {
    start(path, IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF);
}

void FileEventSource::start(const QString& path, unsigned mask) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    if (inotify_add_watch(fd_, QFile::encodeName(path).constData(), mask) < 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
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

void FileEventSource::readEvents() {
    // Everything queued so far is reported as one set of events.
    alignas(inotify_event) char buffer[4096];
    Events events;
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        any = true;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
            if (ev->mask & (IN_MODIFY | IN_CLOSE_WRITE)) events |= Event::Write;
            if (ev->mask & (IN_DELETE_SELF | IN_IGNORED)) events |= Event::Delete;
            if (ev->mask & IN_MOVE_SELF) events |= Event::Rename;
            at += ssize_t(sizeof(inotify_event)) + ev->len;
        }
    }
    if (any && events && onEvents_) onEvents_(events);
}
