/*
 * Tests the launch helpers, session naming, state texts and tab-index arithmetic, mostly as pure
 * functions whose returned strings or maps are compared exactly. A few tests run the built command
 * through a real /bin/sh, /bin/bash or tmux. In those, /bin/echo stands in for the login shell, so
 * the trailing `exec … -il` only prints "-il". The fixture claude script echoes its bracketed
 * arguments and its working directory, which shows what survived the quoting.
 */
#include "core/Text.h"
#include "git/ProcessRunner.h"
#include "sessions/SessionLaunch.h"
#include "sessions/SessionNamer.h"
#include "sessions/SessionState.h"

#include "support/TestSupport.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace SessionLaunch;

namespace {

// Writes the body, which by default is a script that exits 0, and leaves only owner read, write
// and execute. The resolution and tmux tests depend on the execute bit.
void makeExecutable(const QString& path, const QByteArray& body = "#!/bin/sh\nexit 0\n") {
    ASSERT_TRUE(writeTextFile(path, body));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

}  // namespace

// Each state maps to its camel-case text and back. Texts that differ in case, use another
// separator, carry a trailing space or are empty yield no state.
TEST(SessionState, TextValuesRoundTripAndUnknownTextsAreNone) {
    const std::pair<SessionState, const char*> cases[] = {
        {SessionState::generating, "generating"}, {SessionState::thinking, "thinking"},
        {SessionState::userInput, "userInput"},   {SessionState::idle, "idle"},
        {SessionState::needsAttention, "needsAttention"}, {SessionState::exited, "exited"}};
    for (const auto& [state, text] : cases) {
        EXPECT_EQ(sessionStateText(state), QString(text));
        EXPECT_EQ(sessionStateFromText(QString(text)), state);
    }
    // The streamed `bad` labels which input gave a state.
    for (const char* bad : {"Idle", "", "user_input", "exited "}) EXPECT_FALSE(sessionStateFromText(QString(bad))) << bad;
}

TEST(SessionNamer, PriorityThenPoolThenOrdinal) {
    // With no preference (nullopt), the five built-in priority names are used in this order.
    const QStringList priority = SessionNamer::priorityNames(std::nullopt);
    EXPECT_EQ(priority, (QStringList{"Yaga", "Finist", "Sadko", "Koschei", "Gorynych"}));
    // Two priority names are taken, so the first free one in priority order is chosen.
    EXPECT_EQ(SessionNamer::next({"Yaga", "Finist"}, 3, priority), "Sadko");

    // Every priority and pool name taken: session-<sessions + 1>.
    QSet<QString> taken(SessionNamer::builtInPool().begin(), SessionNamer::builtInPool().end());
    // Pads the taken set with extra-N names up to 29 entries. The expected ordinal is the session
    // count passed in, 29 + 1 = 30, not anything derived from the pool.
    for (int i = 0; taken.size() < 29; ++i) taken.insert(QStringLiteral("extra-%1").arg(i));
    EXPECT_EQ(SessionNamer::next(taken, int(taken.size()) + 1, priority), "session-30");

    // The random pick sees the pool without the taken names, in pool order.
    QStringList offered;
    // All five priority names and Ilya, the pool's first name, are taken. The picker is therefore
    // offered 24 − 6 = 18 pool names in pool order, and it returns the last of them. This also
    // shows that every priority name is a pool member.
    const QString picked = SessionNamer::next({"Yaga", "Finist", "Sadko", "Koschei", "Gorynych", "Ilya"}, 7, priority,
                                              [&](const QStringList& candidates) {
                                                  offered = candidates;
                                                  return std::optional<QString>(candidates.last());
                                              });
    EXPECT_EQ(picked, "Zabava");
    ASSERT_EQ(offered.size(), 18);
    EXPECT_EQ(offered.first(), "Dobrynya");
    EXPECT_FALSE(offered.contains("Yaga"));
    // A pick that yields nothing falls through to the ordinal.
    EXPECT_EQ(SessionNamer::next({}, 4, {}, [](const QStringList&) { return std::optional<QString>(); }), "session-4");

    // With no picker given, the default random pick draws from the full pool.
    const QString random = SessionNamer::next({}, 1, {});
    EXPECT_TRUE(SessionNamer::builtInPool().contains(random));
    // uniformPick yields nothing for an empty list.
    EXPECT_FALSE(SessionNamer::uniformPick({}));
    ASSERT_EQ(SessionNamer::builtInPool().size(), 24);
    EXPECT_EQ(SessionNamer::builtInPool().first(), "Ilya");
}

TEST(SessionNamer, PriorityPreferenceParsing) {
    // Splits on commas, trims spaces and tabs at both ends of each name, drops empty entries and
    // keeps inner blanks such as "Carl Jr".
    EXPECT_EQ(SessionNamer::priorityNames(QString(" Ann ,,\tBob\t, \t ,Carl Jr ")),
              (QStringList{"Ann", "Bob", "Carl Jr"}));
    // A preference that parses to no names at all, including the empty string, falls back to
    // defaultPriority().
    EXPECT_EQ(SessionNamer::priorityNames(QString(" , \t,")), SessionNamer::defaultPriority());
    EXPECT_EQ(SessionNamer::priorityNames(QString("")), SessionNamer::defaultPriority());
    // A parsed preference works as the priority list: "Ann" is taken, so "Bob" is next.
    EXPECT_EQ(SessionNamer::next({"Ann"}, 2, SessionNamer::priorityNames(QString("Ann,Bob"))), "Bob");
}

TEST(SessionLaunch, CommandTexts) {
    // Fields of CommandSpec in the positional order the cases use: explicit command, agent id,
    // directory, program, launch arguments, prompt, banner, shell and, optionally, a tmux session
    // name.
    struct Case {
        const char* what;
        CommandSpec cmd;
        std::optional<QString> expected;
    };
    // The plain-tab script expected for /w/a. It changes into the directory and, only if tmux is
    // on PATH, attaches to the exact session (the "=" prefix) or creates it with per-session mouse
    // mode. In every branch it ends by exec'ing the interactive login shell.
    const QString tmux =
        "cd '/w/a' && if command -v tmux >/dev/null 2>&1; then if tmux has-session -t '=a-4c21ff' 2>/dev/null; then "
        "tmux attach -t '=a-4c21ff'; else tmux new -s 'a-4c21ff' \\; set-option -q mouse on; fi; fi; exec '/bin/zsh' -il";
    // The rules the cases show. Every word is single-quoted, and an embedded ' becomes '\''. A
    // banner is echoed first. A "--" separates the prompt only when launch arguments precede it,
    // so "-do it" cannot be read as a value of a variadic option. An empty prompt adds nothing.
    // Without a directory there is no `cd`. An explicit command is returned verbatim. An agent
    // without a program just execs the shell. A shell tab with a directory gets the tmux script,
    // and the ninth field renames its session. A shell tab without a directory gets no text.
    const Case cases[] = {
        {"claude in a worktree with a prompt",
         {std::nullopt, "claude", QString("/w/a"), "/opt/homebrew/bin/claude", {}, QString("fix it"), std::nullopt, "/bin/zsh"},
         QString("cd '/w/a' && '/opt/homebrew/bin/claude' 'fix it'; exec '/bin/zsh' -il")},
        {"quote in the directory",
         {std::nullopt, "claude", QString("/tmp/it's"), "claude", {}, std::nullopt, std::nullopt, "/bin/bash"},
         QString("cd '/tmp/it'\\''s' && 'claude'; exec '/bin/bash' -il")},
        {"plain tab in a project", {std::nullopt, "shell", QString("/w/a"), "", {}, std::nullopt, std::nullopt, "/bin/zsh"}, tmux},
        {"second plain tab in the project",
         {std::nullopt, "shell", QString("/w/a"), "", {}, std::nullopt, std::nullopt, "/bin/zsh", "a-4c21ff-2"},
         QString(tmux).replace("a-4c21ff", "a-4c21ff-2")},
        {"empty prompt adds no argument",
         {std::nullopt, "codex", QString("/w/a"), "/usr/bin/codex", {"resume", "abc"}, QString(""), std::nullopt, "/bin/sh"},
         QString("cd '/w/a' && '/usr/bin/codex' 'resume' 'abc'; exec '/bin/sh' -il")},
        {"banner, arguments and prompt",
         {std::nullopt, "claude", QString("/p"), "claude", {"agents"}, QString("it's"), QString("Session 1234 — pick"), "/bin/bash"},
         QString("cd '/p' && echo 'Session 1234 — pick'; 'claude' 'agents' -- 'it'\\''s'; exec '/bin/bash' -il")},
        {"a prompt after variadic options is not taken for one of their values",
         {std::nullopt, "claude", QString("/w"), "claude", {"--allowedTools", "a", "b"}, QString("-do it"), std::nullopt, "/bin/sh"},
         QString("cd '/w' && 'claude' '--allowedTools' 'a' 'b' -- '-do it'; exec '/bin/sh' -il")},
        {"no directory", {std::nullopt, "claude", std::nullopt, "claude", {}, QString("x"), std::nullopt, "/bin/bash"},
         QString("'claude' 'x'; exec '/bin/bash' -il")},
        {"explicit command replaces everything",
         {QString("top -d 1"), "claude", QString("/w/a"), "claude", {"a"}, QString("x"), QString("b"), "/bin/bash"},
         QString("top -d 1")},
        {"agent without a program", {std::nullopt, "claude", QString("/w"), "", {}, std::nullopt, std::nullopt, "/bin/bash"},
         QString("cd '/w' && exec '/bin/bash' -il")},
        {"bare shell without a directory", {std::nullopt, "shell", std::nullopt, "", {}, std::nullopt, std::nullopt, "/bin/bash"},
         std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(commandText(c.cmd), c.expected) << c.what;

    // The shell is run as `-l -c <text>`. A missing text gives no arguments, which starts the bare
    // shell.
    EXPECT_EQ(shellArguments(QString("x y")), (QStringList{"-l", "-c", "x y"}));
    EXPECT_TRUE(shellArguments(std::nullopt).isEmpty());
    // A worktree wins over the project. An empty worktree with no project gives no directory.
    EXPECT_EQ(sessionDirectory(QString("/wt"), QString("/p")), QString("/wt"));
    EXPECT_EQ(sessionDirectory(std::nullopt, QString("/p")), QString("/p"));
    EXPECT_EQ(sessionDirectory(QString(""), std::nullopt), std::nullopt);
}

TEST(SessionLaunch, CommandTextSurvivesARealShell) {
    // The fixture agent echoes its arguments and working directory; /bin/echo stands in for the
    // login shell that follows it.
    QTemporaryDir tmp;
    // A directory holding both quote kinds, to check that `cd` gets it intact.
    const QString dir = tmp.path() + "/it's a \"dir\"";
    ASSERT_TRUE(QDir().mkpath(dir));
    // The prompt carries $HOME, backticks and $(id). These must arrive unexpanded, which the
    // single quoting in commandText has to guarantee. The banner carries a quote as well.
    CommandSpec cmd{std::nullopt, "claude", dir, QString(VARNIX_FIXTURES) + "/bin/claude", {"--resume", "a b"},
                     QString("it's \"$HOME\" `id` $(id)"), QString("banner's"), "/bin/echo"};
    const auto r = ProcessRunner::runAndWait("/bin/sh", shellArguments(commandText(cmd)), std::nullopt, std::nullopt, 60);
    EXPECT_EQ(r.exitCode, 0) << r.stdErr.toStdString();
    // Expected, in order: the echoed banner, the agent's bracketed arguments including "--", its
    // canonical working directory, and "-il" printed by /bin/echo in the shell's place.
    EXPECT_EQ(r.stdOut, "banner's\nclaude [--resume] [a b] [--] [it's \"$HOME\" `id` $(id)]\ncwd " +
                            QDir(dir).canonicalPath() + "\n-il\n");
}

TEST(SessionLaunch, AgentPathWithABlankStartsThroughARealLoginShell) {
    // A HOME with a space: the resolved agent lives under it and the login shell reads its
    // profile from it.
    QTemporaryDir tmp;
    const QString home = tmp.path() + "/Ann Smith";
    const QString agent = home + "/.local/bin/claude";
    ASSERT_TRUE(QDir().mkpath(home + "/.local/bin"));
    ASSERT_TRUE(QFile::copy(QString(VARNIX_FIXTURES) + "/bin/claude", agent));
    ASSERT_TRUE(QFile::setPermissions(agent, QFile::ReadOwner | QFile::ExeOwner));
    // The profile prints a marker, so the output proves bash ran as a login shell and read it from
    // the HOME containing a space.
    ASSERT_TRUE(writeTextFile(home + "/.profile", "echo profile-read\n"));
    const CommandSpec cmd{std::nullopt, "claude", home, agent, {}, QString("go on"), std::nullopt, "/bin/echo"};
    // A fresh environment with only HOME and PATH, so nothing from the test process affects the
    // run.
    QProcessEnvironment env;
    env.insert("HOME", home);
    env.insert("PATH", "/usr/bin:/bin");
    const auto r = ProcessRunner::runAndWait("/bin/bash", shellArguments(commandText(cmd)), std::nullopt, env, 60);
    EXPECT_EQ(r.exitCode, 0) << r.stdErr.toStdString();
    // profile-read comes first because bash -l reads the profile before running the -c text. The
    // quoted agent path with its blank then starts in that home.
    EXPECT_EQ(r.stdOut, "profile-read\nclaude [go on]\ncwd " + QDir(home).canonicalPath() + "\n-il\n");
}

TEST(SessionLaunch, PlainTabScriptAttachesOrCreatesWithTmux) {
    QTemporaryDir tmp;
    const QString bin = tmp.path() + "/bin";
    const QString log = tmp.path() + "/tmux.log";
    // A fake tmux that appends its arguments to $TMUX_LOG and, for has-session, exits with $HAS.
    // This lets one variable choose the attach or create branch.
    makeExecutable(bin + "/tmux", "#!/bin/sh\necho \"$*\" >> \"$TMUX_LOG\"\n"
                                  "if [ \"$1\" = has-session ]; then exit \"$HAS\"; fi\nexit 0\n");
    const QString project = tmp.path() + "/my repo!";
    ASSERT_TRUE(QDir().mkpath(project));
    // Index 2 gives the base name with "-2" appended, so the script must use the name it is
    // handed.
    const QString name = tmuxSessionName(project, 2);
    const QString script = plainTabScript(project, "/bin/echo", name);

    // Runs the script with the given PATH and HAS, then returns the script's stdout and the logged
    // tmux calls. The log is removed first, so each run's calls are read alone.
    auto runWith = [&](const QString& path, const QString& has) {
        QFile::remove(log);
        QProcessEnvironment env;
        env.insert("PATH", path);
        env.insert("TMUX_LOG", log);
        env.insert("HAS", has);
        const auto r = ProcessRunner::runAndWait("/bin/sh", {"-c", script}, std::nullopt, env, 60);
        QFile f(log);
        const QString calls = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        return std::make_pair(r.stdOut, calls);
    };
    // HAS=0 means the session exists: the script asks has-session with the exact "=name" target,
    // then attaches. The shell is still exec'd afterwards.
    const auto existing = runWith(bin + ":/usr/bin:/bin", "0");
    EXPECT_EQ(existing.first, "-il\n");
    EXPECT_EQ(existing.second, "has-session -t =" + name + "\nattach -t =" + name + "\n");
    // A new session turns mouse mode on for itself only (no -g).
    const auto fresh = runWith(bin + ":/usr/bin:/bin", "1");
    // The escaped `\;` in the script reaches tmux as a separate ";" argument, chaining set-option
    // onto the same new-session call.
    EXPECT_EQ(fresh.second, "has-session -t =" + name + "\nnew -s " + name + " ; set-option -q mouse on\n");
    // A PATH without tmux makes `command -v tmux` fail, so no tmux call is made and only the shell
    // runs.
    const auto without = runWith(tmp.path() + "/nothing-here", "0");
    EXPECT_EQ(without.first, "-il\n");
    EXPECT_EQ(without.second, "");
}

TEST(SessionLaunch, PlainTabScriptWithRealTmuxNeverAttachesByPrefix) {
    if (!isExecutableFile("/usr/bin/tmux")) GTEST_SKIP() << "tmux is not installed";
    // A private tmux server: the script finds it through TMUX_TMPDIR.
    QTemporaryDir tmp;
    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:/bin");
    // TMUX_TMPDIR places the server socket in the temporary directory, keeping it apart from any
    // user tmux server.
    env.insert("TMUX_TMPDIR", tmp.path());
    env.insert("TERM", "xterm-256color");
    auto tmux = [&](const QStringList& args) { return ProcessRunner::runAndWait("/usr/bin/tmux", args, std::nullopt, env, 30); };
    const QString first = tmuxSessionName(tmp.path());
    // Creates only "<first>-2". The probe below must not take it for <first>.
    ASSERT_EQ(tmux({"new-session", "-d", "-s", first + "-2"}).exitCode, 0);
    // "has-session -t <first>" alone would match "<first>-2" by prefix.
    const auto probe = ProcessRunner::runAndWait(
        "/bin/sh", {"-c", QString(plainTabScript(tmp.path(), "/bin/echo", first)).replace("tmux attach", "echo attach").replace("tmux new", "echo new")},
        std::nullopt, env, 30);
    // The branch taken is "new", which shows the "=" exact target did not match the "-2" session.
    EXPECT_TRUE(probe.stdOut.startsWith("new -s " + first + " ; set-option")) << probe.stdOut.toStdString();
    // What a new session gets: mouse mode on that session, the global option untouched.
    ASSERT_EQ(tmux({"new-session", "-d", "-s", first, ";", "set-option", "-q", "mouse", "on"}).exitCode, 0);
    // The "=" target with a trailing ":" reads the option on that session only.
    EXPECT_EQ(tmux({"show-options", "-v", "-t", "=" + first + ":", "mouse"}).stdOut.trimmed(), "on");
    // The global option is still at tmux's default, off, because the script passes no -g.
    EXPECT_EQ(tmux({"show-options", "-gv", "mouse"}).stdOut.trimmed(), "off");
    // Stops the private server so no tmux process outlives the test.
    tmux({"kill-server"});
}

TEST(SessionLaunch, TmuxSessionNames) {
    // The readable part, then the first six hex digits of the path's SHA-1: stable across runs,
    // so a tab reattaches after a restart.
    const std::pair<const char*, const char*> cases[] = {
        {"/Users/x/my repo!", "my_repo-cb0f80"}, {"/", "project-42099b"}, {"/w/a", "a-4c21ff"},
        {"/w/a/", "a-4c21ff"},                   {"/w/a.b-c_d", "a_b-c_d-"}, {"/w/\xc3\xbcn", "n-"},
        {"/w/!!!", "project-"},                  {"/home/u/work/api", "api-7f1689"}, {"/home/u/oss/api", "api-e2f19c"},
    };
    for (const auto& [dir, name] : cases) {
        const QString got = tmuxSessionName(QString::fromUtf8(dir));
        EXPECT_TRUE(got.startsWith(QString(name))) << dir << " -> " << got.toStdString();
        // The whole name must be the readable part, a dash and exactly six lowercase hex digits.
        EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]+-[0-9a-f]{6}$").match(got).hasMatch()) << got.toStdString();
    }
    // An index of 2 appends "-2" to the base name.
    EXPECT_EQ(tmuxSessionName("/w/a", 2), "a-4c21ff-2");
    // freeTmuxSessionName returns the base name if it is unused. Otherwise it returns the lowest
    // "-N" from 2 upward that is free: base and -2 taken gives -3, and only -2 taken gives the
    // base.
    EXPECT_EQ(freeTmuxSessionName("/w/a", {}), "a-4c21ff");
    EXPECT_EQ(freeTmuxSessionName("/w/a", {"a-4c21ff", "a-4c21ff-2", "b-000000"}), "a-4c21ff-3");
    EXPECT_EQ(freeTmuxSessionName("/w/a", {"a-4c21ff-2"}), "a-4c21ff");
}

TEST(SessionLaunch, ChildEnvironmentAgainstBothTables) {
    // The parent PATH contains an empty entry and /usr/local/bin, TERM is "dumb", there is no LANG
    // or USER, and FOO is a variable that must not be passed.
    const Environment parent{{"PATH", "/usr/bin::/bin:/usr/local/bin"},
                             {"HOME", "/h"},
                             {"LOGNAME", "l"},
                             {"DISPLAY", ":0"},
                             {"WAYLAND_DISPLAY", "wayland-0"},
                             {"SSH_AUTH_SOCK", "/run/agent"},
                             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/bus"},
                             {"XDG_RUNTIME_DIR", "/run/user/1"},
                             {"XAUTHORITY", "/h/.Xauthority"},
                             {"TZ", "UTC"},
                             {"FOO", "not passed"},
                             {"TERM", "dumb"}};
    const UserAccount account{"/acct", "acct", "/bin/sh"};

    // Expected for Linux (whole-map equality, so nothing else may appear). ~/.local/bin and the
    // linuxbrew prefix come first. The empty PATH entry is dropped. /usr/local/bin, already in the
    // parent, stays in the parent's position. TERM and COLORTERM are forced. LANG defaults to
    // C.UTF-8. SHELL is the chosen shell. USER comes from the account, while LOGNAME comes from
    // the parent.
    const Environment linuxEnv = childEnvironment(parent, "/bin/bash", PlatformPaths::linuxPaths(), account);
    const Environment expectedLinux{{"PATH", "/h/.local/bin:/home/linuxbrew/.linuxbrew/bin:/usr/bin:/bin:/usr/local/bin"},
                                    {"TERM", "xterm-256color"},
                                    {"COLORTERM", "truecolor"},
                                    {"LANG", "C.UTF-8"},
                                    {"SHELL", "/bin/bash"},
                                    {"HOME", "/h"},
                                    {"USER", "acct"},
                                    {"LOGNAME", "l"},
                                    {"DISPLAY", ":0"},
                                    {"WAYLAND_DISPLAY", "wayland-0"},
                                    {"SSH_AUTH_SOCK", "/run/agent"},
                                    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/bus"},
                                    {"XDG_RUNTIME_DIR", "/run/user/1"},
                                    {"XAUTHORITY", "/h/.Xauthority"},
                                    {"TZ", "UTC"}};
    EXPECT_EQ(linuxEnv, expectedLinux);

    const Environment macEnv = childEnvironment(parent, "/bin/zsh", PlatformPaths::macPaths(), account);
    // The macOS table prefixes the Homebrew directories, defaults LANG to en_US.UTF-8, and passes
    // DISPLAY but not WAYLAND_DISPLAY or SSH_AUTH_SOCK.
    EXPECT_EQ(macEnv.value("PATH"), "/opt/homebrew/bin:/opt/homebrew/sbin:/usr/bin:/bin:/usr/local/bin");
    EXPECT_EQ(macEnv.value("LANG"), "en_US.UTF-8");
    EXPECT_FALSE(macEnv.contains("WAYLAND_DISPLAY"));
    EXPECT_FALSE(macEnv.contains("SSH_AUTH_SOCK"));
    EXPECT_EQ(macEnv.value("DISPLAY"), ":0");

    // Without HOME, PATH or LANG in the parent: the account's home, prefixes only, the default LANG.
    const Environment bare = childEnvironment({{"LANG", "de_DE.UTF-8"}, {"USER", "u"}}, "/bin/sh",
                                              PlatformPaths::linuxPaths(), account);
    EXPECT_EQ(bare.value("HOME"), "/acct");
    // With no parent PATH, the result is only the table's prefixes with the home from the account.
    // /usr/local/bin then appears here, in the prefix order. In the first case it was skipped as a
    // prefix because the parent already had it.
    EXPECT_EQ(bare.value("PATH"), "/acct/.local/bin:/usr/local/bin:/home/linuxbrew/.linuxbrew/bin");
    EXPECT_EQ(bare.value("LANG"), "de_DE.UTF-8");
    // USER is kept from the parent. LOGNAME, absent there, comes from the account name.
    EXPECT_EQ(bare.value("USER"), "u");
    EXPECT_EQ(bare.value("LOGNAME"), "acct");
}

TEST(SessionLaunch, SessionVariablesAndEnvironmentList) {
    const QUuid id = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    Environment env{{"PATH", "/bin"}};
    // Fields in order: id, name, agent, worktree (optional) and the orchestrator flag.
    addSessionVariables(env, {id, "Sadko", "claude", std::nullopt, false});
    // The id is written in uppercase and without braces.
    EXPECT_EQ(env.value("VRNX_SESSION_ID"), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(env.value("VRNX_AGENT_NAME"), "Sadko");
    EXPECT_EQ(env.value("VRNX_AGENT"), "claude");
    EXPECT_FALSE(env.contains("VRNX_WORKTREE"));
    EXPECT_FALSE(env.contains("VRNX_ORCHESTRATOR"));
    // A second call on the same map overwrites the common variables and adds the worktree, plus
    // "1" for an orchestrator.
    addSessionVariables(env, {id, "Yaga", "codex", QString("/r/.varnix/worktrees/x"), true});
    EXPECT_EQ(env.value("VRNX_WORKTREE"), "/r/.varnix/worktrees/x");
    EXPECT_EQ(env.value("VRNX_ORCHESTRATOR"), "1");
    // Each entry is "name=value". A value containing "=" is kept whole, and an empty value still
    // yields "B=".
    const QStringList list = environmentList({{"A", "1=2"}, {"B", ""}});
    EXPECT_EQ(list, (QStringList{"A=1=2", "B="}));
}

TEST(SessionLaunch, ResolveShellPathRules) {
    QTemporaryDir tmp;
    const QString d1 = tmp.path() + "/d1/", d2 = tmp.path() + "/d2/", d3 = tmp.path() + "/d3/";
    PlatformPaths table = PlatformPaths::linuxPaths();
    // The test's own directories replace the table's, so results do not depend on the machine. d1
    // holds only a non-executable zsh.
    table.shellDirectories = {d1, d2};
    table.lastResortShells = {d3 + "bash", d3 + "sh"};
    makeExecutable(d2 + "zsh");
    makeExecutable(d2 + "fish");
    makeExecutable(tmp.path() + "/own/myshell");
    ASSERT_TRUE(writeTextFile(d1 + "zsh", "not executable"));
    const UserAccount noShell{"/h", "u", ""};
    const UserAccount fishUser{"/h", "u", "/usr/bin/fish"};
    const UserAccount ownShell{"/h", "u", tmp.path() + "/own/myshell"};

    // SHELL as given when it is an absolute executable.
    EXPECT_EQ(resolveShellPath({{"SHELL", tmp.path() + "/own/myshell"}}, table, noShell), tmp.path() + "/own/myshell");
    // Otherwise its name in the directories, skipping files that are not executable.
    EXPECT_EQ(resolveShellPath({{"SHELL", "/nonexistent/zsh"}}, table, noShell), d2 + "zsh");
    EXPECT_EQ(resolveShellPath({{"SHELL", "zsh"}}, table, noShell), d2 + "zsh");
    // No SHELL: the account shell's name.
    EXPECT_EQ(resolveShellPath({}, table, fishUser), d2 + "fish");
    // Name found nowhere: the account's shell itself, then the last resorts.
    EXPECT_EQ(resolveShellPath({{"SHELL", "/usr/bin/ksh"}}, table, ownShell), tmp.path() + "/own/myshell");
    // Here it is not taken, so the last resorts apply. With none executable, the last listed one,
    // d3/sh, is returned even though it was never created.
    EXPECT_EQ(resolveShellPath({{"SHELL", "/usr/bin/ksh"}}, table, fishUser), d3 + "sh");
    makeExecutable(d3 + "bash");
    // Once d3/bash is executable, the first executable last resort wins.
    EXPECT_EQ(resolveShellPath({{"SHELL", "/usr/bin/ksh"}}, table, fishUser), d3 + "bash");

    // The macOS table keeps its own fallback.
    PlatformPaths mac = PlatformPaths::macPaths();
    mac.shellDirectories = {d1};
    // The macOS table answers /bin/zsh whenever the search fails, with or without SHELL.
    EXPECT_EQ(resolveShellPath({{"SHELL", "/usr/bin/ksh"}}, mac, fishUser), "/bin/zsh");
    EXPECT_EQ(resolveShellPath({}, mac, noShell), "/bin/zsh");

    // On this machine a missing /bin/zsh is never the answer.
    const QString real = resolveShellPath({{"SHELL", "/bin/zsh-not-installed"}});
    EXPECT_TRUE(isExecutableFile(real)) << real.toStdString();
    EXPECT_TRUE(isExecutableFile(resolveShellPath({})));
}

TEST(SessionIndexes, CloseCreateAndFontRules) {
    // Fields: the active index before the close, the closed index, the count left after it, and
    // the expected active index.
    struct Close { int active, closed, remaining, expected; };
    for (const Close& c : {Close{2, 2, 2, 1},    // the active last tab: the new last one
                           Close{0, 0, 0, -1},   // the only tab
                           Close{1, 1, 2, 1},    // the active tab: its successor takes its place
                           Close{2, 0, 3, 1},    // a tab before the active one: the same session stays active
                           Close{1, 2, 2, 1},    // a tab after it
                           Close{-1, 0, 2, -1}}) {
        // The trace below names the failing row.
        EXPECT_EQ(SessionIndexes::activeIndexAfterClose(c.active, c.closed, c.remaining), c.expected)
            << c.active << " " << c.closed << " " << c.remaining;
    }
    // Arguments: whether to activate, the current active index, and the count after creating.
    // Without activation the current index is kept, and -1 becomes 0. With activation the new last
    // index, 3 − 1 = 2, is active.
    EXPECT_EQ(SessionIndexes::activeIndexAfterCreate(false, -1, 1), 0);
    EXPECT_EQ(SessionIndexes::activeIndexAfterCreate(false, 0, 3), 0);
    EXPECT_EQ(SessionIndexes::activeIndexAfterCreate(true, 0, 3), 2);
}
