#include "git/GitCommand.h"

namespace GitCommand {

QStringList arguments(const QStringList& args) {
    // core.fsmonitor names a command that git runs on every index refresh (status, diff, add,
    // checkout, worktree add); command-line configuration outranks every file.
    return QStringList{QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false")} + args;
}

}  // namespace GitCommand
