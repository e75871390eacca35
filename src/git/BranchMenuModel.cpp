/*
 * Turns a branch list into menu items in the same order, ticking the current branch and flagging
 * worktree branches by their name prefix.
 */
#include "git/BranchMenuModel.h"

#include "git/WorktreeManager.h"

QList<BranchMenuModel::Item> BranchMenuModel::build(const QStringList& branches, const std::optional<QString>& current) {
    QList<Item> items;
    items.reserve(branches.size());
    for (const QString& branch : branches) {
        items << Item{branch, current && *current == branch, isWorktreeBranch(branch)};
    }
    return items;
}

bool BranchMenuModel::isWorktreeBranch(const QString& branch) {
    return branch.startsWith(QLatin1String(WorktreeManager::kBranchPrefix)) ||
           branch.startsWith(QLatin1String("worktree-agent"));
}
