/*
 * Shared fixture for window tests. WindowTestBase gives each test a temporary home and puts its
 * bin directory first on PATH. That directory holds a tmux script that only exits 1 and a script
 * that prints one line and then waits. The fixture also points the claude and codex binary
 * preferences at fixture programs. QuietProvider launches that waiting script and hands out a
 * NullStateMonitor, so setState is how a test moves a session's state. The destructor closes every
 * top-level window and flushes deferred deletes before resetting the shared ProjectManager, so no
 * window outlives its test.
 */
#pragma once

#include "core/NotificationNames.h"
#include "core/PreferenceKeys.h"
#include "core/NotificationCenter.h"
#include "core/Preferences.h"
#include "sessions/AgentProvider.h"
#include "sessions/AgentStateMonitor.h"
#include "sessions/SessionManager.h"
#include "sessions/terminal/TerminalHost.h"
#include "sessions/terminal/TerminalSurface.h"
#include "ui/terminal/AgentTerminalView.h"
#include "ui/AlertDialog.h"
#include "ui/ProjectManager.h"
#include "ui/TerminalPane.h"
#include "ui/WindowController.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

// Default wait for window tests, in milliseconds (30000 ms = 30 s); waitForAlert uses it unless
// given another.
inline constexpr int kWindowWaitMs = 30000;

// Writes body to path, then adds execute bits to the permissions the file already has so it can be
// run by name; returns path so the call can sit inside an assignment, as quietAgent's does.
inline QString writeExecutable(const QString& path, const QByteArray& body) {
    writeTextFile(path, body);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return path;
}

// An agent whose state only the test changes: its monitor never reports, it has no usage
// watcher, and its program waits for a line.
class QuietProvider final : public AgentProvider {
public:
    // Every launch runs command_ as given: resolveLaunchCommand ignores its argument, and resume
    // and attach add no arguments.
    explicit QuietProvider(QString command) : command_(std::move(command)) {}
    QString id() const override { return QStringLiteral("quiet"); }
    QString displayName() const override { return QStringLiteral("Quiet"); }
    QStringList selectableModels() const override { return {}; }
    QString resolveLaunchCommand(const QString&) const override { return command_; }
    QStringList resumeArguments(const QString&) const override { return {}; }
    // Returns nullopt, not an empty set, so the provider gives no list of live session IDs at all.
    std::optional<QSet<QString>> liveSessionIDs() const override { return std::nullopt; }
    QStringList attachArguments() const override { return {}; }
    std::shared_ptr<AgentStateMonitor> makeStateMonitor() const override { return std::make_shared<NullStateMonitor>(); }
    std::shared_ptr<UsageWatching> makeUsageWatcher(const QString&, UsageWatching::Update) const override {
        return nullptr;
    }
    void refreshLimits() const override {}

private:
    // Path of the launch script, returned for every model.
    QString command_;
};

// Each window test runs in its own home with its own preferences, bash as the login shell, the
// stand-in agents as "claude" and "codex", and a tmux that never starts a server.
class WindowTestBase {
protected:
    WindowTestBase() {
        // Resetting first drops any projects left by an earlier test before this one builds
        // windows.
        ProjectManager::resetShared();
        QDir().mkpath(home.file("bin"));
        // Because home/bin comes first on PATH, this script is found before any installed tmux,
        // and it fails at once.
        writeExecutable(home.file("bin/tmux"), "#!/bin/sh\nexit 1\n");
        // Built in the body, not as a member initializer, because its value needs home's bin path.
        path_ = std::make_unique<ScopedEnv>("PATH", home.file("bin").toUtf8() + ":" + qgetenv("PATH"));
        // The first-run onboarding probes the user's shell; the test that wants it says so.
        prefs.prefs().setValue(PrefKey::OnboardingHasShown, true);
        prefs.prefs().setValue(PrefKey::binaryPath(QStringLiteral("claude")), QStringLiteral(VARNIX_FIXTURES "/bin/claude"));
        prefs.prefs().setValue(PrefKey::binaryPath(QStringLiteral("codex")), QStringLiteral(VARNIX_FIXTURES "/bin/codex"));
        // The script prints one line, so a terminal has output to wait for, then blocks on read
        // until it gets a newline, keeping the process alive.
        quietAgent = writeExecutable(home.file("bin/quiet-agent"), "#!/bin/bash\nprintf 'QUIET READY\\n'\nread -r _\n");
        quiet = std::make_shared<QuietProvider>(quietAgent);
    }
    ~WindowTestBase() {
        // DeferredDelete events are flushed three times because objects deleted during one flush
        // can post further deferred deletes that a single pass would leave behind.
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Reset only after the windows are closed and deleted.
        ProjectManager::resetShared();
    }

    // mkpath also creates missing parents and succeeds if the directory exists; the path under
    // home is returned.
    QString makeDir(const QString& name) {
        const QString dir = home.file(name);
        QDir().mkpath(dir);
        return dir;
    }

    // A git repository with one commit on "main" under the home directory.
    QString makeRepo(const QString& name, bool withCommit = true) {
        const QString dir = makeDir(name);
        // Runs git synchronously in dir, waiting up to 60 s, and returns its exit code.
        auto git = [&](const QStringList& args) {
            QProcess p;
            p.setWorkingDirectory(dir);
            p.start(QStringLiteral("/usr/bin/git"), args);
            p.waitForFinished(60000);
            return p.exitCode();
        };
        git({"init", "-q", "-b", "main"});
        if (withCommit) {
            writeTextFile(dir + "/README", "hello\n");
            git({"add", "README"});
            // The identity is passed with -c so the commit works without any git config in the
            // fresh home.
            git({"-c", "user.name=Test", "-c", "user.email=test@example.com", "commit", "-q", "-m", "first"});
        }
        return dir;
    }

    // Every session made here runs the QuietProvider; worktree stays unset when nullopt, and
    // activate is false unless asked.
    SessionRef addQuietSession(SessionManager* manager, const QString& name,
                               std::optional<QString> worktree = std::nullopt, bool activate = false) {
        SessionManager::CreateOptions o;
        o.name = name;
        o.agent = quiet;
        o.worktreePath = worktree;
        o.activate = activate;
        return manager->createSession(o);
    }

    // Writes the state straight onto the session, then posts kSessionStateDidChange with the
    // manager as sender and the session id under kSessionIDKey. Changing the field without posting
    // would leave observers unaware of the new state.
    static void setState(SessionManager* manager, const SessionRef& s, SessionState state) {
        s->state = state;
        NotificationCenter::shared().post(kSessionStateDidChange, manager, {{QString::fromLatin1(kSessionIDKey), s->id}});
    }

    // The alert shown on `window` whose object name is `name`, once it is there.
    static AlertDialog* waitForAlert(QWidget* window, const QString& name, int timeoutMs = kWindowWaitMs) {
        AlertDialog* found = nullptr;
        waitUntil(
            [&] {
                found = AlertDialog::shownOn(window);
                return found && found->objectName() == name;
            },
            timeoutMs);
        // The condition is checked again after the wait, so a timeout or an alert with another
        // name yields nullptr.
        return found && found->objectName() == name ? found : nullptr;
    }

    TempHome home;
    ScopedMemoryPreferences prefs;
    // SHELL is bash for the whole test.
    ScopedEnv shell{"SHELL", "/bin/bash"};
    std::unique_ptr<ScopedEnv> path_;
    QString quietAgent;
    // Shared, so addQuietSession and the test refer to the same provider object.
    std::shared_ptr<QuietProvider> quiet;
};
