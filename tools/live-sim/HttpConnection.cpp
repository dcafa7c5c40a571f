/*
 * Holds the server side of one HTTP/1.1 connection, which answers exactly one request. Bytes are
 * buffered until the blank line and any declared body have arrived. The request line and headers
 * are then parsed and the handler is called once. The answer is a fixed reply, a chunked FLV
 * stream via FlvStreamer, or a length-bounded body via PacedBody. cutAfter and paceAt only affect
 * answers started after them. The connection owns its socket and deletes itself when the socket
 * disconnects or fails.
 */
#include "HttpConnection.h"

#include "PacedBody.h"

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace livesim {

namespace {

constexpr int kMaxHeaderBytes = 64 * 1024;
constexpr int kMaxBodyBytes = 16 * 1024 * 1024;
constexpr int kLingerMs = 10000;
// Streams are cut here when cutAfter was given a negative count.
constexpr qint64 kStreamCutBytes = 256 * 1024;
constexpr int kCutCloseMs = 200;

// A status not in this list gets the generic phrase "Status".
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 412:
        return "Precondition Failed";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

void closeSoon(QTcpSocket* socket)
{
    // Closed a moment after what was written has gone out: the client sees the body end
    // early. Closing at once could reach an HTTP client before it read the head, and it would
    // then send the whole request again.
    QTimer::singleShot(kCutCloseMs, socket, [socket] { socket->disconnectFromHost(); });
}

HttpConnection::HttpConnection(QTcpSocket* socket, Handler handler, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_handler(std::move(handler))
{
    // Making the socket a child means it is deleted along with the connection.
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readRequest);
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    // The connection is only deleted when the error has left the socket disconnected.
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            deleteLater();
    });
}

void HttpConnection::readRequest()
{
    if (m_handled) {
        m_socket->readAll(); // one request per connection; the rest is not read
        return;
    }
    m_buffer += m_socket->readAll();
    // The header size limit is only checked while the blank line has not arrived yet.
    const int end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_buffer.size() > kMaxHeaderBytes)
            reply(400, "text/plain", "header too long");
        return;
    }
    HttpRequest request;
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    // Example: "GET /a?b=1 HTTP/1.1" gives method GET, path /a and query b=1.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() < 2) {
        reply(400, "text/plain", "bad request line");
        return;
    }
    request.method = first.at(0);
    request.target = first.at(1);
    const int question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        // Lines are split on '\n' and trimmed, which drops the '\r'. Lines without a colon, or
        // starting with one, are ignored.
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // A missing header parses as 0, so the request has no body.
    const qint64 length = request.header("Content-Length").toLongLong();
    if (length < 0 || length > kMaxBodyBytes) {
        reply(400, "text/plain", "bad content length");
        return;
    }
    // The buffer is kept, so a later readyRead parses the head again with more body bytes.
    if (m_buffer.size() - (end + 4) < length)
        return; // the body is still coming
    request.body = m_buffer.mid(end + 4, int(length));
    m_buffer.clear();
    m_handled = true;
    m_handler(request, this);
}

void HttpConnection::cutAfter(qint64 bytes)
{
    m_cut = true;
    m_cutAfterBytes = bytes;
}

void HttpConnection::paceAt(qint64 bytesPerSecond)
{
    m_bytesPerSecond = bytesPerSecond;
}

void HttpConnection::writePaced(const QByteArray& body)
{
    // A tenth of the rate every tenth of a second: the client never waits long for the next
    // bytes, so only a bound on the whole answer gives up on it.
    const qint64 step = std::max<qint64>(1, m_bytesPerSecond / 10);
    auto* timer = new QTimer(this);
    // The counter is shared so that every timer tick sees the progress of the ones before.
    auto sent = std::make_shared<qint64>(0);
    connect(timer, &QTimer::timeout, this, [this, timer, body, step, sent] {
        const qint64 n = std::min<qint64>(step, body.size() - *sent);
        m_socket->write(body.constData() + *sent, n);
        *sent += n;
        if (*sent < body.size())
            return;
        timer->stop();
        // The socket is aborted only after a linger, giving the client time to read and close
        // first.
        QTimer::singleShot(kLingerMs, m_socket, [socket = m_socket] { socket->abort(); });
    });
    timer->start(100);
}

void HttpConnection::reply(int status, const QByteArray& contentType, const QByteArray& body, const Headers& headers)
{
    m_handled = true;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    m_socket->write(head);
    if (m_cut) {
        // Example: with a 1000-byte body and a cut of -1, 500 bytes go out. A cut larger than the
        // body sends all of it, then closes.
        const qint64 sent = m_cutAfterBytes < 0 ? body.size() / 2 : qMin<qint64>(m_cutAfterBytes, body.size());
        m_socket->write(body.constData(), sent);
        closeSoon(m_socket);
        return;
    }
    // Pacing applies only when no cut was requested.
    if (m_bytesPerSecond > 0) {
        writePaced(body);
        return;
    }
    m_socket->write(body);
    // The client closes once it has the whole body (see FlvStreamer::finish for why not us).
    QTimer::singleShot(kLingerMs, m_socket, [socket = m_socket] { socket->abort(); });
}

void HttpConnection::cutNow()
{
    // Abort resets at once and drops anything still queued.
    m_socket->abort();
}

void HttpConnection::stream(std::shared_ptr<const FlvLoop> loop, const FlvStreamer::Options& options)
{
    m_handled = true;
    m_socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\nTransfer-Encoding: chunked\r\n"
                    "Connection: close\r\n\r\n");
    FlvStreamer::Options chosen = options;
    // Any cut overrides a cutAfterBytes already in the options.
    if (m_cut)
        chosen.cutAfterBytes = m_cutAfterBytes < 0 ? kStreamCutBytes : m_cutAfterBytes;
    auto* streamer = new FlvStreamer(m_socket, std::move(loop), chosen);
    streamer->begin();
}

void HttpConnection::replyPaced(const QByteArray& contentType, const QByteArray& body,
    std::shared_ptr<LinkThrottle> link, std::function<void(const FlvStreamer::Sent&)> over)
{
    m_handled = true;
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    m_socket->write(head);
    PacedBody::Options options;
    options.link = std::move(link);
    options.bytesPerSecond = m_bytesPerSecond;
    if (m_cut)
        options.cutAfterBytes = m_cutAfterBytes < 0 ? body.size() / 2 : m_cutAfterBytes;
    options.over = std::move(over);
    auto* sender = new PacedBody(m_socket, body, options);
    sender->begin();
}

} // namespace livesim
