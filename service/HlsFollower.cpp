#include "service/HlsFollower.h"

#include "service/Report.h"

#include <QThread>

#include <algorithm>
#include <cstring>

namespace service {

namespace {

constexpr int kPollMs = 100;
// However short a playlist says its segments are, it is not asked for more often than this.
constexpr int kShortestReloadMs = 100;

// An address as it may be written into a report: stream hosts put their tokens in the query.
QString shown(const QUrl& url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

// The helper's error with the address it names shown without its query; a refusal told by
// its status, which is what a caller decides on.
QString shownError(const HttpResult& result)
{
    if (result.status != 0 && (result.status < 200 || result.status > 299))
        return QStringLiteral("%1: HTTP status %2").arg(shown(result.url)).arg(result.status);
    QString error = result.error;
    if (result.url.isValid())
        error.replace(result.url.toString(), shown(result.url));
    return error;
}

bool stopped(const HttpResult& result, const std::atomic<bool>& keepGoing)
{
    return !keepGoing.load() || (!result.ok && result.error == QLatin1String("stopped"));
}

} // namespace

HlsFollower::HlsFollower(const QUrl& playlist, const HttpHeaders& headers, const std::atomic<bool>& keepGoing)
    : m_playlistUrl(playlist)
    , m_headers(headers)
    , m_keepGoing(keepGoing)
{ }

bool HlsFollower::open()
{
    m_opened = false;
    MediaPlaylist first;
    Fetched fetched = loadPlaylist(m_playlistUrl, first);
    m_mediaUrl = m_playlistUrl;
    if (fetched == Fetched::Ok && first.isMaster()) {
        // One step down, to the first variant: the quality was chosen with the address.
        m_mediaUrl = *first.variant;
        fetched = loadPlaylist(m_mediaUrl, first);
        if (fetched == Fetched::Ok && first.isMaster()) {
            m_error = QStringLiteral("%1: a master playlist names another master playlist").arg(shown(m_mediaUrl));
            return false;
        }
    }
    if (fetched == Fetched::Stopped)
        m_error = QStringLiteral("stopped");
    if (fetched != Fetched::Ok)
        return false;

    // Near the live edge, as players start: far enough back that the next segment is
    // already there when one has been played.
    const qint64 count = first.segments.size();
    m_nextSequence = first.mediaSequence + std::max<qint64>(0, count - kLiveEdgeSegments);
    m_newestSeen = first.mediaSequence + count - 1;
    m_playlist = first;
    m_reloadAfterMs = std::max(kShortestReloadMs, first.targetDurationMs);
    m_sinceNews.start();
    m_opened = true;
    return true;
}

HlsFollower::Fetched HlsFollower::loadPlaylist(const QUrl& url, MediaPlaylist& into)
{
    m_sinceLoad.start();
    // A playlist is small: it must be whole within the request's bound.
    const HttpResult answer
        = httpGetWith(url, m_headers, m_requestTimeoutMs, &m_keepGoing, kMaxPlaylistBytes, m_requestTimeoutMs);
    m_status = answer.status;
    if (stopped(answer, m_keepGoing))
        return Fetched::Stopped;
    if (!answer.ok) {
        m_error = shownError(answer);
        return Fetched::Failed;
    }
    // Relative addresses count from where the playlist came from, after any redirect.
    const QUrl base = answer.url.isValid() ? answer.url : url;
    QString why;
    const std::optional<MediaPlaylist> read = readMediaPlaylist(answer.body, base, &why);
    if (!read) {
        m_error = QStringLiteral("%1: %2").arg(shown(url), why);
        return Fetched::Failed;
    }
    into = *read;
    return Fetched::Ok;
}

void HlsFollower::takePlaylist(const MediaPlaylist& playlist)
{
    const qint64 first = playlist.mediaSequence;
    const qint64 last = first + playlist.segments.size() - 1;
    // An older copy of the playlist (from another cache of the server's) brings nothing.
    if (last < m_newestSeen) {
        m_reloadAfterMs = std::max(kShortestReloadMs, m_playlist.targetDurationMs / 2);
        return;
    }
    const bool news = last > m_newestSeen;
    if (news) {
        m_newestSeen = last;
        m_sinceNews.start();
    }
    // A window that begins past the segment we want next: what lay between slid out of the
    // playlist before we got to it.
    if (first > m_nextSequence) {
        report(Severity::Handled,
            QStringLiteral("HLS stream %1: %2 segments (%3 to %4) left the playlist before they could be fetched")
                .arg(shown(m_mediaUrl))
                .arg(first - m_nextSequence)
                .arg(m_nextSequence)
                .arg(first - 1));
        m_nextSequence = first;
    }
    m_playlist = playlist;
    // Reloads follow the server's pace; when one finds nothing new, the next comes sooner.
    m_reloadAfterMs = std::max(kShortestReloadMs, news ? playlist.targetDurationMs : playlist.targetDurationMs / 2);
}

HlsFollower::Fetched HlsFollower::download(const QUrl& url, QByteArray& body, QString& why)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A segment that cannot come whole within the silence bound keeps the stream silent
        // that long all the same.
        const HttpResult answer
            = httpGetWith(url, m_headers, m_requestTimeoutMs, &m_keepGoing, kMaxSegmentBytes, silenceBoundMs());
        if (stopped(answer, m_keepGoing))
            return Fetched::Stopped;
        if (answer.ok) {
            body = answer.body;
            return Fetched::Ok;
        }
        why = shownError(answer);
    }
    return Fetched::Failed;
}

