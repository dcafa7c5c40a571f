#include "service/HttpRequest.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <memory>

namespace service {

namespace {

constexpr int kPollMs = 100;

thread_local ThreadRequestBounds* threadBounds = nullptr;

// The tighter of a call's own cap and the thread's.
qint64 cappedBytes(qint64 maxBytes)
{
    if (!threadBounds || threadBounds->maxBytes() < 0)
        return maxBytes;
    return maxBytes < 0 ? threadBounds->maxBytes() : std::min(maxBytes, threadBounds->maxBytes());
}

// The tighter of a call's own bound on the whole answer and what is left of the thread's.
int cappedTotalMs(int totalMs)
{
    if (!threadBounds || threadBounds->deadline().isForever())
        return totalMs;
    // At least 1 ms: 0 would mean no bound at all.
    const int left = int(std::clamp<qint64>(threadBounds->deadline().remainingTime(), 1, INT_MAX));
    return totalMs > 0 ? std::min(totalMs, left) : left;
}

// Waits for reply to finish. The answer must begin within timeoutMs and no later pause in
// its body may be longer than timeoutMs; with totalMs above 0 it must also be whole within
// totalMs. keepGoing, when given, is looked at every 100 ms.
HttpResult waitFor(QNetworkReply* reply, int timeoutMs, const std::atomic<bool>* keepGoing, qint64 maxBytes = -1,
    int totalMs = kNoTotalTimeout)
{
    HttpResult result;
    QEventLoop loop;
    QElapsedTimer silence;
    silence.start();
    QElapsedTimer whole;
    whole.start();
    bool timedOut = false;
    bool overTime = false;
    bool stopped = false;
    bool tooLarge = false;

    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        silence.restart();
        // The head tells the length: an answer over the cap is given up before its body.
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (maxBytes >= 0 && !tooLarge && known && announced > maxBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        silence.restart();
        if (maxBytes >= 0 && !tooLarge && (received > maxBytes || total > maxBytes)) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, [&] { silence.restart(); });
    QTimer poll;
    poll.setInterval(kPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (keepGoing && !keepGoing->load()) {
            stopped = true;
            reply->abort();
        } else if (totalMs > 0 && whole.elapsed() >= totalMs) {
            overTime = true;
            reply->abort();
        } else if (silence.elapsed() >= timeoutMs) {
            timedOut = true;
            reply->abort();
        }
    });
    if (!reply->isFinished()) {
        poll.start();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.url = reply->url();
    result.cookies = reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
    if (reply->isOpen() && !tooLarge)
        result.body = reply->readAll();
    // A server that closes the connection before the length it promised has been sent leaves
    // Qt reporting a whole answer: the body is cut off, and never to be taken as complete.
    bool lengthOk = false;
    const qint64 promised = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&lengthOk);
    const bool cutShort = lengthOk && promised >= 0 && result.body.size() < promised;
    if (stopped) {
        result.error = QStringLiteral("stopped");
    } else if (tooLarge) {
        result.error
            = QStringLiteral("%1: the answer is larger than %2 bytes").arg(reply->url().toString()).arg(maxBytes);
    } else if (overTime) {
        result.error
            = QStringLiteral("%1: the answer was not whole within %2 ms").arg(reply->url().toString()).arg(totalMs);
    } else if (timedOut) {
        result.error = QStringLiteral("%1: no answer within %2 ms").arg(reply->url().toString()).arg(timeoutMs);
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = QStringLiteral("%1: %2").arg(reply->url().toString(), reply->errorString());
    } else if (cutShort) {
        result.error = QStringLiteral("%1: the answer ended after %2 of %3 bytes")
                           .arg(reply->url().toString())
                           .arg(result.body.size())
                           .arg(promised);
    } else if (result.status < 200 || result.status > 299) {
        result.error = QStringLiteral("%1: HTTP status %2").arg(reply->url().toString()).arg(result.status);
    } else {
        result.ok = true;
    }
    return result;
}

struct ReplyDeleter
{
    void operator()(QNetworkReply* reply) const
    {
        reply->disconnect();
        if (!reply->isFinished())
            reply->abort();
        delete reply;
    }
};

HttpHeaders agentHeader(const QByteArray& userAgent)
{
    if (userAgent.isEmpty())
        return {};
    return {{QByteArrayLiteral("User-Agent"), userAgent}};
}

HttpResult get(const QUrl& url, const HttpHeaders& headers, int timeoutMs, const std::atomic<bool>* keepGoing,
    qint64 maxBytes = -1, int totalMs = kNoTotalTimeout)
{
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(manager.get(networkRequest(url, headers)));
    return waitFor(reply.get(), timeoutMs, keepGoing, cappedBytes(maxBytes), cappedTotalMs(totalMs));
}

HttpResult post(const QUrl& url, const QByteArray& body, const HttpHeaders& headers, int timeoutMs,
    const std::atomic<bool>* keepGoing)
{
    QNetworkAccessManager manager;
    QNetworkRequest request = networkRequest(url, headers);
    // The service reads the raw body and wants no content type of ours. Qt's HTTP layer gives
    // every upload this one all the same (with a warning when it has to); naming it keeps
    // the bytes on the wire the same and the warning away.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(manager.post(request, body));
    return waitFor(reply.get(), timeoutMs, keepGoing, cappedBytes(-1), cappedTotalMs(kNoTotalTimeout));
}

} // namespace

