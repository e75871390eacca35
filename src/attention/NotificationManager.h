#pragma once

#include "sessions/SessionState.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

class LauncherBadge;
class SessionWindows;
class UserNotifier;

// Tells the user, through desktop notifications and the launcher badge, when a session in any
// window needs them: it starts needing attention, or its agent finished a turn and waits. The
// session the user is looking at never notifies. A click on a notification brings its session
// forward. Also the one way other parts post a notification (`sendNotification`). Main thread.
class NotificationManager : public QObject {
    Q_OBJECT
public:
    // Null `windows` means SessionWindows::shared() at each use; a null notifier or one that is not
    // available turns notifications into log lines; a null badge shows none.
    NotificationManager(SessionWindows* windows, std::shared_ptr<UserNotifier> notifier,
                        std::shared_ptr<LauncherBadge> badge, QObject* parent = nullptr);
    ~NotificationManager() override;

    // The process-wide instance: the installed one, else one that only logs (created on first use).
    static NotificationManager& shared();
    // Installs the process-wide instance (the previous one is destroyed); null restores the default.
    static void installShared(std::unique_ptr<NotificationManager> manager);

    bool canUseNotifications() const { return canUseNotifications_; }
    const QHash<QUuid, SessionState>& previousStates() const { return previousStates_; }
    // Sessions in needsAttention across all windows, as last counted.
    int attentionCount() const { return attentionCount_; }

    // Posts a notification, or logs "[NotificationManager] <title>: <body>" without a service.
    void sendNotification(const QString& title, const QString& body, const QString& identifier);

    // Runs on every session-state or session-list change anywhere.
    void sessionsChanged();
    // A click on the notification `identifier` ("kind-<UUID>"): its session's window comes
    // forward on that session; without one the application is only activated.
    void notificationClicked(const QString& identifier);

    static QString needsAttentionIdentifier(const QUuid& sessionID);
    static QString finishedIdentifier(const QUuid& sessionID);
    // "watchdog-" and a fresh UUID.
    static QString watchdogIdentifier();
    // The session id of "kind-<UUID>"; none when the text has no "-" or no UUID after the first.
    static std::optional<QUuid> sessionIDFromIdentifier(const QString& identifier);

Q_SIGNALS:
    // The attention count changed (the tray's tooltip mirrors the launcher badge).
    void attentionCountChanged(int count);

private:
    SessionWindows& windows() const;
    void updateBadge(int count);

    SessionWindows* windows_;
    std::shared_ptr<UserNotifier> notifier_;
    std::shared_ptr<LauncherBadge> badge_;
    bool canUseNotifications_ = false;
    QHash<QUuid, SessionState> previousStates_;
    int attentionCount_ = 0;
    std::optional<int> shownBadge_;
};
