#include "support/KeyringSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

KeyringSession::KeyringSession()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString home = m_dir.filePath(QStringLiteral("home"));
    const QString runtime = m_dir.filePath(QStringLiteral("run"));
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.remove(QStringLiteral("DISPLAY")); // no prompt window, ever
    m_bus.setProcessEnvironment(env);
    m_bus.start(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    QDeadlineTimer deadline(15000);
    while (!m_bus.canReadLine() && m_bus.state() != QProcess::NotRunning && !deadline.hasExpired())
        m_bus.waitForReadyRead(200);
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    if (m_address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon gave no address: ") + QString::fromUtf8(m_bus.readAllStandardError());
        return;
    }

    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    m_keyring.setProcessEnvironment(env);
    m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!m_keyring.waitForStarted(10000)) {
        m_error = QStringLiteral("gnome-keyring-daemon did not start: ") + m_keyring.errorString();
        return;
    }
    // The password of the new login keyring, on standard input.
    m_keyring.write("test-password\n");
    m_keyring.waitForBytesWritten(5000);
    m_keyring.closeWriteChannel();

    // Ready once the Secret Service has its name on the bus.
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("keyring-session-check"));
    while (!deadline.hasExpired()) {
        if (bus.isConnected() && bus.interface()->isServiceRegistered(kSecrets))
            break;
        QThread::msleep(100);
    }
    const bool ready = bus.isConnected() && bus.interface()->isServiceRegistered(kSecrets);
    QDBusConnection::disconnectFromBus(QStringLiteral("keyring-session-check"));
    if (!ready)
        m_error = QStringLiteral("no Secret Service on the private bus %1 (keyring %2, bus %3): %4")
                      .arg(m_address, m_keyring.state() == QProcess::Running ? "running" : "ended",
                          bus.isConnected() ? "connected" : bus.lastError().message(),
                          QString::fromUtf8(m_keyring.readAllStandardError() + m_keyring.readAllStandardOutput()));
}

KeyringSession::~KeyringSession()
{
    stop(m_keyring);
    stop(m_bus);
}

QString KeyringSession::noBus()
{
    return QStringLiteral("unix:path=/nonexistent/vistomar-test-bus");
}
