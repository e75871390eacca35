/*
 * Runs a command through the login shell with ProcessRunner and folds the result into the simpler
 * Completion. The output string is all of standard output followed by all of standard error, not
 * interleaved.
 */
#include "automation/LoginShell.h"

#include "sessions/SessionLaunch.h"

namespace LoginShell {

QString path() { return SessionLaunch::resolveShellPath(SessionLaunch::currentEnvironment()); }

QStringList arguments(const QString& command) { return {QStringLiteral("-l"), QStringLiteral("-c"), command}; }

std::shared_ptr<ProcessRunner::ChildHandle> run(const QString& command, const std::optional<QString>& directory,
                                                std::optional<double> timeoutSeconds, QObject* context,
                                                Completion completion, ProcessRunner::OutputHandler onOutput,
                                                const std::optional<QString>& shell) {
    // No environment is passed, and a given `shell` takes the place of path().
    return ProcessRunner::run(
        shell.value_or(path()), arguments(command), directory, std::nullopt, timeoutSeconds, context,
        [completion = std::move(completion)](const ProcessRunner::Result& r) {
            // A null completion is allowed; the result is then dropped.
            if (completion) completion(r.stdOut + r.stdErr, r.exitCode, r);
        },
        std::move(onOutput));
}

}  // namespace LoginShell
