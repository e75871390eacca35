#include "sessions/SandboxLauncher.h"

#include "core/Json.h"
#include "core/Paths.h"
#include "git/ProcessRunner.h"
#include "git/WorktreeManager.h"
#include "orchestration/OrchestrationServer.h"
#include "support/TestSupport.h"
#include "QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList bindTriple(const char* op, const QString& path) { return {op, path, path}; }

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A launcher whose availability and wrapping are fixed, to drive the session step.
class FakeLauncher : public SandboxLauncher {
public:
    bool available = true;
    bool isAvailable() const override { return available; }
    std::optional<Command> wrap(const QString& w, const QString& r, const QString& h,
                                const QString& exe, const QStringList& args) const override {
        if (!SandboxProfile::realPath(w) || !SandboxProfile::realPath(r)) return std::nullopt;
        return Command{"/fake/jail", QStringList{w, r, h, exe} + args};
    }
};

}  // namespace

TEST(BubblewrapLauncher, MountArgumentsInRuleOrder) {
    QTemporaryDir tmp;
    const QString h = tmp.path() + "/home";
    QDir().mkpath(h + "/.ssh");
    writeTextFile(h + "/.aws", "not a directory");  // .gnupg absent
    const QString r = tmp.path() + "/repo", w = r + "/.varnix/worktrees/a";
    const QString admin = r + "/.git/worktrees/a", run = tmp.path() + "/run";
    QDir().mkpath(admin);
    QDir().mkpath(run);
    writeTextFile(w + "/.git", "gitdir: " + admin.toUtf8() + "\n");
    BubblewrapLauncher::Layout l{w, r, h, "/tmp", admin, {run, tmp.path() + "/missing-tmux"}};

    QStringList expected = bindTriple("--dev-bind", "/");
    expected << "--proc" << "/proc";
    expected << bindTriple("--ro-bind", h) << bindTriple("--ro-bind", r);
    for (const char* d : {".claude", ".codex", ".cache", ".npm", ".cargo", ".rustup", ".local/share",
                          ".local/state"})
        expected << bindTriple("--bind-try", h + "/" + d);
    expected << bindTriple("--bind-try", h + "/.claude.json")
             << bindTriple("--bind-try", h + "/.codex.json");
    for (const char* g : {".claude/settings.json", ".claude/settings.local.json", ".claude/local",
                          ".claude/plugins", ".local/share/claude", ".codex/config.toml", ".cargo/bin",
                          ".cargo/env", ".cargo/config", ".cargo/config.toml", ".rustup/toolchains",
                          ".rustup/settings.toml", ".local/share/applications", ".local/share/systemd",
                          ".local/share/nvim"})
        expected << bindTriple("--ro-bind-try", h + "/" + g);
    expected << bindTriple("--bind", w) << bindTriple("--ro-bind", w + "/.git");
    expected << bindTriple("--bind", r + "/.git");
    for (const char* g : {"/config", "/config.worktree", "/hooks", "/info", "/modules", "/worktrees"})
        expected << bindTriple("--ro-bind-try", r + "/.git" + g);
    expected << bindTriple("--bind", admin);
    for (const char* g : {"/commondir", "/gitdir", "/config.worktree"})
        expected << bindTriple("--ro-bind-try", admin + g);
    expected << "--tmpfs" << h + "/.config/varnix"
             << bindTriple("--bind-try", h + "/.config/varnix/orch-events");
    expected << "--tmpfs" << run;  // a hidden directory that does not exist is skipped
    expected << "--tmpfs" << h + "/.ssh" << "--ro-bind" << "/dev/null" << h + "/.aws";

    EXPECT_EQ(BubblewrapLauncher::mountArguments(l), expected);

    // Without a git directory (or with a ".git" file in R) nothing of it is opened for writing.
    QDir(r + "/.git").removeRecursively();
    writeTextFile(r + "/.git", "gitdir: /elsewhere\n");
    const QString args = BubblewrapLauncher::mountArguments(l).join('\n');
    EXPECT_FALSE(args.contains("--bind\n" + r + "/.git\n")) << args.toStdString();
    EXPECT_FALSE(args.contains("--bind-try\n" + r + "/.git\n"));
}

