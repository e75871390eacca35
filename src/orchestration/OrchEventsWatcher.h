#pragma once

#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <mutex>

class FileEventSource;
class SerialQueue;

// Watches the turn-events directory and turns each file in it into one turn-finished event for
// the session it names. Scans and deletions run on the serial queue "varnix.orch-events";
// delivery runs on the main thread. There is no stop: the watch lasts as long as the process.
class OrchEventsWatcher {
public:
    // Finds the session with that id in the open windows and notifies its orchestrator; false
    // when no window has it. Runs on the main thread. The application installs it; without
    // one, events are traced and dropped.
    using Deliver = std::function<bool(const QUuid& sessionID)>;

    static OrchEventsWatcher& shared();

    explicit OrchEventsWatcher(QString directory);
    ~OrchEventsWatcher();
    OrchEventsWatcher(const OrchEventsWatcher&) = delete;
    OrchEventsWatcher& operator=(const OrchEventsWatcher&) = delete;

    void setDeliver(Deliver deliver);
    // Prepares the directory (emptying it), starts watching and scans once. A second call only
    // prepares. Without a watch (the directory cannot be watched) there are no turn notices.
    void start();
    bool isWatching() const;
    // One pass over the directory on the queue: each UUID-named file becomes an event, every
    // entry is deleted.
    void scan();

private:
    void scanNow();
    void deliver(const QUuid& id);

    QString directory_;
    std::unique_ptr<SerialQueue> queue_;
    std::unique_ptr<FileEventSource> source_;  // lives on the queue's thread
    mutable std::mutex mutex_;
    Deliver deliver_;
    std::shared_ptr<bool> alive_;
};
