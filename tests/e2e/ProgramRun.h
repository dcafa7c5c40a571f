#pragma once

#include "X11Screen.h"

#include <QProcess>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

class LiveSim;

// The real program in a program folder of its own (a copy of build/vistomar and
// build/utils), pointed at the simulator, on the test's X display.
class ProgramRun
{
public:
    // settings: the record written to utils/config.json (empty: none, the program's fresh record).
    ProgramRun(const LiveSim& sim, const nlohmann::ordered_json& settings);
    ~ProgramRun();

    QString folder() const { return m_dir.path(); }
    QString cacheFolder() const; // the run cache folder, once the program made it
    X11Screen& screen() { return m_screen; }

    // The session bus the program is to use (DBUS_SESSION_BUS_ADDRESS): by default one where
    // nothing listens, so that no run reaches a keyring of the machine's.
    void setBusAddress(const QString& address) { m_busAddress = address; }

    bool start();
    // Waits until the main window is on screen; returns it (0 on time-out).
    unsigned long waitForMainWindow(int timeoutMs = 20000);
    // Waits until the main window shows its grid of tiles; returns the grid's area on screen
    // (empty on time-out). The window is looked up again meanwhile, so that one of a run
    // that just ended is not taken for it.
    QRect waitForGrid(int timeoutMs = 10000);
    // Closes the main window as a user would and waits for the program to end.
    bool closeAndWait(int timeoutMs = 30000);
    int exitCode() const { return m_process.exitCode(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    unsigned long mainWindow() const { return m_window; }
    QByteArray output() const; // standard output and error so far
    // The settings record the program saved last (null when none can be read).
    nlohmann::ordered_json savedSettings() const;
    // The longest time so far that the program's GUI thread stayed away from its event loop,
    // in milliseconds, as the program itself reports it (-1 when it has not yet).
    qint64 longestGuiHoldMs() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    X11Screen m_screen;
    unsigned long m_window = 0;
    QString m_busAddress;
};
