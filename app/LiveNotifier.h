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
// main window (activated). Lives on the GUI thread; nothing here waits for the bus.
class LiveNotifier : public QObject
{
    Q_OBJECT

public:
    static constexpr int kCallTimeoutMs = 5000;

    explicit LiveNotifier(QObject* parent = nullptr);
    ~LiveNotifier() override;

    void notify(const QString& uname, const QString& title);

    // The notification's texts. Notification services may read the body as a small subset
    // of HTML: the title, which anyone can give their room, is escaped so that it is only
    // ever text.
    static QString summary(const QString& uname);
    static QString body(const QString& title);

signals:
    void activated();

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    void showInTray(const QString& summary, const QString& body);

    QSet<uint> m_open; // ids of our notifications the service still shows
    std::unique_ptr<QSystemTrayIcon> m_tray;
};

} // namespace app
