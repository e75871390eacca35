/*
 * Carries out watchdog actions for the application. It types into the session's terminal, asks its
 * state monitor about confirm menus, posts through `NotificationManager`, runs shell commands
 * through `LoginShell` with a time limit, and creates repeating QTimers whose lifetime is tied to
 * a returned shared_ptr token.
 */
#include "automation/WatchdogEnvironment.h"

#include "attention/NotificationManager.h"
#include "automation/LoginShell.h"
#include <QTimer>
#include "sessions/AgentStateMonitor.h"

void SystemWatchdogEnvironment::sendText(const SessionRef& session, const QString& text) {
    // The session's own submit: the carriage return follows on its own, as agents need.
    if (session) session->sendText(text, true);
}

bool SystemWatchdogEnvironment::showsConfirmMenu(const SessionRef& session) {
    // False when the session or its state monitor is null.
    return session && session->stateMonitor && session->stateMonitor->attentionIsConfirmMenu();
}

void SystemWatchdogEnvironment::notify(const QString& title, const QString& body, const QString& identifier) {
    NotificationManager::shared().sendNotification(title, body, identifier);
}

void SystemWatchdogEnvironment::runShellCommand(const QString& command, QObject* context,
                                                std::function<void(const QString&)> done) {
    // Runs with no working directory. The exit code and process result are dropped, so `done`
    // receives only the output text.
    LoginShell::run(command, std::nullopt, kShellTimeoutSeconds, context,
                    [done = std::move(done)](const QString& output, qint32, const ProcessRunner::Result&) {
                        if (done) done(output);
                    });
}

// The timer has no parent; the returned token is its only owner.
std::shared_ptr<void> SystemWatchdogEnvironment::startRepeatingTimer(int intervalMs, std::function<void()> onTick) {
    auto* timer = new QTimer;
    timer->setInterval(intervalMs);
    timer->setTimerType(Qt::PreciseTimer);
    // Using the timer as context ties the connection to the timer's own lifetime.
    QObject::connect(timer, &QTimer::timeout, timer, std::move(onTick));
    timer->start();
    // Dropping the handle cancels it, also from inside its own handler: the object goes later.
    return std::shared_ptr<void>(timer, [](void* p) {
        auto* t = static_cast<QTimer*>(p);
        t->stop();
        // Stopping and disconnecting right away means `onTick` is not called again, even though
        // the object itself is deleted later.
        QObject::disconnect(t, nullptr, nullptr, nullptr);
        t->deleteLater();
    });
}
