#pragma once

#include "service/HlsPlaylist.h"
#include "service/HttpRequest.h"
#include "service/PieceSource.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>

namespace service {

// A live HLS stream as a PieceSource: follows the media playlist (one step down from a
// master playlist) and hands out the bytes of each new segment in turn, in pieces of at
// most kPieceSize bytes, so that appended to a file they make one growing MPEG-TS or
// fragmented MP4 stream (the init section first, and again only when it changes).
//
// It starts near the live edge, with the last three segments of the first playlist, as
// players do; every later segment is handed out once, in media sequence order. The playlist
// is loaded again a target duration after the last load began, half of one after a load
// that brought nothing new. Segments that slid out of the playlist before we got to them are
// reported (one line per jump) and passed over; a segment whose download fails twice is
// reported and passed over. The stream fails when no byte of a segment has come for the
// silence bound (never less than three target durations, the longest a server may rightly
// keep its playlist unchanged plus slack), whatever the playlist does meanwhile, and ends
// after the last segment of a playlist that says it is over.
//
// Stream addresses expire: given a way to a fresh address, the follower asks for one shortly
// before the address it follows expires (its stream_ttl, or the expires= time in its query),
// and whenever the playlist or a segment is refused (403), and goes on at the next media
// sequence number with the new playlist, so that its reader sees one stream.
//
// Blocking, for one worker thread, like StreamReader. A read hands out a piece of what it
// holds, or else does the next step (one playlist load or one segment download, bounded by
// the request time-out) or waits for at most 100 ms; all of it ends soon after keepGoing is
// found false, which makes reads hand out empty pieces. Every request carries the headers
// given.
class HlsFollower : public PieceSource
{
public:
    static constexpr qint64 kMaxSegmentBytes = 64 * 1024 * 1024;
    static constexpr int kLiveEdgeSegments = 3;

    HlsFollower(const QUrl& playlist, const HttpHeaders& headers, const std::atomic<bool>& keepGoing);

    // No new segment for this long fails the stream ("the playlist stopped changing");
    // 10 s unless changed, and never less than three target durations.
    void setSilenceBound(int ms) { m_silenceMs = ms; }
    // How long each request may take to begin or fall silent (10 s unless changed); a
    // playlist must also be whole within it.
    void setRequestTimeout(int ms) { m_requestTimeoutMs = ms; }

    // Where fresh playlist addresses of the same stream come from, best first (none when they
    // cannot be had); called on the follower's thread, and may take a request's time.
    using FreshAddresses = std::function<QList<QUrl>()>;
    // Lets the follower renew its address; ttlSeconds is how long an address lives (0 when
    // the service did not say; the expires= time of an address counts as well).
    void setRenewal(FreshAddresses fresh, int ttlSeconds);

    // Loads the first playlist (and the media playlist a master playlist names) and reads it.
    // False when it could not be had or read, with errorString() and status(); also false
    // when keepGoing was found false.
    bool open();
    // The HTTP status of the last playlist answer, 0 when none came.
    int status() const { return m_status; }

    Read readPiece(QByteArray& piece) override;
    QString errorString() const override { return m_error; }

private:
    enum class Fetched { Ok, Failed, Stopped };

    // One playlist load, read into into. Failed sets m_error.
    Fetched loadPlaylist(const QUrl& url, MediaPlaylist& into);
    // The media playlist at address, one step down from a master playlist; media is where it
    // is loaded again from.
    Fetched loadMedia(const QUrl& address, QUrl& media, MediaPlaylist& into);
    // A fresh address from the road, its playlist loaded and taken in; false when none could be
    // had (or one was had too recently), and the follower goes on as it was.
    bool renew(const QString& why);
    // When the address just taken must be renewed, from its life and its expires= time.
    void scheduleRenewal(const QUrl& address);
    bool refused(int status) const { return status == 403 && bool(m_fresh); }
    // Takes in a freshly loaded playlist: which segments are new, and whether any slid out.
    void takePlaylist(const MediaPlaylist& playlist, bool freshAddress = false);
    // The next segment (with its init section first when that changed) into m_buffer.
    Fetched fetchNextSegment();
    // A download with one more try after a failure; Failed leaves the reason in why.
    Fetched download(const QUrl& url, QByteArray& body, QString& why, int& status);
    int silenceBoundMs() const;
    // wantedMs, cut to what is left of the silence bound: no request outlasts it by much.
    int withinSilence(int wantedMs) const;
    QString name(const QUrl& url) const;

    QUrl m_playlistUrl;
    const HttpHeaders m_headers;
    const std::atomic<bool>& m_keepGoing;
    int m_silenceMs = 10000;
    int m_requestTimeoutMs = kWorkerTimeoutMs;

    QUrl m_mediaUrl; // the media playlist loaded again and again
    MediaPlaylist m_playlist; // the latest
    qint64 m_nextSequence = 0; // the media sequence number of the next segment to hand out
    qint64 m_newestSeen = -1; // the highest media sequence number any playlist showed
    std::optional<QUrl> m_initWritten; // the init section handed out last
    QElapsedTimer m_sinceLoad; // since the last playlist load began
    int m_reloadAfterMs = 0;
    QElapsedTimer m_sinceNews; // since a new segment last showed up
    QElapsedTimer m_sinceBytes; // since the bytes of a segment (or init section) last came
    QString m_lastSegmentError; // why the latest segment failed, for the silence message
    FreshAddresses m_fresh;
    qint64 m_ttlMs = 0;
    QElapsedTimer m_sinceAddress; // since the followed address was had
    qint64 m_renewAfterMs = -1; // -1: no renewal planned
    QElapsedTimer m_sinceRenewal; // since a fresh address was last asked for
    QString m_lastLoadError; // why the latest loads failed, for the silence message
    QByteArray m_buffer; // the segment being handed out, from m_offset on
    int m_offset = 0;
    int m_status = 0;
    bool m_opened = false;
    QString m_error;
};

} // namespace service
