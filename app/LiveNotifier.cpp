/*
 * Tells the desktop that a room went live. notify builds the heading and, when the session bus is
 * connected, sends an asynchronous Notify call. When there is no bus, or the reply is an error (a
 * call left unanswered past kCallTimeoutMs among them), it falls back to showInTray, which makes
 * the tray icon on first use. Ids returned by the service go into m_open. After the first notice
 * over the bus, listen wires the service's signals so that actionInvoked emits activated only for
 * the default action on an id still open, and notificationClosed forgets ids. All of this state is
 * touched only from GUI-thread slots and the watcher's finished handler.
 */
#include "app/LiveNotifier.h"

#include "service/Report.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QVariantMap>
#include <utility>

namespace app {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

// The tray's own balloon takes text that looks like markup as markup: such text is escaped
// there, and only there (elsewhere it reads as it was written).
QString forTray(const QString& text)
{
    return Qt::mightBeRichText(text) ? text.toHtmlEscaped() : text;
}

} // namespace

LiveNotifier::LiveNotifier(QObject* parent)
    : QObject(parent)
{ }

LiveNotifier::~LiveNotifier() = default;

void LiveNotifier::listen()
{
    // std::exchange sets the flag and returns its old value, so the bus signals are connected once
    // however many notices follow.
    if (std::exchange(m_listening, true))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    bus.connect(
        kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
}

void LiveNotifier::notify(const QString& uname, const QString& title)
{
    const QString head = QStringLiteral("%1 开播了").arg(uname);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        showInTray(head, title);
        return;
    }
    listen();
    // Notification services may read the body as a small subset of HTML: the title, which
    // anyone can give their room, is escaped so that it is only ever text.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The Notify arguments in order: the application name, replaces-id 0 for a new notice, no
    // icon, the summary, the escaped body, actions as key and label pairs (the default key first),
    // no hints, and an expire timeout of -1, which leaves the duration to the server.
    call << QStringLiteral("Vistomar") << uint(0) << QString() << head << title.toHtmlEscaped()
         << QStringList {kDefaultAction, QStringLiteral("观看")} << QVariantMap() << int(-1);
    // The watcher is parented to this object, and the call gives up after kCallTimeoutMs, ending
    // as an error reply that takes the tray path below.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, head, title] {
        // deleteLater, not delete, because the watcher is still inside its finished signal.
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            service::report(service::Severity::Handled,
                QStringLiteral("notifications: the desktop's notification service did not answer (%1); told in the "
                               "system tray")
                    .arg(reply.error().name()));
            showInTray(head, title);
            return;
        }
        // Only ids recorded here, and not yet closed, make actionInvoked emit activated.
        m_open.insert(reply.value());
    });
}

void LiveNotifier::showInTray(const QString& summary, const QString& body)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        service::report(
            service::Severity::Handled, QStringLiteral("notifications: no notification service and no system tray"));
        return;
    }
    if (!m_tray) {
        // The icon is made once and kept for the object's life, so later messages reuse it and its
        // two connections.
        m_tray = std::make_unique<QSystemTrayIcon>(QApplication::style()->standardIcon(QStyle::SP_MediaPlay));
        m_tray->setToolTip(QStringLiteral("Vistomar"));
        // Both a click on the balloon and any activation of the icon itself ask for the main
        // window.
        connect(m_tray.get(), &QSystemTrayIcon::messageClicked, this, &LiveNotifier::activated);
        connect(m_tray.get(), &QSystemTrayIcon::activated, this, &LiveNotifier::activated);
        m_tray->show();
    }
    // Each text is escaped only when Qt guesses it is rich text.
    m_tray->showMessage(forTray(summary), forTray(body), QSystemTrayIcon::Information);
}

void LiveNotifier::actionInvoked(uint id, const QString& action)
{
    if (m_open.contains(id) && action == kDefaultAction)
        emit activated();
}

void LiveNotifier::notificationClosed(uint id, uint)
{
    // The close reason is ignored: any close removes the id, and a later action on it is not
    // heeded.
    m_open.remove(id);
}

} // namespace app
