/*
 * Registers this object under the notification service name on a named connection of its own to
 * the given bus, exporting its slots as D-Bus methods, and the destructor unregisters both and
 * drops that connection. The object's address goes into the connection name, so two instances
 * never share one. Notify keeps each call, and click sends ActionInvoked on the same connection.
 */
#include "support/NotificationService.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

NotificationService::NotificationService(const QString& busAddress)
    : m_connectionName(QStringLiteral("notification-service-%1").arg(quintptr(this)))
{
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, m_connectionName);
    m_registered = bus.isConnected() && bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots)
        && bus.registerService(kService);
}

NotificationService::~NotificationService()
{
    QDBusConnection bus(m_connectionName);
    bus.unregisterService(kService);
    bus.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

uint NotificationService::Notify(const QString& appName, uint, const QString&, const QString& summary,
    const QString& body, const QStringList& actions, const QVariantMap&, int)
{
    // Ids start at 1 and count the calls; replacesId is ignored, so every Notify adds an entry.
    const uint id = uint(m_shown.size()) + 1;
    m_shown.append({id, appName, summary, body, actions});
    return id;
}

QStringList NotificationService::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
}

// Closing does nothing, so the entry stays in shown().
void NotificationService::CloseNotification(uint) { }

void NotificationService::click(uint id)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
    // The signal names the notification and its "default" action.
    signal << id << QStringLiteral("default");
    QDBusConnection(m_connectionName).send(signal);
}
