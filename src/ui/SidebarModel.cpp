/*
 * Turns plain copies of the window's sessions and of git facts into the sidebar's rows, comparison
 * signatures and broadcast targets, and reads those git facts. Only loadGitFacts runs git through
 * WorktreeManager; it and worktreeWatchPath are the only parts that touch the file system. rows
 * and worktreesSignature both pair each worktree with its sessions through sessionsForWorktree,
 * deriving isBase the same way, so they always agree on which sessions belong where. The
 * signatures flatten state into strings so that equal strings mean nothing drawn has changed.
 * Shell sessions never appear in a listing or a broadcast.
 */
#include "ui/SidebarModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

const QString kNone = QStringLiteral("\u2205");

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// canonicalFilePath is empty for a path that does not exist, so a missing worktree falls back to a
// purely lexical cleanup and can still be compared.
QString canonical(const QString& path) {
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(path) : c;
}

// The separator is appended before the prefix test: with dir "/a/b", both "/a/b" and "/a/b/c"
// match but "/a/bc" does not.
bool isWithin(const QString& path, const QString& dir) {
    return path == dir || path.startsWith(dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/'));
}

// The git directory named by a ".git" file ("gitdir: <path>"), relative to the file's folder.
std::optional<QString> gitDirFromFile(const QString& dotGit) {
    QFile file(dotGit);
    // Only the first line is read, up to 4096 bytes. A missing file, a line without the "gitdir:"
    // prefix, or nothing after the prefix all give none.
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
    if (!line.startsWith(QLatin1String("gitdir:"))) return std::nullopt;
    const QString target = line.mid(7).trimmed();
    if (target.isEmpty()) return std::nullopt;
    // A relative target is resolved against the folder holding the .git file. An absolute target
    // is kept as it is.
    return QDir::cleanPath(QDir(QFileInfo(dotGit).absolutePath()).absoluteFilePath(target));
}

}  // namespace

bool SidebarModel::isProductBranch(const QString& branch) {
    return branch.startsWith(QLatin1String(WorktreeManager::kBranchPrefix));
}

QList<int> SidebarModel::sessionsForWorktree(const QList<SessionInfo>& sessions, const QString& path, bool isBase,
                                             const std::optional<QString>& projectCheckout) {
    // Example: with projectCheckout "/r" and two base worktrees "/r" and "/r2", only "/r" takes
    // the sessions that have no worktree path. With projectCheckout unknown, both take them.
    const bool holdsProject = isBase && (!projectCheckout || *projectCheckout == path);
    QList<int> listed;
    for (int i = 0; i < sessions.size(); ++i) {
        const SessionInfo& s = sessions[i];
        if (s.providerID == QLatin1String("shell")) continue;
        // Paths are compared as exact strings, with no canonicalisation.
        if ((s.worktreePath && *s.worktreePath == path) || (!s.worktreePath && holdsProject)) listed << i;
    }
    return listed;
}

QString SidebarModel::projectSignature(const std::optional<QString>& dir, const std::optional<QString>& branch,
                                       bool isRepo) {
    // Example: dir "/p", no branch, in a repository gives "/p|∅|true".
    return dir.value_or(kNone) + QLatin1Char('|') + branch.value_or(kNone) + QLatin1Char('|') + boolText(isRepo);
}

QString SidebarModel::worktreesSignature(const GitFacts& facts, const QList<SessionInfo>& sessions, int activeIndex) {
    if (!facts.isRepo) return kNone;
    QStringList entries;
    for (const WorktreeManager::Worktree& wt : facts.worktrees) {
        const bool used = std::any_of(sessions.begin(), sessions.end(),
                                      [&](const SessionInfo& s) { return s.worktreePath == wt.path; });
        // An absent path yields a default-constructed DiffStat, so unchanged worktrees still
        // contribute a count field.
        const WorktreeManager::DiffStat stat = facts.diffByPath.value(wt.path);
        QStringList listed;
        for (int i : sessionsForWorktree(sessions, wt.path, !isProductBranch(wt.branch), facts.projectCheckout)) {
            const SessionInfo& s = sessions[i];
            // Each listed session adds its id (upper-case, no braces), state and model, so a state
            // or model change alters the signature.
            listed << s.id.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char(':') + sessionStateText(s.state) +
                          QLatin1Char(':') + s.model;
        }
        entries << wt.path + QLatin1Char('|') + wt.branch + QLatin1Char('|') + boolText(used) + QLatin1Char('|') +
                       QString::number(stat.insertions) + QLatin1Char(',') + QString::number(stat.deletions) +
                       QLatin1Char('|') + listed.join(QLatin1Char(','));
    }
    // The active index leads the string, so switching the active session changes the signature
    // even when nothing else does.
    return QStringLiteral("active") + QString::number(activeIndex) + QLatin1Char(';') + entries.join(QLatin1Char(';'));
}