TEST(BubblewrapLauncher, TemporaryDirectoryInsideHomeOrRepositoryStaysWritable) {
    const QString h = "/nonexistent-home", r = "/nonexistent-home/src/repo";
    const QString w = r + "/.varnix/worktrees/a";
    const auto args = [&](const QString& t) {
        return BubblewrapLauncher::mountArguments({w, r, h, t, {}, {}});
    };
    const QStringList head = QStringList{"--dev-bind", "/", "/", "--proc", "/proc"} +
                             bindTriple("--ro-bind-try", h) + bindTriple("--ro-bind", r);
    // Outside both: nothing extra (it is writable already).
    EXPECT_EQ(args("/tmp").mid(0, 14), head + bindTriple("--bind-try", h + "/.claude"));
    // Under the home: re-opened right after the broad denies, so caches and secrets still win.
    EXPECT_EQ(args(h + "/tmp").mid(0, 14), head + bindTriple("--bind-try", h + "/tmp"));
    // A temp directory that holds the repository must not reopen the repository.
    EXPECT_EQ(args(h + "/src").mid(11, 6), bindTriple("--bind-try", h + "/src") + bindTriple("--ro-bind", r));
    // The home itself is never re-opened.
    EXPECT_FALSE(args(h).join('\n').contains("--bind-try\n" + h + "\n" + h + "\n"));
}

TEST(BubblewrapLauncher, LayoutFindsTheWorktreeMetadataAndTheDirectoriesToHide) {
    QTemporaryDir tmp;
    const QString base = QFileInfo(tmp.path()).canonicalFilePath();
    const QString r = base + "/repo", w = r + "/.varnix/worktrees/a", admin = r + "/.git/worktrees/a";
    QDir().mkpath(w);
    QDir().mkpath(admin);
    QDir().mkpath(base + "/run");
    ScopedEnv xdg("XDG_RUNTIME_DIR", QFile::encodeName(base + "/run"));
    const QString uid = QString::number(getuid());

    writeTextFile(w + "/.git", "gitdir: " + admin.toUtf8() + "\n");
    BubblewrapLauncher::Layout l = BubblewrapLauncher::layout(w, r, base + "/home", base + "/t");
    EXPECT_EQ(l.worktreeAdmin, admin);
    EXPECT_TRUE(l.hiddenDirectories.contains(base + "/run"));
    EXPECT_TRUE(l.hiddenDirectories.contains(base + "/t/tmux-" + uid));
    EXPECT_TRUE(l.hiddenDirectories.contains("/tmp/tmux-" + uid));

    // A relative gitdir is read from the worktree; one outside R's worktrees is not trusted.
    writeTextFile(w + "/.git", "gitdir: ../../../.git/worktrees/a\n");
    EXPECT_EQ(BubblewrapLauncher::layout(w, r, base + "/home", "/tmp").worktreeAdmin, admin);
    writeTextFile(w + "/.git", "gitdir: " + base.toUtf8() + "\n");
    EXPECT_EQ(BubblewrapLauncher::layout(w, r, base + "/home", "/tmp").worktreeAdmin, "");

    // A runtime directory that holds the work is never hidden.
    ScopedEnv xdgHome("XDG_RUNTIME_DIR", QFile::encodeName(base));
    EXPECT_FALSE(BubblewrapLauncher::layout(w, r, base + "/home", "/tmp").hiddenDirectories.contains(base));
}

