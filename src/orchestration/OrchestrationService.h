#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

class GitRunning;
class PRCommandRunning;

// The orchestration tools' service. The merge and pull-request procedures are static and take
// their runners as parameters, so that the review panel and the "merge" tool share them and
// tests can run them without git or gh.
class OrchestrationService {
public:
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
};
