/*
 * Builds the start of a shell tab. The user's resolved shell is run with "-l -c" and one script.
 * The script optionally changes directory and runs a command in a brace group. It then execs the
 * same shell as an interactive login shell, using the child environment SessionLaunch derives from
 * this process's.
 */
#include "ui/ShellTabLaunch.h"

#include "core/Text.h"
#include "sessions/SessionLaunch.h"

QString ShellTabLaunch::script(const std::optional<QString>& directory, const std::optional<QString>& command,
                               const QString& shell) {
    QString text;
    // An empty directory adds no cd; if cd fails, the && skips the command group, but exec still
    // runs. The command is inserted unquoted as shell code.
    if (directory && !directory->isEmpty()) text += QStringLiteral("cd ") + shellQuote(*directory) + QStringLiteral(" && ");
    text += command ? QStringLiteral("{ ") + *command + QStringLiteral("; }; exec ") : QStringLiteral("exec ");
    text += shellQuote(shell) + QStringLiteral(" -il");
    return text;
}

ShellTabLaunch ShellTabLaunch::make(const std::optional<QString>& directory, const std::optional<QString>& command) {
    const SessionLaunch::Environment parent = SessionLaunch::currentEnvironment();
    const QString shell = SessionLaunch::resolveShellPath(parent);
    const SessionLaunch::Environment env = SessionLaunch::childEnvironment(parent, shell);
    return {shell,
            {QStringLiteral("-l"), QStringLiteral("-c"), script(directory, command, shell)},
            SessionLaunch::environmentList(env)};
}
