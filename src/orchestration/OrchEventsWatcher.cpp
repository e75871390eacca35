#include "orchestration/OrchEventsWatcher.h"

#include "core/MainThread.h"
#include "core/SerialQueue.h"
#include "core/Text.h"
#include "observe/FileEventSource.h"
#include "orchestration/OrchEvents.h"
#include "sessions/OrchestratorNotify.h"

#include <QDir>
#include <QFile>

#include <sys/inotify.h>

OrchEventsWatcher& OrchEventsWatcher::shared() {
    // Never destroyed: the queue's thread may be scanning while the process exits.
    static OrchEventsWatcher* const watcher = new OrchEventsWatcher(OrchEvents::directory());
    return *watcher;
}

OrchEventsWatcher::OrchEventsWatcher(QString directory)
    : directory_(std::move(directory)),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("varnix.orch-events"))),
      alive_(std::make_shared<bool>(true)) {}

OrchEventsWatcher::~OrchEventsWatcher() {
    *alive_ = false;
    // The source belongs to the queue's thread.
    queue_->sync([this] { source_.reset(); });
    queue_.reset();
}

void OrchEventsWatcher::setDeliver(Deliver deliver) {
    std::lock_guard lock(mutex_);
    deliver_ = std::move(deliver);
}

bool OrchEventsWatcher::isWatching() const {
    bool watching = false;
    queue_->sync([&] { watching = source_ && source_->isValid(); });
    return watching;
}

void OrchEventsWatcher::start() {
    OrchEvents::prepareDirectory(directory_);
    bool started = false;
    queue_->sync([&] {
        if (source_) return;
        started = true;
        const std::weak_ptr<bool> alive = alive_;
        // A touch of an entry that is still there raises no IN_CREATE: IN_ATTRIB and IN_CLOSE_WRITE
        // catch it (an extra scan at worst).
        auto source = std::make_unique<FileEventSource>(
            std::uint32_t(IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE | IN_ONLYDIR), [this, alive] {
                if (const auto a = alive.lock(); a && *a) scanNow();
            });
        if (!source->isValid() || !source->addPath(directory_)) {
            OrchTrace::log(QStringLiteral("could not open events dir for watching: ") + directory_);
            return;
        }
        source_ = std::move(source);
    });
    // A file made before the watch began is not missed.
    if (started) scan();
}

void OrchEventsWatcher::scan() {
    const std::weak_ptr<bool> alive = alive_;
    queue_->async([this, alive] {
        if (const auto a = alive.lock(); a && *a) scanNow();
    });
}

void OrchEventsWatcher::scanNow() {
    QDir d(directory_);
    // An unlistable directory reads as empty.
    const QStringList names = d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QUuid id = QUuid::fromString(name);
        // Only the canonical text form names a session (a UUID with braces is not a hook's file).
        if (id.isNull() || name.size() != 36) {
            OrchTrace::log(QStringLiteral("ignoring non-uuid event file: ") + name);
        } else {
            OrchTrace::log(QStringLiteral("turn-finish event for session ") + uuidText(id));
            const std::weak_ptr<bool> alive = alive_;
            runOnMain([this, alive, id] {
                if (const auto a = alive.lock(); a && *a) deliver(id);
            });
        }
        // Touches before this point count as this one event; a touch after it is a new one.
        const QString path = d.absoluteFilePath(name);
        if (!QFile::remove(path)) QDir(path).removeRecursively();
    }
}

void OrchEventsWatcher::deliver(const QUuid& id) {
    Deliver deliver;
    {
        std::lock_guard lock(mutex_);
        deliver = deliver_;
    }
    if (!deliver || !deliver(id)) OrchTrace::log(QStringLiteral("no live session for turn-finish ") + uuidText(id));
}
