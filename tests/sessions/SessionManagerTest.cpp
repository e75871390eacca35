// Sessions and their manager with real terminals, real bash and small stand-in agents; no views.
#include "core/PreferenceKeys.h"
#include "core/Text.h"
#include "sessions/OrchestratorNotify.h"
#include "sessions/SandboxLauncher.h"
#include "sessions/SessionLaunch.h"

#include "SessionTestSupport.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <signal.h>
#include <thread>

namespace {

using S = SessionState;

// The fixture agent that echoes its bracketed arguments and working directory.
const QString kFakeClaude = QStringLiteral(VARNIX_FIXTURES "/bin/claude");

// Resolves links. QFileInfo returns an empty string for a path that does not exist.
QString canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

bool contains(const QStringList& env, const QString& entry) { return env.contains(entry); }

// Gone, or dead and waiting for whoever adopted it to reap it.
bool processGoneOrZombie(pid_t pid) {
    // A missing /proc entry counts as gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    // The process name in parentheses may itself contain ')', so the last one is used. The state
    // letter sits two characters after it, and Z or X mean dead.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && (text.at(close + 2) == 'Z' || text.at(close + 2) == 'X');
}

// Matches "NAME=" so an empty value counts as present and a longer name sharing the prefix does
// not.
bool hasVariable(const QStringList& env, const QString& name) {
    for (const QString& e : env)
        if (e.startsWith(name + QLatin1Char('='))) return true;
    return false;
}

class SessionManagerTest : public SessionTestBase, public ::testing::Test {
protected:
    // An agent that prints its arguments and working directory, then waits for a line.
    QString waitingAgent() {
        // Prints "AGENT" and each argument in brackets, then "CWD <dir>". It then blocks on
        // `read`, so the agent keeps running until a line arrives.
        return writeScript(scripts_, "waiting-agent",
                           "printf 'AGENT'; for a in \"$@\"; do printf ' [%s]' \"$a\"; done\n"
                           "printf '\\nCWD %s\\n' \"$(pwd)\"\n"
                           "read -r _\n");
    }
    // An agent that ends at once, leaving the tab's login shell.
    QString quickAgent() { return writeScript(scripts_, "quick-agent", "echo AGENT-DONE\n"); }

    // Each call makes a new FakeProvider.
    std::shared_ptr<FakeProvider> provider(const QString& command) { return std::make_shared<FakeProvider>(command); }