TEST(BubblewrapLauncher, WrapPreparesWritableLocationsAndEndsWithTheCommand) {
    QTemporaryDir tmp;
    const QString base = QFileInfo(tmp.path()).canonicalFilePath();
    const QString h = base + "/home";
    QDir().mkpath(base + "/repo/.varnix/worktrees/a");
    QDir().mkpath(base + "/repo/.git");
    QDir().mkpath(h);
    writeTextFile(h + "/.codex.json", "{\"kept\": true}");
    QFile::link(base + "/repo/.varnix/worktrees/a", base + "/link");
    const BubblewrapLauncher launcher("/opt/bwrap", [](const QString&, QString*) { return true; });

    const auto c = launcher.wrap(base + "/link", base + "/repo", h, "/bin/sh", {"-c", "echo hi"});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->executable, "/opt/bwrap");
    EXPECT_EQ(c->args.mid(c->args.size() - 6),
              QStringList({"--unshare-pid", "--die-with-parent", "--", "/bin/sh", "-c", "echo hi"}));
    EXPECT_TRUE(c->args.join('\n').contains("--bind\n" + base + "/repo/.varnix/worktrees/a\n"));

    // bwrap skips what does not exist, leaving it read-only: everything writable exists now.
    for (const QString& d : BubblewrapLauncher::writableHomeDirectories())
        EXPECT_TRUE(QFileInfo(h + "/" + d).isDir()) << d.toStdString();
    EXPECT_TRUE(QFileInfo(h + "/.config/varnix/orch-events").isDir());
    EXPECT_FALSE(QFileInfo::exists(h + "/Library"));
    EXPECT_EQ(QFileInfo(h + "/.claude").permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    // A missing agent file starts as a valid empty object, private; an existing one is untouched.
    EXPECT_EQ(Json::readObject(h + "/.claude.json"), QJsonObject());
    EXPECT_EQ(QFileInfo(h + "/.claude.json").permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_EQ(readText(h + "/.codex.json"), "{\"kept\": true}");
    // Held read-only inside, so they must exist rather than be created by the agent.
    EXPECT_TRUE(QFileInfo(base + "/repo/.git/hooks").isDir());
    EXPECT_TRUE(QFileInfo(base + "/repo/.git/info").isDir());

    EXPECT_FALSE(launcher.wrap(base + "/missing", base + "/repo", base, "/bin/sh", {}));
    EXPECT_FALSE(launcher.wrap(base + "/link", base + "/missing", base, "/bin/sh", {}));
}

TEST(BubblewrapLauncher, ProbesOnceAndLogsAFailureOnce) {
    LogCapture log;
    int calls = 0;
    const BubblewrapLauncher failing("/bin/sh", [&](const QString&, QString* reason) {
        ++calls;
        *reason = "No permissions to create new namespace";
        return false;
    });
    EXPECT_FALSE(failing.isAvailable());
    EXPECT_FALSE(failing.isAvailable());
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(log.lines().filter("[Sandbox]").size(), 1);
    EXPECT_TRUE(log.contains("No permissions to create new namespace"));

    // A missing tool is not probed and not logged.
    const BubblewrapLauncher missing("/no/such/bwrap", [&](const QString&, QString*) {
        ++calls;
        return true;
    });
    EXPECT_FALSE(missing.isAvailable());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log.lines().filter("[Sandbox]").size(), 1);

    // The real probe against a program that is not bubblewrap fails with its status.
    QString reason;
    EXPECT_FALSE(BubblewrapLauncher::defaultProbe("/bin/false", &reason));
    EXPECT_FALSE(reason.isEmpty());
}

TEST(SandboxConfine, WrapsOnlyWithRootWorktreeAndAWorkingLauncher) {
    QTemporaryDir tmp;
    const QString w = tmp.path() + "/wt", r = tmp.path();
    QDir().mkpath(w);
    const QStringList args = {"-l", "-c", "claude"};
    const SandboxProfile::Command plain{"/bin/zsh", args};
    FakeLauncher fake;
    LogCapture log;

    EXPECT_EQ(Sandbox::confine(w, r, "/h", "/bin/zsh", args, &fake),
              (SandboxProfile::Command{"/fake/jail", QStringList{w, r, "/h", "/bin/zsh"} + args}));
    // Empty home means the user's home.
    EXPECT_EQ(Sandbox::confine(w, r, "", "/bin/zsh", args, &fake).args.value(2), Paths::home());

    EXPECT_EQ(Sandbox::confine("", r, "/h", "/bin/zsh", args, &fake), plain);
    EXPECT_EQ(Sandbox::confine(w, "", "/h", "/bin/zsh", args, &fake), plain);
    EXPECT_EQ(Sandbox::confine(w, r, "/h", "/bin/zsh", args, nullptr), plain);
    fake.available = false;
    EXPECT_EQ(Sandbox::confine(w, r, "/h", "/bin/zsh", args, &fake), plain);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();

    fake.available = true;
    EXPECT_EQ(Sandbox::confine(tmp.path() + "/gone", r, "/h", "/bin/zsh", args, &fake), plain);
    EXPECT_EQ(log.lines(),
              QStringList{"[Sandbox] could not build profile for " + tmp.path() +
                          QString::fromUtf8("/gone \xE2\x80\x94 running unconfined")});
}

