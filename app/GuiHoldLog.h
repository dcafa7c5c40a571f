#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace app {

// Watches how long the GUI thread stays away from its event loop, for the program's tests:
// a fine timer on the GUI thread notes how late each tick comes, and the longest lateness
// seen so far is written to a file, "<milliseconds>\n", each time it grows. Started by main
// when VISTOMAR_GUI_HOLD_LOG names that file; costs nothing otherwise. Lives on the GUI
// thread.
class GuiHoldLog : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 10;

    GuiHoldLog(const QString& file, QObject* parent = nullptr);

    // The longest hold seen so far, in milliseconds.
    qint64 longestMs() const { return m_longestMs; }

    // The file named by VISTOMAR_GUI_HOLD_LOG, or empty when the program is not asked to watch.
    static QString fileFromEnvironment();

private:
    void tick();
    void write() const;

    const QString m_file;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTickMs = 0;
    qint64 m_longestMs = 0;
};

} // namespace app
