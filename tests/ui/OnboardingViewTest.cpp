// The onboarding view: its rows and ticks, the no-agent warning, and "Install selected" running
// the script in a real quick-workspace shell that triggers the re-check.
#include "ui/OnboardingView.h"
#include "ui/QuickWorkspacePanel.h"
#include "ui/QuickWorkspaceShell.h"
#include "ui/Spinner.h"

#include "WindowTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QMenuBar>
#include <gtest/gtest.h>

#include <mutex>

namespace {

// The tools are files in a directory of the test's own; installing one creates its file.
class OnboardingTest : public WindowTestBase, public ::testing::Test {
protected:
    // Every row's install command becomes an echo plus a touch of a file named after the binary in
    // the test's tools directory, so "installing" creates exactly the file the checker below looks
    // for.
    OnboardingTest() {
        tools = makeDir("tools");
        table = DependencyTable::linux(PackageManager::Kind::aptGet, false);
        for (Dependency& d : table.rows) {
            // %1 is the binary name and %2 the tools directory, quoted so the shell treats the
            // path as one word.
            d.installCommand = QStringLiteral("echo fetching %1; touch '%2/%1'").arg(d.binaryName, tools);
        }
        content.resize(1400, 860);
        panel = new VRNXQuickWorkspacePanel(&content);
        view = new VRNXOnboardingView(&content);
        view->setGeometry(content.rect());
        // panel is a QPointer, so the provider returns null instead of a dangling pointer if the
        // panel is deleted.
        view->quickWorkspaceProvider = [this] { return panel.data(); };
        content.show();
    }

    // Writes a stub file for each name in installed, gives the view a checker that finds a binary
    // only when its file exists in tools, then starts a probe and waits for it to finish.
    void present(const QStringList& installed) {
        for (const QString& name : installed) ASSERT_TRUE(writeTextFile(tools + "/" + name, "#!/bin/sh\n"));
        // The directory is copied into the lambda so the checker keeps a valid path while the view
        // holds it.
        const QString dir = tools;
        view->setChecker(DependencyChecker(table, [dir](const QString& name) -> std::optional<QString> {
            const QString path = dir + "/" + name;
            return QFile::exists(path) ? std::optional<QString>(path) : std::nullopt;
        }));
        view->show();
        view->probeAndRender();
        ASSERT_TRUE(waitUntil([&] { return !view->isProbing(); }, kWindowWaitMs));
    }

    // Also returns false for an id with no status, so a tool that was never probed reads as not
    // installed.
    bool installed(const QString& id) const {
        for (const DependencyStatus& s : view->statuses())
            if (s.dependency.id == id) return s.installed;
        return false;
    }

    QString tools;
    DependencyTable table;
    // Parent of panel and view; deleting it deletes both, so view is never deleted on its own.
    QWidget content;
    QPointer<VRNXQuickWorkspacePanel> panel;
    VRNXOnboardingView* view;
};

}  // namespace

