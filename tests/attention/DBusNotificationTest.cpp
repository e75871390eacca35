// One real run against a notification service: python-dbusmock's notification daemon on a
// private session bus started with dbus-run-session.
#include "app/AppDelegate.h"
#include "attention/NotificationManager.h"
#include "platform/linux/DBusUserNotifier.h"
#include "platform/linux/LauncherEntryBadge.h"

#include "ui/WindowTestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A private bus with the mock daemon on it, for the life of the object.
class MockNotificationBus {
public:
    // Running starts the mock daemon and waits for it to register. Activatable installs only a
    // service file whose Exec is /bin/false, so the name can be activated but nothing ever owns
    // it. None provides neither.
    enum class Daemon { Running, Activatable, None };
    // Only Running expects the notification service to be registered on the bus.
    explicit MockNotificationBus(Daemon daemon = Daemon::Running) : withDaemon_(daemon == Daemon::Running) {
        // A bus of our own that activates nothing installed on this machine (a notification
        // daemon installed here must not answer); optionally one activatable service file.
        const QString services = dir_.filePath(QStringLiteral("services"));
        // The services directory always exists because bus.conf names it as the service directory,
        // even when it is empty.
        QDir().mkpath(services);
        if (daemon == Daemon::Activatable) {
            writeTextFile(services + "/org.freedesktop.Notifications.service",
                          "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n");
        }
        // The config makes a session bus listening in the temporary directory that activates only
        // from our services directory. Its policy allows any send, any ownership and
        // eavesdropping, so the test connection can call the mock and match signals freely.
        writeTextFile(dir_.filePath(QStringLiteral("bus.conf")),
                      "<busconfig><type>session</type><listen>unix:tmpdir=" + dir_.path().toUtf8() +
                          "</listen><servicedir>" + services.toUtf8() +
                          "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                          "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        const bool withDaemon = withDaemon_;
        // Either way one background job is started, so the script's later kill $! has a process to
        // end.
        const QString daemonCommand = withDaemon ? QStringLiteral("/usr/bin/python3 -m dbusmock --template notification_daemon & ")
                                          : QStringLiteral("sleep 600 & ");
        // The shell prints the bus address, runs the daemon and ends it when its input closes;
        // dbus-run-session then takes the bus down.
        process_.setProgram(QStringLiteral("dbus-run-session"));
        // The echo writes the bus address as the first stdout line, which is read below. read _
        // blocks until stdin closes, which the destructor does, and then the background job is
        // ended.
        process_.setArguments({QStringLiteral("--config-file=") + dir_.filePath(QStringLiteral("bus.conf")),
                               QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                               QStringLiteral("echo \"$DBUS_SESSION_BUS_ADDRESS\"; ") + daemonCommand +
                                   QStringLiteral("read _; kill $!; wait")});
        // Separate channels keep stderr out of the address line.
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        // On failure bus_ stays null, so ready() returns false and the test stops at its first
        // ASSERT.
        if (!process_.waitForStarted(10000)) return;
        if (!waitUntil([&] { return process_.canReadLine(); }, 20000)) return;
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
        // The connection is named so the destructor can disconnect it by that same name.
        bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, QStringLiteral("mock-notifications")));
        // This waits up to 20 s for the mock to own the notification service name; without a
        // daemon a live connection is all that ready() needs.
        if (withDaemon) waitUntil([&] { return ready(); }, 20000);
    }
    // The order matters: drop our connection, then close stdin so the script ends its job and
    // dbus-run-session exits, and force a kill after 10 s.
    ~MockNotificationBus() {
        bus_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("mock-notifications"));
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished(5000);
    }

    bool ready() const {
        if (!bus_ || !bus_->isConnected()) return false;
        // With no daemon expected, a connected bus counts as ready.
        return !withDaemon_ || bus_->interface()->isServiceRegistered(QString::fromLatin1(DBusUserNotifier::kService)).value();
    }
    QDBusConnection& bus() { return *bus_; }
    QString address() const { return address_; }

    // The argument lists of every Notify call the daemon received, in order.
    QList<QVariantList> notifyCalls() {
        QDBusMessage call = mockCall(QStringLiteral("GetMethodCalls"));
        call << QStringLiteral("Notify");
        const QDBusMessage reply = bus_->call(call);
        QList<QVariantList> calls;
        // An error reply, as when nothing answers for the mock, gives an empty list.
        if (reply.type() != QDBusMessage::ReplyMessage) return calls;
        const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            qulonglong timestamp = 0;
            QVariantList args;
            arg.beginStructure();
            // Each recorded entry is a timestamp and an argument list; the timestamp is read and
            // dropped.
            arg >> timestamp >> args;
            arg.endStructure();
            calls << args;
        }
        arg.endArray();
        return calls;
    }

    // The daemon emits one of its signals, as a server does when the user acts.
    bool emitSignal(const QString& name, const QString& signature, const QVariantList& args) {
        QDBusMessage call = mockCall(QStringLiteral("EmitSignal"));
        QVariantList wrapped;
        // EmitSignal takes its arguments as an array of variants, so each one is wrapped; the
        // signature string gives the types the signal is sent with.
        for (const QVariant& v : args) wrapped << QVariant::fromValue(QDBusVariant(v));
        call << QString::fromLatin1(DBusUserNotifier::kInterface) << name << signature << wrapped;
        // True only on a normal reply; any error reply gives false.
        return bus_->call(call).type() == QDBusMessage::ReplyMessage;
    }

