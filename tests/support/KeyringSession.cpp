/*
 * Starts gnome-keyring-daemon, with only its secrets component, in the environment of a private
 * bus. It unlocks a new login keyring with a password written to the daemon's standard input, then
 * waits until org.freedesktop.secrets is registered on that bus. Any failure along the way is
 * recorded in m_error and ends setup early. freeze and thaw stop and resume the daemon with
 * signals, and the destructor resumes it before stopping it.
 */
#include "support/KeyringSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <csignal>

namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");

} // namespace

KeyringSession::KeyringSession()
{
    if (!m_bus.started()) {
        m_error = m_bus.error();
        return;
    }
    const QString address = m_bus.address();
    // The 15-second deadline starts before the daemon is launched, so time spent starting it
    // counts against the deadline.
    QDeadlineTimer deadline(15000);
    const QProcessEnvironment env = m_bus.environment();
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
    // Closing standard input tells the daemon that no more input is coming.
    m_keyring.closeWriteChannel();

    // Ready once the Secret Service has its name on the bus.
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("keyring-session-check"));
    // The bus is checked every 100 ms; the check is repeated after the loop because the loop also
    // ends when the deadline runs out.
    while (!deadline.hasExpired()) {
        if (bus.isConnected() && bus.interface()->isServiceRegistered(kSecrets))
            break;
        QThread::msleep(100);
    }
    const bool ready = bus.isConnected() && bus.interface()->isServiceRegistered(kSecrets);
    // The named check connection is dropped whatever the outcome.
    QDBusConnection::disconnectFromBus(QStringLiteral("keyring-session-check"));
    // The message reports whether the daemon still runs, the bus error when the bus is
    // unconnected, and what the daemon printed.
    if (!ready)
        m_error = QStringLiteral("no Secret Service on the private bus %1 (keyring %2, bus %3): %4")
                      .arg(address, m_keyring.state() == QProcess::Running ? "running" : "ended",
                          bus.isConnected() ? "connected" : bus.lastError().message(),
                          QString::fromUtf8(m_keyring.readAllStandardError() + m_keyring.readAllStandardOutput()));
}

void KeyringSession::freeze()
{
    // Signals go only to a running daemon; SIGSTOP halts it, so calls to the Secret Service get no
    // answer until thaw.
    if (m_keyring.state() == QProcess::Running)
        ::kill(pid_t(m_keyring.processId()), SIGSTOP);
}

void KeyringSession::thaw()
{
    if (m_keyring.state() == QProcess::Running)
        ::kill(pid_t(m_keyring.processId()), SIGCONT);
}

KeyringSession::~KeyringSession()
{
    thaw(); // a stopped process would not hear that it is to end
    PrivateBus::stop(m_keyring);
}
