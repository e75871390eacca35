#pragma once

#include "orchestration/OrchestrationError.h"
#include "orchestration/ReviewOutcome.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <variant>

class Confirmer;
class GitRunning;
class PRCommandRunning;
class Preferences;
class SessionManager;
class WindowDirectory;

// The seven tools of a crowned orchestrator: spawn, status, list, result, say, close, merge.
// Each call names the orchestrator session; the tools work only on its project window and only
// on the sessions it spawned. Closing and merging always ask the user first.
//
// The merge and pull-request procedures are static and take their runners as parameters, so
// that the review panel and the "merge" tool share them and tests can run them without git or gh.
class OrchestrationService {
public:
    // A tool's result object, or the error the agent reads.
    using Outcome = std::variant<QJsonObject, OrchestrationError>;

    OrchestrationService(WindowDirectory& windows, Confirmer& confirmer);

    // {"ok": true, "result": {...}} or {"ok": false, "error": text}. Called on a connection
    // thread (or the main thread): "merge" and "close" wait there for the user, every other tool
    // runs on the main thread.
    QJsonObject handle(const QString& orchestrator, const QString& tool, const QJsonObject& args);

    // ---- Pure helpers

    // Characters outside [A-Za-z0-9_-] become "-", then "-" and "_" are trimmed from both ends;
    // nothing when nothing remains.
    static std::optional<QString> sanitizeBranch(const std::optional<QString>& text);
    // Trimmed; not empty, no leading "-", only [A-Za-z0-9.-:@_/].
    static std::optional<QString> validatedModel(const QString& text);
    // "model" overrides "tier"; a tier maps through the preferences, then the built-in table.
    // Fails with the bad-model, bad-tier or bad-mapping text. Either value may be absent or not
    // text (then it counts as absent).
    struct ModelChoice {
        std::optional<QString> model;
        std::optional<OrchestrationError> error;
    };
    static ModelChoice resolveSpawnModel(const QJsonValue& model, const QJsonValue& tier, const QString& agentID,
                                         const Preferences& prefs);
    // claude: --model <m>; codex: -m <m>; others: nothing.
    static QStringList modelLaunchArgs(const QString& agentID, const QString& model);
    static QJsonObject mergeResponse(const QString& branch, const QString& into, const ReviewOutcome& outcome);
    // Removes the worktree (when a path is given), then deletes the branch:
    //   {"removed": false, "error"} or {"removed": true, "worktree_removed", "branch_deleted"}.
    static QJsonObject removeMergedWorktree(const QString& root, const std::optional<QString>& path,
                                            const QString& branch);
    static QJsonObject errorResponse(const OrchestrationError& error);

    // ---- Merge and pull request

    // Merges `branch` into whatever is checked out in `root` (`into` is only reported):
    //   {"merged": false, "error": text}                          git could not be started
    //   {"merged": bool, "branch", "into", "output"}              git ran; merged = status 0
    // A merge that stopped on conflicts also carries "conflictedFiles" (the unmerged paths); the
    // repository is left mid-merge as git left it.
    static QJsonObject performMerge(const QString& branch, const QString& into, const QString& root, GitRunning& git);

    // Pushes `branch` to origin and opens a pull request against `base` with gh:
    //   {"created": false, "stage": "push", "error"}                 the push failed
    //   {"created": true, "branch", "base", "output"[, "url"]}       gh created it
    //   {"created": false, "exists": true, "url", "error"}           gh names an open pull request
    //   {"created": false, "stage": "gh", "error"}                   gh failed otherwise
    static QJsonObject performCreatePR(const QString& branch, const QString& base, const QString& root,
                                       const QString& title, const QString& body, const QString& ghPath,
                                       PRCommandRunning& runner);

    // git arguments of the push: -C <root> push -u origin -- <branch>.
    static QStringList pushArguments(const QString& branch, const QString& root);
    // The first white-space separated piece that begins with "https://".
    static std::optional<QString> extractPRURL(const QString& text);

    // The status line of a merge that stopped on conflicts.
    static QString conflictMessage(int fileCount);

private:
    Outcome spawn(const QString& orchestrator, const QJsonObject& args);
    Outcome status(const QString& orchestrator, const QJsonObject& args);
    Outcome list(const QString& orchestrator);
    Outcome result(const QString& orchestrator, const QJsonObject& args);
    Outcome say(const QString& orchestrator, const QJsonObject& args);
    Outcome close(const QString& orchestrator, const QJsonObject& args);
    Outcome merge(const QString& orchestrator, const QJsonObject& args);

    // The window holding the orchestrator session; none for a text that is not a UUID.
    SessionManager* windowFor(const QString& orchestrator) const;
    // Closes the merged branch's sessions in the orchestrator's window, then removes worktree
    // and branch.
    QJsonObject performWorktreeCleanup(const QString& root, const QString& branch, const QString& orchestrator);

    WindowDirectory& windows_;
    Confirmer& confirmer_;
};
