#pragma once

#include "FlvLoop.h"
#include "LinkThrottle.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class QTcpSocket;

namespace livesim {

// Sends one FLV stream down one connection as a live server would: the set-up part once,
// then the media tags at the pace of their timestamps (sped up or unpaced on request),
// round after round with ever later timestamps. Can stall or end after a number of bytes,
// end after a number of rounds, or be cut off without its end, and share a throttled link with the other streams.
// Tells once, when the stream is over, how many bytes of FLV data it wrote and their digest.
// Child of the socket it writes to.
class FlvStreamer : public QObject
{
    Q_OBJECT

public:
    // What a stream wrote down its connection (the FLV data, not the chunk framing), and how
    // it came to be over: "end" (its body ended), "stall" (it stopped sending, the connection
    // left open), "cut" (closed without the body's end) or "closed" (the connection went away
    // while it was sending).
    struct Sent
    {
        qint64 bytes = 0;
        QByteArray sha256; // hex
        QString how;
    };

    struct Options
    {
        double speed = 1.0; // media seconds per wall-clock second; 0 sends as fast as the socket takes
        qint64 burstMs = 1000; // media time sent at once on connect, as a server's picture cache would
        qint64 stallAfterBytes = -1; // stop sending (the connection stays open) after this many bytes
        qint64 endAfterBytes = -1; // close the connection after this many bytes
        qint64 endAfterRounds = -1; // close the connection after this many rounds
        qint64 cutAfterBytes = -1; // close the connection after this many bytes, without ending the body
        std::shared_ptr<LinkThrottle> link; // the link shared with the other streams, when throttled
        std::function<void(const Sent&)> over; // told once, when the stream is over
    };

    FlvStreamer(QTcpSocket* socket, std::shared_ptr<const FlvLoop> loop, const Options& options);
    ~FlvStreamer() override;

    void begin();

private:
    void pump();
    void fill();
    void flush();
    // Writes as much of bytes as the limits allow; false when the stream stopped here.
    bool send(const QByteArray& bytes);
    void finish();
    void tellOver(const QString& how);

    QTcpSocket* m_socket;
    std::shared_ptr<const FlvLoop> m_loop;
    Options m_options;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QByteArray m_pending; // what the next chunk will carry
    qint64 m_sent = 0;
    int m_next = 0;
    qint64 m_round = 0;
    bool m_done = false;
    qint64 m_written = 0; // FLV data handed to the socket
    QCryptographicHash m_digest {QCryptographicHash::Sha256};
    bool m_told = false;
};

} // namespace livesim
