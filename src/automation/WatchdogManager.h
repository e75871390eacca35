#pragma once

#include "automation/AutomationMenuEntry.h"
#include "automation/Watchdog.h"
#include "sessions/Session.h"
#include "sessions/SessionState.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class SessionManager;
class WatchdogEnvironment;

// The watchdogs of one project window: the global ~/.config/varnix/watchdogs.json followed by
// the project's .varnix/watchdogs.json, fired on session state changes and on timers. Main
// thread only; no widgets.
//
// A file that exists but cannot be decoded is never written to: its watchdogs are whatever it
// gave last (the defaults for a global file that never decoded), toggles of them are kept in
// memory only, and the problem is logged once and offered through the menu entries.
class WatchdogManager : public QObject {
    Q_OBJECT
public:
    struct LogEntry {
        QDateTime when;
        QString message;
    };

    // Opens a file with the desktop's default application; false when it could not.
    using FileOpener = std::function<bool(const QString& path)>;

    // Null `environment`: the application's (terminal, notifications, login shell, QTimer).
    // `openFile` serves "Edit watchdogs.json…"; without one nothing is opened (logged).
    WatchdogManager(SessionManager* sessions, std::shared_ptr<WatchdogEnvironment> environment = {},
                    FileOpener openFile = {}, QObject* parent = nullptr);
    ~WatchdogManager() override;

    const QList<Watchdog>& watchdogs() const { return watchdogs_; }
    const QList<LogEntry>& watchdogLog() const { return log_; }
    const std::optional<QString>& projectDir() const { return projectDir_; }
    // Watchdog ids with a running periodic timer.
    QList<QUuid> timerIds() const { return timers_.keys(); }

    // Reloads both files for `dir` (none: global only), reschedules the timers and posts
    // VRNXWatchdogsDidChange.
    void loadForProject(const std::optional<QString>& dir);
    // Flips the watchdog, starts or stops its timer, saves and posts VRNXWatchdogsDidChange.
    void toggleWatchdog(const QUuid& id);
    // "Edit watchdogs.json…": the global file with the desktop's default application.
    void openConfigInEditor();

    // The Watchdogs menu: one checkable item per watchdog (or "No watchdogs"), a separator and
    // "Edit watchdogs.json…". Items carry the index and the id to toggle.
    QList<AutomationMenuEntry> menuEntries() const;
    // Problems of the files ("watchdogs.json: line 4: ..."), empty when both read fine.
    QStringList configErrors() const;

    // Compares every session's state with the last one seen and fires the edge triggers.
    void sessionsChanged();
    // One tick of a periodic watchdog: its response for every session it applies to.
    void firePeriodicWatchdog(const QUuid& id);
    void executeResponse(const WatchdogResponse& response, const SessionRef& session, const Watchdog& watchdog);

    static constexpr int kMaxLogEntries = 500;

private:
    struct FileState {
        QString path;
        std::optional<QList<Watchdog>> lastGood;
        QString error;
    };

    // The watchdogs one file gives now, reporting a broken file once.
    std::optional<QList<Watchdog>> readFile(FileState& state, WatchdogScope scope, const QString& shownName);
    QList<Watchdog> loadGlobal();
    void persist();
    void saveIfDecodable(const QList<Watchdog>& list, FileState& state, WatchdogScope scope, const QString& shownName);
    void rescheduleTimers();
    void startPeriodicTimerIfNeeded(const Watchdog& watchdog);
    void appendLog(const QString& message);
    QList<SessionRef> sessionList() const;

    QPointer<SessionManager> sessions_;
    std::shared_ptr<WatchdogEnvironment> env_;
    FileOpener openFile_;
    QList<Watchdog> watchdogs_;
    QList<LogEntry> log_;
    std::optional<QString> projectDir_;
    QHash<QUuid, SessionState> previousStates_;
    QHash<QUuid, std::shared_ptr<void>> timers_;
    FileState global_;
    FileState project_;
};
