#include "sessions/SandboxLauncher.h"

#include "core/Log.h"
#include "core/Paths.h"
#include "git/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isExecutableFile(const QString& path) {
    const QFileInfo fi(path);
    return fi.isFile() && fi.isExecutable();
}

bool strictlyUnder(const QString& path, const QString& dir) {
    return path.startsWith(dir + QLatin1Char('/'));
}

}  // namespace

const SandboxLauncher* SandboxLauncher::platformDefault() {
#if defined(Q_OS_MACOS)
    static const SeatbeltLauncher launcher;
#else
    static const BubblewrapLauncher launcher;
#endif
    return &launcher;
}

// ---- sandbox-exec

bool SeatbeltLauncher::isAvailable() const {
    return isExecutableFile(QStringLiteral("/usr/bin/sandbox-exec"));
}

std::optional<SandboxLauncher::Command> SeatbeltLauncher::wrap(const QString& worktreePath,
                                                               const QString& repoRoot,
                                                               const QString& home,
                                                               const QString& executable,
                                                               const QStringList& args) const {
    const auto profile = SandboxProfile::profile(worktreePath, repoRoot, home);
    if (!profile) return std::nullopt;
    return SandboxProfile::wrap(*profile, executable, args);
}

// ---- bubblewrap

BubblewrapLauncher::BubblewrapLauncher(QString bwrapPath, Probe probe)
    : bwrap_(std::move(bwrapPath)), probe_(std::move(probe)) {}

bool BubblewrapLauncher::defaultProbe(const QString& bwrapPath, QString* reason) {
    // The same namespaces the real launch asks for; containers that forbid user namespaces
    // fail here rather than at every session start.
    const auto r = ProcessRunner::runAndWait(
        bwrapPath, {QStringLiteral("--dev-bind"), QStringLiteral("/"), QStringLiteral("/"),
                    QStringLiteral("--proc"), QStringLiteral("/proc"), QStringLiteral("--unshare-pid"),
                    QStringLiteral("--die-with-parent"), QStringLiteral("--"), QStringLiteral("true")},
        std::nullopt, std::nullopt, 10.0);
    if (r.exitCode == 0 && !r.timedOut) return true;
    if (reason) {
        *reason = r.timedOut ? QStringLiteral("no answer within 10 s") : r.stdErr.trimmed();
        if (reason->isEmpty()) *reason = QStringLiteral("exit status %1").arg(r.exitCode);
    }
    return false;
}

bool BubblewrapLauncher::isAvailable() const {
    std::call_once(probed_, [this] {
        if (!isExecutableFile(bwrap_)) return;  // no launcher: silently unconfined
        QString reason;
        available_ = probe_ && probe_(bwrap_, &reason);
        if (!available_)
            SystemLog::write(u"Sandbox", QStringLiteral("%1 cannot create its namespaces here (%2) "
                                                         "\u2014 worktree sessions run unconfined")
                                             .arg(bwrap_, reason));
    });
    return available_;
}

const QStringList& BubblewrapLauncher::writableHomeDirectories() {
    static const QStringList dirs = [] {
        QStringList d = SandboxProfile::writableHomeDirectories();
        d.removeAll(QStringLiteral(".config"));
        d.removeAll(QStringLiteral("Library/Caches"));
        return d;
    }();
    return dirs;
}

const QStringList& BubblewrapLauncher::guardedHomePaths() {
    static const QStringList paths = {
        // hooks, plugins and a local install that every later (unconfined) agent session runs
        QStringLiteral(".claude/settings.json"), QStringLiteral(".claude/settings.local.json"),
        QStringLiteral(".claude/local"), QStringLiteral(".claude/plugins"),
        QStringLiteral(".local/share/claude"), QStringLiteral(".codex/config.toml"),
        // executables on the user's PATH, a file the login shell sources, build runners
        QStringLiteral(".cargo/bin"), QStringLiteral(".cargo/env"), QStringLiteral(".cargo/config"),
        QStringLiteral(".cargo/config.toml"), QStringLiteral(".rustup/toolchains"),
        QStringLiteral(".rustup/settings.toml"),
        // desktop entries, user services and editor plugins
        QStringLiteral(".local/share/applications"), QStringLiteral(".local/share/systemd"),
        QStringLiteral(".local/share/nvim"),
    };
    return paths;
}

