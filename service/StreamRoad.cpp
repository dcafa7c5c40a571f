/*
 * Finds and opens one live stream of a room: open() asks for play info in whichever form the
 * session speaks, then tries every host of every offered stream until one answers, and keeps that
 * source for readPiece() and errorString(). A refusal in the classic form, whether a stream host's
 * status or a play address that gives too little, is handed to the session, which may move the run
 * to today's form; the request is then made once more in that form. HLS followers renew their
 * addresses through freshAddresses(), which asks the play address again.
 */
#include "service/StreamRoad.h"

#include "service/HlsFollower.h"
#include "service/LiveApi.h"
#include "service/ServiceSession.h"
#include "service/StreamReader.h"

#include <algorithm>

namespace service {

StreamRoad::StreamRoad(const QString& roomId, int quality, const std::atomic<bool>& keepGoing)
    : m_roomId(roomId)
    , m_quality(quality)
    , m_keepGoing(keepGoing)
{ }

StreamRoad::~StreamRoad() = default;

StreamRoad::Opened StreamRoad::open()
{
    // Cleared first, so that a failed open leaves no source and readPiece() fails.
    m_source.reset();
    m_stream = {};
    m_openQuality = 0;
    const std::optional<PlayInfo> info = askAddress();
    // A stop during the request wins over whatever answer came.
    if (!m_keepGoing.load())
        return Opened::Stopped;
    if (!info)
        return Opened::NoAddress;
    return openStreams(*info);
}

std::optional<PlayInfo> StreamRoad::askAddress()
{
    if (ServiceSession::instance().currentForm())
        return askPlayInfo();
    return askClassic();
}

std::optional<PlayInfo> StreamRoad::askClassic()
{
    ServiceSession& session = ServiceSession::instance();
    const HttpResult answer = session.apiGet(playUrl(m_roomId, m_quality), m_requestTimeoutMs, &m_keepGoing);
    if (!m_keepGoing.load())
        return std::nullopt;
    // The request itself may have been refused and the run moved to today's form ("auto").
    if (session.currentForm())
        return askPlayInfo();
    if (!answer.ok) {
        m_error = answer.error;
        return std::nullopt;
    }
    std::optional<PlayInfo> info = readPlayInfo(answer.body, &m_error);
    QString shortfall;
    if (!info) {
        // A damaged answer is a failed request; an answer without streams may be a room
        // whose streams are all of kinds playUrl cannot name (HLS only).
        if (listsNoStream(answer.body))
            shortfall = QStringLiteral("it offered no stream");
    } else if (info->quality > 0) {
        // Less than asked, though the room accepts more: since 2026 the classic address stops
        // at 250 whatever is asked.
        int reachable = m_quality;
        // The highest accepted quality bounds what could be had: asking 10000 of a room accepting
        // 400 and 250, an answer of 250 falls short and one of 400 does not.
        if (!info->accepted.isEmpty())
            reachable = std::min(reachable, *std::max_element(info->accepted.begin(), info->accepted.end()));
        if (info->quality < reachable)
            shortfall = QStringLiteral("it gave quality %1 where %2 was asked").arg(info->quality).arg(m_quality);
    }
    // The classic answer stands when nothing fell short or the session does not move to today's
    // form.
    if (shortfall.isEmpty() || !session.playUrlFellShort(shortfall))
        return info;
    // The play info, and the classic stream still when it cannot be had.
    std::optional<PlayInfo> current = askPlayInfo();
    // Today's answer wins; without it and without a stop, the classic info is kept when there was
    // one, else nothing, with m_error from today's request.
    if (current || !m_keepGoing.load() || !info)
        return current;
    return info;
}

std::optional<PlayInfo> StreamRoad::askPlayInfo()
{
    std::optional<PlayInfo> info = askPlayInfoAt(m_quality);
    if (!info || !m_keepGoing.load())
        return info;
    const int chosen = chooseQuality(info->accepted, m_quality);
    // An answer naming quality 0, or the quality chooseQuality picks from its accepted list, is
    // taken as it is; otherwise the chosen quality is asked once more.
    if (info->quality == 0 || chosen == info->quality)
        return info;
    // An answer that cannot be read the second time leaves the first one's streams, which
    // still play, at the quality they carry.
    const QString firstError = m_error;
    if (std::optional<PlayInfo> better = askPlayInfoAt(chosen))
        return better;
    m_error = firstError;
    return info;
}

std::optional<PlayInfo> StreamRoad::askPlayInfoAt(int quality)
{
    const HttpResult answer
        = ServiceSession::instance().apiGet(roomPlayInfoUrl(m_roomId, quality), m_requestTimeoutMs, &m_keepGoing);
    if (!m_keepGoing.load())
        return std::nullopt;
    if (!answer.ok) {
        m_error = answer.error;
        return std::nullopt;
    }
    return readRoomPlayInfo(answer.body, &m_error);
}

// Every host of every stream in their order, until one serves.
StreamRoad::Opened StreamRoad::openStreams(const PlayInfo& info)
{
    for (const StreamOffer& offer : info.streams) {
        for (const QUrl& host : offer.hosts) {
            // HLS offers are followed as playlists; every other offer is read as one streamed GET.
            m_source = offer.protocol == StreamProtocol::Hls ? openHls(host, offer) : openHost(host);
            // A stop found after a host answered drops that source too, so a stopped road holds
            // none.
            if (!m_keepGoing.load()) {
                m_source.reset();
                return Opened::Stopped;
            }
            if (m_source) {
                m_stream = offer;
                m_openQuality = info.quality;
                m_accepted = info.accepted;
                return Opened::Stream;
            }
        }
    }
    return Opened::NoStream;
}

QList<QUrl> StreamRoad::freshAddresses(const StreamOffer& offer)
{
    const std::optional<PlayInfo> info = askAddress();
    if (!info)
        return {};
    for (const StreamOffer& fresh : info->streams) {
        // The fresh offer with the same protocol and container stands in for the old one; an
        // answer without such an offer gives no addresses.
        if (fresh.protocol == offer.protocol && fresh.container == offer.container)
            return fresh.hosts;
    }
    return {};
}

std::unique_ptr<PieceSource> StreamRoad::openHls(const QUrl& playlist, const StreamOffer& offer)
{
    ServiceSession& session = ServiceSession::instance();
    const bool current = session.currentForm();
    const auto follow = [&](bool inCurrentForm) {
        auto follower = std::make_unique<HlsFollower>(playlist, session.streamHeaders(inCurrentForm), m_keepGoing);
        follower->setSilenceBound(m_silenceMs);
        follower->setRequestTimeout(m_requestTimeoutMs);
        // The road outlives its follower, which it owns.
        follower->setRenewal([this, offer] { return freshAddresses(offer); }, offer.ttlSeconds);
        const bool opened = follower->open();
        return std::make_pair(opened, std::move(follower));
    };
    auto [opened, follower] = follow(current);
    if (opened)
        return std::move(follower);
    if (!m_keepGoing.load())
        return nullptr;
    // Only a failure in the classic form is told to the session; when it answers true the playlist
    // is followed once more with today's headers, and that second failure's error is the one kept.
    if (!current && session.streamRefused(playlist, follower->status(), follower->errorString())) {
        auto [again, second] = follow(true);
        if (again)
            return std::move(second);
        m_error = second->errorString();
        return nullptr;
    }
    m_error = follower->errorString();
    return nullptr;
}

std::unique_ptr<PieceSource> StreamRoad::openHost(const QUrl& host)
{
    ServiceSession& session = ServiceSession::instance();
    const bool current = session.currentForm();
    auto reader = std::make_unique<StreamReader>();
    reader->setReadTimeout(m_silenceMs);
    // No agent is passed here: the stream headers carry it, and they follow the form read at the
    // start of this call.
    if (reader->open(host, {}, m_keepGoing, m_requestTimeoutMs, session.streamHeaders(current)))
        return reader;
    // A stop is no refusal and is not told to the session.
    if (reader->stopped())
        return nullptr;
    if (!current && session.streamRefused(host, reader->status(), reader->errorString())) {
        reader = std::make_unique<StreamReader>();
        reader->setReadTimeout(m_silenceMs);
        if (reader->open(host, {}, m_keepGoing, m_requestTimeoutMs, session.streamHeaders(true)))
            return reader;
    }
    // After a retry this is the second reader's error, since reader was replaced.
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
    // While a source is open its error is the one told; before that, the road's own, from asking
    // and opening.
    return m_source ? m_source->errorString() : m_error;
}

} // namespace service