private:
    // Mock control calls go to the notification service's name and path, but on dbusmock's own
    // interface.
    QDBusMessage mockCall(const QString& method) {
        return QDBusMessage::createMethodCall(QString::fromLatin1(DBusUserNotifier::kService),
                                              QString::fromLatin1(DBusUserNotifier::kPath),
                                              QStringLiteral("org.freedesktop.DBus.Mock"), method);
    }

    QTemporaryDir dir_;
    bool withDaemon_;
    QProcess process_;
    QString address_;
    std::unique_ptr<QDBusConnection> bus_;
};

// Records the launcher-entry signals on the bus.
class LauncherListener : public QObject {
    Q_OBJECT
public:
    QList<QVariantList> updates;
public Q_SLOTS:
    // For the launcher Update signal the arguments are the application URI and a properties map.
    void onUpdate(const QDBusMessage& message) { updates << message.arguments(); }
};

class DBusNotifications : public ::testing::Test, public WindowTestBase {};

}  // namespace

TEST_F(DBusNotifications, NotifyReplacesByIdentifierAndAClickSwitchesTheSession) {
    MockNotificationBus mock;
    ASSERT_TRUE(mock.ready()) << "dbus-run-session and python3-dbusmock are needed (scripts/install-deps.sh)";

    LauncherListener listener;
    // Empty service and path match any sender and object, so every launcher Update signal on this
    // bus reaches the listener.
    ASSERT_TRUE(mock.bus().connect(QString(), QString(), QString::fromLatin1(LauncherEntryBadge::kInterface),
                                   QStringLiteral("Update"), &listener, SLOT(onUpdate(QDBusMessage))));

    VRNXAppDelegate delegate;  // installs the project windows the manager looks through
    const QString project = makeDir(QStringLiteral("alpha"));
    delegate.openProject(project);
    ASSERT_EQ(delegate.windowControllers().size(), 1);
    VRNXWindowController* window = delegate.windowControllers().first();
    SessionManager* manager = window->sessionManager();
    SessionRef first = addQuietSession(manager, QStringLiteral("first"), std::nullopt, true);
    // The worker sits at index 1 while "first" stays active at 0; the markup characters in its
    // name exercise escaping of the body.
    SessionRef worker = addQuietSession(manager, QStringLiteral("worker <1> & co"));
    ASSERT_EQ(manager->activeSessionIndex, 0);

    // The notifier talks to the private bus instead of the user's session bus.
    auto notifier = std::make_shared<DBusUserNotifier>(mock.bus());
    ASSERT_TRUE(notifier->isAvailable());
    NotificationManager notifications(nullptr, notifier, std::make_shared<LauncherEntryBadge>(mock.bus()));
    ASSERT_TRUE(notifications.canUseNotifications());
    notifications.sessionsChanged();

    const QString identifier = NotificationManager::needsAttentionIdentifier(worker->id);
    setState(manager, worker, SessionState::needsAttention);
    // Delivery is asynchronous; serverID stays 0 until the daemon's id for this identifier is
    // recorded.
    ASSERT_TRUE(waitUntil([&] { return notifier->serverID(identifier) != 0; }, 10000));
    const uint serverID = notifier->serverID(identifier);

    QList<QVariantList> calls = mock.notifyCalls();
    ASSERT_EQ(calls.size(), 1);
    const QVariantList& args = calls[0];
    // Notify takes eight arguments per the freedesktop notification spec: app name, replaces id,
    // icon, summary, body, actions, hints and timeout.
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toString(), "Varnix");
    EXPECT_EQ(args[1].userType(), QMetaType::UInt);
    // A replaces id of 0 asks for a new notification, and it must be sent as a uint.
    EXPECT_EQ(args[1].toUInt(), 0u);
    EXPECT_EQ(args[2].toString(), "varnix");
    EXPECT_EQ(args[3].toString(), "Session needs attention");
    // The mock daemon announces body markup, so the name's markup characters are escaped.
    EXPECT_EQ(args[4].toString(), QStringLiteral("worker &lt;1&gt; &amp; co \u2014 permission prompt or error"));
    // Actions come in key and label pairs; "default" is the key a click on the body invokes.
    EXPECT_EQ(args[5].toStringList(), QStringList({"default", "Open"}));
    const QVariantMap hints = qdbus_cast<QVariantMap>(args[6].value<QDBusArgument>());
    EXPECT_EQ(hints.value("sound-name").toString(), "message-new-instant");
    EXPECT_EQ(hints.value("desktop-entry").toString(), "varnix");
    // A timeout of -1 leaves the expiry to the server.
    EXPECT_EQ(args[7].toInt(), -1);

    // The badge went up to 1 on the launcher-entry signal.
    ASSERT_TRUE(waitUntil([&] { return !listener.updates.isEmpty(); }, 10000));
    EXPECT_EQ(listener.updates.last().value(0).toString(), "application://varnix.desktop");
    const QVariantMap badge = qdbus_cast<QVariantMap>(listener.updates.last().value(1).value<QDBusArgument>());
    EXPECT_EQ(badge.value("count").toLongLong(), 1);
    EXPECT_EQ(badge.value("count-visible").toBool(), true);

    // A second "needs attention" for the same session replaces the shown one.
    setState(manager, worker, SessionState::generating);
    setState(manager, worker, SessionState::needsAttention);
    ASSERT_TRUE(waitUntil([&] { return mock.notifyCalls().size() == 2; }, 10000));
    calls = mock.notifyCalls();
    // The second call passes the first call's server id as its replaces id, so the daemon replaces
    // the notification instead of showing another.
    EXPECT_EQ(calls[1][1].toUInt(), serverID);
    EXPECT_EQ(notifier->serverID(identifier), serverID);

    // Clicking its body: the window comes forward on that session.
    ASSERT_TRUE(mock.emitSignal(QStringLiteral("ActionInvoked"), QStringLiteral("us"), {serverID, QStringLiteral("default")}));
    ASSERT_TRUE(waitUntil([&] { return manager->activeSessionIndex == 1; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return worker->terminalView && worker->terminalView->isVisible(); }, 10000))
        << "the pane shows the worker's terminal";

    // Closed notifications are forgotten: the next one for the session starts afresh.
    ASSERT_TRUE(mock.emitSignal(QStringLiteral("NotificationClosed"), QStringLiteral("uu"), {serverID, 2u}));
    EXPECT_TRUE(waitUntil([&] { return notifier->serverID(identifier) == 0; }, 10000));

    // A click on another application's notification is not ours.
    manager->activeSessionIndex = 0;
    // 9999 is an id this notifier never received, so the click must be ignored.
    ASSERT_TRUE(mock.emitSignal(QStringLiteral("ActionInvoked"), QStringLiteral("us"), {9999u, QStringLiteral("default")}));
    QTest::qWait(0);
    // There is no event to wait for, so the loop is spun a fixed number of times before checking
    // that nothing changed.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(manager->activeSessionIndex, 0);
    (void)first;
}

