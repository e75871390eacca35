/*
 * Posts desktop notifications over D-Bus and turns clicks on them back into caller identifiers.
 * The constructor checks once whether the service is running or activatable, subscribes to its
 * ActionInvoked and NotificationClosed signals and asks, without waiting, whether it renders body
 * markup. deliver sends one Notify per identifier at a time and queues the newest message while a
 * call is out. Each reply records the server id in ids_ and identifiers_, and the slots use these
 * maps to turn a click into activated or a close into dropping the pair.
 */
#include "platform/linux/DBusUserNotifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

DBusUserNotifier::DBusUserNotifier(const QDBusConnection& bus, QObject* parent) : UserNotifier(parent), bus_(bus) {
    // Without a bus connection available_ stays false and nothing is subscribed.
    if (!bus_.isConnected()) return;
    const QString service = QString::fromLatin1(kService);
    if (QDBusConnectionInterface* iface = bus_.interface()) {
        // isServiceRegistered blocks until the bus daemon answers. A service that is not running
        // may still be started on demand, so the activatable names are checked next, with a
        // 2-second timeout.
        available_ = iface->isServiceRegistered(service).value();
        if (!available_) {
            const QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
            const QDBusMessage reply = bus_.call(call, QDBus::Block, 2000);
            available_ = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                         reply.arguments().first().toStringList().contains(service);
        }
    }
    if (!available_) return;

    bus_.connect(service, QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QStringLiteral("ActionInvoked"),
                 this, SLOT(onActionInvoked(uint, QString)));
    bus_.connect(service, QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                 QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint, uint)));

    // Session names may hold "<" or "&": escape them only for a server that reads markup.
    const QDBusMessage caps = QDBusMessage::createMethodCall(service, QString::fromLatin1(kPath),
                                                             QString::fromLatin1(kInterface), QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(caps), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QStringList> reply = *w;
        // An error reply leaves bodyMarkup_ at its default of true.
        if (!reply.isError()) bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
        w->deleteLater();
    });
}

DBusUserNotifier::~DBusUserNotifier() = default;

void DBusUserNotifier::deliver(const QString& title, const QString& body, const QString& identifier) {
    if (inFlight_.contains(identifier)) {
        // Its id is not known yet; the newest message follows as a replacement once it is.
        queued_.insert(identifier, {title, body});
        return;
    }
    send(identifier, {title, body});
}

void DBusUserNotifier::send(const QString& identifier, const Message& message) {
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("sound-name"), QStringLiteral("message-new-instant")},
                            {QStringLiteral("desktop-entry"), QStringLiteral("varnix")}};
    // replaces_id is the identifier's current server id, or 0 when none is recorded, which asks
    // for a new notification. The actions list pairs the key "default" with its label, and an
    // expiry of -1 leaves the timeout to the server.
    call << QStringLiteral("Varnix") << ids_.value(identifier) << QStringLiteral("varnix") << message.title
         << (bodyMarkup_ ? message.body.toHtmlEscaped() : message.body)
         << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints << qint32(-1);

    // Marked before the call goes out, so a deliver in the meantime queues its message instead of
    // sending a second Notify that lacks the id.
    inFlight_.insert(identifier);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, identifier](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // Cleared before any queued message is sent so that send can mark it again. A queued
        // message follows an error reply too.
        inFlight_.remove(identifier);
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            emit deliveryFailed(reply.error().message());
        } else {
            const uint id = reply.value();
            const uint old = ids_.value(identifier);
            // A replacement may come back under a new id. For example, if identifier "a" held 7
            // and the server answers 9, then 7 leaves identifiers_ and 9 maps to "a".
            if (old != 0 && old != id) identifiers_.remove(old);
            ids_.insert(identifier, id);
            identifiers_.insert(id, identifier);
        }
        if (queued_.contains(identifier)) send(identifier, queued_.take(identifier));
    });
}

void DBusUserNotifier::onActionInvoked(uint id, const QString& actionKey) {
    // Other applications' notifications come by too; only ours are in the map.
    const QString identifier = identifiers_.value(id);
    if (identifier.isEmpty() || actionKey != QStringLiteral("default")) return;
    emit activated(identifier);
}

void DBusUserNotifier::onNotificationClosed(uint id, uint) { forget(id); }

void DBusUserNotifier::forget(uint id) {
    const QString identifier = identifiers_.take(id);
    // The identifier's entry goes only while it still points at this id, because a newer
    // notification may already have given it another.
    if (!identifier.isEmpty() && ids_.value(identifier) == id) ids_.remove(identifier);
}
