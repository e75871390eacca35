#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>
#include <mutex>

// Which live usage watcher follows which transcript or rollout, process-wide: one conversation
// file is followed by one session only, so two tabs in one directory never adopt (and later
// resume) the same conversation. Thread-safe; watchers use it from their own queues.
class TranscriptClaims {
public:
    using Owner = quint64;

    static TranscriptClaims& shared();

    // A new watcher of `workingDirectory`. Owners enrolled later compare greater.
    Owner enroll(const QString& workingDirectory);
    // The watcher is gone: everything it held is free again.
    void withdraw(Owner owner);

    // Takes `path` for `owner`; false when another owner holds it.
    bool claim(const QString& path, Owner owner);
    void release(const QString& path, Owner owner);
    bool isHeldByOther(const QString& path, Owner owner) const;
    bool isHeld(const QString& path) const;

    // Holds `path` for a session about to be made, until its watcher takes it over
    // (`takeReserved`) or the reservation is withdrawn. 0 when someone holds the path already.
    Owner reserve(const QString& path);
    // Takes `path` for `owner` when it is free, the owner's, or only reserved.
    bool takeReserved(const QString& path, Owner owner);

    // Whether the owner follows a file yet.
    void setFollowing(Owner owner, bool following);
    // A watcher of the same directory, enrolled before `owner`, that follows nothing yet: a file
    // that was already there when `owner` began is more likely that watcher's.
    bool hasEarlierWaiting(Owner owner) const;

private:
    struct Watcher {
        QString directory;
        bool following = false;
        bool reservation = false;
    };
    mutable std::mutex mutex_;
    Owner next_ = 1;
    QHash<Owner, Watcher> watchers_;
    QHash<QString, Owner> held_;
};
