/*
 * Runs a dbus-daemon session bus for one test, in an environment whose HOME and XDG_RUNTIME_DIR
 * lie in a temporary folder, and keeps either the bus's address or the reason it failed. The
 * constructor starts the daemon and waits for the address it prints. The destructor ends it
 * through stop(), which tests also use for their own helper processes.
 */
#include "support/PrivateBus.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

PrivateBus::PrivateBus()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString home = m_dir.filePath(QStringLiteral("home"));
    const QString runtime = m_dir.filePath(QStringLiteral("run"));
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    // The runtime folder is kept to its owner alone, as an XDG_RUNTIME_DIR is expected to be.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("HOME"), home);
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Without XDG_DATA_HOME, the default data folder lies under the new HOME.
    m_environment.remove(QStringLiteral("XDG_DATA_HOME"));
    m_environment.remove(QStringLiteral("DISPLAY")); // no prompt window, ever
    m_bus.setProcessEnvironment(m_environment);
    m_bus.start(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    QDeadlineTimer deadline(15000);
    // Waits up to 15 s, 200 ms at a time, until a whole line of output is there or the daemon has
    // ended.
    while (!m_bus.canReadLine() && m_bus.state() != QProcess::NotRunning && !deadline.hasExpired())
        m_bus.waitForReadyRead(200);
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    // An empty line stands for a daemon that ended or timed out, and its standard error becomes
    // the failure text.
    if (m_address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon gave no address: ") + QString::fromUtf8(m_bus.readAllStandardError());
        return;
    }
    // The address joins the environment only once it is known, so environment() hands it to child
    // programs.
    m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
}

PrivateBus::~PrivateBus()
{
    stop(m_bus);
}

QString PrivateBus::noBus()
{
    return QStringLiteral("unix:path=/nonexistent/vistomar-test-bus");
}

void PrivateBus::stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
