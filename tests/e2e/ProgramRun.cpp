#include "ProgramRun.h"

#include "support/KeyringSession.h"

#include "app/SettingsFile.h"
#include "support/LiveSim.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <algorithm>

ProgramRun::ProgramRun(const LiveSim& sim, const nlohmann::ordered_json& settings)
{
    const QString program = QStringLiteral(VISTOMAR_PROGRAM_DIR);
    QDir folder(m_dir.path());
    folder.mkdir(QStringLiteral("utils"));
    QFile::copy(program + QStringLiteral("/vistomar"), folder.filePath(QStringLiteral("vistomar")));
    const QStringList data = QDir(program + QStringLiteral("/utils")).entryList(QDir::Files);
    for (const QString& name : data)
        QFile::copy(program + QStringLiteral("/utils/") + name, folder.filePath(QStringLiteral("utils/") + name));
    sim.writeEndpoints(m_dir.path());
    if (!settings.is_null()) {
        QFile config(folder.filePath(QStringLiteral("utils/config.json")));
        if (config.open(QIODevice::WriteOnly))
            config.write(app::SettingsFile::text(settings));
    }
    // The program's output goes to a file: libVLC writes a lot on a machine without a sound
    // device, and a pipe nobody reads while the test waits would fill and stop the program.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("output.txt")));
    m_process.setWorkingDirectory(m_dir.path());
}

ProgramRun::~ProgramRun()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString ProgramRun::cacheFolder() const
{
    const QDir cache(m_dir.filePath(QStringLiteral("cache")));
    const QStringList runs = cache.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return runs.isEmpty() ? QString() : cache.filePath(runs.first());
}

bool ProgramRun::start()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A run on damaged endpoints falls back to the service's own host names. Where the
    // machine's name server does not answer, each lookup of them would wait out the resolver's
    // default pauses, and the program's end waits for the lookups still running: one short try.
    env.insert(QStringLiteral("RES_OPTIONS"), QStringLiteral("timeout:1 attempts:1"));
    env.insert(
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress.isEmpty() ? KeyringSession::noBus() : m_busAddress);
    env.insert(QStringLiteral("VISTOMAR_GUI_HOLD_LOG"), m_dir.filePath(QStringLiteral("gui-hold.txt")));
    m_process.setProcessEnvironment(env);
    m_process.start(m_dir.filePath(QStringLiteral("vistomar")), QStringList());
    return m_process.waitForStarted(10000);
}

qint64 ProgramRun::longestGuiHoldMs() const
{
    QFile file(m_dir.filePath(QStringLiteral("gui-hold.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const qint64 ms = file.readAll().trimmed().toLongLong(&ok);
    return ok ? ms : -1;
}

unsigned long ProgramRun::waitForMainWindow(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs && m_process.state() == QProcess::Running) {
        m_window = m_screen.findWindow(QStringLiteral("Vistomar"));
        if (m_window)
            return m_window;
        QThread::msleep(100);
    }
    return 0;
}

QRect ProgramRun::waitForGrid(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs && m_process.state() == QProcess::Running) {
        const unsigned long window = m_screen.findWindow(QStringLiteral("Vistomar"));
        const QRect grid = window ? m_screen.gridArea(window) : QRect();
        if (!grid.isEmpty()) {
            m_window = window;
            return grid;
        }
        QThread::msleep(100);
    }
    return {};
}

bool ProgramRun::closeAndWait(int timeoutMs)
{
    // A close request that reaches the window before the program listens for it is lost, as
    // a user's click would be; ask again now and then, as the user would.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (m_window && m_screen.findWindow(QStringLiteral("Vistomar")) == m_window)
            m_screen.requestClose(m_window);
        if (m_process.waitForFinished(int(std::min<qint64>(5000, timeoutMs - clock.elapsed()))))
            return true;
    }
    qWarning("the program did not end %d ms after the close request; its output:\n%s", timeoutMs,
        output().right(4000).constData());
    return false;
}

nlohmann::ordered_json ProgramRun::savedSettings() const
{
    QFile file(m_dir.filePath(QStringLiteral("utils/config.json")));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray text = file.readAll();
    return nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
}

QByteArray ProgramRun::output() const
{
    QFile file(m_dir.filePath(QStringLiteral("output.txt")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
