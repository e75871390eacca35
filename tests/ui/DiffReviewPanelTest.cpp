// The review panel against real repositories: what it shows, its outcomes, the pull-request gate
// and a stand-in gh.
#include "ui/review/DiffReviewPanel.h"

#include "git/ProcessRunner.h"
#include "git/WorktreeManager.h"
#include "orchestration/OrchestrationService.h"
#include "support/GitTestRepo.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

using Outcome = VRNXDiffReviewPanel::Outcome;

// GitRunning whose mergeBranch ignores its arguments. It always returns std::nullopt with the
// CommandOutput given at construction, so the panel sees the exit code and text the test chose.
class FakeGit : public GitRunning {
public:
    explicit FakeGit(CommandOutput out) : out_(std::move(out)) {}
    MergeOutcome mergeBranch(const QString&, const QString&) override { return {std::nullopt, out_}; }

private:
    CommandOutput out_;
};

// Each test gets a fresh repo: main, develop one commit ahead, and a "feature" worktree forked
// from develop. The panel sits inside a 1000×700 window. gh lookup and URL opening are redirected
// to members, so nothing is launched.
class ReviewPanel : public ::testing::Test {
protected:
    GitTestRepo repo;
    QWidget window;
    VRNXDiffReviewPanel* panel = nullptr;
    QString worktree;
    // Every Outcome passed to a record() completion, in the order delivered.
    QList<Outcome> outcomes;
    QList<QUrl> opened;
    // What findGh returns. It is nullopt, meaning no gh, until a test sets it.
    std::optional<QString> gh;

    void SetUp() override {
        // develop is ahead of main; the worktree forks from develop while main stays checked out.
        repo.write("src/app.go", "package app\n");
        repo.commitAll("app");
        repo.git({"branch", "develop"});
        repo.git({"checkout", "-q", "develop"});
        repo.write("develop.txt", "only on develop\n");
        repo.commitAll("develop work");
        repo.git({"checkout", "-q", "main"});
        const WorktreeManager::Created created = WorktreeManager::shared().createWorktree("feature", QString("develop"), repo.root);
        ASSERT_TRUE(created.ok());
        worktree = created.path;
        // The three worktree files account for the recap's "+4 −0": two lines added to app.go, one
        // in the test file and one in the doc.
        repo.write("src/app.go", "package app\n\nfunc Feature() {}\n", worktree);
        repo.write("tests/app_test.go", "package app\n", worktree);
        repo.write("docs/feature.md", "# Feature\n", worktree);
        repo.commitAll("feature", worktree);

        window.resize(1000, 700);
        panel = new VRNXDiffReviewPanel(&window);
        panel->setGeometry(24, 40, 952, 600);
        // Starts from systemServices and overrides only findGh and openUrl. The other services
        // stay the system ones.
        VRNXDiffReviewPanel::Services services = VRNXDiffReviewPanel::systemServices();
        services.findGh = [this] { return gh; };
        services.openUrl = [this](const QUrl& url) { opened << url; };
        panel->setServices(services);
        window.show();
    }

    VRNXDiffReviewPanel::Completion record() {
        return [this](const Outcome& o) { outcomes << o; };
    }

    // Both spies are made before present, because the diff load and the gate check finish
    // separately. The helper waits for one of each.
    void present() {
        QSignalSpy loaded(panel, &VRNXDiffReviewPanel::diffLoaded);
        QSignalSpy gated(panel, &VRNXDiffReviewPanel::gateChecked);
        panel->present(worktree, "varnix/feature", repo.root, record());
        ASSERT_TRUE(waitUntil([&] { return loaded.count() == 1 && gated.count() == 1; }, 20000));
    }

    void merge() {
        QSignalSpy finished(panel, &VRNXDiffReviewPanel::mergeFinished);
        panel->mergeButton()->click();
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 20000));
    }

    // Sends only a KeyPress, straight to target, so the test chooses which widget's window
    // receives Esc.
    void pressEsc(QWidget* target) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }

    // Each merge now gets a FakeGit returning out. openUrl is not overridden, so the system one is
    // used.
    void useGit(CommandOutput out) {
        VRNXDiffReviewPanel::Services services = VRNXDiffReviewPanel::systemServices();
        services.findGh = [this] { return gh; };
        services.git = [out] { return std::unique_ptr<GitRunning>(new FakeGit(out)); };
        panel->setServices(services);
    }

    // Takes the foreground of the first fragment of the first line starting with the prefix. If no
    // line matches, it returns an invalid QColor.
    QColor lineColor(const QString& startsWith) {
        for (QTextBlock b = panel->textView()->document()->begin(); b.isValid(); b = b.next()) {
            if (b.text().startsWith(startsWith)) return b.begin().fragment().charFormat().foreground().color();
        }
        return {};
    }
};

}  // namespace