TEST_F(OnboardingTest, ProbingShowsTheSpinnerThenOneRowPerListedTool) {
    view->show();
    // The first probe runs with the view's default checker; present later replaces the checker and
    // probes again.
    view->probeAndRender();
    EXPECT_TRUE(view->isProbing());
    EXPECT_TRUE(view->spinner()->isSpinning());
    EXPECT_FALSE(view->rowsView()->isVisible());
    EXPECT_FALSE(view->recheckButton()->isEnabled());
    EXPECT_FALSE(view->installButton()->isVisible());
    present({"git", "tmux"});

    EXPECT_FALSE(view->spinner()->isVisible());
    EXPECT_TRUE(view->rowsView()->isVisible());
    EXPECT_TRUE(view->recheckButton()->isEnabled());
    EXPECT_EQ(view->titleLabel()->text(), "SET UP VARNIX");
    // npm is a meta row: probed, never listed.
    EXPECT_EQ(view->rowIDs(), (QStringList{"git", "claude", "codex", "tmux"}));
    EXPECT_EQ(view->statuses().size(), 5);
    auto label = [&](const QString& id, const char* name) {
        return view->row(id)->findChild<QLabel*>(QString::fromLatin1(name))->text();
    };
    EXPECT_EQ(label("git", "onboardingRowName"), "Git  · required");
    EXPECT_EQ(label("claude", "onboardingRowName"), "Claude Code  · recommended");
    EXPECT_EQ(label("tmux", "onboardingRowName"), "tmux  · optional");
    // The icon's symbol property tells an installed tool (filled checkmark) from a missing one
    // (empty circle).
    EXPECT_EQ(view->row("git")->findChild<QLabel*>("onboardingRowIcon")->property("symbol"), "checkmark.circle.fill");
    EXPECT_EQ(view->row("codex")->findChild<QLabel*>("onboardingRowIcon")->property("symbol"), "circle");
    // Only missing tools have a box; agents start ticked.
    EXPECT_FALSE(view->checkBox("git"));
    EXPECT_FALSE(view->checkBox("tmux"));
    ASSERT_TRUE(view->checkBox("claude"));
    EXPECT_TRUE(view->checkBox("claude")->isChecked());
    EXPECT_TRUE(view->checkBox("codex")->isChecked());
    EXPECT_TRUE(view->installButton()->isVisible());

    // No agent and none ticked: the warning; ticking one takes it away.
    EXPECT_FALSE(view->isWarningShown());
    // Unticking one agent is not enough: the warning appears only once neither agent is installed
    // or ticked.
    view->checkBox("claude")->setChecked(false);
    EXPECT_FALSE(view->isWarningShown());
    view->checkBox("codex")->setChecked(false);
    EXPECT_TRUE(view->isWarningShown());
    EXPECT_EQ(view->warningLabel()->text(),
              "⚠ No agent installed — pick Claude Code or Codex to actually run tasks.");
    // git and tmux are installed here, so with both agents unticked nothing is selected and the
    // install button hides.
    EXPECT_FALSE(view->installButton()->isVisible());
    view->checkBox("codex")->setChecked(true);
    EXPECT_FALSE(view->isWarningShown());
    EXPECT_TRUE(view->installButton()->isVisible());
}

TEST_F(OnboardingTest, OneAgentIsEnoughAndContinueAlwaysWorks) {
    present({"git", "claude"});
    EXPECT_TRUE(installed("claude"));
    // An installed agent gets no box, and it alone is enough to keep the warning away when codex
    // is unticked.
    EXPECT_FALSE(view->checkBox("claude"));
    ASSERT_TRUE(view->checkBox("codex"));
    view->checkBox("codex")->setChecked(false);
    view->checkBox("tmux")->setChecked(false);
    EXPECT_FALSE(view->isWarningShown());
    // With git and claude installed and codex and tmux unticked, nothing is selected, so the
    // install button hides.
    EXPECT_FALSE(view->installButton()->isVisible());
    // The missing git's note names the installer tab.
    present({"claude"});
    QFile::remove(tools + "/git");
    view->recheckButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view->isProbing(); }, kWindowWaitMs));
    EXPECT_TRUE(view->row("git")->findChild<QLabel*>("onboardingRowDetail")->text().endsWith(
        "  (finish the installer in the Quick Workspace tab, then Re-check)"));

    int dismissed = 0;
    // Counts calls, to check that Continue calls the callback exactly once.
    view->onDismiss = [&] { ++dismissed; };
    view->setContinueTitle("Done");
    EXPECT_EQ(view->continueButton()->text(), "Done");
    view->continueButton()->click();
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(dismissed, 1);
}

