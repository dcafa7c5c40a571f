#pragma once

#include "service/HttpRequest.h"
#include "service/PieceSource.h"
#include "service/PlayInfo.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

namespace service {

// The one way from a room to the bytes of its live stream, for a tile's cache as for a
// recording: the play address asked through the service session in the run's form (playUrl
// in the classic form, getRoomPlayInfo in today's), the streams it offers tried in their
// order and each one's hosts in theirs, with the headers the session names for the run's
// form, a refused download asked again when the session says so, and then every byte
// received handed out in pieces of 512 bytes, with silences no longer than the caller's
// bound. The callers keep their own policies on top (when to hand a file to the player, when
// to begin a new part) and write with StreamFile.
//
// Blocking, for one worker thread; every wait is bounded and ends soon after keepGoing is
// found false. One road is one attempt: a caller that wants to go on after the stream ended
// or broke makes a new one, which asks the play address afresh. An HLS stream is the
// exception that addresses expiring make: its follower asks the road for a fresh address of
// the same stream before its own expires or once it is refused, and goes on with it, so that
// a tile's cache file and a recording's part carry on unbroken.
class StreamRoad
{
public:
    using Read = PieceSource::Read;

    enum class Opened {
        Stream, // the stream is open: read it
        Stopped, // keepGoing was found false
        NoAddress, // the play address could not be had (a failed request, an answer without a stream)
        NoStream, // no host of any stream offered served it
    };

    // quality: the quality code wanted; the road asks for the nearest one the room accepts.
    StreamRoad(const QString& roomId, int quality, const std::atomic<bool>& keepGoing);
    ~StreamRoad();
    StreamRoad(const StreamRoad&) = delete;
    StreamRoad& operator=(const StreamRoad&) = delete;

    // How long the stream may bring no data before a read fails (10 s unless changed).
    void setSilenceBound(int ms) { m_silenceMs = ms; }
    // How long each request (the play address, the stream's answer) may take to begin.
    void setRequestTimeout(int ms) { m_requestTimeoutMs = ms; }

    Opened open();
    // The next piece once open: see PieceSource::readPiece.
    Read readPiece(QByteArray& piece);

    // Why open or a read failed.
    QString errorString() const;
    // The container the open stream comes in ("flv", "ts" or "mp4"): the extension of a file
    // that holds it.
    QString container() const { return m_stream.container; }
    StreamProtocol protocol() const { return m_stream.protocol; }
    // The quality code the open stream carries, as the service said; 0 when it did not.
    int quality() const { return m_openQuality; }
    // The quality codes the room accepts, as the service said; empty when it did not.
    QList<int> accepted() const { return m_accepted; }

private:
    // The streams to try in the run's form; nothing, and the reason in m_error, when there are
    // none (or keepGoing was found false).
    std::optional<PlayInfo> askAddress();
    std::optional<PlayInfo> askClassic();
    // getRoomPlayInfo at the wanted quality, and once more at the one chosen from the
    // accepted codes when the answer carries another.
    std::optional<PlayInfo> askPlayInfo();
    std::optional<PlayInfo> askPlayInfoAt(int quality);
    Opened openStreams(const PlayInfo& info);
    std::unique_ptr<PieceSource> openHost(const QUrl& host);
    std::unique_ptr<PieceSource> openHls(const QUrl& playlist, const StreamOffer& offer);
    // The addresses of a stream of the same kind as offer in a freshly asked play info.
    QList<QUrl> freshAddresses(const StreamOffer& offer);

    const QString m_roomId;
    const int m_quality;
    const std::atomic<bool>& m_keepGoing;
    int m_silenceMs = 10000;
    int m_requestTimeoutMs = kWorkerTimeoutMs;
    StreamOffer m_stream;
    int m_openQuality = 0;
    QList<int> m_accepted;
    std::unique_ptr<PieceSource> m_source;
    QString m_error;
};

} // namespace service
