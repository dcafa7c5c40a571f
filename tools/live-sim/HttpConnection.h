#pragma once

#include "FlvStreamer.h"
#include "HttpRequest.h"

#include <QObject>
#include <functional>

class QTcpSocket;

namespace livesim {

// Closes the connection, without ending its body, once the client has had time to read what
// was sent (an answer or a stream cut off mid-way).
void closeSoon(QTcpSocket* socket);

// One client connection: reads one request, hands it on, and writes the answer the handler
// chooses (a whole body, an endless stream, or nothing at all). Owns its socket; deletes
// itself when the socket closes. Every answer closes the connection after it.
class HttpConnection : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const HttpRequest&, HttpConnection*)>;

    HttpConnection(QTcpSocket* socket, Handler handler, QObject* parent = nullptr);

    // From now on the answer is cut: its head promises the whole body, but only bytes of it
    // (half the body when negative; of a stream, bytes of its FLV data or 256 KiB) are sent
    // before the connection is closed.
    void cutAfter(qint64 bytes);
    // From now on the answer's body (not a stream's) trickles out at this many bytes a
    // second, as from a slow or overloaded host.
    void paceAt(qint64 bytesPerSecond);

    // Header lines of the answer beyond its type and length, in order; a name may come more
    // than once (several Set-Cookie lines).
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    void reply(int status, const QByteArray& contentType, const QByteArray& body, const Headers& headers = {});
    // Drops the connection at once, whatever is still being sent.
    void cutNow();
    void stream(std::shared_ptr<const FlvLoop> loop, const FlvStreamer::Options& options);
    // A whole body (an HLS segment) sent through the shared link as streams are, cut or
    // trickling when a fault says so; over is told once what was written.
    void replyPaced(const QByteArray& contentType, const QByteArray& body, std::shared_ptr<LinkThrottle> link,
        std::function<void(const FlvStreamer::Sent&)> over);

private:
    void readRequest();
    void writePaced(const QByteArray& body);

    QTcpSocket* m_socket;
    Handler m_handler;
    QByteArray m_buffer;
    bool m_handled = false;
    bool m_cut = false;
    qint64 m_cutAfterBytes = -1;
    qint64 m_bytesPerSecond = 0;
};

} // namespace livesim
