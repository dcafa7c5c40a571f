#pragma once

#include "service/HttpRequest.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace service {

// How long one request may take. The answer must begin within silenceMs and may then fall
// silent for no longer than that; with wholeMs above 0 it must also be whole that long after
// it went out; an answer announced or arriving larger than maxBytes (0 or more) fails as soon
// as that is known.
struct RequestBounds
{
    int silenceMs = kWorkerTimeoutMs;
    int wholeMs = kNoTotalTimeout;
    qint64 maxBytes = -1;
};

// What every request to a host goes by, kept in one place for the whole program: after a host
// refuses a request (HTTP 412, the service's "too many requests from you"), whatever is asked of
// it waits until the pause is over instead of being refused again at once. Any thread.
class HostPolicy
{
public:
    static HostPolicy& instance();

    // A refusal from host: it is asked nothing for the next refusalPauseMs().
    void refused(const QString& host);
    // How long a request to host has to wait before it may go out; 0 when it may go now.
    qint64 waitBeforeMs(const QString& host) const;
    // Starts over with no host paused, and the given pause after a refusal.
    void reset(int refusalPauseMs = kRefusalPauseMs);
    int refusalPauseMs() const;

    static constexpr int kRefusalPauseMs = 2000;

private:
    mutable QMutex m_mutex;
    QHash<QString, QDeadlineTimer> m_pausedUntil;
    int m_pauseMs = kRefusalPauseMs;
};

// One GET or POST in flight, answered asynchronously: it goes out on the event loop of the
// thread that asked, through that thread's one network manager, and never waits on anything.
// It is a child of the context that asked for it, so the context's death cancels it; cancel()
// does so too. Once answered it calls back (on the context's thread) and deletes itself later.
// Lives on the asking thread.
class Request : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const HttpResult&)>;

    ~Request() override;

    // Gives the request up: no answer is called back.
    void cancel();

private:
    friend class Requests;
    Request(QNetworkAccessManager* manager, const QUrl& url, const HttpHeaders& headers, bool post,
        const QByteArray& body, RequestBounds bounds, QObject* context, Done done);

    void send();
    void headArrived();
    void progressed(qint64 received, qint64 total);
    void checkBounds();
    void replyFinished();
    HttpResult result() const;

    enum class Failure { None, Silent, OverTime, TooLarge };

    QPointer<QNetworkAccessManager> m_manager;
    const QUrl m_url;
    const HttpHeaders m_headers;
    const bool m_post;
    const QByteArray m_body;
    const RequestBounds m_bounds;
    Done m_done;
    QNetworkReply* m_reply = nullptr;
    QTimer m_bound; // looks at the bounds while the answer comes
    QElapsedTimer m_silence;
    QElapsedTimer m_whole;
    Failure m_failure = Failure::None;
};

// The one way to make a web request without waiting for it. Each call answers by calling
// done with the result on the asking thread, which must run an event loop; context (on the
// same thread) owns the request, and the request dies with it unanswered. Any thread.
class Requests
{
public:
    static Request* get(
        const QUrl& url, const HttpHeaders& headers, RequestBounds bounds, QObject* context, Request::Done done);
    static Request* post(const QUrl& url, const QByteArray& body, const HttpHeaders& headers, RequestBounds bounds,
        QObject* context, Request::Done done);

    // The network manager of the calling thread, made on first use and gone with the thread.
    static QNetworkAccessManager* manager();
};

} // namespace service
