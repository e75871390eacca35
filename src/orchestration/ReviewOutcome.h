#pragma once

#include <QString>

// How a review that the "merge" tool opened ended: merged (with git's output and whether the
// user asked for the worktree and branch to go), closed after a failed merge, or declined.
struct ReviewOutcome {
    enum class Kind { merged, failed, declined };
    Kind kind = Kind::declined;
    QString output;                 // merged
    bool cleanupRequested = false;  // merged
    QString failure;                // failed

    static ReviewOutcome merged(QString output, bool cleanup) { return {Kind::merged, std::move(output), cleanup, {}}; }
    static ReviewOutcome failed(QString message) { return {Kind::failed, {}, false, std::move(message)}; }
    static ReviewOutcome declined() { return {}; }
    bool operator==(const ReviewOutcome&) const = default;
};
