#include "service/StreamRoad.h"

#include "service/LiveApi.h"
#include "service/ServiceSession.h"
#include "service/StreamReader.h"

namespace service {

StreamRoad::StreamRoad(const QString& roomId, int quality, const std::atomic<bool>& keepGoing)
    : m_roomId(roomId)
    , m_quality(quality)
    , m_keepGoing(keepGoing)
{ }

StreamRoad::~StreamRoad() = default;

StreamRoad::Opened StreamRoad::open()
{
    m_source.reset();
    const HttpResult answer
        = ServiceSession::instance().apiGet(playUrl(m_roomId, m_quality), m_requestTimeoutMs, &m_keepGoing);
    if (!m_keepGoing.load())
        return Opened::Stopped;
    if (!answer.ok) {
        m_error = answer.error;
        return Opened::NoAddress;
    }
    const std::optional<PlayInfo> info = readPlayInfo(answer.body, &m_error);
    if (!info)
        return Opened::NoAddress;
    // The best stream from its best host. An answer that offers more would have the next
    // host tried here when one fails.
    m_stream = info->streams.front();
    m_source = openHost(m_stream.hosts.front());
    if (!m_keepGoing.load()) {
        m_source.reset();
        return Opened::Stopped;
    }
    return m_source ? Opened::Stream : Opened::NoStream;
}

std::unique_ptr<PieceSource> StreamRoad::openHost(const QUrl& host)
{
    ServiceSession& session = ServiceSession::instance();
    const bool current = session.currentForm();
    auto reader = std::make_unique<StreamReader>();
    reader->setReadTimeout(m_silenceMs);
    if (reader->open(host, {}, m_keepGoing, m_requestTimeoutMs, session.streamHeaders(current)))
        return reader;
    if (reader->stopped())
        return nullptr;
    if (!current && session.streamRefused(host, reader->status(), reader->errorString())) {
        reader = std::make_unique<StreamReader>();
        reader->setReadTimeout(m_silenceMs);
        if (reader->open(host, {}, m_keepGoing, m_requestTimeoutMs, session.streamHeaders(true)))
            return reader;
    }
    m_error = reader->errorString();
    return nullptr;
}

StreamRoad::Read StreamRoad::readPiece(QByteArray& piece)
{
    if (!m_source) {
        piece.resize(0);
        m_error = QStringLiteral("no stream is open");
        return Read::Failed;
    }
    return m_source->readPiece(piece);
}

QString StreamRoad::errorString() const
{
    return m_source ? m_source->errorString() : m_error;
}

} // namespace service