namespace {

// The directory a linked worktree's ".git" file names, when it is one of R's worktrees.
QString worktreeAdminDir(const QString& w, const QString& r) {
    const QString gitFile = w + QStringLiteral("/.git");
    if (!QFileInfo(gitFile).isFile()) return {};
    QFile f(gitFile);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString line = QString::fromUtf8(f.read(4096)).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (!line.startsWith(QLatin1String("gitdir:"))) return {};
    const QString target = QDir(w).absoluteFilePath(line.mid(7).trimmed());
    const QString admin = SandboxProfile::realPath(target).value_or(QString());
    return strictlyUnder(admin, r + QStringLiteral("/.git/worktrees")) ? admin : QString();
}

bool containsAny(const QString& dir, const QStringList& paths) {
    for (const QString& p : paths)
        if (p == dir || strictlyUnder(p, dir)) return true;
    return false;
}

// Per-worktree configuration is read only when the repository enables it; then a missing file
// must exist before the launch so that it can be held read-only.
bool worktreeConfigEnabled(const QString& gitDir) {
    QFile f(gitDir + QStringLiteral("/config"));
    return f.open(QIODevice::ReadOnly) && f.readAll().toLower().contains("worktreeconfig");
}

void createEmptyJsonObject(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;  // there already (or not creatable): left as it is
    const bool ok = ::write(fd, "{}\n", 3) == 3;
    ::close(fd);
    if (!ok) ::unlink(native.constData());
}

}  // namespace