TEST_F(DBusNotifications, NoServiceOnTheBusMeansLogLines) {
    {
        MockNotificationBus activatable(MockNotificationBus::Daemon::Activatable);
        ASSERT_TRUE(activatable.ready());
        // A service the bus could start counts as available, even though its Exec would fail.
        EXPECT_TRUE(DBusUserNotifier(activatable.bus()).isAvailable()) << "a service the bus can start counts";
    }
    MockNotificationBus bus(MockNotificationBus::Daemon::None);
    ASSERT_TRUE(bus.ready());
    auto notifier = std::make_shared<DBusUserNotifier>(bus.bus());
    // With no owner and no service file, the notifier reports no service.
    EXPECT_FALSE(notifier->isAvailable());
    LogCapture log;
    // A null badge is accepted here.
    NotificationManager notifications(nullptr, notifier, nullptr);
    EXPECT_FALSE(notifications.canUseNotifications());
    notifications.sendNotification(QStringLiteral("Build broke"), QStringLiteral("see worker-2"),
                                   NotificationManager::watchdogIdentifier());
    // With notifications unavailable, the title and body go to the log under the manager's tag
    // instead of being delivered.
    EXPECT_TRUE(log.contains("[NotificationManager] Build broke: see worker-2"));
}

#include "DBusNotificationTest.moc"
