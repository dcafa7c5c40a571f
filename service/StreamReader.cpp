#include "service/StreamReader.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <cstring>

namespace service {

namespace {

constexpr int kPollMs = 100;
constexpr qint64 kReadStep = 64 * 1024;

qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace

StreamReader::StreamReader()
    : m_manager(std::make_unique<QNetworkAccessManager>())
    , m_loop(std::make_unique<QEventLoop>())
{ }

StreamReader::~StreamReader()
{
    if (m_reply) {
        m_reply->disconnect();
        if (!m_reply->isFinished())
            m_reply->abort();
        delete m_reply;
    }
}

bool StreamReader::open(const QUrl& url, const QByteArray& userAgent, const std::atomic<bool>& keepGoing, int timeoutMs,
    const HttpHeaders& headers)
{
    QNetworkRequest request(url);
    if (!userAgent.isEmpty())
        request.setRawHeader("User-Agent", userAgent);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = m_manager->get(request);

    QObject::connect(m_reply, &QNetworkReply::metaDataChanged, m_loop.get(), [this] {
        // A redirect also changes the metadata; only the final answer counts.
        if (m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 != 3)
            m_loop->quit();
    });
    QObject::connect(m_reply, &QNetworkReply::readyRead, m_loop.get(), &QEventLoop::quit);
    QObject::connect(m_reply, &QNetworkReply::finished, m_loop.get(), &QEventLoop::quit);

    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    poll.setInterval(kPollMs);
    QObject::connect(&poll, &QTimer::timeout, m_loop.get(), [&] {
        if (!keepGoing.load() || waited.elapsed() >= timeoutMs)
            m_loop->quit();
    });
    poll.start();
    const auto answered = [this] {
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return status.isValid() && status.toInt() / 100 != 3;
    };
    while (!m_reply->isFinished() && !answered()) {
        if (!keepGoing.load()) {
            m_stopped = true;
            m_error = QStringLiteral("stopped");
            m_reply->abort();
            return false;
        }
        if (waited.elapsed() >= timeoutMs) {
            m_error = QStringLiteral("%1: no answer within %2 ms").arg(url.toString()).arg(timeoutMs);
            m_reply->abort();
            return false;
        }
        m_loop->exec(QEventLoop::ExcludeUserInputEvents);
    }
    poll.stop();

    m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A refusal is told by its status: it is what the service session decides on.
    if (m_status != 0 && (m_status < 200 || m_status > 299)) {
        m_error = QStringLiteral("%1: HTTP status %2").arg(url.toString()).arg(m_status);
        return false;
    }
    if (m_reply->error() != QNetworkReply::NoError) {
        m_error = QStringLiteral("%1: %2").arg(url.toString(), m_reply->errorString());
        return false;
    }
    m_lastDataMs = monotonicMs();
    return true;
}

qint64 StreamReader::buffered() const
{
    return m_buffer.size() - m_offset + m_reply->bytesAvailable();
}

void StreamReader::takeFromReply()
{
    // Pieces are handed out of our own read-ahead by offset: reading 512 bytes at a time
    // from the reply itself would move all it holds after them, for every piece.
    if (m_offset > 0) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    // A bounded step: what Qt holds beyond it stays there, in the chunks it arrived in.
    const qint64 available = qMin<qint64>(m_reply->bytesAvailable(), kReadStep);
    if (available > 0) {
        const int old = m_buffer.size();
        m_buffer.resize(old + int(available));
        const qint64 got = m_reply->read(m_buffer.data() + old, available);
        m_buffer.resize(old + int(qMax<qint64>(got, 0)));
    }
}

StreamReader::Read StreamReader::readPiece(QByteArray& piece)
{
    piece.resize(0);
    if (!m_reply) {
        m_error = QStringLiteral("no stream is open");
        return Read::Failed;
    }
    if (buffered() < kPieceSize && !m_reply->isFinished()) {
        const qint64 before = buffered();
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, m_loop.get(), &QEventLoop::quit);
        timer.start(kPollMs);
        while (buffered() < kPieceSize && !m_reply->isFinished() && timer.isActive())
            m_loop->exec(QEventLoop::ExcludeUserInputEvents);
        if (buffered() > before)
            m_lastDataMs = monotonicMs();
    }

    if (m_buffer.size() - m_offset < kPieceSize)
        takeFromReply();
    if (m_buffer.size() - m_offset >= kPieceSize) {
        // Into the caller's own buffer, which keeps its storage from piece to piece.
        piece.resize(kPieceSize);
        std::memcpy(piece.data(), m_buffer.constData() + m_offset, kPieceSize);
        m_offset += kPieceSize;
        m_lastDataMs = monotonicMs();
        return Read::Piece;
    }
    // A body that breaks or falls silent hands out what it brought first, the last part
    // piece included, and fails at the next read: a recording keeps every byte it was sent.
    const auto takeRest = [this, &piece] {
        piece = m_buffer.mid(m_offset);
        m_offset = m_buffer.size();
    };
    if (m_reply->isFinished()) {
        if (m_buffer.size() > m_offset && m_reply->error() != QNetworkReply::NoError) {
            takeRest();
            return Read::Piece;
        }
        if (m_reply->error() != QNetworkReply::NoError) {
            m_error = QStringLiteral("%1: %2").arg(m_reply->url().toString(), m_reply->errorString());
            return Read::Failed;
        }
        if (m_buffer.size() > m_offset) {
            piece = m_buffer.mid(m_offset);
            m_offset = m_buffer.size();
            return Read::Piece;
        }
        return Read::End;
    }
    if (monotonicMs() - m_lastDataMs >= m_readTimeoutMs) {
        if (m_buffer.size() > m_offset) {
            takeRest();
            return Read::Piece;
        }
        m_error = QStringLiteral("%1: no data for %2 ms").arg(m_reply->url().toString()).arg(m_readTimeoutMs);
        m_reply->abort();
        return Read::Failed;
    }
    return Read::Piece; // empty: nothing whole yet
}

} // namespace service
