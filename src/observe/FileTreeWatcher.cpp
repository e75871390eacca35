/*
 * Watches a root directory plus a replaceable set of further directories through one inotify
 * source, and turns each burst of events into a single callback after a fixed delay. create()
 * fails when the path is not a directory or cannot be watched. setDirectories swaps the extra set
 * but never removes the root.
 */
#include "observe/FileTreeWatcher.h"

#include "core/Log.h"
#include "observe/FileEventSource.h"

#include <QFileInfo>
#include <QTimer>

#include <cerrno>

#include <sys/inotify.h>

std::unique_ptr<FileTreeWatcher> FileTreeWatcher::create(const QString& path, std::chrono::milliseconds latency,
                                                         std::function<void()> onChange, Events events) {
    if (path.isEmpty() || !QFileInfo(path).isDir()) return nullptr;
    std::unique_ptr<FileTreeWatcher> watcher(new FileTreeWatcher(path, latency, std::move(onChange)));
    // Entries created, deleted or moved in or out, plus the watched directory itself being deleted
    // or moved. EntriesAndWrites adds files closed after writing.
    std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
    if (events == Events::EntriesAndWrites) mask |= IN_CLOSE_WRITE;
    FileTreeWatcher* self = watcher.get();
    // A raw pointer is enough because source_ belongs to the watcher and dies with it.
    watcher->source_ = std::make_unique<FileEventSource>(mask, [self] { self->eventArrived(); });
    if (!watcher->source_->isValid() || !watcher->source_->addPath(path)) return nullptr;
    return watcher;
}

FileTreeWatcher::FileTreeWatcher(QString path, std::chrono::milliseconds latency, std::function<void()> onChange)
    : path_(std::move(path)), latency_(latency), onChange_(std::move(onChange)), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(latency_);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (onChange_) onChange_();
    });
}

FileTreeWatcher::~FileTreeWatcher() = default;

void FileTreeWatcher::eventArrived() {
    // Started by the first event of a burst and not restarted by the rest.
    if (!timer_->isActive()) timer_->start();
}

void FileTreeWatcher::setDirectories(const QStringList& directories) {
    for (const QString& old : directories_) {
        if (old != path_ && !directories.contains(old)) source_->removePath(old);
    }
    QStringList kept;
    for (const QString& dir : directories) {
        // The root is always watched through source_ and is never kept in directories_; duplicates
        // are skipped.
        if (dir == path_ || kept.contains(dir)) continue;
        if (source_->addPath(dir)) {
            kept << dir;
        } else if (errno == ENOSPC && !warnedLimit_) {
            // The user's inotify watch limit: the rest of the tree updates on the next refresh.
            warnedLimit_ = true;
            SystemLog::write(u"FileTreeWatcher",
                           QStringLiteral("inotify watch limit reached; %1 is not watched").arg(dir));
        }
    }
    // Directories that failed to be added are not kept, so the next setDirectories tries them
    // again.
    directories_ = kept;
}

QStringList FileTreeWatcher::watchedDirectories() const {
    QStringList all{path_};
    all += directories_;
    return all;
}
