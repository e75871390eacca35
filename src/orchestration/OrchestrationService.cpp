#include "orchestration/OrchestrationService.h"

#include "git/ProcessRunner.h"

#include <QJsonArray>
#include <QRegularExpression>

QJsonObject OrchestrationService::performMerge(const QString& branch, const QString& into, const QString& root,
                                               GitRunning& git) {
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

QStringList OrchestrationService::pushArguments(const QString& branch, const QString& root) {
    return {QStringLiteral("-C"), root, QStringLiteral("push"), QStringLiteral("-u"), QStringLiteral("origin"),
            QStringLiteral("--"), branch};
}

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

QString OrchestrationService::conflictMessage(int fileCount) {
    return QStringLiteral("Merge stopped on conflicts in %1 %2; resolve them in the project, or run `git merge --abort`")
        .arg(fileCount)
        .arg(fileCount == 1 ? QStringLiteral("file") : QStringLiteral("files"));
}
