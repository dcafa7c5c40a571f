/*
 * Parses the text of an HLS playlist line by line into a MediaPlaylist: either a media playlist's
 * segments, each with its duration, media sequence number and the init section in force for it, or
 * only the first variant of a master playlist. Small helpers read a duration, a media sequence
 * number, an attribute list and a resolved http(s) address. readMediaPlaylist calls them as it
 * walks the lines and refuses the whole text at the first line it cannot follow. State carried
 * from line to line (a pending #EXTINF duration, a pending variant, the current init section) ties
 * each address line to the tags above it.
 */
#include "service/HlsPlaylist.h"

#include <QHash>

#include <cmath>

namespace service {

namespace {

// Media sequence numbers stay far below what sequence arithmetic could overflow.
constexpr qint64 kMaxMediaSequence = qint64(1) << 53;

// A duration in seconds as the playlist writes it ("6", "5.005"), in milliseconds;
// nullopt for anything else or anything beyond two minutes.
std::optional<int> durationMs(const QByteArray& text)
{
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    // Negative values, NaN and infinity are refused, and the bound is checked before rounding, so
    // "120.0004" (120000.4 ms) is refused although it would round to 120000.
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds * 1000 > kMaxSegmentDurationMs)
        return std::nullopt;
    return int(std::lround(seconds * 1000));
}

std::optional<qint64> sequenceNumber(const QByteArray& text)
{
    const QByteArray digits = text.trimmed();
    // At most 16 digits (at most 9999999999999999) cannot overflow toLongLong. The digit loop also
    // refuses signs and inner spaces before the value is compared with 2^53.
    if (digits.isEmpty() || digits.size() > 16)
        return std::nullopt;
    for (const char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    const qint64 value = digits.toLongLong();
    if (value > kMaxMediaSequence)
        return std::nullopt;
    return value;
}

// An attribute list (NAME=value,NAME="quoted, with commas"); nullopt when it is malformed.
std::optional<QHash<QByteArray, QByteArray>> attributes(const QByteArray& list)
{
    QHash<QByteArray, QByteArray> result;
    int at = 0;
    while (at < list.size()) {
        const int equals = list.indexOf('=', at);
        if (equals < 0)
            return std::nullopt;
        const QByteArray name = list.mid(at, equals - at).trimmed();
        if (name.isEmpty())
            return std::nullopt;
        at = equals + 1;
        QByteArray value;
        // A quoted value may hold commas, as in URI="a,b.mp4". After its closing quote only spaces
        // and then a comma or the end may follow, so URI="a"x is refused.
        if (at < list.size() && list.at(at) == '"') {
            const int close = list.indexOf('"', at + 1);
            if (close < 0)
                return std::nullopt;
            value = list.mid(at + 1, close - at - 1);
            at = close + 1;
            while (at < list.size() && list.at(at) == ' ')
                ++at;
            if (at < list.size() && list.at(at) != ',')
                return std::nullopt;
        } else {
            int comma = list.indexOf(',', at);
            if (comma < 0)
                comma = list.size();
            value = list.mid(at, comma - at).trimmed();
            at = comma;
        }
        // With a duplicate name, insert keeps the last value.
        result.insert(name, value);
        // This steps over the comma or past the end. A trailing comma ("A=1,") therefore ends the
        // loop without an empty attribute.
        ++at; // past the comma
    }
    return result;
}

// uri resolved against base, when that gives an http(s) address with a host.
std::optional<QUrl> resolve(const QByteArray& uri, const QUrl& base)
{
    const QUrl relative(QString::fromUtf8(uri));
    if (uri.isEmpty() || !relative.isValid())
        return std::nullopt;
    // An absolute uri replaces base entirely. The scheme and host check then refuses anything that
    // is not http(s), such as a file: address.
    const QUrl url = base.resolved(relative);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

std::optional<MediaPlaylist> readMediaPlaylist(const QByteArray& text, const QUrl& base, QString* error)
{
    int lineNumber = 0;
    // lineNumber is captured by reference, so each reason names the line being read when refuse is
    // called.
    const auto refuse = [error, &lineNumber](const QString& why) -> std::optional<MediaPlaylist> {
        if (error)
            *error = lineNumber > 0 ? QStringLiteral("playlist line %1: %2").arg(lineNumber).arg(why)
                                    : QStringLiteral("playlist: %1").arg(why);
        return std::nullopt;
    };
    if (text.size() > kMaxPlaylistBytes)
        return refuse(QStringLiteral("larger than %1 bytes").arg(kMaxPlaylistBytes));

    MediaPlaylist playlist;
    bool haveTarget = false;
    bool haveSequence = false;
    bool mediaTags = false;
    bool masterTags = false;
    bool variantNext = false; // the next address is a variant's
    std::optional<int> segmentDuration; // the next address is a segment's, this long
    std::optional<QUrl> initSection;

    // Skips a UTF-8 byte order mark, so that #EXTM3U can still be the first line.
    int at = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // The lineNumber == 0 term runs one pass even for an empty text, so the #EXTM3U check refuses
    // it rather than letting it through as an empty playlist.
    while (at < text.size() || lineNumber == 0) {
        int end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        const QByteArray line = text.mid(at, end - at).trimmed(); // also drops the CR of CRLF
        // When the last line has no newline, at becomes size + 1 and the loop ends.
        at = end + 1;
        ++lineNumber;

        if (lineNumber == 1) {
            if (line != "#EXTM3U")
                return refuse(QStringLiteral("not an HLS playlist (no #EXTM3U)"));
            continue;
        }
        if (line.isEmpty())
            continue;
        if (!line.startsWith('#')) {
            if (variantNext) {
                const std::optional<QUrl> url = resolve(line, base);
                if (!url)
                    return refuse(QStringLiteral("the variant's address is not an http(s) address"));
                // Only the first variant is kept, but later variants' addresses must still
                // resolve.
                if (!playlist.variant)
                    playlist.variant = url;
                variantNext = false;
                continue;
            }
            if (!segmentDuration)
                return refuse(QStringLiteral("an address without #EXTINF"));
            const std::optional<QUrl> url = resolve(line, base);
            if (!url)
                return refuse(QStringLiteral("the segment's address is not an http(s) address"));
            if (playlist.segments.size() >= kMaxPlaylistSegments)
                return refuse(QStringLiteral("more than %1 segments").arg(kMaxPlaylistSegments));
            MediaSegment segment;
            segment.url = *url;
            segment.durationMs = *segmentDuration;
            // #EXT-X-MEDIA-SEQUENCE is refused once a segment is seen, so numbering from it holds.
            // With a media sequence of 100, the third segment gets 102.
            segment.sequence = playlist.mediaSequence + playlist.segments.size();
            segment.initSection = initSection;
            playlist.segments.append(segment);
            segmentDuration.reset();
            continue;
        }
        // Lines that start with # but not #EXT are comments.
        if (!line.startsWith("#EXT"))
            continue; // a comment

        const int colon = line.indexOf(':');
        const QByteArray tag = colon < 0 ? line : line.left(colon);
        const QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1);
        if (tag == "#EXTINF") {
            mediaTags = true;
            if (segmentDuration)
                return refuse(QStringLiteral("two #EXTINF for one segment"));
            const int comma = value.indexOf(',');
            // "#EXTINF:5.005,Title" gives the duration text "5.005", which becomes 5005 ms.
            segmentDuration = durationMs(comma < 0 ? value : value.left(comma));
            if (!segmentDuration)
                return refuse(QStringLiteral("a segment duration that is not a number from 0 to %1 s")
                                  .arg(kMaxSegmentDurationMs / 1000));
        } else if (tag == "#EXT-X-TARGETDURATION") {
            mediaTags = true;
            const std::optional<int> target = durationMs(value);
            // A target of 0 is refused. This includes targets under 0.5 s, which round to 0.
            if (haveTarget || !target || *target == 0)
                return refuse(QStringLiteral("a second or unreadable target duration"));
            playlist.targetDurationMs = *target;
            haveTarget = true;
        } else if (tag == "#EXT-X-MEDIA-SEQUENCE") {
            mediaTags = true;
            const std::optional<qint64> sequence = sequenceNumber(value);
            if (haveSequence || !playlist.segments.isEmpty() || segmentDuration || !sequence)
                return refuse(QStringLiteral("a second, late or unreadable media sequence"));
            playlist.mediaSequence = *sequence;
            haveSequence = true;
        } else if (tag == "#EXT-X-MAP") {
            mediaTags = true;
            const auto map = attributes(value);
            if (!map || !map->contains("URI"))
                return refuse(QStringLiteral("an #EXT-X-MAP without its URI"));
            if (map->contains("BYTERANGE"))
                return refuse(QStringLiteral("byte ranges are not followed"));
            // A later #EXT-X-MAP replaces the current one for the segments after it. Segments
            // already appended keep the one they were given.
            initSection = resolve(map->value("URI"), base);
            if (!initSection)
                return refuse(QStringLiteral("the init section's address is not an http(s) address"));
        } else if (tag == "#EXT-X-BYTERANGE") {
            return refuse(QStringLiteral("byte ranges are not followed"));
        } else if (tag == "#EXT-X-KEY") {
            // Encrypted segments appended as they come would make a file nothing can play.
            mediaTags = true;
            const auto key = attributes(value);
            // A missing METHOD reads as an empty value and is refused like any method other than
            // NONE.
            if (!key || key->value("METHOD") != "NONE")
                return refuse(QStringLiteral("encrypted segments are not followed"));
        } else if (tag == "#EXT-X-ENDLIST") {
            mediaTags = true;
            playlist.endList = true;
        } else if (tag == "#EXT-X-STREAM-INF") {
            masterTags = true;
            if (variantNext)
                return refuse(QStringLiteral("two #EXT-X-STREAM-INF for one variant"));
            variantNext = true;
        } else if (tag == "#EXT-X-MEDIA" || tag == "#EXT-X-I-FRAME-STREAM-INF") {
            masterTags = true;
        }
        // Any other tag says nothing the follower needs.
        if (masterTags && mediaTags)
            return refuse(QStringLiteral("master and media playlist tags in one playlist"));
    }

    // Resetting lineNumber makes the end-of-text reasons below read "playlist: ..." without a
    // line.
    lineNumber = 0;
    if (masterTags) {
        if (!playlist.variant)
            return refuse(QStringLiteral("a master playlist without a variant"));
        // A fresh MediaPlaylist is returned, so nothing but the variant of a master playlist is
        // kept.
        MediaPlaylist master;
        master.variant = playlist.variant;
        return master;
    }
    if (segmentDuration)
        return refuse(QStringLiteral("an #EXTINF at the end without its segment"));
    if (!haveTarget)
        return refuse(QStringLiteral("a media playlist without a target duration"));
    playlist.initSection = initSection;
    return playlist;
}

} // namespace service
