#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The items of the branch menu: the directory's local branches in git's order, the checked-out
// one ticked, branches of agent worktrees marked so they are not mistaken for ordinary ones.
struct BranchMenuModel {
    struct Item {
        QString branch;
        bool checked = false;
        bool isWorktree = false;
        bool operator==(const Item&) const = default;
    };

    // Nothing is ticked when `current` is none (a detached head).
    static QList<Item> build(const QStringList& branches, const std::optional<QString>& current);
    // Made by the worktree manager ("varnix/...") or by an agent's own worktree ("worktree-agent...").
    static bool isWorktreeBranch(const QString& branch);
};
