#include "FlvStreamer.h"

#include "HttpConnection.h"

#include <QTcpSocket>

namespace livesim {

namespace {

// Enough queued for the kernel to keep busy, little enough to follow the pace closely.
constexpr qint64 kQueueBytes = 256 * 1024;
constexpr int kLingerMs = 10000;

} // namespace

FlvStreamer::FlvStreamer(QTcpSocket* socket, std::shared_ptr<const FlvLoop> loop, const Options& options)
    : QObject(socket)
    , m_socket(socket)
    , m_loop(std::move(loop))
    , m_options(options)
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &FlvStreamer::pump);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &FlvStreamer::pump);
}

FlvStreamer::~FlvStreamer()
{
    tellOver(QStringLiteral("closed"));
}

void FlvStreamer::tellOver(const QString& how)
{
    if (m_told)
        return;
    m_told = true;
    if (m_options.over)
        m_options.over({m_written, m_digest.result().toHex(), how});
}

void FlvStreamer::begin()
{
    m_clock.start();
    if (!send(m_loop->head()))
        return;
    m_timer.start();
    pump();
}

void FlvStreamer::pump()
{
    if (m_done)
        return;
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        // Cut off or gone: nothing more to send.
        m_done = true;
        m_timer.stop();
        tellOver(QStringLiteral("closed"));
        return;
    }
    fill();
    flush();
}

void FlvStreamer::flush()
{
    // One chunk per pump, as a server writing from its buffer would, rather than one per tag.
    // On a throttled link only what the link lets through goes now; the rest waits its turn,
    // except at the end of a stream, which goes out whole.
    if (m_pending.isEmpty())
        return;
    const qint64 size = (m_options.link && !m_done) ? m_options.link->take(m_pending.size()) : m_pending.size();
    if (size <= 0)
        return;
    m_socket->write(QByteArray::number(size, 16) + "\r\n");
    m_socket->write(m_pending.constData(), size);
    m_socket->write("\r\n");
    m_written += size;
    m_digest.addData(m_pending.constData(), int(size));
    m_pending.remove(0, int(size));
}

void FlvStreamer::fill()
{
    const bool paced = m_options.speed > 0;
    const double mediaNow = m_options.burstMs + m_clock.elapsed() * m_options.speed;
    const auto& tags = m_loop->tags();
    while (m_socket->bytesToWrite() + m_pending.size() < kQueueBytes) {
        const FlvLoop::Tag& tag = tags.at(m_next);
        const qint64 offset = m_round * m_loop->roundMs();
        if (paced && tag.timestampMs + offset > mediaNow)
            return;
        if (!send(FlvLoop::restamped(tag, offset)))
            return;
        if (++m_next == tags.size()) {
            m_next = 0;
            ++m_round;
            if (m_options.endAfterRounds >= 0 && m_round >= m_options.endAfterRounds) {
                finish();
                return;
            }
        }
    }
}

bool FlvStreamer::send(const QByteArray& bytes)
{
    qint64 allowed = bytes.size();
    bool ending = false;
    bool stalling = false;
    bool cutting = false;
    if (m_options.cutAfterBytes >= 0 && m_sent + allowed >= m_options.cutAfterBytes) {
        allowed = m_options.cutAfterBytes - m_sent;
        cutting = true;
    }
    if (m_options.endAfterBytes >= 0 && m_sent + allowed >= m_options.endAfterBytes) {
        allowed = m_options.endAfterBytes - m_sent;
        ending = true;
    }
    if (m_options.stallAfterBytes >= 0 && m_sent + allowed >= m_options.stallAfterBytes) {
        allowed = m_options.stallAfterBytes - m_sent;
        stalling = true;
        ending = false;
    }
    if (allowed > 0)
        m_pending.append(bytes.constData(), int(allowed));
    m_sent += allowed;
    if (cutting && !ending && !stalling) {
        // A server that went away mid-tag: no last chunk, the connection just closes.
        m_done = true;
        m_timer.stop();
        flush();
        tellOver(QStringLiteral("cut"));
        closeSoon(m_socket);
        return false;
    }
    if (ending) {
        finish();
        return false;
    }
    if (stalling) {
        m_done = true;
        m_timer.stop();
        flush();
        tellOver(QStringLiteral("stall"));
        return false;
    }
    return true;
}

void FlvStreamer::finish()
{
    m_done = true;
    m_timer.stop();
    flush();
    tellOver(QStringLiteral("end"));
    // The last chunk ends the body; the client closes the connection once it has read it.
    // Closing it from here instead could reach the client before the data does, and an HTTP
    // client may then send the whole request again.
    m_socket->write("0\r\n\r\n");
    QTimer::singleShot(kLingerMs, m_socket, [socket = m_socket] { socket->abort(); });
}

} // namespace livesim
