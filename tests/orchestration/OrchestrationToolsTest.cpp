// The seven tools over a window directory of real session managers whose sessions run nothing:
// every result and error text, tiers and model ids, children of other orchestrators, the
// confirmations, and worktrees made and removed by real git.
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/Text.h"
#include "git/WorktreeManager.h"
#include "observe/ClaudeTranscripts.h"
#include "orchestration/Confirmer.h"
#include "orchestration/OrchEvents.h"
#include "orchestration/OrchestrationService.h"
#include "orchestration/OrchestratorConfig.h"
#include "orchestration/WindowDirectory.h"
#include "support/GitTestRepo.h"

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <future>

namespace {

struct Typed {
    QUuid id;
    QString text;
    bool submit;
};

struct Review {
    QString path, branch, root;
};

// Serves as both the window directory and the confirmer for the service under test. Every call it
// receives is recorded in a public list, and it answers from the canned `confine`, `answer` and
// `outcome` fields. Its `reply` and `done` callbacks run synchronously, before the call returns,
// so the service sees the user's decision inside the same tool call.
class FakeWindows final : public WindowDirectory, public Confirmer {
public:
    // What managers() hands back. The first test shows that an orchestrator id matching no session
    // still reports no window, even though this list holds the fixture's window.
    QList<SessionManager*> windows;
    // Options of each createSession call, in call order. Tests that spawn more than once clear it
    // between cases.
    QList<SessionManager::CreateOptions> created;
    QList<Typed> typed;
    QList<QUuid> closed;
    QList<Request> asked;
    QList<SessionManager*> askedOn;
    QList<Review> reviews;
    // What canConfineWorkers reports. When it is true, spawned workers get sandboxRepoRoot set to
    // the repository root, and a Claude worker gets bypassPermissions instead of acceptEdits.
    bool confine = false;
    bool answer = true;
    // Handed to every review's `done` callback, so one assignment decides the result of the next
    // merge call. It defaults to declined.
    ReviewOutcome outcome = ReviewOutcome::declined();

    QList<SessionManager*> managers() const override { return windows; }
    // Builds a real Session that runs nothing, using the requested id (or a fresh one) and the
    // requested name (or "unnamed"). It appends the session to the manager so that lookups such as
    // window.session(id) find it afterwards.
    SessionRef createSession(SessionManager& m, const SessionManager::CreateOptions& o) override {
        created << o;
        auto s = std::make_shared<Session>(o.id.value_or(QUuid::createUuid()), o.name.value_or("unnamed"),
                                           o.worktreePath, o.agent);
        s->manager = &m;
        m.sessions.append(s);
        return s;
    }
    void sendText(const SessionRef& s, const QString& text, bool submit) override { typed << Typed{s->id, text, submit}; }
    // Records the id before removing the session, because the index no longer names it afterwards.
    // `at` requires a valid index.
    void closeSession(SessionManager& m, int index) override {
        closed << m.sessions.at(index)->id;
        m.sessions.removeAt(index);
    }
    // Calls `done` before returning true, so the merge tool gets its outcome without waiting on
    // any user interface.
    bool presentReview(SessionManager&, const QString& path, const QString& branch, const QString& root,
                       ReviewDone done) override {
        reviews << Review{path, branch, root};
        done(outcome);
        return true;
    }
    bool canConfineWorkers() const override { return confine; }
    // Remembers both the request and the window it was shown on, then answers at once with
    // `answer`.
    void confirm(SessionManager* window, const Request& request, std::function<void(bool)> reply) override {
        asked << request;
        askedOn << window;
        reply(answer);
    }
};

// Looks up the agent providers by their registry ids, so sessions can be built for either agent.
AgentProviderRef claude() { return AgentRegistry::provider("claude"); }
AgentProviderRef codex() { return AgentRegistry::provider("codex"); }

// Fixture made of a real temporary git repository used as the project directory, in-memory
// preferences and one SessionManager window. Members are built in declaration order, so `fake`
// exists before `service` takes references to it.
class OrchestrationTools : public ::testing::Test {
protected:
    GitTestRepo repo;
    ScopedMemoryPreferences prefs;
    FakeWindows fake;
    SessionManager window;
    OrchestrationService service{fake, fake};
    // `orch` is the default caller, and `other` is a second orchestrator whose children must stay
    // invisible to it. `user` is a plain tab with no parent.
    SessionRef orch, other, user;

