// The branch menu's items from a real repository's branches.
#include "git/BranchMenuModel.h"

#include "git/WorktreeManager.h"
#include "support/GitTestRepo.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using Item = BranchMenuModel::Item;

// The five items come back sorted by name. Only the branch that detectDefaultBranch reports as
// current is ticked. The third flag is set on the two branches named like worktree branches, while
// "varnixish", which shares their leading letters without the slash, is left unmarked.
TEST(BranchMenuModel, TicksTheCheckedOutBranchAndMarksWorktreeBranches) {
    GitTestRepo repo;
    WorktreeManager wm;
    for (const char* b : {"develop", "varnix/fix-login", "worktree-agent-3", "varnixish"}) repo.git({"branch", b});

    const QStringList branches = wm.branches(repo.root);
    EXPECT_EQ(BranchMenuModel::build(branches, wm.detectDefaultBranch(repo.root)),
              (QList<Item>{{"develop", false, false},
                           {"main", true, false},
                           {"varnix/fix-login", false, true},
                           {"varnixish", false, false},
                           {"worktree-agent-3", false, true}}));

    // A detached head ticks nothing.
    repo.git({"checkout", "-q", "--detach"});
    // On a detached head detectDefaultBranch yields no branch, so build still lists all five items
    // but has nothing to tick.
    const QList<Item> detached = BranchMenuModel::build(wm.branches(repo.root), wm.detectDefaultBranch(repo.root));
    EXPECT_EQ(detached.size(), 5);
    EXPECT_TRUE(std::none_of(detached.begin(), detached.end(), [](const Item& i) { return i.checked; }));

    // No repository: no branches, so no menu.
    EXPECT_TRUE(wm.branches(repo.sibling("plain")).isEmpty());
    // An empty branch list gives an empty menu even when a branch name to tick is supplied.
    EXPECT_TRUE(BranchMenuModel::build({}, QString("main")).isEmpty());
}
