// The seven tools. They read and change windows and sessions on the main thread; git runs and
// transcript reads happen on the calling connection thread where the order allows, so that the
// windows stay responsive while a worktree is made.
#include "orchestration/OrchestrationService.h"

#include "core/MainThread.h"
#include "core/Preferences.h"
#include "core/Text.h"
#include "git/WorktreeManager.h"
#include "observe/ClaudeTranscripts.h"
#include "observe/CodexRollouts.h"
#include "orchestration/Confirmer.h"
#include "orchestration/OrchEvents.h"
#include "orchestration/OrchestratorConfig.h"
#include "orchestration/WindowDirectory.h"
#include "sessions/AgentProvider.h"
#include "sessions/SessionState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>

#include <memory>
#include <mutex>
#include <semaphore>

namespace {

using Outcome = OrchestrationService::Outcome;

// Runs `start` on the main thread and waits, without a time limit, for the value it hands to
// its callback (a dialog's answer, a review's outcome). On the main thread itself the event loop
// runs meanwhile.
template <typename T>
T awaitOnMain(std::function<void(std::function<void(T)>)> start) {
    // The state is shared between the waiting thread and the deliver callback and is held by
    // shared_ptr, so it outlives this call however long a dialog keeps the callback. The mutex
    // guards value, and the semaphore starts at zero so the waiter blocks until the first
    // delivery.
    struct State {
        std::mutex mutex;
        std::optional<T> value;
        std::binary_semaphore ready{0};
    };
    auto state = std::make_shared<State>();
    std::function<void(T)> deliver = [state](T value) {
        {
            std::lock_guard lock(state->mutex);
            // Only the first delivery counts: a second call to the callback returns here without
            // storing or releasing again, so the value the waiter reads cannot change under it.
            if (state->value) return;
            state->value = std::move(value);
        }
        // The release comes after the value is stored, so a waiter that gets past the semaphore
        // always finds a value to return.
        state->ready.release();
    };
    // Blocking on the semaphore here would stall the main thread that start's dialog or review
    // needs. So start runs directly, and events are processed, sleeping until more arrive, until
    // the callback has delivered.
    if (isMainThread()) {
        start(deliver);
        while (!state->ready.try_acquire()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } else {
        // From a connection thread, start is posted to the main thread and this thread blocks. If
        // the callback is never invoked, the thread stays here.
        runOnMain([start = std::move(start), deliver] { start(deliver); });
        state->ready.acquire();
    }
    // The value is read under the same mutex that deliver used to write it.
    std::lock_guard lock(state->mutex);
    return *state->value;
}

// Only a JSON string is accepted, after trimming whitespace. Text that QUuid cannot parse gives
// nothing, and callers turn that into their "'session_id' is required" error.
std::optional<QUuid> parseUuid(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    const QUuid id = QUuid::fromString(value.toString().trimmed());
    if (id.isNull()) return std::nullopt;
    return id;
}

// The child `id` of the orchestrator in its window: a session whose parent is the orchestrator.
SessionRef findChild(const SessionManager& window, const QUuid& id, const QUuid& orchestrator) {
    // Both the id and the parent must match, so an orchestrator reaches only its own children.
    // Another orchestrator's child, a top-level session and a closed session all give null alike.
    for (const SessionRef& s : window.sessions)
        if (s->id == id && s->parentOrchestratorId == orchestrator) return s;
    return nullptr;
}

// The branch name is the prefix plus the last component of the worktree path: a worktree ending in
// "agent-x1" gives the prefix followed by "agent-x1". A session without a worktree gives an empty
// string.
QString branchOf(const Session& s) {
    if (!s.worktreePath || s.worktreePath->isEmpty()) return QString();
    return QLatin1String(WorktreeManager::kBranchPrefix) + QFileInfo(*s.worktreePath).fileName();
}

// The fallback order is the session's worktree, then the window's project directory, then the
// process's current directory. result reads transcripts and rollouts from here.
QString workingDirectory(const Session& s, const SessionManager& window) {
    if (s.worktreePath && !s.worktreePath->isEmpty()) return *s.worktreePath;
    if (window.projectDir && !window.projectDir->isEmpty()) return *window.projectDir;
    return QDir::currentPath();
}

// This is the directory where resolveRepoRoot starts looking for the repository. Callers copy it
// on the main thread so that git can run later without touching the window.
QString repoSearchDirectory(const SessionManager& window) {
    return window.projectDir && !window.projectDir->isEmpty() ? *window.projectDir : QDir::currentPath();
}

}  // namespace

OrchestrationService::OrchestrationService(WindowDirectory& windows, Confirmer& confirmer)
    : windows_(windows), confirmer_(confirmer) {}

// spawn, close, merge and result run on the calling thread because they block on the user or do
// git and file work; they hop to the main thread themselves. status, list and say run entirely
// inside one main-thread call. If no name matches, the unknown-tool error set first is what
// remains.
QJsonObject OrchestrationService::handle(const QString& orchestrator, const QString& tool, const QJsonObject& args) {
    Outcome outcome = OrchestrationError::badArgs(QStringLiteral("unknown tool '%1'").arg(tool));
    if (tool == QLatin1String("spawn")) outcome = spawn(orchestrator, args);
    else if (tool == QLatin1String("close")) outcome = close(orchestrator, args);
    else if (tool == QLatin1String("merge")) outcome = merge(orchestrator, args);
    else if (tool == QLatin1String("result")) outcome = result(orchestrator, args);
    else if (tool == QLatin1String("status") || tool == QLatin1String("list") || tool == QLatin1String("say")) {
        // The call is synchronous, so capturing outcome by reference is enough for the result to
        // be visible after it returns.
        runOnMainSync([&] {
            if (tool == QLatin1String("status")) outcome = status(orchestrator, args);
            else if (tool == QLatin1String("list")) outcome = list(orchestrator);
            else outcome = say(orchestrator, args);
        });
    }
    // Errors take the {"ok": false} shape from errorResponse. Any other outcome is wrapped under
    // "result".
    if (const auto* error = std::get_if<OrchestrationError>(&outcome)) return errorResponse(*error);
    return {{"ok", true}, {"result", std::get<QJsonObject>(outcome)}};
}

// The raw text is parsed without trimming, and an unparseable text gives no window. The first
// manager whose indexOf finds the id wins, and null entries are skipped.
SessionManager* OrchestrationService::windowFor(const QString& orchestrator) const {
    const QUuid id = QUuid::fromString(orchestrator);
    if (id.isNull()) return nullptr;
    for (SessionManager* m : windows_.managers())
        if (m && m->indexOf(id) >= 0) return m;
    return nullptr;
}

// ---- spawn

Outcome OrchestrationService::spawn(const QString& orchestrator, const QJsonObject& args) {
    // On the main thread: the window, and every argument checked before anything is created.
    struct Plan {
        // Once error is set, the lambda returns and the remaining fields are never read.
        std::optional<OrchestrationError> error;
        QString task, base, name, searchDir;
        AgentProviderRef provider;
        std::optional<QString> model;
    } plan;
    // All window and preference reads happen in this one main-thread hop. Every argument error
    // returns before any git command runs or any worktree exists.
    runOnMainSync([&] {
        SessionManager* window = windowFor(orchestrator);
        if (!window) {
            plan.error = OrchestrationError::noWindow();
            return;
        }
        // A missing or non-string task becomes an empty string through toString, so it fails as
        // "required".
        plan.task = args.value("task").toString().trimmed();
        if (plan.task.isEmpty()) {
            plan.error = OrchestrationError::badArgs(QStringLiteral("'task' is required"));
            return;
        }
        const QJsonValue agent = args.value("agent");
        // A non-string "agent" falls back to the default provider's id.
        plan.provider = AgentRegistry::provider(agent.isString() ? agent.toString()
                                                                 : AgentRegistry::defaultProvider()->id());
        // The tier is resolved for the chosen provider's id, so the same tier can mean different
        // models for different agents.
        const ModelChoice choice =
            resolveSpawnModel(args.value("model"), args.value("tier"), plan.provider->id(), Preferences::shared());
        if (choice.error) {
            plan.error = choice.error;
            return;
        }
        plan.model = choice.model;
        // An empty base means none is given; it is passed on as nullopt below.
        plan.base = args.value("base_branch").isString() ? args.value("base_branch").toString().trimmed() : QString();
        const QJsonValue branch = args.value("branch");
        // When "branch" is absent, not text, or sanitizes to nothing, the name is "agent-" plus
        // the first six characters of a fresh UUID's text, lowercased.
        plan.name = sanitizeBranch(branch.isString() ? std::optional<QString>(branch.toString()) : std::nullopt)
                        .value_or(QStringLiteral("agent-") + uuidText(QUuid::createUuid()).left(6).toLower());
        plan.searchDir = repoSearchDirectory(*window);
    });
    // Argument errors return here, before any repository work starts.
    if (plan.error) return *plan.error;

    // The repository and the worktree (git, off the main thread when called from a connection).
    const std::optional<QString> root = WorktreeManager::resolveRepoRoot(plan.searchDir);
    // This case is reported as worktreeFailed here, while merge reports the same condition as
    // badArgs.
    if (!root) return OrchestrationError::worktreeFailed(QStringLiteral("not inside a git repository"));
    WorktreeManager& worktrees = WorktreeManager::shared();
    // base_branch must be an existing local branch, and this is checked before the worktree is
    // created.
    if (!plan.base.isEmpty() && !worktrees.branches(*root).contains(plan.base))
        return OrchestrationError::badArgs(QStringLiteral("base_branch '%1' is not a local branch").arg(plan.base));
    const WorktreeManager::Created created =
        worktrees.createWorktree(plan.name, plan.base.isEmpty() ? std::nullopt : std::optional(plan.base), *root);
    // The worktree manager's error description is passed through to the agent.
    if (!created.ok()) return OrchestrationError::worktreeFailed(created.error->description());
    // Whether workers can be confined decides both the claude permission mode and whether
    // sandboxRepoRoot is set below.
    const bool sandboxed = windows_.canConfineWorkers();

    const QString agentID = plan.provider->id();
    // Model arguments come first; the agent-specific flags are appended after them.
    QStringList launchArgs = plan.model ? modelLaunchArgs(agentID, *plan.model) : QStringList();
    // The id is made here rather than by createSession so the event file path exists before the
    // session does and can go into its launch arguments. The same id is returned as session_id.
    const QUuid id = QUuid::createUuid();
    const QString eventFile = OrchEvents::eventFilePath(id);
    if (agentID == QLatin1String("claude")) {
        // Without confinement the worker still asks before running commands.
        launchArgs << QStringLiteral("--permission-mode")
                   << (sandboxed ? QStringLiteral("bypassPermissions") : QStringLiteral("acceptEdits"))
                   << QStringLiteral("--settings") << OrchestratorConfig::claudeWorkerSettingsJSON(eventFile);
    } else if (agentID == QLatin1String("codex")) {
        // A codex worker's finished turn touches the same per-session event file that the claude
        // Stop hook touches. Other agents get only the model arguments.
        launchArgs << OrchestratorConfig::codexNotifyArgs(eventFile);
    }

    std::optional<OrchestrationError> lost;
    runOnMainSync([&] {
        // The window may have closed while git ran.
        SessionManager* window = windowFor(orchestrator);
        if (!window) {
            lost = OrchestrationError::noWindow();
            return;
        }
        // The child is created as a non-orchestrator and not activated, with the task as its
        // initial prompt. sandboxRepoRoot is set only when workers can be confined.
        SessionManager::CreateOptions o;
        o.name = plan.name;
        o.worktreePath = created.path;
        o.agent = plan.provider;
        o.initialPrompt = plan.task;
        o.launchArgs = launchArgs;
        o.orchestrator = false;
        if (sandboxed) o.sandboxRepoRoot = *root;
        o.activate = false;
        o.id = id;
        const SessionRef child = windows_.createSession(*window, o);
        // parentOrchestratorId is what findChild and list match on. Without it, status, result,
        // say and close could not reach the child.
        if (child) child->parentOrchestratorId = QUuid::fromString(orchestrator);
    });
    if (lost) return *lost;

    // The reported branch is built from safeBranchName(plan.name) and the prefix, while the path
    // comes from createWorktree.
    QJsonObject out{{"session_id", uuidText(id)},
                    {"branch", QLatin1String(WorktreeManager::kBranchPrefix) + WorktreeManager::safeBranchName(plan.name)},
                    {"worktree_path", created.path},
                    {"agent", agentID}};
    // "model" appears only when a model or tier resolved to one.
    if (plan.model) out.insert("model", *plan.model);
    return out;
}

// ---- status, list, result, say (main thread)

Outcome OrchestrationService::status(const QString& orchestrator, const QJsonObject& args) {
    // session_id is checked before the window lookup, so a bad id is reported even when the window
    // is gone.
    const auto childID = parseUuid(args.value("session_id"));
    if (!childID) return OrchestrationError::badArgs(QStringLiteral("'session_id' is required"));
    SessionManager* window = windowFor(orchestrator);
    if (!window) return OrchestrationError::noWindow();
    const SessionRef child = findChild(*window, *childID, QUuid::fromString(orchestrator));
    // A child that is not found counts as closed rather than as an error, so polling after a close
    // does not fail.
    if (!child) return QJsonObject{{"exists", false}, {"state", "closed"}};
    QJsonObject out{{"exists", true},
                    {"state", sessionStateText(child->state)},
                    {"name", child->name},
                    {"branch", branchOf(*child)}};
    // exit_code is added only for an exited session whose code is known.
    if (child->state == SessionState::exited) {
        out.insert("exited", true);
        if (child->exitCode) out.insert("exit_code", *child->exitCode);
    }
    return out;
}

Outcome OrchestrationService::list(const QString& orchestrator) {
    SessionManager* window = windowFor(orchestrator);
    if (!window) return OrchestrationError::noWindow();
    const QUuid parent = QUuid::fromString(orchestrator);
    QJsonArray sessions;
    for (const SessionRef& s : window->sessions) {
        // Only this orchestrator's children are listed, in the window's session order. "agent" is
        // empty for a session without a provider.
        if (s->parentOrchestratorId != parent) continue;
        sessions.append(QJsonObject{{"session_id", uuidText(s->id)},
                                    {"name", s->name},
                                    {"state", sessionStateText(s->state)},
                                    {"agent", s->agent ? s->agent->id() : QString()}});
    }
    return QJsonObject{{"sessions", sessions}};
}

Outcome OrchestrationService::result(const QString& orchestrator, const QJsonObject& args) {
    const auto childID = parseUuid(args.value("session_id"));
    if (!childID) return OrchestrationError::badArgs(QStringLiteral("'session_id' is required"));
    // The session is read on the main thread; its transcript (often many megabytes) is read here,
    // on the connection's thread, so that no window waits for it.
    std::optional<OrchestrationError> error;
    // These are copies of the session's fields, taken on the main thread so that the slow reads
    // below need no access to the session.
    bool exists = false;
    bool codex = false;
    QString state;
    QString directory;
    std::optional<QString> transcript;
    runOnMainSync([&] {
        SessionManager* window = windowFor(orchestrator);
        if (!window) {
            error = OrchestrationError::noWindow();
            return;
        }
        const SessionRef child = findChild(*window, *childID, QUuid::fromString(orchestrator));
        if (!child) return;
        exists = true;
        // This flag decides which reader is used below.
        codex = child->agent && child->agent->id() == QLatin1String("codex");
        state = sessionStateText(child->state);
        directory = workingDirectory(*child, *window);
        // The transcript path is only used for codex rollouts; the claude reader works from the
        // directory.
        transcript = child->agentTranscriptPath;
    });
    if (error) return *error;
    if (!exists) return QJsonObject{{"exists", false}};
    std::optional<QString> text;
    if (codex) {
        // Codex writes no Claude transcript: its answer is in its rollout.
        std::optional<QString> rollout = transcript;
        if (!rollout) rollout = CodexRolloutLocator::findLatestRollout(directory, std::nullopt);
        if (rollout) text = CodexRolloutReader::lastAgentMessage(*rollout);
    } else {
        // The claude reader locates the transcript from the working directory, not from
        // agentTranscriptPath.
        text = ClaudeTranscriptReader::lastAssistantText(directory);
    }
    // has_result is false when no text was found, and "text" is then an empty string.
    return QJsonObject{{"exists", true},
                       {"state", state},
                       {"has_result", text.has_value()},
                       {"text", text.value_or(QString())}};
}

Outcome OrchestrationService::say(const QString& orchestrator, const QJsonObject& args) {
    const auto childID = parseUuid(args.value("session_id"));
    if (!childID) return OrchestrationError::badArgs(QStringLiteral("'session_id' is required"));
    SessionManager* window = windowFor(orchestrator);
    if (!window) return OrchestrationError::noWindow();
    const SessionRef child = findChild(*window, *childID, QUuid::fromString(orchestrator));
    if (!child) return OrchestrationError::sessionNotFound(uuidText(*childID));
    const QJsonValue text = args.value("text");
    // Missing, non-string or empty text is rejected before anything is queued.
    if (!text.isString() || text.toString().isEmpty())
        return OrchestrationError::badArgs(QStringLiteral("'text' is required"));
    const QJsonValue submit = args.value("submit");
    // Only a JSON bool overrides the default of true, so a string "false" still submits.
    const bool enter = submit.isBool() ? submit.toBool() : true;
    // Typed after the answer has gone back.
    std::weak_ptr<Session> weak = child;
    WindowDirectory* windows = &windows_;
    // The call posts without waiting, and weak.lock skips a session that closed in between. "sent"
    // therefore reports that the text was queued, not that it was typed.
    runOnMain([windows, weak, t = text.toString(), enter] {
        if (const SessionRef s = weak.lock()) windows->sendText(s, t, enter);
    });
    return QJsonObject{{"sent", true}};
}

// ---- close (waits for the user)

Outcome OrchestrationService::close(const QString& orchestrator, const QJsonObject& args) {
    // gone marks a child that was not found, which close reports as already closed rather than as
    // an error.
    struct Target {
        std::optional<OrchestrationError> error;
        bool gone = false;
        // QPointer becomes null if the window is destroyed while the dialog is open, which the
        // final step checks.
        QPointer<SessionManager> window;
        QUuid id;
        QString name;
    } target;
    runOnMainSync([&] {
        const auto childID = parseUuid(args.value("session_id"));
        if (!childID) {
            target.error = OrchestrationError::badArgs(QStringLiteral("'session_id' is required"));
            return;
        }
        SessionManager* window = windowFor(orchestrator);
        if (!window) {
            target.error = OrchestrationError::noWindow();
            return;
        }
        const SessionRef child = findChild(*window, *childID, QUuid::fromString(orchestrator));
        if (!child) {
            target.gone = true;
            return;
        }
        target.window = window;
        target.id = child->id;
        target.name = child->name;
    });
    if (target.error) return *target.error;
    // A child that is already gone is reported as closed, with already_gone set.
    if (target.gone) return QJsonObject{{"closed", true}, {"already_gone", true}};

    const Confirmer::Request request{
        QStringLiteral("Close sub-agent \u201c%1\u201d?").arg(target.name),
        QStringLiteral("The orchestrator wants to close this session. Its branch is kept \u2014 closing does not "
                       "merge or delete anything."),
        QStringLiteral("Close")};
    Confirmer* confirmer = &confirmer_;
    const QPointer<SessionManager> window = target.window;
    // The dialog is parented to the window, which may be null by now. This thread waits, without a
    // time limit, for the answer.
    const bool yes = awaitOnMain<bool>([confirmer, window, request](std::function<void(bool)> answer) {
        confirmer->confirm(window.data(), request, std::move(answer));
    });
    // A declined close is a normal result, not an error.
    if (!yes) return QJsonObject{{"closed", false}, {"declined", true}};

    // The session is looked up again by id because indices can shift while the dialog is open. If
    // it has vanished, nothing is closed, but the reply is still closed: true.
    runOnMainSync([&] {
        if (!window) return;
        const int index = window->indexOf(target.id);
        if (index >= 0) windows_.closeSession(*window, index);
    });
    return QJsonObject{{"closed", true}};
}

// ---- merge (waits for the user)

Outcome OrchestrationService::merge(const QString& orchestrator, const QJsonObject& args) {
    // A missing or non-string branch becomes empty and fails as required.
    const QString branch = args.value("branch").toString().trimmed();
    if (branch.isEmpty()) return OrchestrationError::badArgs(QStringLiteral("'branch' is required"));

    QString searchDir;
    bool found = false;
    // Only the window lookup runs on the main thread; the git queries below run on the calling
    // thread.
    runOnMainSync([&] {
        if (SessionManager* window = windowFor(orchestrator)) {
            found = true;
            searchDir = repoSearchDirectory(*window);
        }
    });
    if (!found) return OrchestrationError::noWindow();
    const std::optional<QString> root = WorktreeManager::resolveRepoRoot(searchDir);
    // A missing repository is reported as badArgs here, unlike spawn's worktreeFailed.
    if (!root) return OrchestrationError::badArgs(QStringLiteral("not inside a git repository"));

    WorktreeManager& worktrees = WorktreeManager::shared();
    const QStringList local = worktrees.branches(*root);
    QString resolved;
    // An exact local name wins; otherwise the prefixed name is tried. Given "fix-x" and only the
    // prefix plus "fix-x" exists locally, that prefixed branch is resolved.
    if (local.contains(branch)) resolved = branch;
    else if (local.contains(QLatin1String(WorktreeManager::kBranchPrefix) + branch))
        resolved = QLatin1String(WorktreeManager::kBranchPrefix) + branch;
    else return OrchestrationError::badArgs(QStringLiteral("'%1' is not a local branch").arg(branch));

    std::optional<QString> worktreePath;
    // Only a branch checked out in some worktree can be reviewed, and the first worktree on that
    // branch is used.
    for (const WorktreeManager::Worktree& wt : worktrees.runWorktreeList(*root))
        if (wt.branch == resolved) {
            worktreePath = wt.path;
            break;
        }
    if (!worktreePath)
        return OrchestrationError::badArgs(
            QStringLiteral("'%1' has no worktree to review; merge it from the sidebar instead").arg(branch));
    // into is only reported in the response; when no default branch is detected, the fixed phrase
    // stands in its place.
    const QString into = worktrees.detectDefaultBranch(*root).value_or(QStringLiteral("the current branch"));

    // presented is false when the window is gone or presentReview declined. Both cases are
    // reported as noWindow.
    struct Review {
        bool presented = false;
        ReviewOutcome outcome;
    };
    WindowDirectory* windows = &windows_;
    // The lambda runs on the main thread and looks up the window again, since it may have closed
    // while git ran. done is called either by the review's callback or at once with presented
    // false.
    const Review review = awaitOnMain<Review>(
        [this, windows, orchestrator, path = *worktreePath, resolved, r = *root](std::function<void(Review)> done) {
            SessionManager* window = windowFor(orchestrator);
            const bool shown = window && windows->presentReview(*window, path, resolved, r,
                                                                [done](const ReviewOutcome& o) { done({true, o}); });
            if (!shown) done({false, {}});
        });
    if (!review.presented) return OrchestrationError::noWindow();

    QJsonObject out = mergeResponse(resolved, into, review.outcome);
    // Cleanup runs only after a completed merge for which the review asked for it. Its result is
    // nested under "cleanup".
    if (review.outcome.kind == ReviewOutcome::Kind::merged && review.outcome.cleanupRequested)
        out.insert("cleanup", performWorktreeCleanup(*root, resolved, orchestrator));
    return out;
}

QJsonObject OrchestrationService::performWorktreeCleanup(const QString& root, const QString& branch,
                                                         const QString& orchestrator) {
    // The worktree list is read again after the review. Without a path, only the branch is
    // deleted.
    std::optional<QString> path;
    for (const WorktreeManager::Worktree& wt : WorktreeManager::shared().runWorktreeList(root))
        if (wt.branch == branch) {
            path = wt.path;
            break;
        }
    if (path) {
        // The worktree's tabs would be left in a deleted directory.
        runOnMainSync([&] {
            SessionManager* window = windowFor(orchestrator);
            if (!window) return;
            // The loop runs backwards so that closing index i does not shift the indices still to
            // be visited.
            for (int i = int(window->sessions.size()) - 1; i >= 0; --i)
                if (window->sessions.at(i)->worktreePath == *path) windows_.closeSession(*window, i);
        });
    }
    // A nullopt path makes removeMergedWorktree skip the worktree step and go straight to the
    // branch.
    return removeMergedWorktree(root, path, branch);
}
