/*
 * Tests the application's start, reopen and quit paths, both in-process through the app delegate
 * and by launching the built executable as child processes. Each child run gets its own HOME and
 * XDG directories and the offscreen platform. The test waits for the sockets the app creates
 * during start-up, then sends a signal and checks the files left behind. After SIGTERM the control
 * socket and the run marker are gone; after SIGSEGV the marker stays and exactly one crash report
 * exists. A second launch hands over to the running first one and exits with code 0.
 */
#include "app/AppDelegate.h"
#include "orchestration/OrchestrationServer.h"
#include "ui/LauncherWindow.h"
#include "ui/Theme.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QStyle>
#include <QProcess>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>

TEST(AppDelegate, StartUpShowsTheLauncherAndReopenFollowsItsRule) {
    TempHome home;
    ScopedMemoryPreferences prefs;
    VRNXAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    // A QPointer turns null once the QObject is destroyed, so later checks can tell whether the
    // first launcher still exists.
    QPointer<VRNXLauncherWindow> first = delegate.launcher();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), "Varnix");
    EXPECT_EQ(first->size(), QSize(540, 600));
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::bg());
    EXPECT_FALSE(QApplication::windowIcon().pixmap(32, 32).isNull());

    // The control socket is up once start-up is done, and gone after the quit steps.
    const QString socket = home.path() + "/.config/varnix/orchestrator-" + QString::number(getpid()) + ".sock";
    // The control socket path combines the temporary home with this process's id, so the
    // in-process server's path can be predicted exactly.
    EXPECT_EQ(OrchestrationServer::shared().socketPath(), socket);
    EXPECT_TRUE(QFileInfo::exists(socket));

    // Reopen with a visible launcher returns true and must keep the same window object.
    EXPECT_TRUE(delegate.applicationShouldHandleReopen());
    EXPECT_EQ(delegate.launcher(), first.data()) << "a visible launcher is kept";

    first->close();
    // Flushing deferred deletes lets any deleteLater from closing run now, so reopen afterwards
    // must produce a launcher that is visible again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(delegate.applicationShouldHandleReopen());
    ASSERT_TRUE(delegate.launcher());
    EXPECT_TRUE(delegate.launcher()->isVisible());
    delegate.launcher()->close();

    // Running the quit steps directly must leave the server with an empty socket path and remove
    // the socket file.
    delegate.applicationShouldTerminate();
    EXPECT_TRUE(OrchestrationServer::shared().socketPath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(socket));
}

TEST(Application, QuitsCleanlyOnSigtermAndForwardsASecondLaunch) {
    TempHome home;
    QTemporaryDir runtime;
    // The copy keeps the rest of the system environment, while HOME and the XDG paths are
    // redirected so that sockets, markers and data land in temporary directories; offscreen lets
    // the GUI start without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("XDG_DATA_HOME", home.file("data"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const QString marker = home.file("data/varnix/last-run-com.varnix.Varnix.marker");

    QProcess app;
    app.setProcessEnvironment(env);
    app.start(VARNIX_EXE, {});
    ASSERT_TRUE(app.waitForStarted());
    // The single-instance socket is named by user id under the runtime directory. The control
    // socket is named by process id under the config directory.
    const QString socket = runtime.path() + "/varnix-" + QString::number(getuid());
    // Both sockets appear asynchronously during start-up, so each is polled for up to 15 s before
    // the second copy is launched.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(socket); }, 15000));
    const QString control = home.path() + "/.config/varnix/orchestrator-" + QString::number(app.processId()) + ".sock";
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(control); }, 15000));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(VARNIX_EXE, {});
    // The second copy must end on its own with code 0 after handing over, while the first keeps
    // running.
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(app.state(), QProcess::Running) << "the first instance keeps running";

    ::kill(pid_t(app.processId()), SIGTERM);
    // NormalExit with code 0 shows that the app handles SIGTERM and runs its quit steps rather
    // than being killed by the signal.
    ASSERT_TRUE(app.waitForFinished(15000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(control)) << "quitting removes the control socket";
    EXPECT_FALSE(QFileInfo::exists(marker)) << "a normal quit clears the run marker";
}

TEST(Application, ACrashLeavesTheRunMarkerAndOneCrashReport) {
    TempHome home;
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("XDG_DATA_HOME", home.file("data"));
    env.insert("XDG_STATE_HOME", home.file("state"));
    env.insert("QT_QPA_PLATFORM", "offscreen");

    QProcess app;
    app.setProcessEnvironment(env);
    app.setWorkingDirectory(home.path());
    app.start(VARNIX_EXE, {});
    ASSERT_TRUE(app.waitForStarted());
    const QString control = home.path() + "/.config/varnix/orchestrator-" + QString::number(app.processId()) + ".sock";
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(control); }, 15000));
    // The marker exists while the app runs; a crash must leave it in place.
    EXPECT_TRUE(QFileInfo::exists(home.file("data/varnix/last-run-com.varnix.Varnix.marker")));

    ::kill(pid_t(app.processId()), SIGSEGV);
    ASSERT_TRUE(app.waitForFinished(15000));
    // CrashExit confirms that the signal really ended the process. The report directory under
    // XDG_STATE_HOME must then hold exactly one Varnix-*.ips file.
    EXPECT_EQ(app.exitStatus(), QProcess::CrashExit);
    const QStringList reports = QDir(home.file("state/varnix/DiagnosticReports")).entryList(QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith("Varnix-") && reports[0].endsWith(".ips"));
    EXPECT_TRUE(QFileInfo::exists(home.file("data/varnix/last-run-com.varnix.Varnix.marker")));
}

TEST(Application, APathArgumentOpensTheProjectAndASecondLaunchForwardsItsOwn) {
    TempHome home;
    QTemporaryDir runtime;
    const QString one = home.file("code/one");
    const QString two = home.file("code/two");
    QDir().mkpath(one);
    QDir().mkpath(two);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const QString recent = home.file(".config/varnix/projects.json");
    // Returns an empty string while projects.json does not exist yet, so the polls below simply
    // keep waiting.
    auto recentText = [&] {
        QFile f(recent);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };

    QProcess app;
    app.setProcessEnvironment(env);
    app.setWorkingDirectory(home.file("code"));
    // The relative argument "one" resolves against the working directory, giving home/code/one.
    app.start(VARNIX_EXE, {"one"});
    ASSERT_TRUE(app.waitForStarted());
    // The project window records its directory among the recent projects as it opens.
    ASSERT_TRUE(waitUntil([&] { return recentText().contains("\"" + one + "\""); }, 20000)) << recentText().toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    // The second copy forwards an absolute path. The running instance must open it and record it
    // in projects.json, and the second copy exits 0.
    second.start(VARNIX_EXE, {two});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] { return recentText().contains("\"" + two + "\""); }, 20000)) << recentText().toStdString();
    EXPECT_EQ(app.state(), QProcess::Running);

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(15000));
    EXPECT_EQ(app.exitCode(), 0);
}