// A failing installer leaves its error in the shell; whatever succeeded is found by the re-check
// the sentinel starts, and "Re-check" still works by hand.
TEST_F(OnboardingTest, InstallSelectedRunsTheScriptInAVisibleShellAndChecksAgain) {
    // rows[0] is the git row; its command writes an apt-style error to stderr and exits with
    // failure.
    table.rows[0].installCommand = "echo 'E: Unable to locate package git' >&2; false";
    present({"tmux"});
    // Unticking codex leaves git and claude ticked; npm is installed too, because claude needs it.
    view->checkBox("codex")->setChecked(false);
    EXPECT_TRUE(view->checkBox("git")->isChecked());

    view->installButton()->click();
    ASSERT_TRUE(panel->isVisible());
    ASSERT_EQ(panel->tabs().size(), 1);
    // The install script runs in the panel's first tab, a QuickWorkspaceShell whose screen text is
    // read below.
    QuickWorkspaceShell* shell = panel->tabs()[0].terminal;
    // The sentinel's re-check: claude and the npm it needs are in place, git is not.
    ASSERT_TRUE(waitUntil([&] { return installed("claude") && !view->isProbing(); }, kWindowWaitMs))
        << shell->screenText().toStdString();
    EXPECT_TRUE(installed("npm"));
    EXPECT_FALSE(installed("git"));
    EXPECT_FALSE(installed("codex"));
    EXPECT_TRUE(view->checkBox("git"));
    const QString screen = shell->screenText();
    EXPECT_TRUE(screen.contains("=== Installing Git ===")) << screen.toStdString();
    EXPECT_TRUE(screen.contains("E: Unable to locate package git"));
    // npm's section must come before Claude Code's, since claude's install depends on npm.
    EXPECT_LT(screen.indexOf("=== Installing npm ==="), screen.indexOf("=== Installing Claude Code ==="));
    EXPECT_EQ(panel->tabs().size(), 1);  // the shell stays to be read

    // Fixed by hand, then "Re-check".
    ASSERT_TRUE(writeTextFile(tools + "/git", "#!/bin/sh\n"));
    // The re-check finds the hand-written git file, so git's box disappears.
    view->recheckButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view->isProbing(); }, kWindowWaitMs));
    EXPECT_TRUE(installed("git"));
    EXPECT_FALSE(view->checkBox("git"));

    // Nothing ticked, or no panel: nothing runs.
    ASSERT_TRUE(view->checkBox("codex"));
    // codex is the only missing tool left, so unticking it leaves nothing selected and
    // installSelected opens no tab.
    view->checkBox("codex")->setChecked(false);
    view->installSelected();
    EXPECT_EQ(panel->tabs().size(), 1);
    view->checkBox("codex")->setChecked(true);
    // With a ticked tool but no panel to run in, installSelected again opens no tab.
    view->quickWorkspaceProvider = [] { return nullptr; };
    view->installSelected();
    EXPECT_EQ(panel->tabs().size(), 1);
}

TEST_F(OnboardingTest, FirstProjectWithGitAndTmuxButNoAgentShowsItInTheWindow) {
    // Removing the flag makes opening a project count as the first one, which is when onboarding
    // shows.
    prefs.prefs().remove(PrefKey::OnboardingHasShown);
    for (const char* name : {"git", "tmux"}) ASSERT_TRUE(writeTextFile(tools + "/" + name, "#!/bin/sh\n"));
    VRNXWindowController c;
    const QString dir = tools;
    // The checker is set before the project opens so the automatic probe uses the test's tools
    // directory.
    c.onboarding()->setChecker(DependencyChecker(table, [dir](const QString& name) -> std::optional<QString> {
        return QFile::exists(dir + "/" + name) ? std::optional<QString>(dir + "/" + name) : std::nullopt;
    }));
    c.window()->show();
    c.openProject(makeDir("proj"));
    ASSERT_TRUE(waitUntil([&] { return c.onboarding()->isVisible() && !c.onboarding()->isProbing(); }, kWindowWaitMs));
    // Over the content, below the menu bar.
    EXPECT_EQ(c.onboarding()->geometry(), c.window()->rect().adjusted(0, c.menuBar()->height(), 0, 0));
    EXPECT_EQ(c.onboarding()->continueButton()->text(), "Continue");
    EXPECT_EQ(c.onboarding()->rowIDs(), (QStringList{"git", "claude", "codex", "tmux"}));
    c.onboarding()->continueButton()->click();
    EXPECT_FALSE(c.onboarding()->isVisible());

    // "Check Dependencies…" brings it back with "Done".
    c.showDependencyCheck();
    EXPECT_TRUE(c.onboarding()->isVisible());
    EXPECT_EQ(c.onboarding()->continueButton()->text(), "Done");
    EXPECT_TRUE(c.onboarding()->isProbing());
    // The test waits for this second probe to finish before it ends.
    ASSERT_TRUE(waitUntil([&] { return !c.onboarding()->isProbing(); }, kWindowWaitMs));
}
