#include "app/GuiHoldLog.h"

#include <QSaveFile>

namespace app {

GuiHoldLog::GuiHoldLog(const QString& file, QObject* parent)
    : QObject(parent)
    , m_file(file)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &GuiHoldLog::tick);
    m_clock.start();
    m_timer.start();
    write();
}

QString GuiHoldLog::fileFromEnvironment()
{
    return qEnvironmentVariable("VISTOMAR_GUI_HOLD_LOG");
}

void GuiHoldLog::tick()
{
    const qint64 now = m_clock.elapsed();
    // A tick due kTickMs after the last one that comes later than that was held up by
    // whatever ran on the GUI thread meanwhile (or by a busy machine: the wait for a core
    // counts too, as a user would feel it).
    const qint64 held = now - m_lastTickMs - kTickMs;
    m_lastTickMs = now;
    if (held > m_longestMs) {
        m_longestMs = held;
        write();
    }
}

void GuiHoldLog::write() const
{
    // Whole or not at all, so that a test reading it while the program runs never sees half a number.
    QSaveFile file(m_file);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QByteArray::number(m_longestMs) + '\n');
    file.commit();
}

} // namespace app