    ~SessionManagerTest() override {
        while (!manager.sessions.isEmpty()) manager.closeSession(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    SessionManager manager;
};

// ---- creation

TEST_F(SessionManagerTest, ClaudeSessionStartsTheLoginShellWithTheOneCommandText) {
    QTemporaryDir work;
    const QString dir = canonical(work.path());
    // Makes the real claude provider resolve to the fixture agent.
    prefs_.prefs().setValue(PrefKey::binaryPath("claude"), kFakeClaude);
    // Sets a variable in the test process that must not reach the child.
    ScopedEnv foreign("VARNIX_TEST_FOREIGN", "leak");
    AutosaveCount autosaves;
    Posted posted(&manager);

    // Two shell tabs take Yaga and Finist, so the next default name is Sadko. Clearing `posted`
    // afterwards leaves only the third creation's posts.
    manager.createSession({.name = "Yaga", .agent = std::make_shared<ShellProvider>(), .activate = false});
    manager.createSession({.name = "Finist", .agent = std::make_shared<ShellProvider>(), .activate = false});
    posted.clear();
    const SessionRef s = manager.createSession({.worktreePath = dir,
                                                .agent = AgentRegistry::provider("claude"),
                                                .initialPrompt = "fix it",
                                                .launchArgs = {"--model", "it's"},
                                                .activate = false});

    EXPECT_EQ(s->name, "Sadko");  // the default priority list, first free name
    EXPECT_EQ(s->state, S::idle);
    EXPECT_EQ(s->manager, &manager);
    EXPECT_TRUE(s->terminalView.isNull()) << "the model makes no view";
    EXPECT_EQ(manager.activeSessionIndex, 0);  // not activated: the first tab stays active
    // Creation posts a list change, then a sessions change. No active change follows because
    // `activate` is false.
    EXPECT_EQ(posted.names(), (QStringList{kSessionListDidChange, kSessionsDidChange}));
    // One autosave per creation.
    EXPECT_EQ(autosaves.count(), 3);

    const Session::Launch& launch = s->launch();
    EXPECT_EQ(launch.executable, "/bin/bash");
    // The one command text: cd into the worktree, then the quoted agent with its arguments, "--"
    // and the prompt, then exec of an interactive login bash.
    EXPECT_EQ(launch.arguments, (QStringList{"-l", "-c",
                                             "cd '" + dir + "' && " + shellQuote(kFakeClaude) + " '--model' 'it'\\''s' -- 'fix it'; "
                                             "exec '/bin/bash' -il"}));
    EXPECT_TRUE(contains(launch.environment, "VRNX_SESSION_ID=" + s->id.toString(QUuid::WithoutBraces).toUpper()));
    EXPECT_TRUE(contains(launch.environment, "VRNX_AGENT_NAME=Sadko"));
    EXPECT_TRUE(contains(launch.environment, "VRNX_AGENT=claude"));
    EXPECT_TRUE(contains(launch.environment, "VRNX_WORKTREE=" + dir));
    EXPECT_TRUE(contains(launch.environment, "TERM=xterm-256color"));
    EXPECT_TRUE(contains(launch.environment, "SHELL=/bin/bash"));
    EXPECT_TRUE(contains(launch.environment, "HOME=" + home_.path()));
    EXPECT_FALSE(hasVariable(launch.environment, "VRNX_ORCHESTRATOR"));
    EXPECT_FALSE(hasVariable(launch.environment, "VARNIX_TEST_FOREIGN"));

    // The agent received its arguments in the directory, then the tab went on as a login shell.
    ASSERT_TRUE(screenContains(s, "claude [--model] [it's] [--] [fix it]"));
    ASSERT_TRUE(screenContains(s, "cwd " + dir));
    // Asks the running shell whether it is a login shell and interactive. `${-//[^i]/}` keeps only
    // the "i" flag. It also asks whether the session ID reached it.
    s->sendText("echo \"L=$(shopt -q login_shell && echo y) I=${-//[^i]/} ID=$VRNX_SESSION_ID\"", true);
    EXPECT_TRUE(screenContains(s, "L=y I=i ID=" + uuidText(s->id)));
    EXPECT_EQ(s->state, S::idle);
}

TEST_F(SessionManagerTest, NamesFollowThePriorityPreference) {
    const QString agent = waitingAgent();
    // Parsed to Zed and Ann. An explicit name bypasses the namer.
    prefs_.prefs().setValue(PrefKey::SessionNames, " Zed, ,Ann\t,");
    const SessionRef a = manager.createSession({.agent = provider(agent)});
    const SessionRef b = manager.createSession({.agent = provider(agent)});
    const SessionRef c = manager.createSession({.name = "Given", .agent = provider(agent)});
    EXPECT_EQ(a->name, "Zed");
    EXPECT_EQ(b->name, "Ann");
    EXPECT_EQ(c->name, "Given");
}

TEST_F(SessionManagerTest, TheViewMakerAttachesBeforeTheChildStarts) {
    // What the window layer does: it sees the session named, with its terminal not yet running.
    QStringList seen;
    // setTerminalViewMaker returns the previous maker, restored below. The maker runs inside
    // createSession, before the child starts. Resizing the surface there gives the child 100×30,
    // which `stty size` prints as "30 100".
    const auto previous = SessionManager::setTerminalViewMaker([&](Session& s) {
        seen << s.name + (s.terminal()->isRunning() ? " running" : " not started");
        s.terminal()->surface()->resize(100, 30);
    });
    const SessionRef s = manager.createSession({.name = "Viewed", .agent = provider(writeScript(scripts_, "size-agent", "stty size\nread -r _\n"))});
    SessionManager::setTerminalViewMaker(previous);
    EXPECT_EQ(seen, QStringList{"Viewed not started"});
    EXPECT_TRUE(screenContains(s, "30 100")) << "the child starts at the view's size";
}

TEST_F(SessionManagerTest, OrchestratorsCarryTheCrownArgumentsUnlessTheyHaveABanner) {
    const QString agent = waitingAgent();
    LogCapture log;
    QList<QUuid> asked;
    // The third request returns nothing, to exercise the plain-launch fallback.
    const auto previous = SessionManager::setCrownArguments([&](const QUuid& id) -> std::optional<QStringList> {
        asked << id;
        if (asked.size() == 3) return std::nullopt;
        return QStringList{"--mcp-config", "/tmp/x y.json"};
    });

    // An orchestrator asks for the crown once, with its own id, and appends the arguments after
    // the agent.
    const SessionRef crowned = manager.createSession({.name = "Crown", .agent = provider(agent), .orchestrator = true});
    EXPECT_TRUE(crowned->isOrchestrator);
    EXPECT_EQ(asked, QList<QUuid>{crowned->id});
    EXPECT_TRUE(contains(crowned->launch().environment, "VRNX_ORCHESTRATOR=1"));
    EXPECT_TRUE(crowned->launch().arguments.last().contains(shellQuote(agent) + " '--mcp-config' '/tmp/x y.json'; exec"));
    EXPECT_TRUE(screenContains(crowned, "AGENT [--mcp-config] [/tmp/x y.json]"));

    // A banner skips the request, so `asked` stays at one.
    const SessionRef bannered = manager.createSession(
        {.agent = provider(agent), .launchBanner = "Resuming", .orchestrator = true});
    EXPECT_EQ(asked.size(), 1);  // a banner means a resumed orchestrator: no crown asked for
    EXPECT_TRUE(bannered->launch().arguments.last().contains("echo 'Resuming'; " + shellQuote(agent) + "; exec"));

    manager.createSession({.agent = provider(agent), .orchestrator = true});
    EXPECT_EQ(asked.size(), 2);
    // This is the third request. Its nullopt launches the plain agent and logs why.
    manager.createSession({.agent = provider(agent), .orchestrator = true});
    EXPECT_TRUE(log.contains("[Orchestration] control socket not ready \u2014 launching plain agent (no crown)"));

    // With no callback, an orchestrator launches without crown arguments.
    SessionManager::setCrownArguments(nullptr);
    const SessionRef plain = manager.createSession({.agent = provider(agent), .orchestrator = true});
    EXPECT_TRUE(plain->isOrchestrator);
    EXPECT_TRUE(plain->launch().arguments.last().contains(shellQuote(agent) + "; exec"));
    SessionManager::setCrownArguments(previous);

    // Closing an orchestrator releases its crown (its MCP configuration); other tabs release nothing.
    QList<QUuid> released;
    // The release callback fires only for orchestrators, so closing the worker adds nothing.
    const auto previousRelease = SessionManager::setCrownRelease([&](const QUuid& id) { released << id; });
    const SessionRef worker = manager.createSession({.agent = provider(agent)});
    manager.closeSession(manager.indexOf(worker->id));
    manager.closeSession(manager.indexOf(crowned->id));
    EXPECT_EQ(released, QList<QUuid>{crowned->id});
    QUuid inWindow;
    {
        // The window closes with its orchestrator still open.
        SessionManager window;
        inWindow = window.createSession({.agent = provider(agent), .orchestrator = true})->id;
        released.clear();
    }
    EXPECT_EQ(released, QList<QUuid>{inWindow});
    {
        // The window's close ends its tabs before the manager goes; the release may come twice.
        SessionManager window;
        inWindow = window.createSession({.agent = provider(agent), .orchestrator = true})->id;
        released.clear();
        // endAllSessions releases on its own. The manager's destruction after the check may
        // release again.
        window.endAllSessions();
        EXPECT_EQ(released, QList<QUuid>{inWindow});
    }
    SessionManager::setCrownRelease(previousRelease);
}

// A launcher that confines by prefixing `env VRNX_WRAPPED=1`, or fails to build a confinement.
class PrefixLauncher final : public SandboxLauncher {
public:
    bool isAvailable() const override { return true; }
    // Records the worktree, repository root and home it was called with. On `fail` it yields
    // nothing. Otherwise it prefixes `env VRNX_WRAPPED=1` to the executable and arguments.
    std::optional<Command> wrap(const QString& worktree, const QString& root, const QString& home,
                                const QString& executable, const QStringList& args) const override {
        calls << QStringList{worktree, root, home};
        if (fail) return std::nullopt;
        return Command{"/usr/bin/env", QStringList{"VRNX_WRAPPED=1", executable} + args};
    }
    bool fail = false;
    // Mutable because wrap is const.
    mutable QList<QStringList> calls;
};

TEST_F(SessionManagerTest, WorktreeSessionsWithARepositoryRootRunConfined) {
    const QString agent =
        writeScript(scripts_, "wrapped-agent", "echo \"WRAPPED=${VRNX_WRAPPED:-no}\"; read -r _\n");
    QTemporaryDir root, worktree;
    PrefixLauncher launcher;
    const SandboxLauncher* previous = SessionManager::setSandboxLauncher(&launcher);
    LogCapture log;

    const SessionRef confined = manager.createSession(
        {.worktreePath = worktree.path(), .agent = provider(agent), .sandboxRepoRoot = root.path()});
    // Wrap is called once, with the worktree, the repository root and the test home.
    EXPECT_EQ(launcher.calls, (QList<QStringList>{{worktree.path(), root.path(), home_.path()}}));
    EXPECT_EQ(confined->launch().executable, "/usr/bin/env");
    // The wrapped command is the login bash with `-l -c`.
    EXPECT_EQ(confined->launch().arguments.mid(0, 4), (QStringList{"VRNX_WRAPPED=1", "/bin/bash", "-l", "-c"}));
    EXPECT_TRUE(screenContains(confined, "WRAPPED=1"));

    // No repository root: no confinement.
    const SessionRef free = manager.createSession({.worktreePath = worktree.path(), .agent = provider(agent)});
    EXPECT_EQ(free->launch().executable, "/bin/bash");
    EXPECT_TRUE(screenContains(free, "WRAPPED=no"));

    // A failed wrap falls back to running bash directly and logs the worktree.
    launcher.fail = true;
    const SessionRef unconfined = manager.createSession(
        {.worktreePath = worktree.path(), .agent = provider(agent), .sandboxRepoRoot = root.path()});
    EXPECT_EQ(unconfined->launch().executable, "/bin/bash");
    EXPECT_TRUE(log.contains("[Sandbox] could not build profile for " + worktree.path() + " \u2014 running unconfined"));
    SessionManager::setSandboxLauncher(previous);
}

// ---- observation wiring

TEST_F(SessionManagerTest, OutputStatesAndUsageFlowThroughTheSession) {
    QTemporaryDir project;
    manager.projectDir = project.path();
    auto p = provider(writeScript(scripts_, "talking-agent", "echo hello-monitor; read -r _\n"));
    AutosaveCount autosaves;
    const SessionRef s = manager.createSession({.agent = p});
    // The monitor and watcher made for this session.
    auto monitor = p->monitor();
    auto watcher = p->watcher();
    Posted posted(&manager);

    // Started on the project directory; the child's PATH went to the launch command lookup.
    EXPECT_EQ(monitor->startedIn, QStringList{project.path()});
    EXPECT_EQ(watcher->directory, project.path());
    // The launch lookup got a PATH augmented with the table's directories.
    EXPECT_TRUE(p->made->augmentedPath.contains("/usr/local/bin"));
    EXPECT_EQ(s->usageWatcher, watcher);

    // Every byte of output reaches the monitor; its screen is the view's.
    ASSERT_TRUE(waitUntil([&] { return monitor->fed.contains("hello-monitor"); }, kSessionWaitMs));
    ASSERT_TRUE(screenContains(s, "hello-monitor"));
    // The monitor's screen provider returns the session's screen.
    EXPECT_TRUE(monitor->screen().contains("hello-monitor"));

    // States: stored at once, posted later; the end of a turn refreshes the limits.
    monitor->report(S::thinking);
    EXPECT_EQ(s->state, S::thinking);
    EXPECT_EQ(posted.count(kSessionStateDidChange), 0);
    ASSERT_TRUE(waitUntil([&] { return posted.count(kSessionStateDidChange, s->id) == 1; }));
    // thinking → userInput ends a turn and triggers one limits refresh.
    monitor->report(S::userInput);
    EXPECT_EQ(p->made->refreshes, 1);
    monitor->report(S::idle);
    monitor->report(S::userInput);
    EXPECT_EQ(p->made->refreshes, 1);  // idle to userInput ends no turn

    // A report from another thread lands on the main thread.
    std::thread([&] { monitor->report(S::generating); }).join();
    ASSERT_TRUE(waitUntil([&] { return s->state == S::generating; }));
    // Five state posts: thinking, userInput, idle, userInput, generating.
    ASSERT_TRUE(waitUntil([&] { return posted.count(kSessionStateDidChange, s->id) == 5; }));
    // Each state change also posts a sessions change.
    EXPECT_EQ(posted.count(kSessionsDidChange), 5);

    // Usage snapshots.
    posted.clear();
    const int savesBefore = autosaves.count();
    UsageSnapshot snap;
    snap.tokensIn = 120;
    snap.tokensOut = 7;
    snap.model = "m2";
    snap.contextPercent = 12.5;
    snap.sessionID = "conv-1";
    snap.transcriptPath = "/t/conv-1.jsonl";
    // All fields are copied. A new conversation ID triggers one autosave.
    watcher->update(snap);
    EXPECT_EQ(s->tokensIn, 120);
    EXPECT_EQ(s->tokensOut, 7);
    EXPECT_EQ(s->model, "m2");
    EXPECT_EQ(s->contextPercent, 12.5);
    EXPECT_EQ(s->agentSessionID, "conv-1");
    EXPECT_EQ(s->agentTranscriptPath, "/t/conv-1.jsonl");
    EXPECT_EQ(autosaves.count(), savesBefore + 1);
    // An absent model keeps the previous one. A changed transcript path is still taken.
    snap.model.reset();
    snap.transcriptPath = "/t/conv-1b.jsonl";
    watcher->update(snap);
    EXPECT_EQ(s->model, "m2");
    EXPECT_EQ(s->agentTranscriptPath, "/t/conv-1b.jsonl");
    EXPECT_EQ(autosaves.count(), savesBefore + 1);  // same conversation: nothing to save
    // Each snapshot posts a usage change, and a sessions change with it.
    EXPECT_EQ(posted.count(kSessionUsageDidChange, s->id), 2);
    EXPECT_EQ(posted.count(kSessionsDidChange), 2);
}

TEST_F(SessionManagerTest, ObservationDirectoryIsTheWorktreeElseProjectElseCurrent) {
    const QString agent = waitingAgent();
    auto p = provider(agent);
    manager.createSession({.agent = p});
    // With neither a worktree nor a project, observation starts in the current directory.
    EXPECT_EQ(p->monitor()->startedIn, QStringList{QDir::currentPath()});
    manager.projectDir = "/p";
    // A worktree wins over the project directory.
    manager.createSession({.worktreePath = "/w", .agent = p});
    EXPECT_EQ(p->monitor()->startedIn, QStringList{"/w"});
    EXPECT_EQ(p->watcher()->directory, "/w");
}

TEST_F(SessionManagerTest, SwitchModelTypesTheCommandForSelectableModelsOnly) {
    auto p = provider(writeScript(scripts_, "line-agent",
                                  "stty -echo; echo READY; while IFS= read -r line; do echo \"GOT[$line]\"; done\n"));
    const SessionRef s = manager.createSession({.agent = p});
    ASSERT_TRUE(screenContains(s, "READY"));
    Posted posted(&manager);
    // "opus" is not among this provider's selectable models, so the model stays unchanged and
    // nothing is posted.
    s->switchModel("opus");
    EXPECT_EQ(s->model, "");
    EXPECT_EQ(posted.count(kSessionUsageDidChange), 0);
    // A selectable model is stored and posted, and "/model m2" is typed and submitted.
    s->switchModel("m2");
    EXPECT_EQ(s->model, "m2");
    EXPECT_EQ(posted.count(kSessionUsageDidChange, s->id), 1);
    EXPECT_TRUE(screenContains(s, "GOT[/model m2]"));
}

// ---- input

TEST_F(SessionManagerTest, SendTextTypesTheTextThenALoneCarriageReturnLater) {
    // The child reports each byte as it arrives (dd: bash's own read would turn CR into LF).
    auto p = provider(writeScript(scripts_, "byte-agent",
                                  "stty raw -echo; printf READY\n"
                                  "while :; do b=$(dd bs=1 count=1 2>/dev/null | od -An -tx1); printf '<%s>' $b; done\n"));
    // The agent prints each byte it reads as hex, so a lone CR shows as <0d>.
    SessionRef s = manager.createSession({.agent = p});
    auto monitor = p->monitor();
    ASSERT_TRUE(waitUntil([&] { return monitor->fed.contains("READY"); }, kSessionWaitMs));

    // The monitor's clock timestamps every chunk it is fed.
    const qint64 sentAt = monitor->clock.elapsed();
    s->sendText("ab", false);
    s->sendText("cd", true);
    ASSERT_TRUE(waitUntil([&] { return monitor->fed.contains("<0d>"); }, kSessionWaitMs));
    const QByteArray after = monitor->fed.mid(monitor->fed.indexOf("READY") + 5);
    // "ab" is sent without Enter. "cd" gets its CR later, as a separate write.
    EXPECT_EQ(after, "<61><62><63><64><0d>");  // no CR after "ab", none glued to "cd"
    qint64 crAt = -1;
    for (const FakeMonitor::Chunk& c : monitor->chunks)
        if (c.bytes.contains("<0d>")) crAt = c.atMs;
    // The CR arrives at least kSubmitDelayMs after the send.
    EXPECT_GE(crAt - sentAt, Session::kSubmitDelayMs);

    // A session closed before its Enter is due sends nothing more and nothing breaks.
    QPointer<TerminalHost> terminal = s->terminal();
    s->sendText("e", true);
    // The pending Enter outlives the session. Closing it and dropping the last reference before
    // the delay must leave nothing to deliver.
    manager.closeSession(0);
    s.reset();
    QTest::qWait(2 * Session::kSubmitDelayMs);
    EXPECT_FALSE(terminal) << "the terminal goes with its session";
}

// ---- exit handling

TEST_F(SessionManagerTest, AnAgentTabThatEndsBecomesExitedWithItsCode) {
    QTemporaryDir trace;
    ScopedEnv traceFile("VRNX_ORCH_TRACE", QFile::encodeName(trace.filePath("trace.log")));
    // setComposer returns the previous composer, which is restored at the end.
    const auto previous = OrchestratorNotify::setComposer(
        [](const OrchestratorNotify::Event& e, bool, const QString& name, const QString&) -> std::optional<QString> {
            return "notice " + name + " " + e.description();
        });
    auto p = provider(quickAgent());
    AutosaveCount autosaves;
    const SessionRef s = manager.createSession({.name = "Worker", .agent = p});
    Posted posted(&manager);
    // The quick agent has ended, so the tab's login shell is running.
    ASSERT_TRUE(screenContains(s, "AGENT-DONE"));
    const int savesBefore = autosaves.count();

    s->sendText("exit 2", true);
    ASSERT_TRUE(waitUntil([&] { return s->state == S::exited; }, kSessionWaitMs));
    EXPECT_EQ(s->exitCode, 2);
    EXPECT_EQ(posted.count(kSessionStateDidChange, s->id), 1);
    EXPECT_EQ(posted.count(kSessionsDidChange), 1);
    EXPECT_EQ(autosaves.count(), savesBefore + 1);
    QFile log(trace.filePath("trace.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The worker has no parent orchestrator, so the trace records a failed crown lookup, naming
    // the worker and the event's description.
    EXPECT_EQ(log.readAll(), "[orch-notify] crown lookup failed for child Worker (exited(code: 2))\n");

    // Nothing more reaches an ended session: no typing, no late judgement of its output.
    p->monitor()->report(S::generating);
    EXPECT_EQ(s->state, S::exited);
    s->sendText("echo nope", true);
    QTest::qWait(2 * Session::kSubmitDelayMs);
    EXPECT_FALSE(screenOf(s).contains("nope"));

    // A child ended by a signal has no code.
    const SessionRef killed = manager.createSession({.agent = p});
    ASSERT_TRUE(screenContains(killed, "AGENT-DONE"));
    // The shell is killed by signal, so the session exits with no exit code.
    killed->sendText("kill -KILL $$", true);
    ASSERT_TRUE(waitUntil([&] { return killed->state == S::exited; }, kSessionWaitMs));
    EXPECT_EQ(killed->exitCode, std::nullopt);
    OrchestratorNotify::setComposer(previous);
}

TEST_F(SessionManagerTest, APlainTerminalTabRestartsItsShellWhileItsManagerHoldsIt) {
    // Without a project directory, a shell tab is the bare bash with no arguments.
    const SessionRef s = manager.createSession({.name = "terminal", .agent = std::make_shared<ShellProvider>()});
    EXPECT_EQ(s->launch().executable, "/bin/bash");
    EXPECT_TRUE(s->launch().arguments.isEmpty());  // no directory: the bare shell
    TerminalHost* terminal = s->terminal();
    ASSERT_TRUE(waitUntil([&] { return terminal->isRunning(); }));
    const qint64 first = terminal->processId();

    s->sendText("exit 3", true);
    // The manager restarts an ended shell as a new process. The tab stays idle, with no exit code.
    ASSERT_TRUE(waitUntil([&] { return terminal->isRunning() && terminal->processId() != first; }, kSessionWaitMs));
    EXPECT_EQ(s->state, S::idle);
    EXPECT_EQ(s->exitCode, std::nullopt);
    s->sendText("echo again-$((40+2))", true);
    EXPECT_TRUE(screenContains(s, "again-42"));

    // Once its manager has let it go, an ended shell stays ended (and still never counts as exited).
    const qint64 second = terminal->processId();
    // The shell exits, and the tab is then removed from the manager's list without closeSession.
    // Afterwards no restart happens, even after three restart delays.
    s->sendText("exit", true);
    QTest::qWait(50);
    manager.sessions.removeAll(s);
    ASSERT_TRUE(waitUntil([&] { return !terminal->isRunning(); }, kSessionWaitMs));
    QTest::qWait(3 * SessionManager::kShellRestartDelayMs);
    EXPECT_FALSE(terminal->isRunning());
    EXPECT_EQ(terminal->processId(), second);
    EXPECT_EQ(s->state, S::idle);
}

TEST_F(SessionManagerTest, APlainTerminalTabInAProjectAttachesItsTmuxSession) {
    manager.projectDir = "/w/my repo!";
    const SessionRef s = manager.createSession({.name = "terminal", .agent = std::make_shared<ShellProvider>()});
    // Inside a project, a shell tab runs the tmux script under the project's base session name.
    const QString first = SessionLaunch::tmuxSessionName("/w/my repo!");
    EXPECT_EQ(s->tmuxSession, first);
    EXPECT_EQ(s->launch().arguments,
              (QStringList{"-l", "-c", SessionLaunch::plainTabScript("/w/my repo!", "/bin/bash", first)}));
    EXPECT_TRUE(contains(s->launch().environment, "VRNX_AGENT=shell"));

    // A second terminal never mirrors the first; once the first closes, its session is free again.
    const SessionRef second = manager.createSession({.name = "terminal", .agent = std::make_shared<ShellProvider>()});
    // A second tab gets "-2". After the first closes, the base name is free again and is reused.
    EXPECT_EQ(second->tmuxSession, first + "-2");
    manager.closeSession(manager.indexOf(s->id));
    const SessionRef third = manager.createSession({.name = "terminal", .agent = std::make_shared<ShellProvider>()});
    EXPECT_EQ(third->tmuxSession, first);
}

// ---- closing, restarting, renaming

TEST_F(SessionManagerTest, ClosingStopsObservationBeforeEndingTheChildAndMovesTheActiveTab) {
    auto p = provider(waitingAgent());
    // Each creation is activated, so the last one, index 2, is active.
    for (const char* n : {"a", "b", "c"}) manager.createSession({.name = n, .agent = p});
    ASSERT_EQ(manager.activeSessionIndex, 2);
    Posted posted(&manager);
    const SessionRef c = manager.sessions[2];
    auto monitor = p->made->monitors[2];
    auto watcher = p->made->watchers[2];
    ASSERT_TRUE(waitUntil([&] { return c->terminal()->isRunning(); }));
    const pid_t pid = pid_t(c->terminal()->processId());

    // Closing stops the tab's monitor and watcher once each. The active index moves to the new
    // last tab, and list, sessions and active changes are posted.
    manager.closeSession(2);
    EXPECT_EQ(monitor->stops, 1);
    EXPECT_EQ(watcher->stops, 1);
    EXPECT_EQ(manager.sessions.size(), 2);
    EXPECT_EQ(manager.activeSessionIndex, 1);  // the new last tab
    EXPECT_EQ(posted.names(), (QStringList{kSessionListDidChange, kSessionsDidChange, kActiveSessionDidChange}));
    // kill(pid, 0) fails once the child is gone.
    ASSERT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0; }, kSessionWaitMs));
    QTest::qWait(100);
    // The child's end after the close is not treated as an exit: no state post.
    EXPECT_EQ(c->state, S::idle);  // its end was not handled as an exit
    EXPECT_EQ(posted.count(kSessionStateDidChange), 0);

    posted.clear();
    // Out-of-range indexes are ignored and post nothing.
    manager.closeSession(5);
    manager.closeSession(-1);
    EXPECT_TRUE(posted.entries.isEmpty());

    // Closing a tab before the active one shifts the index down, so "b" stays active. Closing the
    // last tab leaves -1 and no active session.
    manager.activeSessionIndex = 1;
    manager.closeSession(0);  // a tab before the active one: the active session stays active
    EXPECT_EQ(manager.activeSessionIndex, 0);
    EXPECT_EQ(manager.activeSession()->name, "b");
    manager.closeSession(0);
    EXPECT_EQ(manager.activeSessionIndex, -1);
    EXPECT_EQ(manager.activeSession(), nullptr);
}

TEST_F(SessionManagerTest, ClosingKillsAChildThatIgnoresTheHangUpAfterTheGrace) {
    // Shortens the wait between the hang-up and the kill.
    manager.hangUpGraceMs = 100;
    // The agent runs under the tab's login shell, which does end on the hang-up.
    auto p = provider(writeScript(scripts_, "deaf-agent", "trap '' HUP\necho \"DEAF $$.\"\nwhile :; do sleep 1; done\n"));
    const SessionRef s = manager.createSession({.agent = p});
    ASSERT_TRUE(screenContains(s, "DEAF "));
    const QString screen = screenOf(s);
    // Reads the digits between "DEAF " and the dot.
    const pid_t pid = pid_t(screen.mid(screen.indexOf("DEAF ") + 5).section('.', 0, 0).toInt());
    ASSERT_GT(pid, 0);
    manager.closeSession(0);
    // After 30 ms, still within the 100 ms grace, the agent is alive.
    QTest::qWait(30);
    EXPECT_EQ(::kill(pid, 0), 0) << "the hang-up alone leaves it";
    // It is killed after the grace and may linger as a zombie until its adopter reaps it.
    EXPECT_TRUE(waitUntil([&] { return processGoneOrZombie(pid); }, kSessionWaitMs)) << "killed after the grace";
}

TEST_F(SessionManagerTest, RestartReplacesTheSessionWithAFreshOneAtTheEnd) {
    QTemporaryDir wt;
    auto p = provider(waitingAgent());
    const SessionRef first = manager.createSession({.name = "One", .worktreePath = wt.path(), .agent = p,
                                                    .initialPrompt = "go", .orchestrator = true});
    manager.createSession({.name = "Two", .agent = p});
    manager.activeSessionIndex = 1;
    Posted posted(&manager);

    // An unknown id changes nothing and posts nothing.
    manager.restartSession(QUuid::createUuid());
    EXPECT_TRUE(posted.entries.isEmpty());

    // The fresh session goes at the end with a new id. It keeps the name, worktree, agent and
    // orchestrator flag, becomes active, and starts without the initial prompt.
    manager.restartSession(first->id);
    ASSERT_EQ(manager.sessions.size(), 2);
    EXPECT_EQ(manager.sessions[0]->name, "Two");
    const SessionRef fresh = manager.sessions[1];
    EXPECT_NE(fresh->id, first->id);
    EXPECT_EQ(fresh->name, "One");
    EXPECT_EQ(fresh->worktreePath, wt.path());
    EXPECT_EQ(fresh->agent, first->agent);
    EXPECT_TRUE(fresh->isOrchestrator);
    EXPECT_EQ(manager.activeSessionIndex, 1);
    EXPECT_FALSE(fresh->launch().arguments.last().contains("'go'"));  // no initial prompt the second time
    // One active change comes from closing the old tab, the other from activating the new one.
    EXPECT_EQ(posted.count(kActiveSessionDidChange), 2);  // the close and the activation
}

TEST_F(SessionManagerTest, RenameSetsTheNameAndBroadcasts) {
    auto p = provider(waitingAgent());
    const SessionRef s = manager.createSession({.name = "Old", .agent = p});
    Posted posted(&manager);
    // An unknown id is ignored.
    manager.renameSession(QUuid::createUuid(), "Nobody");
    EXPECT_TRUE(posted.entries.isEmpty());
    manager.renameSession(s->id, "New");
    EXPECT_EQ(s->name, "New");
    EXPECT_EQ(posted.names(), (QStringList{kSessionListDidChange, kSessionsDidChange}));

    // A 5 MB name (a damaged sessions file, a pasted page) once froze the window: cut on the way
    // in, never inside a character.
    const QString huge(5 * 1024 * 1024, QLatin1Char('n'));
    manager.renameSession(s->id, huge);
    // The name is cut to kMaxNameLength UTF-16 units.
    EXPECT_EQ(s->name, huge.left(Session::kMaxNameLength));
    // The emoji is a surrogate pair starting at index kMaxNameLength − 1. Cutting at the limit
    // would split it, so the whole character is dropped, leaving kMaxNameLength − 1 units.
    const QString emojiAtTheCut = QString(Session::kMaxNameLength - 1, QLatin1Char('a')) + QString::fromUtf8("\U0001F451");
    EXPECT_EQ(Session::cappedName(emojiAtTheCut), emojiAtTheCut.left(Session::kMaxNameLength - 1));
    // Names given at creation are capped the same way.
    EXPECT_EQ(manager.createSession({.name = huge, .agent = p})->name.size(), Session::kMaxNameLength);
}

// ---- branch

class GitRepo {
public:
    explicit GitRepo(const QString& branch) {
        // A fresh repository whose unborn HEAD points at `branch`. `ok` is false if git fails.
        ok = git({"init", "-q", "-b", branch});
    }
    // Runs /usr/bin/git in the repository and waits up to 30 s. It succeeds only with exit code 0.
    bool git(const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start("/usr/bin/git", args);
        return p.waitForFinished(30000) && p.exitCode() == 0;
    }
    QTemporaryDir dir;
    bool ok = false;
};

TEST_F(SessionManagerTest, TheBranchIsFoundInTheBackgroundAndAnnounced) {
    GitRepo repo("topic");
    ASSERT_TRUE(repo.ok);
    auto p = provider(waitingAgent());
    Posted posted(&manager);
    manager.projectDir = repo.dir.path();
    const SessionRef s = manager.createSession({.agent = p});
    // The branch is resolved in the background and announced once as a list change.
    ASSERT_TRUE(waitUntil([&] { return s->branch == "topic"; }, kSessionWaitMs));
    EXPECT_EQ(posted.count(kSessionListDidChange, s->id), 1);

    // Moves HEAD to another unborn branch. resolveBranch looks it up again and posts a second list
    // change.
    ASSERT_TRUE(repo.git({"symbolic-ref", "HEAD", "refs/heads/other"}));
    s->resolveBranch();
    ASSERT_TRUE(waitUntil([&] { return s->branch == "other"; }, kSessionWaitMs));
    EXPECT_EQ(posted.count(kSessionListDidChange, s->id), 2);

    // No directory, nothing asked; a session gone before the answer is simply not updated.
    manager.projectDir.reset();
    const SessionRef none = manager.createSession({.agent = p});
    manager.projectDir = repo.dir.path();
    // The session is closed right away. The QPointer shows it was destroyed, and its pending
    // lookup must not update it.
    QPointer<Session> gone;
    {
        const SessionRef doomed = manager.createSession({.agent = p});
        gone = doomed.get();
        manager.closeSession(manager.indexOf(doomed->id));
    }
    EXPECT_FALSE(gone);
    QTest::qWait(500);
    EXPECT_EQ(none->branch, std::nullopt);
}

// ---- orchestrator notices

TEST_F(SessionManagerTest, NoticesGoToALiveParentOrchestratorOnly) {
    QTemporaryDir trace;
    const QString tracePath = trace.filePath("trace.log");
    ScopedEnv traceFile("VRNX_ORCH_TRACE", QFile::encodeName(tracePath));
    struct Call {
        OrchestratorNotify::Event event;
        bool hasParent;
        QString name, id;
    };
    QList<Call> calls;
    bool composeNothing = false;
    // Records every call. It returns "[note] <name>", or nothing while `composeNothing` is set.
    const auto previous = OrchestratorNotify::setComposer(
        [&](const OrchestratorNotify::Event& e, bool hasParent, const QString& name,
            const QString& id) -> std::optional<QString> {
            calls.append({e, hasParent, name, id});
            if (composeNothing) return std::nullopt;
            return "[note] " + name;
        });
    auto readTrace = [&] {
        QFile f(tracePath);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };

    const SessionRef crown = manager.createSession(
        {.name = "Crown",
         .agent = provider(writeScript(scripts_, "crown-agent",
                                       "stty -echo; while IFS= read -r line; do echo \"GOT[$line]\"; done\n")),
         .orchestrator = true});
    auto workerProvider = provider(waitingAgent());
    const SessionRef worker = manager.createSession({.name = "Worker", .agent = workerProvider});
    // The parent link is set after creation.
    worker->parentOrchestratorId = crown->id;
    const SessionRef orphan = manager.createSession({.name = "Orphan", .agent = workerProvider});

    // A live parent orchestrator gets the composed text typed into its tab. The trace names the
    // crown and the text.
    manager.notifyOrchestrator(worker, OrchestratorNotify::Event::turnFinished());
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].hasParent);
    EXPECT_EQ(calls[0].name, "Worker");
    EXPECT_EQ(calls[0].id, uuidText(worker->id));
    EXPECT_EQ(readTrace(), "[orch-notify] notify crown Crown: [note] Worker\n");
    EXPECT_TRUE(screenContains(crown, "GOT[[note] Worker]"));

