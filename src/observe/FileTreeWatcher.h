#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

class FileEventSource;
class QTimer;

// Tells its owner, once per burst, that something changed in a directory tree.
//
// It watches the root and the directories the owner names (for the file tree: the folders that
// are expanded, i.e. every directory whose entries are on screen), never the whole tree, so a
// repository of any size costs one inotify watch per open folder. The first event starts a
// single-shot timer of `latency`; further events before it fires join the same call (it is not
// restarted, so a steady stream still reports every `latency`).
//
//   auto watcher = FileTreeWatcher::create(dir, 500ms, [weak] { if (weak) weak->refresh(); });
//   watcher->setDirectories(listedDirectories);  // after each scan
//
// Lives on the thread that creates it (the main thread in the views); `onChange` runs there.
class FileTreeWatcher : public QObject {
    Q_OBJECT
public:
    enum class Events {
        Entries,           // entries created, deleted, renamed; the watched directory itself moved or deleted
        EntriesAndWrites,  // the same, and files written and closed (an editor's file changing on disk)
    };

    // None when `path` cannot be watched (not a directory, or inotify unavailable).
    static std::unique_ptr<FileTreeWatcher> create(const QString& path, std::chrono::milliseconds latency,
                                                   std::function<void()> onChange, Events events = Events::Entries);
    ~FileTreeWatcher() override;

    const QString& path() const { return path_; }
    std::chrono::milliseconds latency() const { return latency_; }

    // The directories watched besides the root; replaces the previous set. Paths that cannot be
    // watched (gone, or the system's watch limit reached) are skipped and logged once.
    void setDirectories(const QStringList& directories);
    // Every directory watched now, the root first.
    QStringList watchedDirectories() const;

private:
    FileTreeWatcher(QString path, std::chrono::milliseconds latency, std::function<void()> onChange);
    void eventArrived();

    QString path_;
    std::chrono::milliseconds latency_;
    std::function<void()> onChange_;
    std::unique_ptr<FileEventSource> source_;
    QStringList directories_;
    QTimer* timer_;
    bool warnedLimit_ = false;
};
