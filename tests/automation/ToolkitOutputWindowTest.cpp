/*
 * Drives the shared toolkit output window, which runs a command line in a given directory and
 * shows status, colour, elapsed time and the combined output. The window is a single shared
 * instance reused across tests, so each run must reset the output and status it shows. The command
 * lines use shell syntax such as redirection, sleep and exit codes, so runs go through a shell.
 * Tests wait up to 20 seconds for a run to end through waitUntil because completion is reported
 * through the event loop.
 */
#include "automation/ToolkitOutputWindow.h"

#include "automation/ToolkitManager.h"
#include "AutomationTestSupport.h"
#include "sessions/SessionManager.h"
#include "ui/Theme.h"

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// The status colour is read from the label palette's WindowText role, where the window sets it.
QColor statusColor(const VRNXToolkitOutputWindow& w) {
    return w.statusLabel()->palette().color(QPalette::WindowText);
}

// Wraps a command line in a ToolkitCommand named Test; only the line varies between cases.
ToolkitCommand command(const QString& line) { return {QStringLiteral("Test"), line, QStringLiteral("terminal")}; }

}  // namespace

TEST(ToolkitOutputWindow, ShowsRunningThenDoneOrFailedWithTheWholeOutput) {
    TempHome home;
    struct Case {
        const char* what;
        QString line;
        QString status;
        QColor color;
        QString text;
    };
    // The slow case checks that output printed in two pieces ends up whole; the failing case
    // writes to both streams and expects the stdout line before the stderr line.
    const QList<Case> cases = {
        {"success, printed slowly", "printf 'one '; sleep 0.3; echo two", "Done (exit 0)", Theme::green(), "one two\n"},
        {"failure with both streams", "echo err >&2; echo out; exit 2", "Failed (exit 2)", Theme::red(), "out\nerr\n"},
    };
    VRNXToolkitOutputWindow& w = VRNXToolkitOutputWindow::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.run(command(c.line), home.path());
        // Right after run returns, with no events processed, the window already shows the running
        // state and an empty output view.
        EXPECT_EQ(w.statusLabel()->text(), QStringLiteral("Running\u2026"));
        EXPECT_EQ(statusColor(w), Theme::yellow());
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.stopButton()->isVisible());
        EXPECT_EQ(w.commandLabel()->toolTip(), c.line);
        EXPECT_TRUE(w.outputView()->toPlainText().isEmpty());
        // Only after the process ends do the final status, its colour, the full output and the
        // hidden stop button appear.
        ASSERT_TRUE(waitUntil([&] { return !w.isRunning(); }, 20000));
        EXPECT_EQ(w.statusLabel()->text(), c.status);
        EXPECT_EQ(statusColor(w), c.color);
        EXPECT_EQ(w.outputView()->toPlainText(), c.text);
        EXPECT_FALSE(w.stopButton()->isVisible());
    }
    // The window keeps its fixed size and title after both runs.
    EXPECT_EQ(w.size(), QSize(VRNXToolkitOutputWindow::kWidth, VRNXToolkitOutputWindow::kHeight));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Toolkit"));
}

// The command sleeps long after printing, so the test can see streamed output and stop it while it
// runs.
TEST(ToolkitOutputWindow, OutputStreamsWhileRunningAndStopEndsTheCommand) {
    TempHome home;
    VRNXToolkitOutputWindow& w = VRNXToolkitOutputWindow::shared();
    w.run(command("echo started; sleep 30"), home.path());
    ASSERT_TRUE(waitUntil([&] { return w.outputView()->toPlainText() == QStringLiteral("started\n"); }, 20000));
    EXPECT_TRUE(w.isRunning());
    EXPECT_FALSE(w.elapsedLabel()->text().isEmpty());
    w.stop();
    // stop switches the status to Stopping at once; the final Stopped text carries an exit code
    // that the test leaves unchecked.
    EXPECT_EQ(w.statusLabel()->text(), QStringLiteral("Stopping\u2026"));
    ASSERT_TRUE(waitUntil([&] { return !w.isRunning(); }, 20000));
    EXPECT_TRUE(w.statusLabel()->text().startsWith(QStringLiteral("Stopped (exit ")));
    EXPECT_EQ(w.outputView()->toPlainText(), QStringLiteral("started\n"));
}

// Menu runs resolve the command by index through the manager and run it in the active session's
// worktree rather than the project directory.
TEST(ToolkitOutputWindow, MenuRunUsesTheActiveWorktreeAndIgnoresStaleIndexes) {
    TempHome home;
    SessionManager sessions;
    sessions.projectDir = home.path();
    const QString worktree = home.file(QStringLiteral("wt"));
    QDir().mkpath(worktree);
    auto s = std::make_shared<Session>(QUuid::createUuid(), QStringLiteral("w"), worktree, AgentRegistry::defaultProvider());
    sessions.sessions << s;
    sessions.activeSessionIndex = 0;
    writeTextFile(ToolkitManager::globalConfigPath(), R"([{"name":"Where","command":"pwd"}])");
    ToolkitManager manager(&sessions, nullptr);

    VRNXToolkitOutputWindow& w = VRNXToolkitOutputWindow::shared();
    // A marker text shows whether a run started: a run would clear it.
    w.outputView()->setPlainText(QStringLiteral("untouched"));
    // The global file holds one command, so index 1 is out of range and nothing runs.
    VRNXToolkitOutputWindow::runToolkitCommand(&manager, 1);
    EXPECT_EQ(w.outputView()->toPlainText(), QStringLiteral("untouched"));
    VRNXToolkitOutputWindow::runToolkitCommand(&manager, 0);
    ASSERT_TRUE(waitUntil([&] { return !w.isRunning(); }, 20000));
    // pwd prints the directory the command ran in, which must be the worktree.
    EXPECT_EQ(w.outputView()->toPlainText(), worktree + QStringLiteral("\n"));
}

// Milliseconds are truncated to whole seconds: 7900 gives 0:07, 754000 is 754 s or 12:34, and
// 3723000 is 3723 s, shown as 1:02:03 once hours are non-zero.
TEST(ToolkitOutputWindow, ElapsedTimeReadsLikeAClock) {
    EXPECT_EQ(VRNXToolkitOutputWindow::elapsedText(0), QStringLiteral("0:00"));
    EXPECT_EQ(VRNXToolkitOutputWindow::elapsedText(7'900), QStringLiteral("0:07"));
    EXPECT_EQ(VRNXToolkitOutputWindow::elapsedText(754'000), QStringLiteral("12:34"));
    EXPECT_EQ(VRNXToolkitOutputWindow::elapsedText(3'723'000), QStringLiteral("1:02:03"));
    // A negative exit code still counts as a failure.
    EXPECT_EQ(VRNXToolkitOutputWindow::finishedStatus(-1), QStringLiteral("Failed (exit -1)"));
}
