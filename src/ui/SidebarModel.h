#pragma once

#include "git/WorktreeManager.h"
#include "sessions/SessionState.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// What the sidebar shows, computed from plain copies of the window's sessions and of the git
// facts, so that it needs no widgets and (apart from loadGitFacts) no git.
class SidebarModel {
public:
    // The fields of a session the sidebar reads, copied on the main thread.
    struct SessionInfo {
        QUuid id;
        QString name;
        QString providerID;
        std::optional<QString> worktreePath;
        SessionState state = SessionState::idle;
        QString model;
        bool isOrchestrator = false;
        bool operator==(const SessionInfo&) const = default;
    };

    // Why a worktree's numbers could not be read; shown on its row instead of them.
    struct RowProblem {
        enum class Kind { missing, gitFailed };
        Kind kind = Kind::gitFailed;
        QString message;
        bool operator==(const RowProblem&) const = default;
    };

    // One background reload of the worktree list.
    struct GitFacts {
        QList<WorktreeManager::Worktree> worktrees;  // bare entries and pending removals dropped
        bool isRepo = false;
        QHash<QString, WorktreeManager::DiffStat> diffByPath;  // only non-zero statistics
        QHash<QString, RowProblem> problemByPath;
        // The listed worktree that holds the project directory: sessions without a worktree
        // path work there. None when the project lies in no listed worktree.
        std::optional<QString> projectCheckout;
        bool operator==(const GitFacts&) const = default;
    };

    struct SessionRow {
        int index = -1;
        QUuid id;
        QString name;
        SessionState state = SessionState::idle;
        QString model;
        bool isOrchestrator = false;
        bool isActive = false;
        bool operator==(const SessionRow&) const = default;
    };

    struct WorktreeRow {
        QString path;
        QString branch;       // empty for a detached head
        QString shownBranch;  // the branch, or "detached"
        QString detail;       // "+12 −3", "current", "active", a problem's word, or empty
        bool isBase = false;
        bool isProductBranch = false;
        bool isProjectCheckout = false;
        std::optional<RowProblem> problem;
        QList<SessionRow> sessions;
        bool operator==(const WorktreeRow&) const = default;
    };

    // A branch the worktree manager made ("varnix/...").
    static bool isProductBranch(const QString& branch);

    // The listed sessions of a worktree, as indexes into `sessions` in list order: agents (never
    // plain shells) whose worktree path is `path`, and for the worktree that holds the project
    // the agents without a worktree path. `projectCheckout` names that worktree; when it is
    // unknown, every base worktree counts as holding it.
    static QList<int> sessionsForWorktree(const QList<SessionInfo>& sessions, const QString& path, bool isBase,
                                          const std::optional<QString>& projectCheckout = std::nullopt);

    // "<dir or ∅>|<branch or ∅>|<true|false>".
    static QString projectSignature(const std::optional<QString>& dir, const std::optional<QString>& branch,
                                    bool isRepo);
    // The worktree list as git and the sessions describe it ("∅" outside a repository).
    static QString worktreesSignature(const GitFacts& facts, const QList<SessionInfo>& sessions, int activeIndex);
    // Everything a drawn list shows: the rows in order with every field they draw.
    static QString rowsSignature(bool isRepo, const QList<WorktreeRow>& rows);

    // The rows to draw, in listing order, without the worktrees in `hidden` (removals under way).
    static QList<WorktreeRow> rows(const GitFacts& facts, const QList<SessionInfo>& sessions, int activeIndex,
                                   const QSet<QString>& hidden = {});

    // "+12 −3" (the minus sign U+2212).
    static QString diffDetail(const WorktreeManager::DiffStat& stat);

    // The sessions "Send to All in Worktree…" reaches: agents in `path` that have not exited.
    static QList<int> broadcastTargets(const QList<SessionInfo>& sessions, const QString& path);

    // Whether the "Also delete branch" box starts ticked: for the manager's own branches.
    static bool deleteBranchByDefault(const QString& branch) { return isProductBranch(branch); }

    // The git metadata whose changes mean the worktree list changed: the repository's
    // "worktrees" directory when it exists, else its git directory. Follows a ".git" file (the
    // project is itself a linked worktree) to the shared directory. None outside a repository.
    static std::optional<QString> worktreeWatchPath(const std::optional<QString>& projectDir);

    // Lists the worktrees and their statistics. Blocks on git; run it off the main thread.
    // Statistics of several worktrees are read in parallel.
    static GitFacts loadGitFacts(const std::optional<QString>& projectDir, const QSet<QString>& pendingRemovals,
                                 const WorktreeManager& manager);

    static constexpr int kMaxParallelDiffs = 4;
};

// Carried by the "Remove Worktree" menu item.
struct WorktreeRemovalRequest {
    QString path;
    QString repoRoot;               // the window's project directory
    std::optional<QString> branch;  // none when the worktree's branch is empty
};