QString SidebarModel::rowsSignature(bool isRepo, const QList<WorktreeRow>& rows) {
    if (!isRepo) return kNone;
    // Unit and record separators: names may hold any printable character.
    const QChar unit(0x1f), record(0x1e);
    QString sig;
    for (const WorktreeRow& r : rows) {
        sig += r.path + unit + r.shownBranch + unit + r.detail + unit + boolText(r.isBase) + unit +
               (r.problem ? QString::number(int(r.problem->kind)) + r.problem->message : QString()) + record;
        for (const SessionRow& s : r.sessions) {
            // The session's index is included, so reordering sessions changes the signature even
            // when the set of sessions is the same.
            sig += QString::number(s.index) + unit + s.id.toString() + unit + s.name + unit + sessionStateText(s.state) +
                   unit + s.model + unit + boolText(s.isOrchestrator) + unit + boolText(s.isActive) + record;
        }
    }
    return sig;
}

QString SidebarModel::diffDetail(const WorktreeManager::DiffStat& stat) {
    // Example: 12 insertions and 3 deletions give "+12 −3".
    return QStringLiteral("+%1 \u2212%2").arg(stat.insertions).arg(stat.deletions);
}

QList<SidebarModel::WorktreeRow> SidebarModel::rows(const GitFacts& facts, const QList<SessionInfo>& sessions,
                                                    int activeIndex, const QSet<QString>& hidden) {
    QList<WorktreeRow> out;
    if (!facts.isRepo) return out;
    for (const WorktreeManager::Worktree& wt : facts.worktrees) {
        // Hidden paths are dropped here as well as in loadGitFacts, so a removal requested after
        // the facts were loaded vanishes at once, without waiting for a reload.
        if (wt.isBare || hidden.contains(wt.path)) continue;
        WorktreeRow row;
        row.path = wt.path;
        row.branch = wt.branch;
        row.shownBranch = wt.branch.isEmpty() ? QStringLiteral("detached") : wt.branch;
        row.isProductBranch = isProductBranch(wt.branch);
        // Any branch not made by the manager counts as base, including a detached head.
        // isProjectCheckout is false whenever projectCheckout is none.
        row.isBase = !row.isProductBranch;
        row.isProjectCheckout = row.isBase && facts.projectCheckout == wt.path;
        if (auto problem = facts.problemByPath.find(wt.path); problem != facts.problemByPath.end()) row.problem = *problem;

        const bool used = std::any_of(sessions.begin(), sessions.end(),
                                      [&](const SessionInfo& s) { return s.worktreePath == wt.path; });
        // Detail priority: problem word, then diff counts, then "current" for a base row, then
        // "active" for a product worktree some session uses, else empty. Example: a clean product
        // worktree with a session shows "active"; without one it shows nothing.
        if (row.problem) {
            row.detail = row.problem->kind == RowProblem::Kind::missing ? QStringLiteral("missing")
                                                                        : QStringLiteral("git error");
        } else if (auto stat = facts.diffByPath.find(wt.path); stat != facts.diffByPath.end()) {
            row.detail = diffDetail(*stat);
        } else if (row.isBase) {
            row.detail = QStringLiteral("current");
        } else if (used) {
            row.detail = QStringLiteral("active");
        }

        for (int i : sessionsForWorktree(sessions, wt.path, row.isBase, facts.projectCheckout)) {
            const SessionInfo& s = sessions[i];
            // i stays the index into sessions, so a row maps back to its session. An activeIndex
            // of -1 marks no row active.
            row.sessions << SessionRow{i, s.id, s.name, s.state, s.model, s.isOrchestrator, i == activeIndex};
        }
        out << row;
    }
    return out;
}

QList<int> SidebarModel::broadcastTargets(const QList<SessionInfo>& sessions, const QString& path) {
    QList<int> targets;
    for (int i = 0; i < sessions.size(); ++i) {
        const SessionInfo& s = sessions[i];
        // Unlike sessionsForWorktree, only an exact worktree path matches, so sessions without a
        // path are never targets. Exited sessions are skipped too.
        if (s.worktreePath == path && s.providerID != QLatin1String("shell") && s.state != SessionState::exited)
            targets << i;
    }
    return targets;
}

