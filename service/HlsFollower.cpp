#include "service/HlsFollower.h"

#include "service/Report.h"

#include <QDateTime>
#include <QThread>
#include <QUrlQuery>

#include <algorithm>
#include <cstring>

namespace service {

namespace {

constexpr int kPollMs = 100;
// However short a playlist says its segments are, it is not asked for more often than this.
constexpr int kShortestReloadMs = 100;
// A fresh address is not asked for more often than this: one that is refused at once, or a
// road that has none, must not make for a storm of play info requests.
constexpr int kLeastRenewalGapMs = 5000;
// How long before an address expires it is renewed: a quarter of its life, within bounds, so
// that a slow answer still comes in time.
constexpr qint64 kLeastRenewalMarginMs = 1000;
constexpr qint64 kMostRenewalMarginMs = 60000;

// Two init sections are the same when their file names are: a fresh address brings the same
// sections under other tokens and folders, or from another host, and the service names a
// new section anew.
bool sameSection(const std::optional<QUrl>& a, const std::optional<QUrl>& b)
{
    return a.has_value() == b.has_value() && (!a || a->fileName() == b->fileName());
}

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

void HlsFollower::setRenewal(FreshAddresses fresh, int ttlSeconds)
{
    m_fresh = std::move(fresh);
    m_ttlMs = std::max(0, ttlSeconds) * qint64(1000);
}

HlsFollower::Fetched HlsFollower::loadMedia(const QUrl& address, QUrl& media, MediaPlaylist& into)
{
    Fetched fetched = loadPlaylist(address, into);
    media = address;
    if (fetched == Fetched::Ok && into.isMaster()) {
        // One step down, to the first variant: the quality was chosen with the address.
        media = *into.variant;
        fetched = loadPlaylist(media, into);
        if (fetched == Fetched::Ok && into.isMaster()) {
            m_error = QStringLiteral("%1: a master playlist names another master playlist").arg(shown(media));
            return Fetched::Failed;
        }
    }
    return fetched;
}

bool HlsFollower::open()
{
    m_opened = false;
    m_sinceBytes.invalidate();
    MediaPlaylist first;
    const Fetched fetched = loadMedia(m_playlistUrl, m_mediaUrl, first);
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
    m_sinceBytes.start();
    scheduleRenewal(m_playlistUrl);
    m_opened = true;
    return true;
}

void HlsFollower::scheduleRenewal(const QUrl& address)
{
    m_sinceAddress.start();
    m_renewAfterMs = -1;
    if (!m_fresh)
        return;
    qint64 lifeMs = m_ttlMs > 0 ? m_ttlMs : -1;
    bool ok = false;
    const qint64 expires = QUrlQuery(address).queryItemValue(QStringLiteral("expires")).toLongLong(&ok);
    if (ok) {
        // Taken only when it lies ahead: a clock that runs ahead of the service's must not
        // make every address look expired.
        const qint64 leftMs = (expires - QDateTime::currentSecsSinceEpoch()) * 1000;
        if (leftMs > 0 && (lifeMs < 0 || leftMs < lifeMs))
            lifeMs = leftMs;
    }
    if (lifeMs > 0)
        m_renewAfterMs = lifeMs - std::clamp(lifeMs / 4, kLeastRenewalMarginMs, kMostRenewalMarginMs);
}

bool HlsFollower::renew(const QString& why)
{
    if (!m_fresh || (m_sinceRenewal.isValid() && m_sinceRenewal.elapsed() < kLeastRenewalGapMs))
        return false;
    m_sinceRenewal.start();
    const QString keptError = m_error;
    const QList<QUrl> addresses = m_fresh();
    for (const QUrl& address : addresses) {
        if (!m_keepGoing.load())
            return false;
        QUrl media;
        MediaPlaylist playlist;
        if (loadMedia(address, media, playlist) != Fetched::Ok)
            continue;
        report(Severity::Handled, QStringLiteral("HLS stream %1: a fresh address (%2)").arg(shown(media), why));
        m_playlistUrl = address;
        m_mediaUrl = media;
        takePlaylist(playlist, true);
        scheduleRenewal(address);
        m_error = keptError;
        return true;
    }
    report(Severity::Handled,
        QStringLiteral("HLS stream %1: no fresh address could be had (%2)%3")
            .arg(shown(m_mediaUrl), why, m_error == keptError ? QString() : QStringLiteral(": ") + m_error));
    m_error = keptError;
    return false;
}

HlsFollower::Fetched HlsFollower::loadPlaylist(const QUrl& url, MediaPlaylist& into)
{
    m_sinceLoad.start();
    // A playlist is small: it must be whole within the request's bound.
    const HttpResult answer = httpGetWith(url, m_headers, withinSilence(m_requestTimeoutMs), &m_keepGoing,
        kMaxPlaylistBytes, withinSilence(m_requestTimeoutMs));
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

void HlsFollower::takePlaylist(const MediaPlaylist& playlist, bool freshAddress)
{
    const qint64 first = playlist.mediaSequence;
    const qint64 last = first + playlist.segments.size() - 1;
    // An older copy of the playlist (from another cache of the server's) brings nothing; one
    // from a fresh address is taken all the same, as the old one's addresses are refused.
    if (last < m_newestSeen && !freshAddress) {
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

HlsFollower::Fetched HlsFollower::download(const QUrl& url, QByteArray& body, QString& why, int& status)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A segment that cannot come whole within what is left of the silence bound keeps the
        // stream silent that long all the same.
        const int bound = withinSilence(silenceBoundMs());
        const HttpResult answer
            = httpGetWith(url, m_headers, withinSilence(m_requestTimeoutMs), &m_keepGoing, kMaxSegmentBytes, bound);
        if (stopped(answer, m_keepGoing))
            return Fetched::Stopped;
        status = answer.status;
        if (answer.ok) {
            body = answer.body;
            return Fetched::Ok;
        }
        why = shownError(answer);
        // A refused address is refused again: it wants a fresh one, not a second try.
        if (refused(status))
            break;
    }
    return Fetched::Failed;
}

HlsFollower::Fetched HlsFollower::fetchNextSegment()
{
    const qint64 index = std::max<qint64>(0, m_nextSequence - m_playlist.mediaSequence);
    const MediaSegment& segment = m_playlist.segments.at(int(index));
    QString why;
    int status = 0;
    if (segment.initSection && !sameSection(segment.initSection, m_initWritten)) {
        // Without its init section no segment after it can be played: there is no going on,
        // unless the address was only refused and a fresh one brings it.
        QByteArray init;
        const Fetched fetched = download(*segment.initSection, init, why, status);
        if (fetched == Fetched::Failed && refused(status) && renew(QStringLiteral("the init section was refused")))
            return Fetched::Ok;
        if (fetched == Fetched::Failed)
            m_error = QStringLiteral("the init section could not be had: %1").arg(why);
        if (fetched != Fetched::Ok)
            return fetched;
        m_buffer = init;
        m_offset = 0;
        m_initWritten = segment.initSection;
        m_sinceBytes.start();
    }
    QByteArray body;
    const Fetched fetched = download(segment.url, body, why, status);
    if (fetched == Fetched::Stopped)
        return fetched;
    // The same segment again from the fresh address's playlist: nothing is missed.
    if (fetched == Fetched::Failed && refused(status)
        && renew(QStringLiteral("segment %1 was refused").arg(segment.sequence)))
        return Fetched::Ok;
    m_nextSequence = segment.sequence + 1;
    if (fetched == Fetched::Failed) {
        m_lastSegmentError = why;
        report(Severity::Handled,
            QStringLiteral("HLS stream %1: segment %2 passed over after two tries: %3")
                .arg(shown(m_mediaUrl))
                .arg(segment.sequence)
                .arg(why));
        return Fetched::Ok;
    }
    m_buffer += body;
    m_sinceBytes.start();
    return Fetched::Ok;
}

int HlsFollower::silenceBoundMs() const
{
    return std::max(m_silenceMs, 3 * m_playlist.targetDurationMs);
}

int HlsFollower::withinSilence(int wantedMs) const
{
    if (!m_sinceBytes.isValid())
        return wantedMs;
    return int(std::clamp<qint64>(silenceBoundMs() - m_sinceBytes.elapsed(), 1, wantedMs));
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

    // Silence is counted in bytes: a playlist that moves on while every segment it lists
    // fails brings nothing to the reader.
    if (!m_playlist.endList && m_sinceBytes.elapsed() >= silenceBoundMs()) {
        if (m_sinceNews.elapsed() >= silenceBoundMs()) {
            m_error = QStringLiteral("%1: the playlist stopped changing (no new segment for %2 ms)")
                          .arg(shown(m_mediaUrl))
                          .arg(silenceBoundMs());
            if (!m_lastLoadError.isEmpty())
                m_error += QStringLiteral("; the last load: ") + m_lastLoadError;
        } else {
            m_error
                = QStringLiteral("%1: no segment could be had for %2 ms").arg(shown(m_mediaUrl)).arg(silenceBoundMs());
            if (!m_lastSegmentError.isEmpty())
                m_error += QStringLiteral("; the last one: ") + m_lastSegmentError;
            else if (!m_lastLoadError.isEmpty())
                m_error += QStringLiteral("; the last load: ") + m_lastLoadError;
        }
        return Read::Failed;
    }

    if (!m_playlist.endList && m_renewAfterMs >= 0 && m_sinceAddress.elapsed() >= m_renewAfterMs
        && renew(QStringLiteral("the address expires soon")))
        return Read::Piece;

    if (!m_playlist.endList && m_sinceLoad.elapsed() >= m_reloadAfterMs) {
        MediaPlaylist playlist;
        switch (loadPlaylist(m_mediaUrl, playlist)) {
        case Fetched::Stopped:
            return Read::Piece;
        case Fetched::Failed:
            if (refused(m_status) && renew(QStringLiteral("the playlist was refused")))
                return Read::Piece;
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
    const qint64 untilReload = m_reloadAfterMs - m_sinceLoad.elapsed();
    QThread::msleep(ulong(std::clamp<qint64>(untilReload, 0, kPollMs)));
    return Read::Piece;
}

} // namespace service
