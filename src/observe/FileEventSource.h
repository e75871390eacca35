#pragma once

#include <QFlags>
#include <QString>
#include <functional>

class QSocketNotifier;

// Reports changes to one file through inotify. The watch follows the file's inode, like an event
// source on an open descriptor: a rename keeps it, a new file at the same path does not.
// Lives on the thread that creates it; the handler runs there.
class FileEventSource {
public:
    enum class Event { Write = 1, Delete = 2, Rename = 4 };
    Q_DECLARE_FLAGS(Events, Event)

    // Writes only (IN_MODIFY).
    FileEventSource(const QString& path, std::function<void()> onChange);
    // Writes (IN_MODIFY, IN_CLOSE_WRITE), deletion of the inode (IN_DELETE_SELF, or the watch
    // going away) and renames of it (IN_MOVE_SELF). An editor's "write a new file, rename it over
    // the old one" arrives as Delete. Once a Delete or Rename was reported the watch is useless:
    // the owner makes a new source for the path.
    FileEventSource(const QString& path, std::function<void(Events)> onEvents);
    ~FileEventSource();
    FileEventSource(const FileEventSource&) = delete;
    FileEventSource& operator=(const FileEventSource&) = delete;

    bool isValid() const { return notifier_ != nullptr; }

private:
    void start(const QString& path, unsigned mask);
    void readEvents();

    int fd_ = -1;
    std::function<void(Events)> onEvents_;
    QSocketNotifier* notifier_ = nullptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FileEventSource::Events)