    // A session without a parent is composed with hasParent false. Its trace records the failed
    // lookup, and an exit without a code is described as "code: nil".
    manager.notifyOrchestrator(orphan, OrchestratorNotify::Event::exited(std::nullopt));
    EXPECT_FALSE(calls.last().hasParent);
    EXPECT_TRUE(readTrace().endsWith("[orch-notify] crown lookup failed for child Orphan (exited(code: nil))\n"));

    // A parent that is not an orchestrator, or has exited, cannot take the notice.
    crown->isOrchestrator = false;
    manager.notifyOrchestrator(worker, OrchestratorNotify::Event::turnFinished());
    EXPECT_TRUE(readTrace().endsWith("crown lookup failed for child Worker (turnFinished)\n"));
    crown->isOrchestrator = true;
    crown->state = S::exited;
    manager.notifyOrchestrator(worker, OrchestratorNotify::Event::exited(3));
    EXPECT_TRUE(readTrace().endsWith("crown lookup failed for child Worker (exited(code: 3))\n"));
    crown->state = S::idle;

    // No text composed: nothing traced. Switched off: nothing composed at all.
    const QString before = readTrace();
    composeNothing = true;
    manager.notifyOrchestrator(worker, OrchestratorNotify::Event::turnFinished());
    EXPECT_EQ(readTrace(), before);
    const qsizetype composed = calls.size();
    // With the auto-notify preference false, the composer is not called at all.
    prefs_.prefs().setValue(PrefKey::OrchAutoNotify, false);
    composeNothing = false;
    manager.notifyOrchestrator(worker, OrchestratorNotify::Event::turnFinished());
    EXPECT_EQ(calls.size(), composed);
    EXPECT_EQ(readTrace(), before);
    // A value that is not a boolean counts as on.
    prefs_.prefs().setValue(PrefKey::OrchAutoNotify, "no");  // not a boolean: on
    manager.notifyOrchestrator(worker, OrchestratorNotify::Event::turnFinished());
    EXPECT_EQ(calls.size(), composed + 1);

