/*
 * Broadcasts the launcher entry's count as a D-Bus signal. No reply comes back, so there is
 * nothing to wait for.
 */
#include "platform/linux/LauncherEntryBadge.h"

#include <QDBusMessage>
#include <QVariantMap>

LauncherEntryBadge::LauncherEntryBadge(const QDBusConnection& bus) : bus_(bus) {}

void LauncherEntryBadge::setCount(int count) {
    if (!bus_.isConnected()) return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                                     QStringLiteral("Update"));
    // count-visible is false at 0 or below, which hides the badge while the count is still sent.
    const QVariantMap properties{{QStringLiteral("count"), qint64(count)},
                                 {QStringLiteral("count-visible"), count > 0}};
    signal << QString::fromLatin1(kAppURI) << properties;
    bus_.send(signal);
}
