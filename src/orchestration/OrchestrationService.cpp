// The parts of the service that need no window or session: argument helpers, responses, and
// the merge and pull-request procedures. The tools themselves, which work on sessions, are in
// OrchestrationServiceTools.cpp.
#include "orchestration/OrchestrationService.h"

#include "core/Preferences.h"
#include "git/ProcessRunner.h"
#include "git/WorktreeManager.h"
#include "orchestration/OrchestratorConfig.h"

#include <QJsonArray>
#include <QRegularExpression>

// Maps each kind to the text the agent reads. The two message kinds append their detail after a
// fixed prefix, sessionNotFound wraps the id in a sentence, and noWindow ignores its detail.
QString OrchestrationError::description() const {
    switch (kind_) {
    case Kind::sessionNotFound: return QStringLiteral("No session found with id ") + detail_ + QLatin1Char('.');
    case Kind::badArgs: return QStringLiteral("Bad arguments: ") + detail_;
    case Kind::worktreeFailed: return QStringLiteral("Could not create worktree: ") + detail_;
    case Kind::noWindow: return QStringLiteral("No Varnix project window is available.");
    }
    // Reached only if kind_ holds a value outside the enum, since every named kind returns inside
    // the switch.
    return detail_;
}

namespace {

// Any character at or above 128 is rejected before narrowing to char, so a wide character cannot
// alias onto an allowed ASCII one through its low byte.
bool inSet(QChar c, QLatin1String set) { return c.unicode() < 128 && set.contains(QLatin1Char(char(c.unicode()))); }

// Branch names keep letters, digits, '-' and '_'. Model ids also allow '.', ':', '@' and '/'.
const QLatin1String kBranchCharacters("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
const QLatin1String kModelCharacters("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-:@_/");

}  // namespace

// A null input, or a name that trims to nothing such as "///", yields nullopt rather than an empty
// branch.
std::optional<QString> OrchestrationService::sanitizeBranch(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QString out = *text;
    for (QChar& c : out)
        if (!inSet(c, kBranchCharacters)) c = u'-';
    // Each disallowed character has already become '-', so the trim then cuts leading and trailing
    // runs of '-' and '_'. For example, "feat/Login page!" becomes "feat-Login-page-" and then
    // "feat-Login-page".
    qsizetype begin = 0, end = out.size();
    const auto trimmed = [](QChar c) { return c == u'-' || c == u'_'; };
    while (begin < end && trimmed(out[begin])) ++begin;
    while (end > begin && trimmed(out[end - 1])) --end;
    out = out.mid(begin, end - begin);
    if (out.isEmpty()) return std::nullopt;
    return out;
}

// Returns the trimmed text only when it is non-empty, does not start with '-', and has every
// character in the model set. Rejecting a leading '-' keeps the value passed after the model flag
// from starting like an option.
std::optional<QString> OrchestrationService::validatedModel(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.startsWith(u'-')) return std::nullopt;
    for (QChar c : t)
        if (!inSet(c, kModelCharacters)) return std::nullopt;
    return t;
}

// A non-blank 'model' string takes precedence, and the tier is not consulted. A blank or
// non-string model falls through to the tier. A blank tier, or a known tier with no mapping for
// this agent, gives an empty choice rather than an error. An unknown tier, or a mapped id that
// fails validatedModel, gives badArgs.
OrchestrationService::ModelChoice OrchestrationService::resolveSpawnModel(const QJsonValue& model,
                                                                          const QJsonValue& tier,
                                                                          const QString& agentID,
                                                                          const Preferences& prefs) {
    if (model.isString() && !model.toString().trimmed().isEmpty()) {
        const QString trimmed = model.toString().trimmed();
        if (auto valid = validatedModel(trimmed)) return {valid, std::nullopt};
        return {std::nullopt,
                OrchestrationError::badArgs(QStringLiteral("'model' value '%1' is not a valid model id").arg(trimmed))};
    }
    const QString t = tier.isString() ? tier.toString().trimmed() : QString();
    if (t.isEmpty()) return {};
    if (!OrchestratorConfig::tierNames().contains(t))
        return {std::nullopt, OrchestrationError::badArgs(QStringLiteral("'tier' must be one of light|standard|heavy"))};
    const std::optional<QString> mapped = OrchestratorConfig::model(t, agentID, prefs);
    if (!mapped) return {};
    if (auto valid = validatedModel(*mapped)) return {valid, std::nullopt};
    return {std::nullopt, OrchestrationError::badArgs(
                              QStringLiteral("tier '%1' maps to an invalid model id '%2'").arg(t, *mapped))};
}

// Only the agent ids "claude" and "codex" get a flag. Any other agent gets no arguments, so the
// chosen model is not passed on its command line.
QStringList OrchestrationService::modelLaunchArgs(const QString& agentID, const QString& model) {
    if (agentID == QLatin1String("claude")) return {QStringLiteral("--model"), model};
    if (agentID == QLatin1String("codex")) return {QStringLiteral("-m"), model};
    return {};
}

