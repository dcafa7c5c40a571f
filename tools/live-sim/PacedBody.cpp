/*
 * Writes a body that is held whole to its socket in pieces, through pump, which runs on a 20 ms
 * timer and on each bytesWritten signal. Each piece is granted first by the shared link throttle
 * and then by the body's own rate, and the written count and SHA-256 digest follow exactly the
 * bytes handed to the socket. When the target is reached, or the socket is no longer connected,
 * pump stops the timer and reports once through tellOver. The destructor reports "closed" only if
 * nothing was reported before.
 */
#include "PacedBody.h"

#include "HttpConnection.h"

#include <QTcpSocket>

namespace livesim {

namespace {

// Writing pauses while this much is still queued in the socket, so the throttles pace what is
// queued instead of the whole body going in at once.
constexpr qint64 kQueueBytes = 256 * 1024;
constexpr qint64 kPieceBytes = 64 * 1024;
constexpr int kLingerMs = 10000;

} // namespace

PacedBody::PacedBody(QTcpSocket* socket, QByteArray body, Options options)
    : QObject(socket)
    , m_socket(socket)
    , m_body(std::move(body))
    , m_options(std::move(options))
{
    // Example: cutAfterBytes 1000 with a 5000-byte body gives a target of 1000 and ends as "cut".
    // A cut of -1, or one at or above 5000, gives 5000 and ends as "end".
    m_target = m_options.cutAfterBytes >= 0 ? qMin<qint64>(m_options.cutAfterBytes, m_body.size()) : m_body.size();
    if (m_options.bytesPerSecond > 0)
        m_ownPace = std::make_unique<LinkThrottle>(m_options.bytesPerSecond);
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &PacedBody::pump);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &PacedBody::pump);
}

PacedBody::~PacedBody()
{
    tellOver(QStringLiteral("closed"));
}

void PacedBody::tellOver(const QString& how)
{
    if (m_told)
        return;
    m_told = true;
    if (m_options.over)
        m_options.over({m_written, m_digest.result().toHex(), how});
}

void PacedBody::begin()
{
    m_timer.start();
    pump();
}

void PacedBody::pump()
{
    if (m_done)
        return;
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        m_done = true;
        m_timer.stop();
        tellOver(QStringLiteral("closed"));
        return;
    }
    while (m_written < m_target && m_socket->bytesToWrite() < kQueueBytes) {
        qint64 size = qMin(kPieceBytes, m_target - m_written);
        if (m_options.link)
            size = m_options.link->take(size);
        if (m_ownPace && size > 0)
            size = m_ownPace->take(size);
        if (size <= 0)
            return; // the link's turn comes again on the next tick
        m_socket->write(m_body.constData() + m_written, size);
        m_digest.addData(m_body.constData() + m_written, int(size));
        m_written += size;
    }
    if (m_written < m_target)
        return;
    m_done = true;
    m_timer.stop();
    if (m_target < m_body.size()) {
        // The head promised the whole body: the client sees it end early.
        tellOver(QStringLiteral("cut"));
        closeSoon(m_socket);
        return;
    }
    tellOver(QStringLiteral("end"));
    // The client closes once it has the whole body (see FlvStreamer::finish for why not us).
    QTimer::singleShot(kLingerMs, m_socket, [socket = m_socket] { socket->abort(); });
}

} // namespace livesim
