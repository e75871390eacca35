/*
 * A single mutex guards two maps: watchers_, from owner to its directory and flags, and held_,
 * from file path to its holding owner. Enrolled watchers and reservations draw numbers from one
 * counter that starts at 1. So 0 never names an owner, and a smaller number means an earlier
 * enrolment.
 */
#include "observe/TranscriptClaims.h"

TranscriptClaims& TranscriptClaims::shared() {
    static TranscriptClaims* const instance = new TranscriptClaims;  // lives for the process
    return *instance;
}

TranscriptClaims::Owner TranscriptClaims::enroll(const QString& workingDirectory) {
    std::lock_guard lock(mutex_);
    const Owner owner = next_++;
    watchers_.insert(owner, {workingDirectory, false});
    return owner;
}

void TranscriptClaims::withdraw(Owner owner) {
    std::lock_guard lock(mutex_);
    watchers_.remove(owner);
    for (auto it = held_.begin(); it != held_.end();) {
        if (it.value() == owner) it = held_.erase(it);
        else ++it;
    }
}

bool TranscriptClaims::claim(const QString& path, Owner owner) {
    std::lock_guard lock(mutex_);
    const auto it = held_.constFind(path);
    // A claim by the current holder succeeds again.
    if (it != held_.cend()) return it.value() == owner;
    held_.insert(path, owner);
    return true;
}

TranscriptClaims::Owner TranscriptClaims::reserve(const QString& path) {
    std::lock_guard lock(mutex_);
    // 0 reads as failure, because owner numbers start at 1.
    if (held_.contains(path)) return 0;
    const Owner owner = next_++;
    // A reservation is an owner with no directory that is marked following and reservation, so
    // hasEarlierWaiting never counts it.
    watchers_.insert(owner, {QString(), true, true});
    held_.insert(path, owner);
    return owner;
}

bool TranscriptClaims::takeReserved(const QString& path, Owner owner) {
    std::lock_guard lock(mutex_);
    const auto it = held_.find(path);
    if (it == held_.end()) {
        held_.insert(path, owner);
        return true;
    }
    if (it.value() == owner) return true;
    // The path moves only away from a reservation; the reservation's entry in watchers_ is left in
    // place.
    if (!watchers_.value(it.value()).reservation) return false;
    it.value() = owner;
    return true;
}

void TranscriptClaims::release(const QString& path, Owner owner) {
    std::lock_guard lock(mutex_);
    const auto it = held_.find(path);
    // A release by an owner that does not hold the path does nothing.
    if (it != held_.end() && it.value() == owner) held_.erase(it);
}

bool TranscriptClaims::isHeldByOther(const QString& path, Owner owner) const {
    std::lock_guard lock(mutex_);
    const auto it = held_.constFind(path);
    return it != held_.cend() && it.value() != owner;
}

bool TranscriptClaims::isHeld(const QString& path) const {
    std::lock_guard lock(mutex_);
    return held_.contains(path);
}

void TranscriptClaims::setFollowing(Owner owner, bool following) {
    std::lock_guard lock(mutex_);
    if (auto it = watchers_.find(owner); it != watchers_.end()) it->following = following;
}

bool TranscriptClaims::hasEarlierWaiting(Owner owner) const {
    std::lock_guard lock(mutex_);
    const auto self = watchers_.constFind(owner);
    if (self == watchers_.cend()) return false;
    for (auto it = watchers_.cbegin(); it != watchers_.cend(); ++it) {
        // Example: owners 3 and 5 both watch /p and 3 follows nothing; hasEarlierWaiting(5) is
        // true, while hasEarlierWaiting(3) is false.
        if (it.key() < owner && !it->following && !it->reservation && it->directory == self->directory) return true;
    }
    return false;
}