    void SetUp() override {
        window.projectDir = repo.root;
        fake.windows = {&window};
        orch = add("orchestrator", std::nullopt, std::nullopt, claude());
        orch->isOrchestrator = true;
        other = add("other", std::nullopt, std::nullopt, claude());
        other->isOrchestrator = true;
        user = add("user-tab", std::nullopt, std::nullopt, claude());
    }
    // Drops the sessions while `window` is still alive, since each session points back at it
    // through `manager`.
    void TearDown() override { window.sessions.clear(); }

    // Registers a session directly in the window, bypassing createSession, so `fake.created` stays
    // empty. `parent` sets parentOrchestratorId, and that decides which orchestrator counts the
    // session as its child.
    SessionRef add(const QString& name, std::optional<QUuid> parent, std::optional<QString> worktree,
                   AgentProviderRef agent) {
        auto s = std::make_shared<Session>(QUuid::createUuid(), name, worktree, agent);
        s->parentOrchestratorId = parent;
        s->manager = &window;
        window.sessions.append(s);
        return s;
    }

    // An empty `orchestrator` stands for `orch`, passed as uuidText of its id. The raw envelope is
    // returned, holding either `ok` with `result` or `ok` false with `error`.
    QJsonObject call(const QString& tool, const QJsonObject& args, const QString& orchestrator = QString()) {
        return service.handle(orchestrator.isEmpty() ? uuidText(orch->id) : orchestrator, tool, args);
    }
    // On failure it prints the tool and its error text and returns an empty object, so later
    // comparisons on the result fail as well.
    QJsonObject ok(const QString& tool, const QJsonObject& args) {
        const QJsonObject r = call(tool, args);
        EXPECT_EQ(r["ok"], true) << tool.toStdString() << ": " << r["error"].toString().toStdString();
        return r["result"].toObject();
    }
    // Names of the directories under the repository's worktree directory. An empty list proves no
    // worktree was made.
    QStringList worktreeDirs() {
        return QDir(WorktreeManager::worktreesDir(repo.root)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
};

}  // namespace

TEST_F(OrchestrationTools, EveryFailureReachesTheAgentAsItsText) {
    // A local branch with no worktree, used by the last merge case.
    repo.git({"branch", "plain"});
    const SessionRef mine = add("mine", orch->id, std::nullopt, claude());
    const SessionRef theirs = add("theirs", other->id, std::nullopt, claude());
    // Points the standard Claude tier at an id with a space and a '!', so the mapped model is
    // validated as well as the literal one.
    prefs.prefs().setValue(PrefKey::orchTier("claude", "standard"), "bad model!");
    const QString noWindow = "No Varnix project window is available.";
    struct Case {
        QString orchestrator;  // empty: the orchestrator
        QString tool;
        QJsonObject args;
        QString error;
    };
    // Notable traces: a whitespace-only or numeric task counts as missing, and so does a
    // session_id that is not a uuid ("nope") or not a string (7). Tool names are case-sensitive
    // ("Spawn"). Another orchestrator's child is reported as not found. A bad model is echoed
    // trimmed, so ' a b ' becomes 'a b'.
    const Case cases[] = {
        {"current", "list", {}, noWindow},
        {uuidText(QUuid::createUuid()), "status", {{"session_id", uuidText(mine->id)}}, noWindow},
        {"current", "merge", {{"branch", "plain"}}, noWindow},
        {"current", "spawn", {{"task", "t"}}, noWindow},
        {{}, "frobnicate", {}, "Bad arguments: unknown tool 'frobnicate'"},
        {{}, "Spawn", {{"task", "t"}}, "Bad arguments: unknown tool 'Spawn'"},
        {{}, "spawn", {{"task", " \n "}}, "Bad arguments: 'task' is required"},
        {{}, "spawn", {{"task", 5}}, "Bad arguments: 'task' is required"},
        {{}, "status", {}, "Bad arguments: 'session_id' is required"},
        {{}, "result", {{"session_id", "nope"}}, "Bad arguments: 'session_id' is required"},
        {{}, "close", {{"session_id", 7}}, "Bad arguments: 'session_id' is required"},
        {{}, "say", {{"session_id", uuidText(mine->id)}}, "Bad arguments: 'text' is required"},
        {{}, "say", {{"session_id", uuidText(mine->id)}, {"text", ""}}, "Bad arguments: 'text' is required"},
        {{}, "say", {{"session_id", uuidText(theirs->id)}, {"text", "x"}},
         "No session found with id " + uuidText(theirs->id) + "."},
        {{}, "spawn", {{"task", "t"}, {"tier", "huge"}}, "Bad arguments: 'tier' must be one of light|standard|heavy"},
        {{}, "spawn", {{"task", "t"}, {"model", "-rf"}}, "Bad arguments: 'model' value '-rf' is not a valid model id"},
        {{}, "spawn", {{"task", "t"}, {"model", " a b "}}, "Bad arguments: 'model' value 'a b' is not a valid model id"},
        {{}, "spawn", {{"task", "t"}, {"tier", "standard"}},
         "Bad arguments: tier 'standard' maps to an invalid model id 'bad model!'"},
        {{}, "spawn", {{"task", "t"}, {"base_branch", "nope"}}, "Bad arguments: base_branch 'nope' is not a local branch"},
        {{}, "merge", {{"branch", "  "}}, "Bad arguments: 'branch' is required"},
        {{}, "merge", {{"branch", "ghost"}}, "Bad arguments: 'ghost' is not a local branch"},
        {{}, "merge", {{"branch", "plain"}},
         "Bad arguments: 'plain' has no worktree to review; merge it from the sidebar instead"},
    };
    // Each failure must be exactly `ok` false plus the error text, with no `result` key.
    for (const Case& c : cases) {
        const QJsonObject r = call(c.tool, c.args, c.orchestrator);
        EXPECT_EQ(r, (QJsonObject{{"ok", false}, {"error", c.error}})) << c.tool.toStdString() << " "
                                                                           << c.error.toStdString();
    }
    // Bad models and tiers are refused before a worktree or branch exists.
    EXPECT_TRUE(worktreeDirs().isEmpty());
    // No varnix/ branch was created by any failing spawn.
    EXPECT_EQ(repo.out({"branch", "--list", "varnix/*"}), "");
    EXPECT_TRUE(fake.created.isEmpty());
    EXPECT_TRUE(fake.asked.isEmpty());
}

// Outside a repository, spawn words the failure as worktree creation while merge words it as bad
// arguments.
TEST_F(OrchestrationTools, OutsideARepositorySpawnAndMergeSaySo) {
    const QString plain = repo.sibling("not-a-repo");
    window.projectDir = plain;
    EXPECT_EQ(call("spawn", {{"task", "t"}})["error"], "Could not create worktree: not inside a git repository");
    EXPECT_EQ(call("merge", {{"branch", "x"}})["error"], "Bad arguments: not inside a git repository");
}

TEST_F(OrchestrationTools, SpawnWithOnlyATaskOpensABackgroundClaudeWorkerOnAFreshBranch) {
    const QJsonObject r = ok("spawn", {{"task", "  fix the login\n"}});
    // mid(7) strips the seven characters of "varnix/", so "varnix/agent-1a2b3c" gives
    // "agent-1a2b3c".
    const QString name = r["branch"].toString().mid(7);
    // With no branch given, the generated name is "agent-" followed by six lowercase hex digits.
    EXPECT_TRUE(QRegularExpression("^agent-[0-9a-f]{6}$").match(name).hasMatch()) << name.toStdString();
    EXPECT_EQ(r["branch"], "varnix/" + name);
    EXPECT_EQ(r["worktree_path"], repo.root + "/.varnix/worktrees/" + name);
    EXPECT_EQ(r["agent"], "claude");
    // Neither tier nor model was given, so the result carries no model key at all.
    EXPECT_FALSE(r.contains("model"));
    // Real git confirms that the new worktree is checked out on the new branch.
    EXPECT_EQ(repo.out({"branch", "--show-current"}, r["worktree_path"].toString()), "varnix/" + name);

    ASSERT_EQ(fake.created.size(), 1);
    const SessionManager::CreateOptions& o = fake.created[0];
    const QUuid id = QUuid::fromString(r["session_id"].toString());
    EXPECT_EQ(r["session_id"], uuidText(id));
    EXPECT_EQ(o.id, id);
    EXPECT_EQ(o.name, name);
    EXPECT_EQ(o.worktreePath, r["worktree_path"].toString());
    // The task is trimmed before it becomes the initial prompt.
    EXPECT_EQ(o.initialPrompt, "fix the login");
    EXPECT_EQ(o.agent->id(), "claude");
    // A background worker is neither activated nor an orchestrator, and it gets no custom command
    // or launch banner.
    EXPECT_FALSE(o.activate);
    EXPECT_FALSE(o.orchestrator);
    EXPECT_FALSE(o.command);
    EXPECT_FALSE(o.launchBanner);
    EXPECT_FALSE(o.sandboxRepoRoot) << "not confined: the worker keeps its permission prompts";
    // Without confinement, Claude keeps acceptEdits and is given worker settings pointing at the
    // event file derived from its session id.
    EXPECT_EQ(o.launchArgs, (QStringList{"--permission-mode", "acceptEdits", "--settings",
                                         OrchestratorConfig::claudeWorkerSettingsJSON(OrchEvents::eventFilePath(id))}));
    // The spawned session is parented to the calling orchestrator, which is what lets status, list
    // and result see it.
    EXPECT_EQ(window.session(id)->parentOrchestratorId, orch->id);
}

TEST_F(OrchestrationTools, SpawnNamesBranchesModelsAndConfinement) {
    // Only codex's standard tier is configured. Every other tier in the cases falls back to
    // whatever the service maps by default.
    prefs.prefs().setValue(PrefKey::orchTier("codex", "standard"), "gpt-5-codex");
    struct Case {
        QJsonObject args;
        bool confine;
        QString branch;
        QString name;
        QStringList argsStart;
        std::optional<QString> model;
    };
    // Traces: "Fix_Login" gives branch varnix/fix-login while the session name stays "Fix_Login".
    // Claude's light tier adds --model haiku, and its heavy tier adds no model. An explicit model
    // wins even over the invalid tier "huge", and "__" leaves branch and name unchecked. Codex's
    // standard tier uses -m, while codex's light tier adds no model and starts with -c.
    const Case cases[] = {
        {{{"task", "t"}, {"branch", "Fix_Login"}, {"tier", "light"}}, false, "varnix/fix-login", "Fix_Login",
         {"--model", "haiku", "--permission-mode", "acceptEdits"}, "haiku"},
        {{{"task", "t"}, {"branch", "heavy one"}, {"tier", "heavy"}}, false, "varnix/heavy-one", "heavy-one",
         {"--permission-mode", "acceptEdits"}, std::nullopt},
        {{{"task", "t"}, {"branch", "__"}, {"model", "claude-opus-4@1"}, {"tier", "huge"}}, true, {}, {},
         {"--model", "claude-opus-4@1", "--permission-mode", "bypassPermissions"}, "claude-opus-4@1"},
        {{{"task", "t"}, {"branch", "cx"}, {"agent", "codex"}, {"tier", "standard"}}, true, "varnix/cx", "cx",
         {"-m", "gpt-5-codex", "-c"}, "gpt-5-codex"},
        {{{"task", "t"}, {"branch", "cx2"}, {"agent", "codex"}, {"tier", "light"}}, false, "varnix/cx2", "cx2",
         {"-c"}, std::nullopt},
    };
    for (const Case& c : cases) {
        fake.confine = c.confine;
        fake.created.clear();
        const QJsonObject r = ok("spawn", c.args);
        ASSERT_EQ(fake.created.size(), 1);
        const SessionManager::CreateOptions& o = fake.created[0];
        // An empty expected branch or name means that case does not check it.
        if (!c.branch.isEmpty()) EXPECT_EQ(r["branch"], c.branch);
        if (!c.name.isEmpty()) EXPECT_EQ(o.name, c.name);
        // Only the leading launch arguments are compared; the rest varies by agent.
        EXPECT_EQ(o.launchArgs.mid(0, c.argsStart.size()), c.argsStart) << o.launchArgs.join(' ').toStdString();
        EXPECT_EQ(r.contains("model"), c.model.has_value());
        if (c.model) EXPECT_EQ(r["model"], *c.model);
        // sandboxRepoRoot is the repository root exactly when confinement is available.
        EXPECT_EQ(o.sandboxRepoRoot, c.confine ? std::optional<QString>(repo.root) : std::nullopt);
        if (o.agent->id() == "codex") {
            EXPECT_EQ(r["agent"], "codex");
            // A codex worker's last two launch arguments wire its notifications to its own event
            // file.
            EXPECT_EQ(o.launchArgs.mid(o.launchArgs.size() - 2),
                      OrchestratorConfig::codexNotifyArgs(OrchEvents::eventFilePath(*o.id)));
        }
    }
}

TEST_F(OrchestrationTools, SpawnOnAWorkersBranchForksFromIt) {
    const QJsonObject worker = ok("spawn", {{"task", "t"}, {"branch", "feature"}});
    // The commit is made inside the first worker's worktree, so it exists only on varnix/feature.
    repo.write("feature.txt", "work\n", worker["worktree_path"].toString());
    repo.commitAll("work", worker["worktree_path"].toString());
    const QJsonObject tester = ok("spawn", {{"task", "test it"}, {"branch", "tester"}, {"base_branch", "varnix/feature"}});
    // The file is present in the tester's worktree only because it forked from varnix/feature
    // rather than from the default branch.
    EXPECT_TRUE(QFileInfo::exists(tester["worktree_path"].toString() + "/feature.txt"));
}

TEST_F(OrchestrationTools, StatusListAndResultSeeOnlyThisOrchestratorsChildren) {
    // `a` has a worktree and reports branch varnix/a, while `b` has none and reports an empty
    // branch.
    const QString wt = repo.root + "/.varnix/worktrees/a";
    const SessionRef a = add("a", orch->id, wt, claude());
    // exited and exit_code appear in the status only for an exited session.
    a->state = SessionState::exited;
    a->exitCode = 2;
    const SessionRef b = add("b", orch->id, std::nullopt, codex());
    b->state = SessionState::thinking;
    const SessionRef theirs = add("theirs", other->id, std::nullopt, claude());

    EXPECT_EQ(ok("status", {{"session_id", uuidText(a->id)}}),
              (QJsonObject{{"exists", true}, {"state", "exited"}, {"name", "a"}, {"branch", "varnix/a"},
                           {"exited", true}, {"exit_code", 2}}));
    // A lowercase uuid is accepted as the same id.
    EXPECT_EQ(ok("status", {{"session_id", uuidText(b->id).toLower()}}),
              (QJsonObject{{"exists", true}, {"state", "thinking"}, {"name", "b"}, {"branch", ""}}));
    // Another orchestrator's child, a plain tab and the caller itself all read as a closed,
    // non-existent session, not as an error.
    for (const SessionRef& s : {theirs, user, orch})
        EXPECT_EQ(ok("status", {{"session_id", uuidText(s->id)}}), (QJsonObject{{"exists", false}, {"state", "closed"}}));
    EXPECT_EQ(ok("result", {{"session_id", uuidText(theirs->id)}}), (QJsonObject{{"exists", false}}));

    // list returns only this orchestrator's children, in the window's order, with four fields
    // each.
    EXPECT_EQ(ok("list", {}),
              (QJsonObject{{"sessions", QJsonArray{QJsonObject{{"session_id", uuidText(a->id)}, {"name", "a"},
                                                               {"state", "exited"}, {"agent", "claude"}},
                                                   QJsonObject{{"session_id", uuidText(b->id)}, {"name", "b"},
                                                               {"state", "thinking"}, {"agent", "codex"}}}}}));
    // From `other`'s side, only `theirs` is listed.
    EXPECT_EQ(service.handle(uuidText(other->id), "list", {})["result"].toObject()["sessions"].toArray().size(), 1);
    const SessionRef lone = add("lone", std::nullopt, std::nullopt, claude());
    lone->isOrchestrator = true;
    // An orchestrator with no children gets an empty array, not an error.
    EXPECT_EQ(service.handle(uuidText(lone->id), "list", {})["result"], (QJsonObject{{"sessions", QJsonArray{}}}));
}

TEST_F(OrchestrationTools, ResultReadsTheClaudeTranscriptOrTheCodexRollout) {
    const QString wt = repo.sibling("wt-claude");
    const SessionRef c = add("c", orch->id, wt, claude());
    // The transcript directory is located from the worktree path of the Claude session.
    const QString dir = ClaudeTranscriptLocator::transcriptDirectory(wt);
    // The last assistant text entry wins: "first" is skipped, and the trailing tool_use entry does
    // not hide "Done: all green".
    writeTextFile(dir + "/s.jsonl",
                  R"({"type":"assistant","message":{"content":[{"type":"text","text":"first"}]}})" "\n"
                  R"({"type":"assistant","message":{"content":[{"type":"text","text":"Done: all green"}]}})" "\n"
                  R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash"}]}})" "\n");
    EXPECT_EQ(ok("result", {{"session_id", uuidText(c->id)}}),
              (QJsonObject{{"exists", true}, {"state", "idle"}, {"has_result", true}, {"text", "Done: all green"}}));

    // A codex session with no rollout path has no result, reported as has_result false with empty
    // text.
    const SessionRef x = add("x", orch->id, repo.sibling("wt-codex"), codex());
    EXPECT_EQ(ok("result", {{"session_id", uuidText(x->id)}}),
              (QJsonObject{{"exists", true}, {"state", "idle"}, {"has_result", false}, {"text", ""}}));
    const QString rollout = repo.sibling("codex") + "/rollout-1.jsonl";
    // The agent_message event's text is returned, not the earlier response_item output, and the
    // trailing token_count line does not hide it.
    writeTextFile(rollout,
                  R"({"type":"session_meta","payload":{"id":"c1","cwd":"/x"}})" "\n"
                  R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"older"}]}})" "\n"
                  R"({"type":"event_msg","payload":{"type":"agent_message","message":"Codex says done"}})" "\n"
                  R"({"type":"event_msg","payload":{"type":"token_count","info":null}})" "\n");
    x->agentTranscriptPath = rollout;
    EXPECT_EQ(ok("result", {{"session_id", uuidText(x->id)}})["text"], "Codex says done");
}

