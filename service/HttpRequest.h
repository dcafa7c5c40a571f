#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QUrl>
#include <atomic>

namespace service {

// Blocking requests for worker threads and for the few waits the GUI thread makes. Each
// call builds its own QNetworkAccessManager on the calling thread and waits on a local
// event loop, so it can be used from any thread that has no event loop of its own running.
// Every wait is bounded: the answer has to begin within the time-out, and its body may
// then fall silent for no longer than the time-out. A host that trickles its answer is
// never silent for that long; callers that must not be held by one give a bound on the
// whole answer as well.

struct HttpResult
{
    bool ok = false; // the answer arrived whole with a 2xx status
    int status = 0; // the HTTP status, 0 when none arrived
    QByteArray body; // whatever body arrived, also for error statuses
    QString error; // why ok is false
    QUrl url; // where the answer came from, after any redirects
    QList<QNetworkCookie> cookies; // what its Set-Cookie headers set (no cookie jar keeps them)
};

constexpr int kWorkerTimeoutMs = 10000; // worker threads
constexpr int kGuiTimeoutMs = 3000; // waits on the GUI thread
constexpr int kNoTotalTimeout = 0; // the whole answer may take as long as it keeps coming

// GET; the User-Agent header is sent only when userAgent is not empty.
HttpResult httpGet(const QUrl& url, const QByteArray& userAgent = {}, int timeoutMs = kWorkerTimeoutMs);

// GET that is also abandoned (error "stopped") as soon as keepGoing is found false; the flag
// is looked at every 100 ms. With maxBytes at 0 or more, an answer announced or arriving
// larger than that is abandoned as a failure as soon as it is known to be. With
// totalTimeoutMs above 0, an answer not whole that long after the request went out is
// abandoned as a failure, however steadily it arrives.
HttpResult httpGetWhile(const QUrl& url, const std::atomic<bool>& keepGoing, const QByteArray& userAgent = {},
    int timeoutMs = kWorkerTimeoutMs, qint64 maxBytes = -1, int totalTimeoutMs = kNoTotalTimeout);

// POST with body as the raw request body.
HttpResult httpPost(const QUrl& url, const QByteArray& body, int timeoutMs = kWorkerTimeoutMs);

// Request headers as name and value, sent in this order.
using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The request every web request of the program is sent as: the headers in order, and redirects
// followed never from https down to http, and only within the origin when cookies go along.
QNetworkRequest networkRequest(const QUrl& url, const HttpHeaders& headers);

// GET and POST with the given headers; keepGoing, when given, and for the GET maxBytes and
// totalTimeoutMs as for httpGetWhile.
HttpResult httpGetWith(const QUrl& url, const HttpHeaders& headers, int timeoutMs = kWorkerTimeoutMs,
    const std::atomic<bool>* keepGoing = nullptr, qint64 maxBytes = -1, int totalTimeoutMs = kNoTotalTimeout);
HttpResult httpPostWith(const QUrl& url, const QByteArray& body, const HttpHeaders& headers,
    int timeoutMs = kWorkerTimeoutMs, const std::atomic<bool>* keepGoing = nullptr);

// Bounds every request made on the calling thread while it lives, whatever bounds each call
// gives: its answer must be whole by deadline and no larger than maxBytes (below 0: no cap of
// its own). A worker that asks through code it does not own (the service session's cookie,
// keys and repeats) bounds the whole of its work with one of these. Nests: an inner one can
// only narrow the bounds of an outer one.
class ThreadRequestBounds
{
public:
    ThreadRequestBounds(QDeadlineTimer deadline, qint64 maxBytes);
    ~ThreadRequestBounds();
    ThreadRequestBounds(const ThreadRequestBounds&) = delete;
    ThreadRequestBounds& operator=(const ThreadRequestBounds&) = delete;

    QDeadlineTimer deadline() const { return m_deadline; }
    qint64 maxBytes() const { return m_maxBytes; }

private:
    QDeadlineTimer m_deadline;
    qint64 m_maxBytes;
    ThreadRequestBounds* m_outer;
};

} // namespace service