HlsFollower::Fetched HlsFollower::fetchNextSegment()
{
    const qint64 index = std::max<qint64>(0, m_nextSequence - m_playlist.mediaSequence);
    const MediaSegment& segment = m_playlist.segments.at(int(index));
    QString why;
    if (segment.initSection && segment.initSection != m_initWritten) {
        // Without its init section no segment after it can be played: there is no going on.
        QByteArray init;
        const Fetched fetched = download(*segment.initSection, init, why);
        if (fetched == Fetched::Failed)
            m_error = QStringLiteral("the init section could not be had: %1").arg(why);
        if (fetched != Fetched::Ok)
            return fetched;
        m_buffer = init;
        m_offset = 0;
        m_initWritten = segment.initSection;
    }
    QByteArray body;
    const Fetched fetched = download(segment.url, body, why);
    if (fetched == Fetched::Stopped)
        return fetched;
    m_nextSequence = segment.sequence + 1;
    if (fetched == Fetched::Failed) {
        report(Severity::Handled,
            QStringLiteral("HLS stream %1: segment %2 passed over after two tries: %3")
                .arg(shown(m_mediaUrl))
                .arg(segment.sequence)
                .arg(why));
        return Fetched::Ok;
    }
    m_buffer += body;
    return Fetched::Ok;
}

int HlsFollower::silenceBoundMs() const
{
    return std::max(m_silenceMs, 3 * m_playlist.targetDurationMs);
}

HlsFollower::Read HlsFollower::readPiece(QByteArray& piece)
{
    piece.resize(0);
    if (!m_opened) {
        m_error = QStringLiteral("no playlist is open");
        return Read::Failed;
    }
    if (!m_keepGoing.load())
        return Read::Piece;

    if (m_offset < m_buffer.size()) {
        // Into the caller's own buffer, which keeps its storage from piece to piece.
        const int n = std::min(kPieceSize, m_buffer.size() - m_offset);
        piece.resize(n);
        std::memcpy(piece.data(), m_buffer.constData() + m_offset, size_t(n));
        m_offset += n;
        if (m_offset == m_buffer.size()) {
            m_buffer.clear();
            m_offset = 0;
        }
        return Read::Piece;
    }

    if (!m_playlist.endList && m_sinceLoad.elapsed() >= m_reloadAfterMs) {
        MediaPlaylist playlist;
        switch (loadPlaylist(m_mediaUrl, playlist)) {
        case Fetched::Stopped:
            return Read::Piece;
        case Fetched::Failed:
            // Taken up by the next load; the silence bound ends a playlist that stays away.
            m_lastLoadError = m_error;
            m_reloadAfterMs = std::max(kShortestReloadMs, m_playlist.targetDurationMs / 2);
            return Read::Piece;
        case Fetched::Ok:
            m_lastLoadError.clear();
            takePlaylist(playlist);
            break;
        }
    }

    if (m_nextSequence < m_playlist.mediaSequence + m_playlist.segments.size()) {
        // The segment is handed out from the next read on.
        return fetchNextSegment() == Fetched::Failed ? Read::Failed : Read::Piece;
    }
    if (m_playlist.endList)
        return Read::End;
    if (m_sinceNews.elapsed() >= silenceBoundMs()) {
        m_error = QStringLiteral("%1: the playlist stopped changing (no new segment for %2 ms)")
                      .arg(shown(m_mediaUrl))
                      .arg(silenceBoundMs());
        if (!m_lastLoadError.isEmpty())
            m_error += QStringLiteral("; the last load: ") + m_lastLoadError;
        return Read::Failed;
    }
    const qint64 untilReload = m_reloadAfterMs - m_sinceLoad.elapsed();
    QThread::msleep(ulong(std::clamp<qint64>(untilReload, 0, kPollMs)));
    return Read::Piece;
}

} // namespace service
