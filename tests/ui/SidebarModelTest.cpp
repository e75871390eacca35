// The sidebar's rows from real repositories with worktrees, and the rules that pick sessions,
// details and targets.
#include "ui/SidebarModel.h"

#include "support/GitTestRepo.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using Info = SidebarModel::SessionInfo;
using Row = SidebarModel::WorktreeRow;

// Builds a session description with a fresh id: by default an idle claude agent in the project
// directory (no worktree) with an empty model.
Info agent(const QString& name, std::optional<QString> worktree = std::nullopt,
           SessionState state = SessionState::idle, const QString& provider = "claude") {
    return Info{QUuid::createUuid(), name, provider, std::move(worktree), state, QString(), false};
}

// Maps the indexes returned by the selection helpers back to names, so expectations read as names.
QStringList names(const QList<Info>& sessions, const QList<int>& indexes) {
    QStringList out;
    for (int i : indexes) out << sessions[i].name;
    return out;
}

// Each test gets its own real repository. The worktree manager is handed to loadGitFacts, which
// lists worktrees through it.
class SidebarGit : public ::testing::Test {
protected:
    GitTestRepo repo;
    WorktreeManager wm;

    // A failed creation fails the test with git's error text and returns the path as given.
    QString addWorktree(const QString& name) {
        const WorktreeManager::Created created = wm.createWorktree(name, std::nullopt, repo.root);
        EXPECT_TRUE(created.ok()) << (created.error ? created.error->description().toStdString() : "");
        return created.path;
    }
    // pending names worktrees under removal; the loaded facts leave them out.
    SidebarModel::GitFacts load(const QSet<QString>& pending = {}) {
        return SidebarModel::loadGitFacts(repo.root, pending, wm);
    }
};

}  // namespace

TEST(SidebarModel, ListedSessionsSkipShellsAndKeepProjectSessionsWithTheirCheckout) {
    const QList<Info> sessions = {
        agent("main-claude"),
        agent("shell", std::nullopt, SessionState::idle, "shell"),
        agent("wt-codex", "/r/.varnix/worktrees/a", SessionState::idle, "codex"),
        agent("wt-shell", "/r/.varnix/worktrees/a", SessionState::idle, "shell"),
        agent("other", "/r/.varnix/worktrees/b"),
    };
    // The main checkout takes only sessions without a worktree, and even there the shell is
    // dropped.
    EXPECT_EQ(names(sessions, SidebarModel::sessionsForWorktree(sessions, "/r", true)), QStringList{"main-claude"});
    // A linked worktree takes only its own agents: its shell and other's session are left out.
    EXPECT_EQ(names(sessions, SidebarModel::sessionsForWorktree(sessions, "/r/.varnix/worktrees/a", false)),
              QStringList{"wt-codex"});
    // A worktree made outside the application is a base worktree too, but the project's sessions
    // work in the checkout that holds the project, not there.
    EXPECT_TRUE(SidebarModel::sessionsForWorktree(sessions, "/elsewhere", true, QString("/r")).isEmpty());
    EXPECT_EQ(SidebarModel::sessionsForWorktree(sessions, "/r", true, QString("/r")).size(), 1);

    // Broadcast: agents of the worktree that have not exited.
    QList<Info> broadcast = sessions;
    broadcast << agent("done", "/r/.varnix/worktrees/a", SessionState::exited)
              << agent("busy", "/r/.varnix/worktrees/a", SessionState::generating);
    // The exited "done" is dropped and the generating "busy" is kept; wt-shell is a shell, so it
    // is dropped too.
    EXPECT_EQ(names(broadcast, SidebarModel::broadcastTargets(broadcast, "/r/.varnix/worktrees/a")),
              (QStringList{"wt-codex", "busy"}));

    // Only branches under the varnix/ prefix are deleted by default.
    EXPECT_TRUE(SidebarModel::deleteBranchByDefault("varnix/fix"));
    EXPECT_FALSE(SidebarModel::deleteBranchByDefault("feature/fix"));
}

