#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

class QSystemTrayIcon;

namespace app {

// Tells the desktop that a room went live: a notification through the freedesktop
// notification service on the session bus, or, where no such service answers within
// kCallTimeoutMs, a message from an icon in the system tray. Clicking either asks for the
// main window (activated). Lives on the GUI thread. Nothing is asked of the bus before the
// first notification, and nothing here waits for it.
class LiveNotifier : public QObject
{
    Q_OBJECT

public:
    static constexpr int kCallTimeoutMs = 5000;

    explicit LiveNotifier(QObject* parent = nullptr);
    ~LiveNotifier() override;

    void notify(const QString& uname, const QString& title);

signals:
    void activated();

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    void showInTray(const QString& summary, const QString& body);
    // Hears the service's clicks and closes from the first notification on.
    void listen();

    bool m_listening = false;
    QSet<uint> m_open; // ids of our notifications the service still shows
    std::unique_ptr<QSystemTrayIcon> m_tray;
};

} // namespace app
