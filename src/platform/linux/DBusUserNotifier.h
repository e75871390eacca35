#pragma once

#include "platform/iface/UserNotifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QSet>

// Notifications through the desktop's org.freedesktop.Notifications service. Each identifier
// keeps the id the server gave it, so a newer notification under the same identifier replaces
// the shown one; the "default" action (a click on the body) comes back as `activated`.
class DBusUserNotifier final : public UserNotifier {
    Q_OBJECT
public:
    explicit DBusUserNotifier(const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~DBusUserNotifier() override;

    // The service was on the bus (running or activatable) when this notifier was made.
    bool isAvailable() const override { return available_; }
    void deliver(const QString& title, const QString& body, const QString& identifier) override;

    // The server's id of the notification shown for `identifier`; 0 when none is.
    uint serverID(const QString& identifier) const { return ids_.value(identifier); }

    static constexpr char kService[] = "org.freedesktop.Notifications";
    static constexpr char kPath[] = "/org/freedesktop/Notifications";
    static constexpr char kInterface[] = "org.freedesktop.Notifications";

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Message {
        QString title;
        QString body;
    };
    void send(const QString& identifier, const Message& message);
    void forget(uint id);

    QDBusConnection bus_;
    bool available_ = false;
    bool bodyMarkup_ = true;  // most servers parse the body as markup until they say otherwise
    QHash<QString, uint> ids_;
    QHash<uint, QString> identifiers_;
    // Identifiers whose Notify call is still out, and the newest message posted meanwhile.
    QSet<QString> inFlight_;
    QHash<QString, Message> queued_;
};
