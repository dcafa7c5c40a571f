#pragma once

#include "FlvStreamer.h"
#include "HlsLoop.h"
#include "LinkThrottle.h"
#include "SimState.h"

#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <QVector>
#include <memory>

namespace livesim {

class HttpConnection;

// Which segments a live playlist lists: the newest slot published so far that was not
// dropped, and the slots before it back to the window's size or to the last dropped one,
// whichever comes first, so that the listed slots never have a hole and the media sequence
// (the first slot listed) only rises. A dropped slot is a gap: the reader sees the sequence
// jump over it.
struct HlsWindow
{
    static constexpr int kSegments = 6;
    static constexpr qint64 kSegmentMs = 2000;
    // How far behind the newest slot a segment is still served after it left the window.
    static constexpr int kKeptSegments = 12;

    qint64 newest = -1; // -1: nothing published yet
    QVector<qint64> listed; // oldest first

    static HlsWindow at(qint64 published, const QSet<qint64>& dropped);
    bool serves(qint64 slot, const QSet<qint64>& dropped) const;
};

// Publishes every live room's HLS streams: for each room, quality and form (MPEG-TS or
// fragmented MP4) a live media playlist whose window of six 2-s segments moves on by one every
// 2 s of wall time since the room's stream began, whether anyone reads it or not, and the
// segments it lists, through the shared link. A room's "hls" settings freeze its playlist or
// drop slots before they are listed. Logs every playlist and segment it serves. Lives on the
// simulator's one thread.
class HlsPublisher : public QObject
{
    Q_OBJECT

public:
    explicit HlsPublisher(SimState& state, QObject* parent = nullptr);

    // The playlist's path for a room, quality and form: /hls/<room>/<quality>/<form>/index.m3u8,
    // or /hls/<room>/<quality>/<form>/e<expires>/index.m3u8 for an address that expires (a Unix
    // time, seconds), under which its segments are named too.
    static QString playlistPath(const QString& roomId, int quality, HlsLoop::Format format, qint64 expires = 0);

    // Answers a request whose decoded path is /hls/<room>/<quality>/<form>/[e<expires>/]<name>;
    // 403 for one under an address that expired.
    void handle(const QString& path, HttpConnection* connection, std::shared_ptr<LinkThrottle> link);

private:
    // The slot published last for the room now (its playlist frozen or not).
    qint64 publishedSlot(const Json& room) const;
    std::shared_ptr<const HlsLoop> loop(int quality, HlsLoop::Format format, QString* error);
    void logSegment(const QString& room, const QString& quality, HlsLoop::Format format, const QString& name,
        qint64 slot, const FlvStreamer::Sent& sent);

    SimState& m_state;
    QMap<QPair<int, int>, std::shared_ptr<const HlsLoop>> m_loops; // by fixture quality and form
};

} // namespace livesim
