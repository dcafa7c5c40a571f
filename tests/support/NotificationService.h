#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The desktop's notification service (org.freedesktop.Notifications) as a test stands it up
// on a bus of its own: it takes every Notify call, keeps what was asked, and can play the
// user clicking a notification. Serves from the test's event loop.
class NotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown
    {
        uint id;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
    };

    explicit NotificationService(const QString& busAddress);
    ~NotificationService() override;

    bool registered() const { return m_registered; }
    QList<Shown> shown() const { return m_shown; }
    // The user clicks notification id (its default action).
    void click(uint id);

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);

private:
    QString m_connectionName;
    bool m_registered = false;
    QList<Shown> m_shown;
};