    // Without tracing nothing is written.
    {
        // An empty trace variable writes nothing.
        ScopedEnv off("VRNX_ORCH_TRACE", "");
        const QString now = readTrace();
        manager.notifyOrchestrator(orphan, OrchestratorNotify::Event::turnFinished());
        EXPECT_EQ(readTrace(), now);
    }
    OrchestratorNotify::setComposer(previous);
    // The built-in composer's text for a finished turn with a parent.
    EXPECT_EQ(OrchestratorNotify::message(OrchestratorNotify::Event::turnFinished(), true, "x", "y"),
              QString::fromUtf8("[varnix] sub-agent \"x\" finished its turn \u2014 read result(session_id: \"y\")"));
}

// ---- the process-wide manager

TEST(SessionManagerCurrent, FallsBackToAnEmptyProcessWideManager) {
    // Without setCurrent, current() returns a process-wide manager that starts empty, with no
    // active tab, no project and no font delta.
    SessionManager* fallback = SessionManager::current();
    ASSERT_NE(fallback, nullptr);
    EXPECT_TRUE(fallback->sessions.isEmpty());
    EXPECT_EQ(fallback->activeSessionIndex, -1);
    EXPECT_EQ(fallback->projectDir, std::nullopt);
    EXPECT_EQ(fallback->terminalFontDelta, 0);
    {
        SessionManager window;
        // The set manager is returned until it is destroyed. Then current() falls back again, as
        // it also does after setCurrent(nullptr).
        SessionManager::setCurrent(&window);
        EXPECT_EQ(SessionManager::current(), &window);
    }
    EXPECT_EQ(SessionManager::current(), fallback);
    SessionManager::setCurrent(nullptr);
    EXPECT_EQ(SessionManager::current(), fallback);
}

}  // namespace