BubblewrapLauncher::Layout BubblewrapLauncher::layout(const QString& w, const QString& r, const QString& h,
                                                      const QString& t) {
    Layout l{w, r, h, t, worktreeAdminDir(w, r), {}};
    const QString uid = QString::number(::getuid());
    QStringList candidates;
    if (const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR"); !xdg.isEmpty())
        candidates << SandboxProfile::realPath(QFile::decodeName(xdg)).value_or(QString());
    candidates << SandboxProfile::realPath(QStringLiteral("/run/user/") + uid).value_or(QString());
    // tmux servers take commands from anyone who reaches their socket.
    for (const QString& base : {t, QStringLiteral("/tmp")}) candidates << base + QStringLiteral("/tmux-") + uid;
    for (const QString& c : candidates) {
        // Never hide what the agent works in.
        if (c.isEmpty() || l.hiddenDirectories.contains(c) || containsAny(c, {w, r, h})) continue;
        l.hiddenDirectories << c;
    }
    return l;
}

void BubblewrapLauncher::prepare(const Layout& l) {
    const QString& h = l.home;
    QDir().mkpath(h + QStringLiteral("/.config/varnix/orch-events"));
    for (const QString& d : writableHomeDirectories()) {
        const QString path = h + QLatin1Char('/') + d;
        if (QFileInfo::exists(path)) continue;
        QDir().mkpath(path);
        // Agent homes hold credentials.
        if (d == QLatin1String(".claude") || d == QLatin1String(".codex"))
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    for (const QString& f : SandboxProfile::writableHomeFiles()) {
        const QString path = h + QLatin1Char('/') + f;
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) createEmptyJsonObject(path);
    }

    const QString gitDir = l.repo + QStringLiteral("/.git");
    if (QFileInfo(gitDir).isDir()) {
        // Held read-only inside; missing ones would be created by the agent and run by git outside.
        QDir().mkpath(gitDir + QStringLiteral("/hooks"));
        QDir().mkpath(gitDir + QStringLiteral("/info"));
        if (worktreeConfigEnabled(gitDir)) {
            QStringList files{gitDir + QStringLiteral("/config.worktree")};
            if (!l.worktreeAdmin.isEmpty()) files << l.worktreeAdmin + QStringLiteral("/config.worktree");
            for (const QString& path : files) {
                QFile f(path);
                if (!f.exists() && f.open(QIODevice::WriteOnly)) f.close();
            }
        }
    }
    for (const QString& dir : l.hiddenDirectories) {
        // A tmux directory made now, as tmux makes it (0700), so that its tmpfs can cover a server
        // started later.
        if (QFileInfo(dir).fileName().startsWith(QLatin1String("tmux-")) && !QFileInfo::exists(dir) &&
            QFileInfo(QFileInfo(dir).path()).isDir())
            ::mkdir(QFile::encodeName(dir).constData(), 0700);
    }
}

QStringList BubblewrapLauncher::mountArguments(const Layout& l) {
    const auto bind = [](QStringList& a, const char* op, const QString& path) {
        a << QLatin1String(op) << path << path;
    };
    const QString &w = l.worktree, &r = l.repo, &h = l.home, &t = l.temp;
    QStringList a;
    bind(a, "--dev-bind", QStringLiteral("/"));
    // A /proc of the agent's own PID namespace.
    a << QStringLiteral("--proc") << QStringLiteral("/proc");

    // (1) the home and the main repository read-only
    bind(a, QFileInfo(h).isDir() ? "--ro-bind" : "--ro-bind-try", h);
    bind(a, "--ro-bind", r);
    if (!t.isEmpty() && (strictlyUnder(t, h) || strictlyUnder(t, r))) {
        bind(a, "--bind-try", t);
        if (strictlyUnder(r, t)) bind(a, "--ro-bind", r);
    }

    // (2) caches and agent configuration (created before the launch), but not what other
    // programs would later run from there
    for (const QString& d : writableHomeDirectories()) bind(a, "--bind-try", h + QLatin1Char('/') + d);
    for (const QString& f : SandboxProfile::writableHomeFiles()) bind(a, "--bind-try", h + QLatin1Char('/') + f);
    for (const QString& g : guardedHomePaths()) bind(a, "--ro-bind-try", h + QLatin1Char('/') + g);

    // (3) the worktree and the git database. Commits need objects, refs and the worktree's own
    // metadata; what git outside would execute or follow stays read-only: hooks, configuration,
    // the application's registry (in info/), the other worktrees' metadata, and the links that
    // tie this worktree to the database.
    bind(a, "--bind", w);
    if (QFileInfo(w + QStringLiteral("/.git")).isFile()) bind(a, "--ro-bind", w + QStringLiteral("/.git"));
    const QString g = r + QStringLiteral("/.git");
    if (QFileInfo(g).isDir()) {
        bind(a, "--bind", g);
        for (const char* sub : {"/config", "/config.worktree", "/hooks", "/info", "/modules"})
            bind(a, "--ro-bind-try", g + QLatin1String(sub));
        bind(a, "--ro-bind-try", g + QStringLiteral("/worktrees"));
        if (!l.worktreeAdmin.isEmpty()) {
            bind(a, "--bind", l.worktreeAdmin);
            for (const char* sub : {"/commondir", "/gitdir", "/config.worktree"})
                bind(a, "--ro-bind-try", l.worktreeAdmin + QLatin1String(sub));
        }
    }

    // (4) the control channel hidden (token, sockets, preferences) except the turn-events
    // directory; the per-user socket directories hidden; secrets hidden
    a << QStringLiteral("--tmpfs") << h + QStringLiteral("/.config/varnix");
    bind(a, "--bind-try", h + QStringLiteral("/.config/varnix/orch-events"));
    for (const QString& dir : l.hiddenDirectories) {
        if (QFileInfo(dir).isDir()) a << QStringLiteral("--tmpfs") << dir;
    }
    for (const QString& s : SandboxProfile::secretHomeDirectories()) {
        const QString path = h + QLatin1Char('/') + s;
        const QFileInfo fi(path);
        if (fi.isDir()) {
            a << QStringLiteral("--tmpfs") << path;
        } else if (fi.exists() || fi.isSymLink()) {
            // A file (or dangling link) cannot take a tmpfs; an empty device hides it as well.
            a << QStringLiteral("--ro-bind") << QStringLiteral("/dev/null") << path;
        }
    }
    return a;
}

std::optional<SandboxLauncher::Command> BubblewrapLauncher::wrap(const QString& worktreePath,
                                                                 const QString& repoRoot,
                                                                 const QString& home,
                                                                 const QString& executable,
                                                                 const QStringList& args) const {
    const auto w = SandboxProfile::realPath(worktreePath);
    if (!w) return std::nullopt;
    const auto r = SandboxProfile::realPath(repoRoot);
    if (!r) return std::nullopt;
    const QString h = SandboxProfile::realPath(home).value_or(home);
    const QString t = SandboxProfile::realPath(Paths::tempDir()).value_or(Paths::tempDir());
    const Layout l = layout(*w, *r, h, t);
    prepare(l);

    Command c;
    c.executable = bwrap_;
    c.args = mountArguments(l);
    c.args << QStringLiteral("--unshare-pid") << QStringLiteral("--die-with-parent") << QStringLiteral("--")
           << executable << args;
    return c;
}

// ---- session creation's step

namespace Sandbox {

SandboxProfile::Command confine(const QString& worktreePath, const QString& sandboxRepoRoot,
                                const QString& home, const QString& executable,
                                const QStringList& args, const SandboxLauncher* launcher) {
    SandboxProfile::Command plain{executable, args};
    if (worktreePath.isEmpty() || sandboxRepoRoot.isEmpty()) return plain;
    if (!launcher || !launcher->isAvailable()) return plain;
    const QString h = home.isEmpty() ? Paths::home() : home;
    auto wrapped = launcher->wrap(worktreePath, sandboxRepoRoot, h, executable, args);
    if (!wrapped) {
        SystemLog::write(u"Sandbox", QStringLiteral("could not build profile for %1 \u2014 running "
                                                    "unconfined")
                                         .arg(worktreePath));
        return plain;
    }
    return *wrapped;
}

}  // namespace Sandbox
