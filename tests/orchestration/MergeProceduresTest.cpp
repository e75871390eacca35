// The merge and pull-request procedures with injected runners, and with real git.
#include "orchestration/OrchestrationService.h"

#include "git/ProcessRunner.h"
#include "support/GitTestRepo.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

class FakeGit : public GitRunning {
public:
    // Returned unchanged by every mergeBranch call; the test reassigns it between calls to switch
    // scenarios.
    MergeOutcome outcome;
    QStringList conflicts;
    // One entry per mergeBranch call, so the test can check which branch and root performMerge
    // passed on.
    QStringList calls;
    MergeOutcome mergeBranch(const QString& branch, const QString& root) override {
        calls << branch + "@" + root;
        return outcome;
    }
    // Ignores the root it is given. When the list is empty, performMerge leaves conflictedFiles
    // out of its result, as the last check of the first test shows.
    QStringList conflictedFiles(const QString&) override { return conflicts; }
};

// A runner double for both the push and the gh call. Each call is recorded, and a call to
// /usr/bin/git gets the push answer while any other executable gets the gh answer.
class FakePR : public PRCommandRunning {
public:
    CommandOutput push, gh;
    QList<QStringList> calls;
    CommandOutput run(const QString& executable, const QStringList& arguments, const QString& directory) override {
        // Recorded as executable, then directory, then the arguments. This is the layout the
        // expected lists in the table-driven test compare against.
        calls << (QStringList{executable, directory} + arguments);
        return executable == "/usr/bin/git" ? push : gh;
    }
};

}  // namespace

TEST(MergeProcedures, PerformMergeReportsLaunchFailureStatusAndConflicts) {
    FakeGit git;
    // With a launch error set, the result is just merged false plus the error text verbatim, with
    // no branch, into or output keys.
    git.outcome.launchError = "No such file or directory";
    EXPECT_EQ(OrchestrationService::performMerge("varnix/x", "main", "/r", git),
              (QJsonObject{{"merged", false}, {"error", "No such file or directory"}}));

    // Status 0 counts as merged. The trailing newline of git's output is trimmed in the reported
    // "output".
    git.outcome = {std::nullopt, {0, "Merge made by the 'ort' strategy.\n"}};
    EXPECT_EQ(OrchestrationService::performMerge("varnix/x", "main", "/r", git),
              (QJsonObject{{"merged", true},
                           {"branch", "varnix/x"},
                           {"into", "main"},
                           {"output", "Merge made by the 'ort' strategy."}}));
    // mergeBranch receives the branch and the root directory; the target branch "main" is not part
    // of the recorded call.
    EXPECT_EQ(git.calls.last(), "varnix/x@/r");

    // A nonzero status together with conflicted files yields merged false and a conflictedFiles
    // array in the order the runner returned them.
    git.outcome = {std::nullopt, {1, "CONFLICT (content): Merge conflict in a.txt"}};
    git.conflicts = {"a.txt", "b.txt"};
    const QJsonObject conflicted = OrchestrationService::performMerge("varnix/x", "main", "/r", git);
    EXPECT_FALSE(conflicted.value("merged").toBool());
    EXPECT_EQ(conflicted.value("conflictedFiles").toArray(), (QJsonArray{"a.txt", "b.txt"}));
    // conflictMessage uses "files" for 2 and "file" for 1.
    EXPECT_EQ(OrchestrationService::conflictMessage(2),
              "Merge stopped on conflicts in 2 files; resolve them in the project, or run `git merge --abort`");
    EXPECT_EQ(OrchestrationService::conflictMessage(1),
              "Merge stopped on conflicts in 1 file; resolve them in the project, or run `git merge --abort`");

    // A refusal that is no conflict carries none.
    git.conflicts.clear();
    // The status is still 1 here, but with no conflicted files the key is absent rather than an
    // empty array.
    EXPECT_FALSE(OrchestrationService::performMerge("varnix/x", "main", "/r", git).contains("conflictedFiles"));
}