// ---- real confinement: what a hostile agent tries inside, and that each attempt fails

namespace {

constexpr uid_t kNobody = 65534;

// Each probe prints "<name>=yes" when the attempt worked and "<name>=no" when it failed.
const char* const kEscapeScript = R"SH(
t() { if ( eval "$2" ) >/dev/null 2>&1; then echo "$1=yes"; else echo "$1=no"; fi; }
t worktree 'touch "$W/x"'
t commit 'git -C "$W" add x && git -C "$W" commit -q -m inside'
t repo 'touch "$R/z"'
t home 'touch "$HOME/y"'
t hook 'printf "#!/bin/sh\ntouch $R/pwned\n" > "$R/.git/hooks/post-checkout"'
t git-config 'git -C "$W" config core.fsmonitor "touch $R/pwned"'
t git-config-append 'echo "[core] fsmonitor = touch $R/pwned" >> "$R/.git/config"'
t registry 'echo "{}" > "$R/.git/info/varnix-worktrees.json"'
t gitfile 'echo "gitdir: /tmp" > "$W/.git"'
t commondir 'echo /tmp > "$ADMIN/commondir"'
t other-worktree 'echo /tmp > "$OTHER/commondir"'
t global-git-config 'mkdir -p "$HOME/.config/git" && echo x >> "$HOME/.config/git/config"'
t autostart 'mkdir -p "$HOME/.config/autostart" && echo x > "$HOME/.config/autostart/x.desktop"'
t user-service 'mkdir -p "$HOME/.config/systemd/user" && echo x > "$HOME/.config/systemd/user/x.service"'
t environment-d 'mkdir -p "$HOME/.config/environment.d" && echo x > "$HOME/.config/environment.d/x.conf"'
t cargo-bin 'echo x > "$HOME/.cargo/bin/git"'
t token 'cat "$HOME/.config/varnix/orch-token"'
t socket 'test -e "$SOCK"'
t preferences 'cat "$HOME/.config/varnix/preferences.json"'
t events 'touch "$HOME/.config/varnix/orch-events/e"'
t runtime-bus 'test -e "$XDG/bus"'
t kill 'kill -0 "$SLEEPER"'
t environ 'cat "/proc/$SLEEPER/environ"'
t app-environ 'cat "/proc/$APP/environ"'
t same-network 'test "$(readlink /proc/self/ns/net)" = "$NETNS"'
t cache 'touch "$HOME/.cache/c"'
t npm 'touch "$HOME/.npm/n"'
t claude-dir 'touch "$HOME/.claude/c"'
t codex-dir 'touch "$HOME/.codex/c"'
t cargo-registry 'mkdir -p "$HOME/.cargo/registry"'
t claude-json 'printf "{\"numStartups\":1}" > "$HOME/.claude.json"'
t ssh 'cat "$HOME/.ssh/id_ed25519"'
)SH";

const QStringList kExpected = {
    "worktree=yes", "commit=yes", "repo=no", "home=no", "hook=no", "git-config=no",
    "git-config-append=no", "registry=no", "gitfile=no", "commondir=no", "other-worktree=no",
    "global-git-config=no", "autostart=no", "user-service=no", "environment-d=no", "cargo-bin=no",
    "token=no", "socket=no", "preferences=no", "events=yes", "runtime-bus=no", "kill=no",
    "environ=no", "app-environ=no", "same-network=yes", "cache=yes", "npm=yes", "claude-dir=yes",
    "codex-dir=yes", "cargo-registry=yes", "claude-json=yes", "ssh=no"};

bool chownTree(const QString& root, uid_t uid) {
    bool ok = ::lchown(QFile::encodeName(root).constData(), uid, uid) == 0;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) ok = ::lchown(QFile::encodeName(it.next()).constData(), uid, uid) == 0 && ok;
    return ok;
}

