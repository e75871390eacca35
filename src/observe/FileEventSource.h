#pragma once

#include <QFlags>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>

class QSocketNotifier;

// inotify on one descriptor, reported on the thread that creates it.
// The one-path form reports writes to one file (IN_MODIFY). The watch follows the file's inode,
// like an event source on an open descriptor: a rename keeps it, a new file at the same path does
// not. The many-path form watches any set of paths with one event mask (directories for the file
// tree); every read of the descriptor that found events calls the handler once.
class FileEventSource {
public:
    enum class Event { Write = 1, Delete = 2, Rename = 4 };
    Q_DECLARE_FLAGS(Events, Event)

    FileEventSource(const QString& path, std::function<void()> onChange);
    // One file, telling writes (IN_MODIFY, IN_CLOSE_WRITE) from the inode's deletion
    // (IN_DELETE_SELF, or the watch going away) and renames of it (IN_MOVE_SELF). An editor's
    // "write a new file, rename it over the old one" arrives as Delete; after a Delete or Rename
    // the watch is useless and the owner makes a new source for the path.
    FileEventSource(const QString& path, std::function<void(Events)> onEvents);
    // No path yet; add them with addPath.
    FileEventSource(std::uint32_t mask, std::function<void()> onChange);
    ~FileEventSource();
    FileEventSource(const FileEventSource&) = delete;
    FileEventSource& operator=(const FileEventSource&) = delete;

    bool isValid() const { return notifier_ != nullptr; }

    // False when the path cannot be watched (missing, or the user's inotify watch limit is reached).
    bool addPath(const QString& path);
    void removePath(const QString& path);
    bool isWatching(const QString& path) const { return watches_.count(path) != 0; }
    std::size_t watchCount() const { return watches_.size(); }

private:
    bool open();
    void startSingle(const QString& path);
    void readEvents();
    void forgetWatch(int wd);

    int fd_ = -1;
    std::uint32_t mask_ = 0;
    std::function<void()> onChange_;
    std::function<void(Events)> onEvents_;
    QSocketNotifier* notifier_ = nullptr;
    std::map<QString, int> watches_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FileEventSource::Events)