TEST_F(ReviewPanel, ShowsTitleColouredDiffRecapAndTheGate) {
    panel->present(worktree, "varnix/feature", repo.root, record());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->titleLabel()->text(), "Merge  varnix/feature  →  main   (forked from develop)");
    EXPECT_EQ(panel->textView()->toPlainText(), "Loading diff…");
    EXPECT_EQ(panel->recapToggle()->text(), "▾ Recap — loading…");
    // The PR button stays disabled with the "Checking" tooltip until gateChecked fires.
    EXPECT_FALSE(panel->prButton()->isEnabled());
    EXPECT_EQ(panel->prButton()->toolTip(), "Checking GitHub CLI and remote…");

    QSignalSpy loaded(panel, &VRNXDiffReviewPanel::diffLoaded);
    QSignalSpy gated(panel, &VRNXDiffReviewPanel::gateChecked);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() == 1 && gated.count() == 1; }, 20000));

    // Diffed against develop: develop's own commit is not part of it.
    const QString diff = panel->textView()->toPlainText();
    EXPECT_TRUE(diff.contains("+func Feature() {}"));
    EXPECT_FALSE(diff.contains("only on develop"));
    EXPECT_EQ(lineColor("+func"), Theme::green());
    EXPECT_EQ(lineColor("@@"), Theme::cyan());
    EXPECT_EQ(lineColor("diff --git"), Theme::text1());
    EXPECT_EQ(lineColor(" package"), Theme::text2());

    EXPECT_EQ(panel->recapToggle()->text(), "▾ Recap — 3 files · +4 −0 · 1 commit");
    EXPECT_TRUE(panel->recapView()->toPlainText().contains("tests 1"));
    EXPECT_TRUE(panel->recapView()->isVisible());
    // The recap view's height stays within 40 to 200 pixels.
    EXPECT_GE(panel->recapView()->height(), 40);
    EXPECT_LE(panel->recapView()->height(), 200);
    // Each click flips the arrow between ▾ and ▸ and shows or hides the recap view.
    panel->recapToggle()->click();
    EXPECT_EQ(panel->recapToggle()->text(), "▸ Recap — 3 files · +4 −0 · 1 commit");
    EXPECT_FALSE(panel->recapView()->isVisible());
    panel->recapToggle()->click();
    EXPECT_TRUE(panel->recapView()->isVisible());

    // No gh: disabled, with the install hint.
    EXPECT_FALSE(panel->prButton()->isEnabled());
    EXPECT_EQ(panel->prButton()->toolTip(),
              "GitHub CLI (gh) not found on PATH — install it with your package manager (e.g. `sudo apt install gh`)");
    EXPECT_TRUE(panel->mergeButton()->isEnabled());
    EXPECT_TRUE(panel->statusText().isEmpty());
    EXPECT_TRUE(outcomes.isEmpty());

    // The gate's order; the base must be a local branch.
    EXPECT_EQ(VRNXDiffReviewPanel::gateReason(true, false, {"main"}, "main"),
              "This repository has no 'origin' remote to push to");
    EXPECT_EQ(VRNXDiffReviewPanel::gateReason(true, true, {"main"}, "develop"),
              "Base branch 'develop' is not a local branch");
    EXPECT_EQ(VRNXDiffReviewPanel::gateReason(true, true, {"main", "develop"}, "develop"), std::nullopt);
}

TEST_F(ReviewPanel, ASecondPresentDeclinesTheFirstAndUncommittedWorkIsNamed) {
    // Any path gets past the gh check. This repo has no origin, so the gate stops at the remote.
    gh = "/usr/bin/true";
    present();
    EXPECT_EQ(panel->prButton()->toolTip(), "This repository has no 'origin' remote to push to");

    // One new file and one edited tracked file make the "2 uncommitted changes" status. The diff
    // gains a separate section for them.
    repo.write("scratch.txt", "not committed\n", worktree);
    repo.write("docs/feature.md", "# Feature, edited\n", worktree);
    QList<Outcome> second;
    QSignalSpy loaded(panel, &VRNXDiffReviewPanel::diffLoaded);
    panel->present(worktree, "varnix/feature", repo.root, [&](const Outcome& o) { second << o; });
    // Asserted before waiting: the replaced caller hears declined as soon as the second present
    // runs.
    ASSERT_EQ(outcomes, QList<Outcome>{Outcome::declined()});
    ASSERT_TRUE(waitUntil([&] { return loaded.count() == 1; }, 20000));
    EXPECT_EQ(panel->statusText(), "2 uncommitted changes in the worktree are not part of this merge");
    EXPECT_TRUE(panel->textView()->toPlainText().contains("# ── uncommitted working-tree changes ──"));

    // Closing declines only the current caller.
    panel->closeButton()->click();
    EXPECT_EQ(second, QList<Outcome>{Outcome::declined()});
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(outcomes.size(), 1) << "the first caller hears nothing more";
}

