/*
 * The process either runs as the bridge or as the single per-user GUI application. In application
 * mode, a bad project argument ends the run at once. Otherwise the request is first handed to a
 * running instance; only when none answers does this process take the lock and listen, retrying
 * the hand-over while another launch holds the lock. After that, the delegate is created, the
 * instance's reopen and open requests and quit signals are wired to it, and launching is deferred
 * to the event loop.
 */
#include "app/AppDelegate.h"
#include "app/ProcessEntry.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "bridge/MCPBridge.h"
#include "core/Log.h"
#include "core/MainThread.h"
#include "core/Preferences.h"

#include <QApplication>
#include <QDir>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <optional>

namespace {

int runBridgeMode(const QStringList& arguments) {
    MCPBridge::run(arguments);
    return 0;
}

int runApplication(int argc, char** argv) {
    QApplication::setApplicationName(QStringLiteral("Varnix"));
    QApplication::setOrganizationName(QStringLiteral("Varnix"));
    QApplication::setDesktopFileName(QStringLiteral("varnix"));
    QApplication app(argc, argv);
    SystemLog::installQtMessageHandler();

    const ProjectArgument project = projectArgument(cliArgs(), QDir::currentPath());
    if (!project.error.isEmpty()) {
        // A path that is not a directory opens nothing: no window here, none in a running instance.
        SystemLog::write(u"Varnix", project.error);
        return 1;
    }

    SingleInstance instance(SingleInstance::defaultSocketPath());
    // The result is nullopt when no instance answered, 0 when one accepted, and 1 when one
    // refused, with its message logged.
    const auto handOver = [&instance, &project]() -> std::optional<int> {
        const SingleInstance::Forwarded forwarded = instance.forwardToRunningInstance(project.path);
        if (!forwarded.handled) return std::nullopt;
        if (forwarded.error.isEmpty()) return 0;
        SystemLog::write(u"Varnix", forwarded.error);
        return 1;
    };
    if (const auto status = handOver()) return *status;
    // Two launches at the same moment: the one that locks second hands over to the first once
    // that one listens.
    if (instance.listen() == SingleInstance::Listen::AnotherInstance) {
        // Up to 25 tries 200 ms apart, each also waiting up to 500 ms to connect, give the other
        // launch roughly five seconds or more to start listening.
        for (int attempt = 0; attempt < 25; ++attempt) {
            if (const auto status = handOver()) return *status;
            QThread::msleep(200);
        }
        // In this case listen() never bound the socket, so this instance runs unreachable by later
        // launches.
        SystemLog::write(u"Varnix", QStringLiteral("another instance holds the lock but does not answer; starting anyway"));
    }

    installDefaultPreferences();

    VRNXAppDelegate delegate;
    delegate.setInitialProject(project.path);
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate,
                     [&delegate] { delegate.applicationShouldHandleReopen(); });
    QObject::connect(&instance, &SingleInstance::openRequested, &delegate,
                     [&delegate](const QString& path) { delegate.openProject(path); });

    QuitSignals quitSignals;
    // The signal number is ignored; the quit goes through aboutToQuit, which the delegate handles.
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, [](int) { QCoreApplication::quit(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager&) { delegate.applicationShouldTerminate(); });

    // Deferring the call to the first event loop pass means launching runs with the loop already
    // running.
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    app.exec();
    // A git run started just before quitting finishes before the statics go.
    Pools::waitForAll(5000);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // With SIGPIPE ignored, writes to a closed socket or pipe fail with EPIPE instead of killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    setCliArgs(argc, argv);
    const ModeSelection selection = selectMode(cliArgs());
    // Bridge mode returns before any QApplication is created.
    if (selection.mode == ProcessMode::Bridge) return runBridgeMode(selection.arguments);
    return runApplication(argc, argv);
}
