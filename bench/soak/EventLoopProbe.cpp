/*
 * Pings one window over its own X connection and times the answers. The constructor opens the
 * display and looks up the two atoms. run then alternates send and receive until its time is up.
 * send first times a round trip that only the X server answers, then posts a WM_PROTOCOLS ping
 * whose time stamp slot holds a counter. receive drains the queue and records the delay of the
 * answer that carries that counter. m_sentAt is -1 whenever no ping is out, which keeps at most
 * one out.
 */
#include "EventLoopProbe.h"

#include <X11/Xlib.h>
#include <poll.h>

EventLoopProbe::EventLoopProbe(unsigned long window)
    : m_display(XOpenDisplay(nullptr))
    , m_window(window)
{
    // The clock starts before the display check, so elapsed() has a start even when no display
    // opened.
    m_clock.start();
    if (!m_display)
        return;
    m_pingAtom = XInternAtom(m_display, "_NET_WM_PING", False);
    m_protocolsAtom = XInternAtom(m_display, "WM_PROTOCOLS", False);
    // Qt sends its answer to the root window for those who watch its structure.
    XSelectInput(m_display, DefaultRootWindow(m_display), StructureNotifyMask);
    XFlush(m_display);
}

EventLoopProbe::~EventLoopProbe()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void EventLoopProbe::send()
{
    const qint64 before = m_clock.nsecsElapsed();
    XSync(m_display, False); // answered by the server alone; keeps the events it brings queued
    // Nanoseconds to milliseconds, e.g. 2,500,000 ns gives 2.5.
    m_serverDelays.push_back(double(m_clock.nsecsElapsed() - before) / 1e6);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_window;
    event.xclient.message_type = m_protocolsAtom;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(m_pingAtom);
    event.xclient.data.l[1] = ++m_serial; // the time stamp field, here our own number
    event.xclient.data.l[2] = long(m_window);
    // With no event mask, X delivers the event to the client that created the window.
    XSendEvent(m_display, m_window, False, NoEventMask, &event);
    XFlush(m_display);
    // Taken after the flush, so the ping's delay leaves out the XSync above.
    m_sentAt = m_clock.elapsed();
}

bool EventLoopProbe::receive(int waitMs)
{
    // Events already queued, such as those XSync brought, never show on the socket, so poll only
    // when the queue is empty; a timeout or a poll error gives false.
    if (XPending(m_display) == 0) {
        pollfd fd {ConnectionNumber(m_display), POLLIN, 0};
        if (poll(&fd, 1, waitMs) <= 0)
            return false;
    }
    bool answered = false;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        // A forgotten ping (m_sentAt -1) or an older counter is drained but not counted.
        if (event.type == ClientMessage && event.xclient.message_type == m_protocolsAtom
            && static_cast<unsigned long>(event.xclient.data.l[0]) == m_pingAtom && event.xclient.data.l[1] == m_serial
            && m_sentAt >= 0) {
            m_answeredAt = m_clock.elapsed();
            m_delays.push_back(double(m_answeredAt - m_sentAt));
            // No ping is out again, so run may send the next one.
            m_sentAt = -1;
            answered = true;
        }
    }
    return answered;
}

void EventLoopProbe::run(int ms, int intervalMs)
{
    if (!m_display)
        return;
    const qint64 end = m_clock.elapsed() + ms;
    while (m_clock.elapsed() < end) {
        const qint64 now = m_clock.elapsed();
        // The first ping goes out once intervalMs have passed since the clock started, because
        // m_answeredAt starts at 0.
        if (m_sentAt < 0 && now - m_answeredAt >= intervalMs)
            send();
        const qint64 nextSend = m_sentAt < 0 ? m_answeredAt + intervalMs : end;
        // Waits until the next send or the end, clamped to 1 to 1000 ms, e.g. answered at 500,
        // interval 100, now 530: wait 70.
        receive(int(qBound<qint64>(1, qMin(nextSend, end) - m_clock.elapsed(), 1000)));
    }
}

std::vector<double> EventLoopProbe::takeServerDelays()
{
    std::vector<double> delays;
    delays.swap(m_serverDelays);
    return delays;
}

std::vector<double> EventLoopProbe::takeDelays()
{
    std::vector<double> delays;
    delays.swap(m_delays);
    return delays;
}
