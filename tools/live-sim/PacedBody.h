#pragma once

#include "FlvStreamer.h"
#include "LinkThrottle.h"

#include <QCryptographicHash>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class QTcpSocket;

namespace livesim {

// Sends one answer body that is known whole (an HLS segment) down its connection through
// the shared link, as the streams go, so that segments and FLV streams share one user's
// connection alike. Can trickle at a rate of its own (a slow host) or be cut off after a
// number of bytes. Tells once, when it is over, how many body bytes it wrote and their
// digest ("end", "cut" or "closed", as a stream does). Child of the socket it writes to;
// the head is written before it begins.
class PacedBody : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        std::shared_ptr<LinkThrottle> link; // the link shared with the streams, when throttled
        qint64 bytesPerSecond = 0; // a rate of its own besides, 0 for none
        qint64 cutAfterBytes = -1; // close the connection after this many bytes of the body
        std::function<void(const FlvStreamer::Sent&)> over; // told once, when it is over
    };

    PacedBody(QTcpSocket* socket, QByteArray body, Options options);
    ~PacedBody() override;

    void begin();

private:
    void pump();
    void tellOver(const QString& how);

    QTcpSocket* m_socket;
    QByteArray m_body;
    Options m_options;
    std::unique_ptr<LinkThrottle> m_ownPace;
    QTimer m_timer;
    qint64 m_written = 0;
    qint64 m_target = 0;
    QCryptographicHash m_digest {QCryptographicHash::Sha256};
    bool m_done = false;
    bool m_told = false;
};

} // namespace livesim