std::optional<QString> SidebarModel::worktreeWatchPath(const std::optional<QString>& projectDir) {
    if (!projectDir || projectDir->isEmpty()) return std::nullopt;
    // The project may be a folder inside the repository: the nearest ".git" above it counts.
    QDir dir(*projectDir);
    if (!dir.exists()) return std::nullopt;
    // Walks up from the project folder one level at a time. cdUp failing at the root ends the
    // search with none.
    for (;;) {
        const QString dotGit = dir.absoluteFilePath(QStringLiteral(".git"));
        const QFileInfo info(dotGit);
        // A .git folder marks a main checkout. Its "worktrees" subfolder is watched when it
        // exists, else the .git folder itself.
        if (info.isDir()) {
            const QString worktrees = dotGit + QStringLiteral("/worktrees");
            return QFileInfo(worktrees).isDir() ? worktrees : dotGit;
        }
        // A .git file marks a linked checkout, whose git directory lies elsewhere.
        if (info.isFile()) {
            const std::optional<QString> gitDir = gitDirFromFile(dotGit);
            if (!gitDir) return std::nullopt;
            // A linked worktree's git directory names the shared one in "commondir".
            QString common = *gitDir;
            QFile commondir(*gitDir + QStringLiteral("/commondir"));
            if (commondir.open(QIODevice::ReadOnly)) {
                const QString target = QString::fromUtf8(commondir.readLine(4096)).trimmed();
                // commondir is resolved relative to the git directory. When commondir is missing
                // or empty, the git directory itself is taken as the shared one.
                if (!target.isEmpty()) common = QDir::cleanPath(QDir(*gitDir).absoluteFilePath(target));
            }
            // A .git file pointing at a missing folder gives none, without searching further up.
            if (!QFileInfo(common).isDir()) return std::nullopt;
            const QString worktrees = common + QStringLiteral("/worktrees");
            return QFileInfo(worktrees).isDir() ? worktrees : common;
        }
        if (!dir.cdUp()) return std::nullopt;
    }
}

SidebarModel::GitFacts SidebarModel::loadGitFacts(const std::optional<QString>& projectDir,
                                                   const QSet<QString>& pendingRemovals,
                                                   const WorktreeManager& manager) {
    GitFacts facts;
    // No project gives empty facts with isRepo false.
    if (!projectDir || projectDir->isEmpty()) return facts;
    for (const WorktreeManager::Worktree& wt : manager.runWorktreeList(*projectDir)) {
        if (wt.isBare || pendingRemovals.contains(wt.path)) continue;
        facts.worktrees << wt;
    }
    // An empty list asks git directly whether the folder is a repository. Diff statistics and
    // projectCheckout then stay empty.
    if (facts.worktrees.isEmpty()) {
        facts.isRepo = manager.isGitRepo(*projectDir);
        return facts;
    }
    facts.isRepo = true;

    // Both sides are canonicalised so that symlinked spellings match, but projectCheckout stores
    // the raw listed path. Example: project "/r/wt/sub" lies within both "/r" and "/r/wt"; the
    // longer "/r/wt" wins.
    const QString project = canonical(*projectDir);
    for (const WorktreeManager::Worktree& wt : facts.worktrees) {
        // The deepest worktree wins: a linked worktree may sit inside the main checkout.
        if (isWithin(project, canonical(wt.path)) &&
            (!facts.projectCheckout || wt.path.size() > facts.projectCheckout->size()))
            facts.projectCheckout = wt.path;
    }

    // One git run per worktree; a few at a time so that thirty worktrees do not take thirty
    // times as long, nor start thirty processes at once.
    const int n = int(facts.worktrees.size());
    std::vector<WorktreeManager::DiffStatQuery> results(n);
    std::vector<bool> missing(n, false);
    std::atomic<int> next{0};
    // The atomic counter hands each index to exactly one thread, which alone writes that result
    // slot.
    auto work = [&] {
        for (int i = next++; i < n; i = next++) {
            const QString& path = facts.worktrees[i].path;
            if (!QFileInfo(path).isDir()) {
                missing[i] = true;
                continue;
            }
            results[i] = manager.queryDiffStat(path);
        }
    };
    std::vector<std::thread> helpers;
    // min(n, kMaxParallelDiffs) - 1 helper threads are started, and the calling thread also works.
    // n = 1 starts no helper; n = 10 starts three.
    for (int t = 1; t < std::min(n, kMaxParallelDiffs); ++t) helpers.emplace_back(work);
    work();
    // All helpers are joined before any result is read.
    for (std::thread& t : helpers) t.join();

    // Per worktree, a missing folder outranks a git error, which outranks the statistics. Zero
    // statistics are stored nowhere, so such a row falls back to "current" or "active".
    for (int i = 0; i < n; ++i) {
        const QString& path = facts.worktrees[i].path;
        if (missing[i]) {
            facts.problemByPath.insert(path, {RowProblem::Kind::missing, QStringLiteral("The worktree's folder is gone.")});
        } else if (!results[i].error.isEmpty()) {
            facts.problemByPath.insert(path, {RowProblem::Kind::gitFailed, results[i].error});
        } else if (const auto& stat = results[i].stat;
                   stat && (stat->filesChanged != 0 || stat->insertions != 0 || stat->deletions != 0)) {
            facts.diffByPath.insert(path, *stat);
        }
    }
    return facts;
}
