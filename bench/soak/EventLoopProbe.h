#pragma once

#include <QElapsedTimer>
#include <vector>

struct _XDisplay;

// Measures how long a program's GUI thread takes to get to an event, from outside the
// program: it sends the program's window the ping a window manager sends (_NET_WM_PING) and
// times the answer, which Qt sends from the GUI thread's event loop. One ping is out at a
// time, so a loop held up shows as one long delay. The X server's own round trip is part of
// every figure; it is measured on its own before each ping (a round trip that only the server
// answers), so that a server busy drawing video is told from a program that is slow.
class EventLoopProbe
{
public:
    explicit EventLoopProbe(unsigned long window);
    ~EventLoopProbe();
    EventLoopProbe(const EventLoopProbe&) = delete;
    EventLoopProbe& operator=(const EventLoopProbe&) = delete;

    bool isOpen() const { return m_display != nullptr; }

    // Pings and collects answers for ms milliseconds, a new ping every intervalMs once the
    // last one was answered.
    void run(int ms, int intervalMs);

    // Delays answered since the last take, in milliseconds.
    std::vector<double> takeDelays();
    // The X server's own round trips since the last take, in milliseconds.
    std::vector<double> takeServerDelays();
    // Leaves the ping out unanswered for good: the caller did not listen for a while, so its
    // answer would tell nothing.
    void forget() { m_sentAt = -1; }
    // How long the ping out has waited so far; 0 when none is out.
    qint64 outstandingMs() const { return m_sentAt < 0 ? 0 : m_clock.elapsed() - m_sentAt; }

private:
    void send();
    bool receive(int waitMs);

    struct _XDisplay* m_display = nullptr;
    unsigned long m_window = 0;
    unsigned long m_pingAtom = 0;
    unsigned long m_protocolsAtom = 0;
    QElapsedTimer m_clock;
    long m_serial = 0;
    qint64 m_sentAt = -1; // of the ping out, -1: none out
    qint64 m_answeredAt = 0;
    std::vector<double> m_delays;
    std::vector<double> m_serverDelays;
};