QJsonObject OrchestrationService::mergeResponse(const QString& branch, const QString& into,
                                                const ReviewOutcome& outcome) {
    switch (outcome.kind) {
    case ReviewOutcome::Kind::merged:
        return {{"merged", true}, {"branch", branch}, {"into", into}, {"output", outcome.output}};
    case ReviewOutcome::Kind::failed: return {{"merged", false}, {"error", outcome.failure}};
    // Declined shares the final return with any kind outside the listed ones.
    case ReviewOutcome::Kind::declined: break;
    }
    return {{"merged", false}, {"declined", true}};
}

// The worktree goes first; if its removal reports an error, the branch is left untouched and
// removed is false. A branch deletion that returns a value still leaves removed true, with
// branch_deleted false.
QJsonObject OrchestrationService::removeMergedWorktree(const QString& root, const std::optional<QString>& path,
                                                       const QString& branch) {
    WorktreeManager& worktrees = WorktreeManager::shared();
    if (path) {
        if (const auto error = worktrees.removeWorktree(root, *path))
            return {{"removed", false}, {"error", error->description()}};
    }
    const bool deleted = !worktrees.deleteBranch(branch, root).has_value();
    return {{"removed", true}, {"worktree_removed", path.has_value()}, {"branch_deleted", deleted}};
}

QJsonObject OrchestrationService::errorResponse(const OrchestrationError& error) {
    return {{"ok", false}, {"error", error.description()}};
}

QJsonObject OrchestrationService::performMerge(const QString& branch, const QString& into, const QString& root,
                                               GitRunning& git) {
    // A launchError means git never ran, so the response carries only the error and no branch
    // fields. Otherwise merged is true only for exit status 0, and the trimmed output is returned
    // in both cases.
    const GitRunning::MergeOutcome outcome = git.mergeBranch(branch, root);
    if (outcome.launchError) return {{"merged", false}, {"error", *outcome.launchError}};
    QJsonObject result{{"merged", outcome.result.status == 0},
                       {"branch", branch},
                       {"into", into},
                       {"output", outcome.result.output.trimmed()}};
    if (outcome.result.status != 0) {
        // A conflicted merge is not a plain failure: the repository is now mid-merge.
        const QStringList conflicted = git.conflictedFiles(root);
        if (!conflicted.isEmpty()) result.insert("conflictedFiles", QJsonArray::fromStringList(conflicted));
    }
    return result;
}

// The "--" ends option parsing, so the branch is always read as a refspec even if it starts with
// '-'.
QStringList OrchestrationService::pushArguments(const QString& branch, const QString& root) {
    return {QStringLiteral("-C"), root, QStringLiteral("push"), QStringLiteral("-u"), QStringLiteral("origin"),
            QStringLiteral("--"), branch};
}

// The push runs first; if it fails, the response reports stage "push" and gh is never run. On
// success, the url is added only when extractPRURL finds one in the output.
QJsonObject OrchestrationService::performCreatePR(const QString& branch, const QString& base, const QString& root,
                                                  const QString& title, const QString& body, const QString& ghPath,
                                                  PRCommandRunning& runner) {
    const CommandOutput push = runner.run(QStringLiteral("/usr/bin/git"), pushArguments(branch, root), root);
    if (push.status != 0) return {{"created", false}, {"stage", "push"}, {"error", push.output}};

    const CommandOutput gh = runner.run(ghPath,
                                        {QStringLiteral("pr"), QStringLiteral("create"), QStringLiteral("--head"), branch,
                                         QStringLiteral("--base"), base, QStringLiteral("--title"), title,
                                         QStringLiteral("--body"), body},
                                        root);
    const std::optional<QString> url = extractPRURL(gh.output);
    if (gh.status == 0) {
        QJsonObject result{{"created", true}, {"branch", branch}, {"base", base}, {"output", gh.output}};
        if (url) result.insert("url", *url);
        return result;
    }
    // When gh fails but its output holds a URL ending in /pull/<number>, the response reports
    // exists with that url instead of a gh-stage failure.
    static const QRegularExpression pullNumber(QStringLiteral("/pull/\\d+$"));
    if (url && pullNumber.match(*url).hasMatch()) {
        return {{"created", false}, {"exists", true}, {"url", *url}, {"error", gh.output}};
    }
    return {{"created", false}, {"stage", "gh"}, {"error", gh.output}};
}

std::optional<QString> OrchestrationService::extractPRURL(const QString& text) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (const QString& piece : text.split(space, Qt::SkipEmptyParts)) {
        if (piece.startsWith(QLatin1String("https://"))) return piece;
    }
    return std::nullopt;
}

// A fileCount of 1 gives "1 file"; any other count, including 0, gives "files".
QString OrchestrationService::conflictMessage(int fileCount) {
    return QStringLiteral("Merge stopped on conflicts in %1 %2; resolve them in the project, or run `git merge --abort`")
        .arg(fileCount)
        .arg(fileCount == 1 ? QStringLiteral("file") : QStringLiteral("files"));
}