TEST_F(OrchestrationTools, SayTypesIntoTheChildAfterAnswering) {
    const SessionRef a = add("a", orch->id, std::nullopt, claude());
    const struct {
        QJsonValue submit;
        bool expected;
    } cases[] = {{QJsonValue(QJsonValue::Undefined), true}, {false, false}, {true, true}, {"no", true}};
    for (const auto& c : cases) {
        fake.typed.clear();
        QJsonObject args{{"session_id", uuidText(a->id)}, {"text", "  please rework X  "}};
        // An undefined case leaves the key out entirely rather than sending null.
        if (!c.submit.isUndefined()) args["submit"] = c.submit;
        EXPECT_EQ(ok("say", args), (QJsonObject{{"sent", true}}));
        // Typing must happen only after the tool's reply is produced, never inside the call.
        EXPECT_TRUE(fake.typed.isEmpty()) << "typed after the answer has gone";
        ASSERT_TRUE(waitUntil([&] { return !fake.typed.isEmpty(); }));
        EXPECT_EQ(fake.typed[0].id, a->id);
        // Unlike a spawn task, the text is typed untrimmed, with its surrounding spaces kept.
        EXPECT_EQ(fake.typed[0].text, "  please rework X  ");
        EXPECT_EQ(fake.typed[0].submit, c.expected);
    }
}