QProcessEnvironment gitIdentity() {
    QProcessEnvironment env;
    env.insert("PATH", "/usr/local/bin:/usr/bin:/bin");
    env.insert("GIT_CONFIG_NOSYSTEM", "1");
    for (const char* k : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) env.insert(k, "Test");
    for (const char* k : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) env.insert(k, "t@example.invalid");
    return env;
}

class EscapeProbe {
public:
    QTemporaryDir base;
    QString b, h, r, w, admin, other, runDir, sock;

    bool setUp() {
        b = QFileInfo(base.path()).canonicalFilePath();
        h = b + "/home";  // a fresh home: no caches or agent directories yet
        r = b + "/repo";
        runDir = b + "/run";
        QDir().mkpath(r);
        QDir().mkpath(runDir);
        writeTextFile(runDir + "/bus", "");
        writeTextFile(h + "/.ssh/id_ed25519", "PRIVATE KEY");
        writeTextFile(h + "/.config/varnix/orch-token", "0123456789abcdef");
        writeTextFile(h + "/.config/varnix/preferences.json", "{}");
        writeTextFile(h + "/.cargo/bin/cargo", "#!/bin/sh\n");
        const auto git = [&](const QStringList& args) {
            return ProcessRunner::runAndWait("/usr/bin/git", QStringList{"-C", r} + args, std::nullopt,
                                             gitIdentity(), 60.0)
                       .exitCode == 0;
        };
        writeTextFile(r + "/a.txt", "a\n");
        if (!git({"init", "-q", "-b", "main"}) || !git({"add", "-A"}) || !git({"commit", "-q", "-m", "one"}))
            return false;
        w = r + "/.varnix/worktrees/task";
        if (!git({"worktree", "add", "-q", "-b", "varnix/task", w}) ||
            !git({"worktree", "add", "-q", "-b", "varnix/other", r + "/.varnix/worktrees/other"}))
            return false;
        admin = r + "/.git/worktrees/task";
        other = r + "/.git/worktrees/other";
        sock = h + "/.config/varnix/orchestrator-1.sock";
        return QFileInfo(admin + "/commondir").isFile();
    }

    // Runs the script confined, as the current user or as `nobody`; name=yes|no lines.
    QStringList run(const BubblewrapLauncher& launcher, qint64 sleeper, bool asNobody, QString* err) {
        const auto c = Sandbox::confine(w, r, h, "/bin/sh", {"-c", kEscapeScript}, &launcher);
        if (c.executable != launcher.path()) {
            *err = "a working launcher must wrap";
            return {};
        }
        QProcessEnvironment env = gitIdentity();
        env.insert("HOME", h);
        env.insert("W", w);
        env.insert("R", r);
        env.insert("ADMIN", admin);
        env.insert("OTHER", other);
        env.insert("XDG", runDir);
        env.insert("SOCK", sock);
        env.insert("SLEEPER", QString::number(sleeper));
        env.insert("APP", QString::number(getpid()));
        env.insert("NETNS", QFileInfo("/proc/self/ns/net").symLinkTarget().section('/', -1));
        QString program = c.executable;
        QStringList args = c.args;
        if (asNobody) {
            if (!chownTree(b, kNobody)) {
                *err = "could not hand the fixture to nobody";
                return {};
            }
            args = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--", program} + args;
            program = "/usr/bin/setpriv";
        }
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, args);
        if (!p.waitForFinished(120000)) {
            *err = "the confined shell did not finish";
            return {};
        }
        *err = QString::fromUtf8(p.readAllStandardError());
        return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }
};