TEST_F(ReviewPanel, FailedMergeKeepsThePanelAndEscGivesFailedOnlyInItsWindow) {
    // Exit code 1 with this text: the status shows "Failed: " and the text in red, the panel stays
    // open with its controls enabled, and no outcome is sent yet.
    useGit({1, "fatal: refusing to merge unrelated histories"});
    present();
    merge();
    EXPECT_EQ(panel->statusText(), "Failed: fatal: refusing to merge unrelated histories");
    EXPECT_EQ(panel->statusColor(), Theme::red());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->mergeButton()->isEnabled());
    EXPECT_TRUE(panel->cleanupCheckbox()->isEnabled());
    EXPECT_TRUE(outcomes.isEmpty());

    QWidget other;
    other.show();
    // Esc in another top-level window does not touch the panel.
    pressEsc(&other);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(outcomes.isEmpty());

    // Esc inside the panel closes it and reports failed with the last failure text.
    pressEsc(panel->textView());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(outcomes, QList<Outcome>{Outcome::failed("fatal: refusing to merge unrelated histories")});
    // Esc after the panel closed is the window's again.
    pressEsc(panel->textView());
    EXPECT_EQ(outcomes.size(), 1);
}

TEST_F(ReviewPanel, RealConflictSaysSoAndLeavesTheRepositoryMidMerge) {
    // develop.txt is created on main and changed in the worktree, which already has it from
    // develop. Merging into main therefore conflicts on exactly one file.
    repo.write("develop.txt", "changed on main\n");
    repo.commitAll("main edits develop.txt");
    repo.write("develop.txt", "changed in the worktree\n", worktree);
    repo.commitAll("worktree edits develop.txt", worktree);
    present();
    merge();
    EXPECT_EQ(panel->statusText(), OrchestrationService::conflictMessage(1));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(outcomes.isEmpty());
    // rev-parse exits 0 for MERGE_HEAD only while a merge is in progress, so the repository was
    // left mid-merge.
    EXPECT_EQ(repo.git({"rev-parse", "-q", "--verify", "MERGE_HEAD"}, QString(), false).exitCode, 0);

    pressEsc(panel->mergeButton());
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].kind, Outcome::Kind::failed);
    // The failure text is the conflict message, a blank line, then git's output, which includes
    // the CONFLICT line.
    EXPECT_TRUE(outcomes[0].failure.startsWith(OrchestrationService::conflictMessage(1) + "\n\n"));
    EXPECT_TRUE(outcomes[0].failure.contains("CONFLICT"));
}

TEST_F(ReviewPanel, MergingWithTheCleanupBoxAsksTheCallerToCleanUp) {
    present();
    panel->cleanupCheckbox()->setChecked(true);
    merge();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].kind, Outcome::Kind::merged);
    EXPECT_TRUE(outcomes[0].cleanupRequested);
    EXPECT_FALSE(panel->isVisible());
    // The merge commit is now the newest commit on main, and the worktree directory still exists.
    EXPECT_EQ(repo.out({"log", "-1", "--format=%s"}), "Merge branch 'varnix/feature'");
    EXPECT_TRUE(QFileInfo(worktree).isDir()) << "the panel itself deletes nothing";
}

TEST_F(ReviewPanel, MergeOnADetachedHeadIsRefused) {
    present();
    // HEAD is detached after present, so the merge is refused and HEAD does not move.
    repo.git({"checkout", "-q", "--detach"});
    const QString head = repo.out({"rev-parse", "HEAD"});
    merge();
    EXPECT_TRUE(panel->statusText().startsWith("Failed: The project is on a detached HEAD"));
    EXPECT_EQ(repo.out({"rev-parse", "HEAD"}), head);
}