TEST(SidebarModel, SignaturesFollowWhatIsShown) {
    // The three fields are joined by |, with the boolean written out.
    EXPECT_EQ(SidebarModel::projectSignature(QString("/p"), QString("main"), true), "/p|main|true");
    // Absent values are written as ∅.
    EXPECT_EQ(SidebarModel::projectSignature(std::nullopt, std::nullopt, false), "\u2205|\u2205|false");

    SidebarModel::GitFacts facts;
    facts.isRepo = true;
    facts.worktrees = {{"/r", "main", "abc", false}, {"/r/.varnix/worktrees/a", "varnix/a", "def", false}};
    facts.diffByPath.insert("/r/.varnix/worktrees/a", {2, 12, 3});
    Info s = agent("a", QString("/r/.varnix/worktrees/a"), SessionState::thinking);
    s.id = QUuid("{6f1e2d3c-0000-4000-8000-00000000abcd}");
    s.model = "opus";
    // After "active0", each worktree gives path|branch|flag|added,removed| followed by its
    // sessions as upper-case id:state:model. The clean checkout shows 0,0, and the diff's first
    // number, 2, does not appear.
    EXPECT_EQ(SidebarModel::worktreesSignature(facts, {s}, 0),
              "active0;/r|main|false|0,0|;/r/.varnix/worktrees/a|varnix/a|true|12,3|"
              "6F1E2D3C-0000-4000-8000-00000000ABCD:thinking:opus");
    facts.isRepo = false;
    // A folder that is not a repository collapses to ∅ whatever the sessions are.
    EXPECT_EQ(SidebarModel::worktreesSignature(facts, {s}, 0), "\u2205");

    // The drawn rows' signature also changes with what the Part's text leaves out: a rename.
    facts.isRepo = true;
    const QString before = SidebarModel::rowsSignature(true, SidebarModel::rows(facts, {s}, 0));
    s.name = "renamed";
    // Session names do not appear in worktreesSignature, so only the rows signature catches the
    // rename.
    EXPECT_NE(SidebarModel::rowsSignature(true, SidebarModel::rows(facts, {s}, 0)), before);
}

TEST(SidebarModel, DetailsForEachKindOfWorktree) {
    SidebarModel::GitFacts facts;
    facts.isRepo = true;
    facts.projectCheckout = "/r";
    facts.worktrees = {{"/r", "main", "", false},
                       {"/r/w/dirty", "varnix/dirty", "", false},
                       {"/r/w/used", "varnix/used", "", false},
                       {"/r/w/idle", "varnix/idle", "", false},
                       {"/r/w/det", "", "", false},
                       {"/r/w/gone", "varnix/gone", "", false},
                       {"/r/w/broken", "varnix/broken", "", false},
                       {"/bare", "", "", true}};
    facts.diffByPath.insert("/r/w/dirty", {1, 12, 3});
    facts.problemByPath.insert("/r/w/gone", {SidebarModel::RowProblem::Kind::missing, "gone"});
    facts.problemByPath.insert("/r/w/broken", {SidebarModel::RowProblem::Kind::gitFailed, "fatal: index file corrupt"});
    const QList<Info> sessions = {agent("m"), agent("u", QString("/r/w/used"), SessionState::generating)};

    // Active index 1 is "u". "/r/w/idle" is pending, so its row is dropped, and rows 0 to 3 are
    // main, dirty, used and det.
    const QList<Row> rows = SidebarModel::rows(facts, sessions, 1, {"/r/w/idle"});
    QStringList shown;
    for (const Row& r : rows) shown << r.shownBranch + "=" + r.detail;
    // main is the project checkout, so it shows current. dirty shows its diff. used shows active
    // through its session. det has no branch, is shown as detached, and shows current as a base
    // worktree. gone and broken show their problem. The bare entry is not drawn.
    EXPECT_EQ(shown, (QStringList{"main=current", "varnix/dirty=+12 \u22123", "varnix/used=active", "detached=current",
                                  "varnix/gone=missing", "varnix/broken=git error"}))
        << "pending removals and bare entries are not drawn";
    EXPECT_TRUE(rows[0].isProjectCheckout);
    ASSERT_EQ(rows[0].sessions.size(), 1);
    // m has no worktree, so it sits under main; the active index 1 points at u, not m.
    EXPECT_FALSE(rows[0].sessions[0].isActive);
    ASSERT_EQ(rows[2].sessions.size(), 1);
    EXPECT_TRUE(rows[2].sessions[0].isActive);
    // index is the session's position in the list handed to rows.
    EXPECT_EQ(rows[2].sessions[0].index, 1);
    EXPECT_FALSE(rows[3].isProjectCheckout) << "a detached worktree is a base one but not the project's";
    EXPECT_TRUE(rows[3].sessions.isEmpty());
}

TEST_F(SidebarGit, MainCheckoutAloneShowsAsCurrent) {
    const SidebarModel::GitFacts facts = load();
    EXPECT_TRUE(facts.isRepo);
    ASSERT_EQ(facts.worktrees.size(), 1);
    EXPECT_EQ(facts.worktrees[0].path, repo.root);
    // Run from the root, the project checkout is the root itself.
    EXPECT_EQ(facts.projectCheckout, repo.root);
    const QList<Info> sessions = {agent("claude-1")};
    const QList<Row> rows = SidebarModel::rows(facts, sessions, 0);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].detail, "current");
    ASSERT_EQ(rows[0].sessions.size(), 1);
    EXPECT_EQ(rows[0].sessions[0].name, "claude-1");

    // A folder inside the repository lists the same worktrees.
    QDir().mkpath(repo.root + "/src/deep");
    // A nested folder resolves to the same repository and the same checkout.
    const SidebarModel::GitFacts inner = SidebarModel::loadGitFacts(repo.root + "/src/deep", {}, wm);
    EXPECT_EQ(inner.worktrees, facts.worktrees);
    EXPECT_EQ(inner.projectCheckout, repo.root);
}

