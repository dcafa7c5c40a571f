#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A session bus of the test's own (dbus-daemon), with its home and runtime folders in a
// temporary folder; it ends with the object.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool started() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // What DBUS_SESSION_BUS_ADDRESS is to be for a program that uses it.
    QString address() const { return m_address; }
    // The environment the bus runs in (its HOME and XDG_RUNTIME_DIR), with the bus's address.
    QProcessEnvironment environment() const { return m_environment; }
    QString folder() const { return m_dir.path(); }

    // A bus address where nothing listens.
    static QString noBus();

    // Ends a helper process of the test: asked first, then killed.
    static void stop(QProcess& process);

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcessEnvironment m_environment;
    QString m_address;
    QString m_error;
};