TEST_F(ReviewPanel, StandInGhCreatesFindsOrFailsAPullRequest) {
    // A bare repo next to the test repo serves as origin, which opens the gate's remote check.
    const QString origin = repo.sibling("origin.git");
    repo.git({"init", "-q", "--bare", origin}, repo.sibling("."));
    repo.git({"remote", "add", "origin", origin});
    const QString bin = repo.sibling("bin");
    // The gh script writes its arguments to bin/args. It then acts on the word in bin/mode: print
    // a URL and exit 0, print "already exists" with the URL and exit 1, or print an HTTP error to
    // stderr and exit 1.
    writeTextFile(bin + "/gh",
                  "#!/bin/sh\n"
                  "echo \"$@\" > \"$(dirname \"$0\")/args\"\n"
                  "case \"$(cat \"$(dirname \"$0\")/mode\")\" in\n"
                  "  created) echo https://github.com/o/r/pull/12; exit 0;;\n"
                  "  exists) echo 'a pull request for branch \"varnix/feature\" already exists:';"
                  " echo https://github.com/o/r/pull/12; exit 1;;\n"
                  "  *) echo 'HTTP 422: Validation Failed' >&2; exit 1;;\n"
                  "esac\n");
    QFile::setPermissions(bin + "/gh", QFile::permissions(bin + "/gh") | QFileDevice::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // Putting bin first on PATH makes the unmodified findGh from systemServices find this script,
    // as the ghPath check asserts.
    qputenv("PATH", bin.toUtf8() + ":" + oldPath);
    VRNXDiffReviewPanel::Services services = VRNXDiffReviewPanel::systemServices();
    services.openUrl = [this](const QUrl& url) { opened << url; };
    panel->setServices(services);

    struct Case {
        const char* mode;
        QString status;
        bool opens;
        QString tooltipAfter;
    };
    const QString open = "Pull request already open for this branch";
    // Error: the stderr text is shown, nothing opens, and the button is enabled again. Exists: the
    // URL is still read from output despite exit 1, then opened, and the button is disabled.
    // Created: same as exists.
    const Case cases[] = {
        {"error", "PR failed: HTTP 422: Validation Failed", false, VRNXDiffReviewPanel::kPRTooltip},
        {"exists", "PR already exists: https://github.com/o/r/pull/12", true, open},
        {"created", "PR created: https://github.com/o/r/pull/12", true, open},
    };
    // Each pass rewrites mode and presents again. Each new present declines the previous one's
    // completion, so three passes leave two declined outcomes.
    for (const Case& c : cases) {
        writeTextFile(bin + "/mode", c.mode);
        opened.clear();
        present();
        ASSERT_EQ(panel->ghPath(), bin + "/gh") << "found on the application's PATH";
        // The base (develop) is local and origin exists: the gate is open.
        ASSERT_TRUE(panel->prButton()->isEnabled()) << panel->prButton()->toolTip().toStdString();
        EXPECT_EQ(panel->prButton()->toolTip(), VRNXDiffReviewPanel::kPRTooltip);
        QSignalSpy done(panel, &VRNXDiffReviewPanel::pullRequestFinished);
        panel->prButton()->click();
        // While the push and PR run, the status says so and merge is disabled.
        EXPECT_EQ(panel->statusText(), "Pushing & creating PR…");
        EXPECT_FALSE(panel->mergeButton()->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }, 30000)) << c.mode;
        EXPECT_EQ(panel->statusText(), c.status) << c.mode;
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.mode;
        EXPECT_EQ(panel->prButton()->toolTip(), c.tooltipAfter) << c.mode;
        // The button is re-enabled unless a PR is known to be open.
        EXPECT_EQ(panel->prButton()->isEnabled(), c.tooltipAfter != open) << c.mode;
        EXPECT_TRUE(panel->mergeButton()->isEnabled());
    }
    // The script overwrites args on each run, so only the last "created" call is checked.
    QFile args(bin + "/args");
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll().trimmed(),
              "pr create --head varnix/feature --base develop --title feature --body One-click PR from Varnix's diff "
              "review: `varnix/feature` against `develop`.");
    // A non-empty ls-remote shows the branch reached origin.
    EXPECT_EQ(repo.out({"ls-remote", "--heads", "origin", "varnix/feature"}).isEmpty(), false) << "pushed";
    EXPECT_TRUE(outcomes.size() == 2 && outcomes[0] == Outcome::declined()) << "PRs never complete a review";
    // Restores PATH so later tests do not find this gh script.
    qputenv("PATH", oldPath);
}
