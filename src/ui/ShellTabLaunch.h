#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// How a quick-workspace shell tab starts: the user's shell as a login shell running one script
// that changes into the project directory, runs the optional command and then continues as an
// interactive login shell. The environment is built as for agent sessions.
struct ShellTabLaunch {
    QString executable;
    QStringList arguments;
    QStringList environment;

    // "cd '<dir>' && " (with a directory), "{ <command>; }; exec " or "exec ", "'<shell>' -il".
    static QString script(const std::optional<QString>& directory, const std::optional<QString>& command,
                          const QString& shell);
    // The launch for this process's environment and user.
    static ShellTabLaunch make(const std::optional<QString>& directory, const std::optional<QString>& command);
};
