#pragma once

#include "service/HttpRequest.h"
#include "service/PieceSource.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>

class QEventLoop;
class QNetworkAccessManager;
class QNetworkReply;

namespace service {

// A streamed GET read in pieces of 512 bytes (the body of one answer as a PieceSource), as a file read would give them:
// every piece is whole except possibly the last one before the body ends, breaks or falls silent, so that every byte
// that came is handed out before a failure. Blocking; lives on the thread that uses it and owns its
// QNetworkAccessManager there.
//
// A read that finds no whole piece within 100 ms hands back an empty piece, so that the
// caller can look at its own stop flag while a stream stalls; a body that brings no data at
// all for the read time-out fails.
class StreamReader : public PieceSource
{
public:
    StreamReader();
    ~StreamReader() override;
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // Sends the request and waits until the answer begins. False on a failure, a status
    // other than 2xx, no answer within timeoutMs, or keepGoing found false (then stopped()
    // is true); the flag is looked at every 100 ms.
    // Further headers, when given, go with the request after the User-Agent.
    bool open(const QUrl& url, const QByteArray& userAgent, const std::atomic<bool>& keepGoing, int timeoutMs = 10000,
        const HttpHeaders& headers = {});

    // The next piece into piece. Piece (possibly empty, see above), End when the body is
    // done, Failed on a broken transfer or a silence longer than the read time-out.
    Read readPiece(QByteArray& piece) override;

    bool stopped() const { return m_stopped; }
    int status() const { return m_status; }
    QString errorString() const override { return m_error; }

    // How long the body may bring no data before a read fails (10 s unless changed).
    void setReadTimeout(int ms) { m_readTimeoutMs = ms; }

private:
    qint64 buffered() const;
    void takeFromReply();

    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::unique_ptr<QEventLoop> m_loop;
    QNetworkReply* m_reply = nullptr;
    QByteArray m_buffer; // read ahead from the reply; pieces start at m_offset
    int m_offset = 0;
    qint64 m_lastDataMs = 0;
    int m_readTimeoutMs = 10000;
    int m_status = 0;
    bool m_stopped = false;
    QString m_error;
};

} // namespace service