TEST_F(SidebarGit, WorktreeCountsFollowItsChanges) {
    const QString wt = addWorktree("fix login");
    repo.write("README.md", "# project\nmore\nlines\n", wt);
    repo.write("new.txt", "x\n", wt);  // untracked: git's short statistics leave it out
    QList<Info> sessions = {agent("worker", wt)};

    SidebarModel::GitFacts facts = load();
    ASSERT_EQ(facts.worktrees.size(), 2);
    EXPECT_EQ(facts.worktrees[1].branch, "varnix/fix-login");
    // Only README's tracked change counts, which yields the "+2 −0" detail below.
    EXPECT_EQ(facts.diffByPath.value(wt), (WorktreeManager::DiffStat{1, 2, 0}));
    EXPECT_FALSE(facts.diffByPath.contains(repo.root)) << "clean worktrees carry no statistics";
    EXPECT_EQ(SidebarModel::rows(facts, sessions, 0)[1].detail, "+2 \u22120");

    // After the commit the worktree is clean: its diff entry goes, and the row falls back to
    // active through its session.
    repo.commitAll("work", wt);
    facts = load();
    EXPECT_TRUE(facts.diffByPath.isEmpty());
    EXPECT_EQ(SidebarModel::rows(facts, sessions, 0)[1].detail, "active");
    // With no sessions and active index -1, a clean linked worktree has an empty detail.
    EXPECT_EQ(SidebarModel::rows(facts, {}, -1)[1].detail, "");

    // A removal under way is left out of the listing.
    EXPECT_EQ(load({wt}).worktrees.size(), 1);
}

TEST_F(SidebarGit, BrokenWorktreesBecomeRowStates) {
    const QString gone = addWorktree("gone");
    const QString broken = addWorktree("broken");
    // Deleting the folder leaves git's record of the worktree behind, and that record loads as
    // missing.
    QDir(gone).removeRecursively();
    // A damaged index makes git diff fail in that worktree alone.
    const QString gitDir = repo.out({"rev-parse", "--git-dir"}, broken);
    QFile index(QDir(broken).absoluteFilePath(gitDir) + "/index");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    index.write("not an index");
    index.close();

    const SidebarModel::GitFacts facts = load();
    // Both damaged worktrees are still listed, beside the main checkout: 3 in all.
    ASSERT_EQ(facts.worktrees.size(), 3);
    ASSERT_TRUE(facts.problemByPath.contains(gone));
    EXPECT_EQ(facts.problemByPath[gone].kind, SidebarModel::RowProblem::Kind::missing);
    ASSERT_TRUE(facts.problemByPath.contains(broken));
    EXPECT_EQ(facts.problemByPath[broken].kind, SidebarModel::RowProblem::Kind::gitFailed);
    EXPECT_FALSE(facts.problemByPath[broken].message.isEmpty());
    // The main checkout stays free of problems.
    EXPECT_FALSE(facts.problemByPath.contains(repo.root));
}

TEST_F(SidebarGit, OutsideARepositoryNothingIsListed) {
    const QString plain = repo.sibling("plain");
    const SidebarModel::GitFacts facts = SidebarModel::loadGitFacts(plain, {}, wm);
    EXPECT_FALSE(facts.isRepo);
    EXPECT_TRUE(facts.worktrees.isEmpty());
    // Without a repository there are no rows, even with sessions.
    EXPECT_TRUE(SidebarModel::rows(facts, {agent("a")}, 0).isEmpty());
    // No project directory at all also reads as no repository.
    EXPECT_FALSE(SidebarModel::loadGitFacts(std::nullopt, {}, wm).isRepo);
    EXPECT_EQ(SidebarModel::worktreeWatchPath(plain), std::nullopt);
    EXPECT_EQ(SidebarModel::worktreeWatchPath(std::nullopt), std::nullopt);
}

TEST_F(SidebarGit, WatchPathIsTheWorktreeMetadata) {
    // With no linked worktrees, the watch falls on .git itself.
    EXPECT_EQ(SidebarModel::worktreeWatchPath(repo.root), repo.root + "/.git");
    const QString wt = addWorktree("one");
    // Once a linked worktree exists, the watch moves to .git/worktrees, which holds each linked
    // worktree's folder.
    EXPECT_EQ(SidebarModel::worktreeWatchPath(repo.root), repo.root + "/.git/worktrees");
    QDir().mkpath(repo.root + "/sub");
    // A subfolder resolves to the same metadata.
    EXPECT_EQ(SidebarModel::worktreeWatchPath(repo.root + "/sub"), repo.root + "/.git/worktrees");
    // A project that is itself a linked worktree watches the shared metadata.
    EXPECT_EQ(SidebarModel::worktreeWatchPath(wt), repo.root + "/.git/worktrees");
}