TEST(MergeProcedures, PerformCreatePRFollowsPushAndGhAnswers) {
    struct Case {
        const char* name;
        CommandOutput push, gh;
        QJsonObject expected;
    };
    const QString url = "https://github.com/o/r/pull/12";
    // Each case fixes both answers and the whole expected result. A failed push reports stage
    // "push". A gh failure whose output says the pull request already exists reports exists and
    // the URL. Other gh failures, including status -1 for a timeout, report stage "gh" with the
    // output as the error.
    const Case cases[] = {
        {"push fails", {1, "rejected"}, {0, ""}, {{"created", false}, {"stage", "push"}, {"error", "rejected"}}},
        {"created", {0, ""}, {0, "Creating pull request\n" + url},
         {{"created", true}, {"branch", "varnix/x"}, {"base", "main"}, {"output", "Creating pull request\n" + url},
          {"url", url}}},
        {"created without url", {0, ""}, {0, "done"},
         {{"created", true}, {"branch", "varnix/x"}, {"base", "main"}, {"output", "done"}}},
        {"exists", {0, ""}, {1, "a pull request for branch \"x\" already exists:\n" + url},
         {{"created", false}, {"exists", true}, {"url", url},
          {"error", "a pull request for branch \"x\" already exists:\n" + url}}},
        {"error naming another url", {0, ""}, {1, "see https://docs.github.com/x"},
         {{"created", false}, {"stage", "gh"}, {"error", "see https://docs.github.com/x"}}},
        {"gh cannot run", {0, ""}, {-1, "timed out after 120s"},
         {{"created", false}, {"stage", "gh"}, {"error", "timed out after 120s"}}},
    };
    // A fresh runner per case, so calls starts empty and the indexes 0 and 1 refer to this case
    // only.
    for (const Case& c : cases) {
        FakePR runner;
        runner.push = c.push;
        runner.gh = c.gh;
        EXPECT_EQ(OrchestrationService::performCreatePR("varnix/x", "main", "/r", "x", "body", "/opt/gh", runner),
                  c.expected)
            << c.name;
        ASSERT_FALSE(runner.calls.isEmpty());
        // The push always comes first and runs in the root: git -C root push -u origin -- branch.
        // The "--" keeps the branch name from being read as an option.
        EXPECT_EQ(runner.calls[0], (QStringList{"/usr/bin/git", "/r", "-C", "/r", "push", "-u", "origin", "--", "varnix/x"}));
        // Only a successful push leads to a second call, to the given gh path, passing head, base,
        // title and body.
        if (c.push.status == 0) {
            EXPECT_EQ(runner.calls[1], (QStringList{"/opt/gh", "/r", "pr", "create", "--head", "varnix/x", "--base", "main",
                                                    "--title", "x", "--body", "body"}));
        } else {
            // A failing push stops the procedure, so gh is never run.
            EXPECT_EQ(runner.calls.size(), 1) << "no gh after a failed push";
        }
    }
}

TEST(MergeProcedures, ExtractsTheFirstHttpsPiece) {
    EXPECT_EQ(OrchestrationService::extractPRURL("x\n  https://a/pull/1\thttps://b"), QString("https://a/pull/1"));
    EXPECT_EQ(OrchestrationService::extractPRURL("http://a https:/b"), std::nullopt);
    EXPECT_EQ(OrchestrationService::extractPRURL(""), std::nullopt);
    // pushArguments gives the argument list without the executable, matching what the fake runner
    // recorded after the directory.
    EXPECT_EQ(OrchestrationService::pushArguments("b", "/r"),
              (QStringList{"-C", "/r", "push", "-u", "origin", "--", "b"}));
}

TEST(MergeProcedures, RealMergeAndRealConflict) {
    GitTestRepo repo;
    // Base commit with two files. The clean branch later adds only c.txt, while the clash branch
    // and main both rewrite the second line of a.txt and the content of b.txt, so both files must
    // conflict.
    repo.write("a.txt", "one\ntwo\n");
    repo.write("b.txt", "b\n");
    repo.commitAll("base");
    repo.git({"branch", "varnix/clean"});
    repo.git({"branch", "varnix/clash"});

    repo.git({"checkout", "-q", "varnix/clean"});
    repo.write("c.txt", "new\n");
    repo.commitAll("add c");
    repo.git({"checkout", "-q", "varnix/clash"});
    repo.write("a.txt", "one\nTWO\n");
    repo.write("b.txt", "B\n");
    repo.commitAll("change a and b");
    repo.git({"checkout", "-q", "main"});
    repo.write("a.txt", "one\n2\n");
    repo.write("b.txt", "bee\n");
    repo.commitAll("main changes a and b");

    // SystemGitRunner runs the real git against the temporary repository.
    SystemGitRunner git;
    const QJsonObject merged = OrchestrationService::performMerge("varnix/clean", "main", repo.root, git);
    EXPECT_TRUE(merged.value("merged").toBool()) << merged.value("output").toString().toStdString();
    // %P prints the parent hashes separated by spaces; two of them prove that a merge commit was
    // created.
    EXPECT_EQ(repo.out({"log", "-1", "--format=%P"}).split(' ').size(), 2) << "a merge commit (--no-ff)";

    const QJsonObject clash = OrchestrationService::performMerge("varnix/clash", "main", repo.root, git);
    EXPECT_FALSE(clash.value("merged").toBool());
    EXPECT_TRUE(clash.value("output").toString().contains("CONFLICT"));
    // The conflict list comes from the real repository after the failed merge and holds both files
    // changed on both sides.
    EXPECT_EQ(clash.value("conflictedFiles").toArray(), (QJsonArray{"a.txt", "b.txt"}));
    // Left mid-merge, as git left it.
    EXPECT_EQ(repo.git({"rev-parse", "-q", "--verify", "MERGE_HEAD"}, QString(), false).exitCode, 0);
}
