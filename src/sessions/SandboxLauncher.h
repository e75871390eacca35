#pragma once

#include "sessions/SandboxProfile.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <optional>

// The seam between session creation and the platform's confinement tool. A launcher turns the
// child's executable and arguments into a confined command for one worktree.
class SandboxLauncher {
public:
    using Command = SandboxProfile::Command;

    virtual ~SandboxLauncher() = default;

    // Whether the tool can confine anything on this machine. Cheap after the first call.
    virtual bool isAvailable() const = 0;

    // The confined command, or nothing when the worktree or the repository root does not exist.
    virtual std::optional<Command> wrap(const QString& worktreePath, const QString& repoRoot,
                                        const QString& home, const QString& executable,
                                        const QStringList& args) const = 0;

    // The launcher of this platform (bubblewrap on Linux, sandbox-exec on macOS); process-wide.
    static const SandboxLauncher* platformDefault();
};

// macOS: sandbox-exec with the generated profile.
class SeatbeltLauncher final : public SandboxLauncher {
public:
    bool isAvailable() const override;
    std::optional<Command> wrap(const QString& worktreePath, const QString& repoRoot,
                                const QString& home, const QString& executable,
                                const QStringList& args) const override;
};

// Linux: bubblewrap with the same policy as the profile, hardened where Linux needs it. Mounts
// apply in argument order, so the last rule for a path wins, as in the profile. The agent gets
// its own PID namespace (a fresh /proc: no other process of the user is visible or killable) but
// keeps the network, and no new session: the terminal stays its controlling terminal.
class BubblewrapLauncher final : public SandboxLauncher {
public:
    // Runs the tool once to see whether it can create its namespaces; false with a reason when not.
    using Probe = std::function<bool(const QString& bwrapPath, QString* reason)>;

    // Everything the mounts depend on, with symbolic links resolved.
    struct Layout {
        QString worktree;    // W
        QString repo;        // R, the main repository's work tree
        QString home;        // H
        QString temp;        // the temporary directory
        // The linked worktree's administrative directory (R/.git/worktrees/<id>) when W's ".git"
        // file points there; empty otherwise.
        QString worktreeAdmin;
        // Per-user directories holding the application's and the desktop's sockets (the session
        // bus, the user's service manager, the single-instance socket, tmux servers): hidden.
        QStringList hiddenDirectories;
    };

    explicit BubblewrapLauncher(QString bwrapPath = QStringLiteral("/usr/bin/bwrap"),
                                Probe probe = defaultProbe);

    // Executable and the probe succeeded. Probed once; a failed probe is logged once.
    bool isAvailable() const override;

    std::optional<Command> wrap(const QString& worktreePath, const QString& repoRoot,
                                const QString& home, const QString& executable,
                                const QStringList& args) const override;

    // The layout for already resolved W, R, H and temporary directory, read from the disk and
    // the environment (the worktree's ".git" file, XDG_RUNTIME_DIR, the user id).
    static Layout layout(const QString& w, const QString& r, const QString& h, const QString& t);
    // Creates what must exist before the launch to be writable (or protected) inside: bubblewrap
    // skips a missing path, leaving it read-only under its parent, or open where it should be
    // hidden. Missing agent files are created as an empty JSON object, never as an empty file.
    static void prepare(const Layout& layout);
    // The bubblewrap options, in rule order (pure but for file-or-directory checks).
    static QStringList mountArguments(const Layout& layout);

    // Writable on the Linux side: the profile's list without ".config" (which holds the global
    // git configuration, autostart entries and user services) and without the macOS-only cache
    // directory.
    static const QStringList& writableHomeDirectories();
    // Inside the writable locations, what other programs read as code or as configuration that
    // runs code (hooks, installed executables, toolchains): read-only when present.
    static const QStringList& guardedHomePaths();

    static bool defaultProbe(const QString& bwrapPath, QString* reason);

    const QString& path() const { return bwrap_; }

private:
    QString bwrap_;
    Probe probe_;
    mutable std::once_flag probed_;
    mutable bool available_ = false;
};

namespace Sandbox {

// Session creation's sandbox step: the child's command confined to its worktree when a repository
// root and a worktree are given and the platform's launcher works. Unconfined, with a log line,
// when the paths do not exist; silently unconfined when there is no launcher. An empty `home`
// means the user's home.
SandboxProfile::Command confine(const QString& worktreePath, const QString& sandboxRepoRoot,
                                const QString& home, const QString& executable,
                                const QStringList& args,
                                const SandboxLauncher* launcher = SandboxLauncher::platformDefault());

}  // namespace Sandbox
