#include "service/Requests.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <algorithm>

namespace service {

namespace {

// How often a request in flight looks at its bounds.
constexpr int kBoundsLookMs = 100;
constexpr int kRefusalStatus = 412;

thread_local QNetworkAccessManager* threadManager = nullptr;

} // namespace

HostPolicy& HostPolicy::instance()
{
    static HostPolicy policy;
    return policy;
}

void HostPolicy::refused(const QString& host)
{
    QMutexLocker lock(&m_mutex);
    if (m_pauseMs > 0)
        m_pausedUntil.insert(host, QDeadlineTimer(m_pauseMs));
}

qint64 HostPolicy::waitBeforeMs(const QString& host) const
{
    QMutexLocker lock(&m_mutex);
    const auto until = m_pausedUntil.constFind(host);
    return until == m_pausedUntil.constEnd() ? 0 : std::max<qint64>(0, until->remainingTime());
}

void HostPolicy::reset(int refusalPauseMs)
{
    QMutexLocker lock(&m_mutex);
    m_pausedUntil.clear();
    m_pauseMs = refusalPauseMs;
}

int HostPolicy::refusalPauseMs() const
{
    QMutexLocker lock(&m_mutex);
    return m_pauseMs;
}

QNetworkAccessManager* Requests::manager()
{
    if (threadManager)
        return threadManager;
    threadManager = new QNetworkAccessManager;
    QThread* thread = QThread::currentThread();
    QObject::connect(threadManager, &QObject::destroyed, [] { threadManager = nullptr; });
    // The manager goes with its thread: a worker's when it finishes (still on that thread), the
    // application thread's with the application.
    if (QCoreApplication::instance() && thread == QCoreApplication::instance()->thread())
        threadManager->setParent(QCoreApplication::instance());
    else
        QObject::connect(thread, &QThread::finished, threadManager, &QObject::deleteLater, Qt::DirectConnection);
    return threadManager;
}

Request* Requests::get(
    const QUrl& url, const HttpHeaders& headers, RequestBounds bounds, QObject* context, Request::Done done)
{
    return new Request(manager(), url, headers, false, {}, bounds, context, std::move(done));
}

Request* Requests::post(const QUrl& url, const QByteArray& body, const HttpHeaders& headers, RequestBounds bounds,
    QObject* context, Request::Done done)
{
    return new Request(manager(), url, headers, true, body, bounds, context, std::move(done));
}

Request::Request(QNetworkAccessManager* manager, const QUrl& url, const HttpHeaders& headers, bool post,
    const QByteArray& body, RequestBounds bounds, QObject* context, Done done)
    : QObject(context)
    , m_manager(manager)
    , m_url(url)
    , m_headers(headers)
    , m_post(post)
    , m_body(body)
    , m_bounds(bounds)
    , m_done(std::move(done))
{
    Q_ASSERT(!context || context->thread() == QThread::currentThread());
    m_bound.setInterval(kBoundsLookMs);
    connect(&m_bound, &QTimer::timeout, this, &Request::checkBounds);
    // A host that refused lately is asked again only after its pause; the bounds count from
    // when the request goes out.
    const qint64 wait = HostPolicy::instance().waitBeforeMs(url.host());
    if (wait > 0)
        QTimer::singleShot(int(std::min<qint64>(wait, INT_MAX)), this, &Request::send);
    else
        send();
}

Request::~Request()
{
    cancel();
}

void Request::cancel()
{
    m_done = nullptr;
    m_bound.stop();
    if (QNetworkReply* reply = std::exchange(m_reply, nullptr)) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void Request::send()
{
    if (!m_done || !m_manager)
        return;
    QNetworkRequest request = networkRequest(m_url, m_headers);
    if (m_post) {
        // The service reads the raw body and wants no content type of ours. Qt's HTTP layer
        // gives every upload this one all the same (with a warning when it has to); naming it
        // keeps the bytes on the wire the same and the warning away.
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        m_reply = m_manager->post(request, m_body);
    } else {
        m_reply = m_manager->get(request);
    }
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &Request::headArrived);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &Request::progressed);
    connect(m_reply, &QNetworkReply::uploadProgress, this, [this] { m_silence.restart(); });
    connect(m_reply, &QNetworkReply::finished, this, &Request::replyFinished);
    m_silence.start();
    m_whole.start();
    m_bound.start();
}

void Request::headArrived()
{
    m_silence.restart();
    // The head tells the length: an answer over the cap is given up before its body.
    bool known = false;
    const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (m_bounds.maxBytes >= 0 && m_failure == Failure::None && known && announced > m_bounds.maxBytes) {
        m_failure = Failure::TooLarge;
        m_reply->abort();
    }
}

void Request::progressed(qint64 received, qint64 total)
{
    m_silence.restart();
    if (m_bounds.maxBytes >= 0 && m_failure == Failure::None
        && (received > m_bounds.maxBytes || total > m_bounds.maxBytes)) {
        m_failure = Failure::TooLarge;
        m_reply->abort();
    }
}

void Request::checkBounds()
{
    if (!m_reply || m_failure != Failure::None)
        return;
    if (m_bounds.wholeMs > 0 && m_whole.elapsed() >= m_bounds.wholeMs)
        m_failure = Failure::OverTime;
    else if (m_silence.elapsed() >= m_bounds.silenceMs)
        m_failure = Failure::Silent;
    else
        return;
    m_reply->abort();
}

void Request::replyFinished()
{
    m_bound.stop();
    const HttpResult answer = result();
    if (answer.status == kRefusalStatus)
        HostPolicy::instance().refused(m_url.host());
    QNetworkReply* reply = std::exchange(m_reply, nullptr);
    reply->disconnect(this);
    reply->deleteLater();
    deleteLater();
    if (const Done done = std::exchange(m_done, nullptr))
        done(answer);
}

HttpResult Request::result() const
{
    HttpResult result;
    QNetworkReply* reply = m_reply;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.url = reply->url();
    result.cookies = reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
    if (reply->isOpen() && m_failure != Failure::TooLarge)
        result.body = reply->readAll();
    // A server that closes the connection before the length it promised has been sent leaves
    // Qt reporting a whole answer: the body is cut off, and never to be taken as complete.
    bool lengthOk = false;
    const qint64 promised = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&lengthOk);
    const bool cutShort = lengthOk && promised >= 0 && result.body.size() < promised;
    const QString where = reply->url().toString();
    switch (m_failure) {
    case Failure::TooLarge:
        result.error = QStringLiteral("%1: the answer is larger than %2 bytes").arg(where).arg(m_bounds.maxBytes);
        return result;
    case Failure::OverTime:
        result.error = QStringLiteral("%1: the answer was not whole within %2 ms").arg(where).arg(m_bounds.wholeMs);
        return result;
    case Failure::Silent:
        result.error = QStringLiteral("%1: no answer within %2 ms").arg(where).arg(m_bounds.silenceMs);
        return result;
    case Failure::None:
        break;
    }
    if (reply->error() != QNetworkReply::NoError) {
        result.error = QStringLiteral("%1: %2").arg(where, reply->errorString());
    } else if (cutShort) {
        result.error = QStringLiteral("%1: the answer ended after %2 of %3 bytes")
                           .arg(where)
                           .arg(result.body.size())
                           .arg(promised);
    } else if (result.status < 200 || result.status > 299) {
        result.error = QStringLiteral("%1: HTTP status %2").arg(where).arg(result.status);
    } else {
        result.ok = true;
    }
    return result;
}

} // namespace service