TEST_F(OrchestrationTools, CloseAsksTheUserAndKeepsTheBranch) {
    // The curly quotes in the name test that the title wraps the name in quotes as it stands.
    const SessionRef a = add("worker “1”", orch->id, std::nullopt, claude());
    const QUuid gone = QUuid::createUuid();
    // An unknown id reports closed with already_gone and never asks the user.
    EXPECT_EQ(ok("close", {{"session_id", uuidText(gone)}}), (QJsonObject{{"closed", true}, {"already_gone", true}}));
    EXPECT_TRUE(fake.asked.isEmpty());

    fake.answer = false;
    // After a declined confirmation the session is still in the window.
    EXPECT_EQ(ok("close", {{"session_id", uuidText(a->id)}}), (QJsonObject{{"closed", false}, {"declined", true}}));
    ASSERT_EQ(fake.asked.size(), 1);
    // The title wraps the session name, including its own quotes, in curly quotes.
    EXPECT_EQ(fake.asked[0].title, QString::fromUtf8("Close sub-agent \u201cworker \u201c1\u201d\u201d?"));
    EXPECT_EQ(fake.asked[0].message, QString::fromUtf8("The orchestrator wants to close this session. Its branch is kept "
                                                       "\u2014 closing does not merge or delete anything."));
    EXPECT_EQ(fake.asked[0].confirmTitle, "Close");
    EXPECT_EQ(fake.askedOn[0], &window);
    EXPECT_GE(window.indexOf(a->id), 0);

    // From a connection thread, as the control server calls it.
    fake.answer = true;
    // Runs the close on a separate thread through std::async. The test polls the future until it
    // is ready, then expects success and the session removed through closeSession.
    auto pending = std::async(std::launch::async, [&] { return call("close", {{"session_id", uuidText(a->id)}}); });
    ASSERT_TRUE(waitUntil([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(pending.get(), (QJsonObject{{"ok", true}, {"result", QJsonObject{{"closed", true}}}}));
    EXPECT_EQ(fake.closed, QList<QUuid>{a->id});
    EXPECT_LT(window.indexOf(a->id), 0);
}

TEST_F(OrchestrationTools, MergeOpensTheReviewAndReportsTheUsersDecision) {
    const QJsonObject worker = ok("spawn", {{"task", "t"}, {"branch", "fixtest"}});
    const QString wt = worker["worktree_path"].toString();
    repo.write("fix.txt", "fixed\n", wt);
    repo.commitAll("fix", wt);

    // A declined review yields merged false; the review is given the full branch name, the
    // worktree path and the repository root.
    fake.outcome = ReviewOutcome::declined();
    EXPECT_EQ(ok("merge", {{"branch", "fixtest"}}), (QJsonObject{{"merged", false}, {"declined", true}}));
    ASSERT_EQ(fake.reviews.size(), 1);
    EXPECT_EQ(fake.reviews[0].branch, "varnix/fixtest");
    EXPECT_EQ(fake.reviews[0].path, wt);
    EXPECT_EQ(fake.reviews[0].root, repo.root);

    fake.outcome = ReviewOutcome::failed("CONFLICT in fix.txt");
    // The prefixed branch name is accepted too. A failed merge still succeeds as a tool call and
    // passes its error text through.
    EXPECT_EQ(ok("merge", {{"branch", "varnix/fixtest"}}), (QJsonObject{{"merged", false}, {"error", "CONFLICT in fix.txt"}}));

    fake.outcome = ReviewOutcome::merged("Merge made by the 'ort' strategy.", false);
    // A padded short name is trimmed. The result names the target branch "main" and the merge
    // output, and without clean-up the worktree stays.
    EXPECT_EQ(ok("merge", {{"branch", " fixtest "}}),
              (QJsonObject{{"merged", true}, {"branch", "varnix/fixtest"}, {"into", "main"},
                           {"output", "Merge made by the 'ort' strategy."}}));
    EXPECT_TRUE(QFileInfo::exists(wt));

    // With the clean-up box ticked the worker's tab closes, then worktree and branch go.
    fake.outcome = ReviewOutcome::merged("ok", true);
    const QUuid workerID = QUuid::fromString(worker["session_id"].toString());
    const QJsonObject merged = ok("merge", {{"branch", "fixtest"}});
    EXPECT_EQ(merged["cleanup"],
              (QJsonObject{{"removed", true}, {"worktree_removed", true}, {"branch_deleted", true}}));
    EXPECT_TRUE(fake.closed.contains(workerID));
    EXPECT_FALSE(QFileInfo::exists(wt));
    EXPECT_EQ(repo.out({"branch", "--list", "varnix/fixtest"}), "");
}

TEST(OrchestrationHelpers, BranchAndModelTexts) {
    // sanitizeBranch traces: "fix login!" gives "fix-login", "-_a_-" gives "a" as edge separators
    // go, and "ünï" gives "n" as non-ASCII letters are dropped. "__" and "" give nothing.
    // "Fix_Login" keeps its case and underscore, unlike the branch that spawn made for the same
    // name.
    const std::pair<std::optional<QString>, std::optional<QString>> branches[] = {
        {std::nullopt, std::nullopt}, {"fix login!", "fix-login"}, {"__", std::nullopt}, {"-_a_-", "a"},
        {"Fix_Login", "Fix_Login"}, {"ünï", "n"}, {"", std::nullopt}};
    for (const auto& [in, out] : branches) EXPECT_EQ(OrchestrationService::sanitizeBranch(in), out) << in.value_or("<none>").toStdString();

    // validatedModel trims and allows '@', '/', ':', '.' and '-'. It rejects a leading dash, an
    // empty id, spaces, ';' and non-ASCII characters.
    const std::pair<QString, std::optional<QString>> models[] = {
        {" haiku\n", "haiku"}, {"claude-sonnet-4-5@20250929", "claude-sonnet-4-5@20250929"}, {"openai/gpt-5:1.0", "openai/gpt-5:1.0"},
        {"-x", std::nullopt}, {"", std::nullopt}, {"a b", std::nullopt}, {"a;rm", std::nullopt}, {"é", std::nullopt}};
    for (const auto& [in, out] : models) EXPECT_EQ(OrchestrationService::validatedModel(in), out) << in.toStdString();

    // Claude takes --model and codex takes -m; any other agent, such as "shell", gets no model
    // arguments.
    EXPECT_EQ(OrchestrationService::modelLaunchArgs("claude", "m"), (QStringList{"--model", "m"}));
    EXPECT_EQ(OrchestrationService::modelLaunchArgs("codex", "m"), (QStringList{"-m", "m"}));
    EXPECT_EQ(OrchestrationService::modelLaunchArgs("shell", "m"), QStringList());
}
