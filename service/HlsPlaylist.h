#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVector>

#include <optional>

namespace service {

// One media segment of a live HLS playlist.
struct MediaSegment
{
    QUrl url; // absolute, http or https
    int durationMs = 0;
    qint64 sequence = 0; // its media sequence number
    std::optional<QUrl> initSection; // the EXT-X-MAP in force for it (fragmented MP4)
};

// What a playlist says: a media playlist with its segments, or a master playlist, of which
// only the first variant is kept (variant is set then, and nothing else is).
struct MediaPlaylist
{
    std::optional<QUrl> variant; // a master playlist: its first variant's playlist
    int targetDurationMs = 0;
    qint64 mediaSequence = 0; // the sequence number of the first segment
    QVector<MediaSegment> segments;
    std::optional<QUrl> initSection; // the last EXT-X-MAP of the playlist
    bool endList = false; // the stream is over after the last segment

    bool isMaster() const { return variant.has_value(); }
};

// The bounds on a playlist from outside.
constexpr int kMaxPlaylistBytes = 1024 * 1024;
constexpr int kMaxPlaylistSegments = 10000;
constexpr int kMaxSegmentDurationMs = 120000; // also for the target duration

// Reads the text of an HLS playlist fetched from base; relative addresses are resolved
// against it. Nothing that the program could not follow safely is accepted: a text without
// #EXTM3U, over kMaxPlaylistBytes or with more than kMaxPlaylistSegments segments, an
// address that is not http(s), a duration that is not a number from 0 to two minutes, a
// media playlist without a target duration, byte ranges, encryption, and a text that mixes
// master and media tags give nullopt and, when error is given, the reason (with the line,
// never an address). Unknown tags, comments, blank lines and CRLF line ends are taken as
// they come.
std::optional<MediaPlaylist> readMediaPlaylist(const QByteArray& text, const QUrl& base, QString* error = nullptr);

} // namespace service
