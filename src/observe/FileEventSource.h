#pragma once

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
    FileEventSource(const QString& path, std::function<void()> onChange);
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
    void readEvents();

    int fd_ = -1;
    std::uint32_t mask_ = 0;
    std::function<void()> onChange_;
    QSocketNotifier* notifier_ = nullptr;
    std::map<QString, int> watches_;
};