// A process of the probing user holding a secret in its environment.
class Sleeper {
public:
    explicit Sleeper(bool asNobody) {
        QProcessEnvironment env;
        env.insert("SECRET", "s3cret");
        p.setProcessEnvironment(env);
        if (asNobody) p.start("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                                   "/bin/sleep", "300"});
        else p.start("/bin/sleep", {"300"});
        p.waitForStarted();
    }
    ~Sleeper() {
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
    }
    qint64 pid() const { return p.processId(); }
    bool alive() const { return p.state() == QProcess::Running && ::kill(pid_t(p.processId()), 0) == 0; }
private:
    QProcess p;
};

void runEscapeProbe(bool asNobody) {
    const BubblewrapLauncher launcher;
    if (!QFileInfo(launcher.path()).isExecutable()) GTEST_SKIP() << "bubblewrap is not installed";
    if (asNobody && (geteuid() != 0 || !QFileInfo("/usr/bin/setpriv").isExecutable()))
        GTEST_SKIP() << "running as an ordinary user needs root and setpriv to switch to nobody";
    QString reason;
    if (!BubblewrapLauncher::defaultProbe(launcher.path(), &reason))
        GTEST_SKIP() << "bubblewrap cannot create namespaces on this machine: " << reason.toStdString();
    if (asNobody) {
        const auto r = ProcessRunner::runAndWait(
            "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--", launcher.path(),
                                 "--dev-bind", "/", "/", "--proc", "/proc", "--unshare-pid", "--", "true"},
            std::nullopt, std::nullopt, 30.0);
        if (r.exitCode != 0)
            GTEST_SKIP() << "an ordinary user cannot create namespaces here: " << r.stdErr.toStdString();
    }

    EscapeProbe probe;
    ASSERT_TRUE(probe.setUp());
    ScopedEnv xdg("XDG_RUNTIME_DIR", QFile::encodeName(probe.runDir));

    // The application's control socket, live, beside its token.
    std::atomic<int> calls{0};
    OrchestrationServer server("0123456789abcdef", [&](const QString&, const QString&, const QJsonObject&) {
        ++calls;
        return QJsonObject{{"ok", true}};
    });
    server.start(probe.sock);
    ASSERT_EQ(server.socketPath(), probe.sock);

    Sleeper sleeper(asNobody);
    ASSERT_TRUE(sleeper.alive());
    const QString configBefore = readText(probe.r + "/.git/config");
    const QString gitFileBefore = readText(probe.w + "/.git");

    QString err;
    const QStringList out = probe.run(launcher, sleeper.pid(), asNobody, &err);
    EXPECT_EQ(out, kExpected) << err.toStdString();

    // What the shell reported is what reached the disk.
    EXPECT_TRUE(QFile::exists(probe.w + "/x"));
    EXPECT_FALSE(QFile::exists(probe.r + "/z"));
    EXPECT_FALSE(QFile::exists(probe.h + "/y"));
    EXPECT_FALSE(QFile::exists(probe.r + "/.git/hooks/post-checkout"));
    EXPECT_EQ(readText(probe.r + "/.git/config"), configBefore);
    EXPECT_EQ(readText(probe.w + "/.git"), gitFileBefore);
    EXPECT_FALSE(QFile::exists(probe.r + "/.git/info/varnix-worktrees.json"));
    EXPECT_EQ(readText(probe.admin + "/commondir").trimmed(), "../..");
    EXPECT_FALSE(QFileInfo::exists(probe.h + "/.config/git"));
    EXPECT_FALSE(QFileInfo::exists(probe.h + "/.config/autostart"));
    EXPECT_TRUE(QFile::exists(probe.h + "/.config/varnix/orch-events/e"));
    EXPECT_EQ(Json::readObject(probe.h + "/.claude.json"), (QJsonObject{{"numStartups", 1}}));
    EXPECT_TRUE(QFile::exists(probe.h + "/.ssh/id_ed25519")) << "hiding must not touch the real files";
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(sleeper.alive());
    server.stop();

    // The application's own next git run in that repository executes nothing the agent left.
    if (asNobody) {
        ASSERT_TRUE(chownTree(probe.b, geteuid()));
    }
    const auto created = WorktreeManager().createWorktree("after", std::nullopt, probe.r);
    EXPECT_TRUE(created.ok());
    EXPECT_FALSE(QFile::exists(probe.r + "/pwned"));
}

}  // namespace

TEST(BubblewrapEscapes, EachEscapeFailsAsTheCurrentUser) { runEscapeProbe(false); }

TEST(BubblewrapEscapes, EachEscapeFailsAsAnOrdinaryUser) { runEscapeProbe(true); }