ThreadRequestBounds::ThreadRequestBounds(QDeadlineTimer deadline, qint64 maxBytes)
    : m_deadline(deadline)
    , m_maxBytes(maxBytes)
    , m_outer(threadBounds)
{
    if (m_outer) {
        m_deadline = std::min(m_deadline, m_outer->m_deadline);
        if (m_outer->m_maxBytes >= 0)
            m_maxBytes = m_maxBytes < 0 ? m_outer->m_maxBytes : std::min(m_maxBytes, m_outer->m_maxBytes);
    }
    threadBounds = this;
}

ThreadRequestBounds::~ThreadRequestBounds()
{
    threadBounds = m_outer;
}

HttpResult httpGet(const QUrl& url, const QByteArray& userAgent, int timeoutMs)
{
    return get(url, agentHeader(userAgent), timeoutMs, nullptr);
}

HttpResult httpGetWhile(const QUrl& url, const std::atomic<bool>& keepGoing, const QByteArray& userAgent, int timeoutMs,
    qint64 maxBytes, int totalTimeoutMs)
{
    return get(url, agentHeader(userAgent), timeoutMs, &keepGoing, maxBytes, totalTimeoutMs);
}

HttpResult httpPost(const QUrl& url, const QByteArray& body, int timeoutMs)
{
    return post(url, body, {}, timeoutMs, nullptr);
}

HttpResult httpGetWith(const QUrl& url, const HttpHeaders& headers, int timeoutMs, const std::atomic<bool>* keepGoing,
    qint64 maxBytes, int totalTimeoutMs)
{
    return get(url, headers, timeoutMs, keepGoing, maxBytes, totalTimeoutMs);
}

HttpResult httpPostWith(const QUrl& url, const QByteArray& body, const HttpHeaders& headers, int timeoutMs,
    const std::atomic<bool>* keepGoing)
{
    return post(url, body, headers, timeoutMs, keepGoing);
}

QNetworkRequest networkRequest(const QUrl& url, const HttpHeaders& headers)
{
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // Stream servers hand out their addresses through redirects; follow them, but never
    // from https down to http. Qt sends a request's headers on to where it is redirected:
    // one that carries cookies follows a redirect only within its own origin.
    const bool carriesCookies = std::any_of(headers.begin(), headers.end(),
        [](const auto& header) { return header.first.compare("Cookie", Qt::CaseInsensitive) == 0; });
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
        carriesCookies ? QNetworkRequest::SameOriginRedirectPolicy : QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

} // namespace service
