#pragma once

#include "sessions/Session.h"

#include <QString>
#include <functional>
#include <memory>

class QObject;

// What watchdogs act through: the session's terminal, desktop notifications, the login shell and
// repeating timers. Tests give fakes; SystemWatchdogEnvironment is the application's.
class WatchdogEnvironment {
public:
    virtual ~WatchdogEnvironment() = default;

    // Types `text` and a carriage return into the session's terminal (nothing without one).
    virtual void sendText(const SessionRef& session, const QString& text) = 0;
    // Whether the session's screen shows an agent's numbered confirmation menu right now.
    virtual bool showsConfirmMenu(const SessionRef& session) = 0;
    virtual void notify(const QString& title, const QString& body, const QString& identifier) = 0;
    // Runs `command` through the login shell with a time limit; `done` gets standard output
    // followed by standard error (or the start error) on the main thread, unless `context` is gone.
    virtual void runShellCommand(const QString& command, QObject* context, std::function<void(const QString&)> done) = 0;
    // A repeating timer on the main thread; it stops when the returned token is released.
    virtual std::shared_ptr<void> startRepeatingTimer(int intervalMs, std::function<void()> onTick) = 0;
};

class SystemWatchdogEnvironment final : public WatchdogEnvironment {
public:
    void sendText(const SessionRef& session, const QString& text) override;
    bool showsConfirmMenu(const SessionRef& session) override;
    void notify(const QString& title, const QString& body, const QString& identifier) override;
    void runShellCommand(const QString& command, QObject* context, std::function<void(const QString&)> done) override;
    std::shared_ptr<void> startRepeatingTimer(int intervalMs, std::function<void()> onTick) override;

    // Shell responses are stopped after this long; what they printed so far is used.
    static constexpr double kShellTimeoutSeconds = 30;
};
