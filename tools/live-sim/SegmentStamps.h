#pragma once

#include <QByteArray>
#include <QMap>
#include <QVector>
#include <optional>

namespace livesim {

// The time stamps of HLS media segments, read and moved on, so that a loop of segments can
// be served round after round with ever later times, as the FLV loop's tags are. MPEG-TS:
// the PTS and DTS of every PES header and the PCR of every adaptation field (90 kHz, modulo
// 2^33), and the continuity counters so that the loop's seam looks like any other segment
// boundary. Fragmented MP4: the baseMediaDecodeTime of every track fragment (tfdt), the
// earliest presentation time of segment indexes (sidx) and the fragments' sequence numbers
// (mfhd). Bytes that are not what they should be are passed over, never read beyond.
namespace stamps {

// What one round of MPEG-TS segments lasts, in 90 kHz ticks: the longest of its elementary
// streams, each from its first time stamp to the end of its last frame. packetsPerPid counts
// the packets with payload of every PID, by which the continuity counters move each round.
struct TsRound
{
    qint64 ticks = 0;
    QMap<int, int> packetsPerPid;
};

// Nothing when the segments hold no time-stamped PES packet.
std::optional<TsRound> measureTs(const QVector<QByteArray>& segments);

// The segment as it is in the given round (0: as made): every time stamp moved on by
// rounds times the round's ticks, every continuity counter by as many packets.
QByteArray shiftedTs(const QByteArray& segment, const TsRound& round, qint64 rounds);

// What one round of fragmented MP4 segments lasts: for each track (by track_ID), the ticks
// of its own time scale that the longest track's round takes, and the number of fragments
// (moof boxes) in a round.
struct Fmp4Round
{
    QMap<quint32, quint32> timescales; // from the initialization segment
    QMap<quint32, qint64> ticks;
    quint32 fragments = 0;
};

// Nothing when the initialization segment names no track or the segments hold no fragment.
std::optional<Fmp4Round> measureFmp4(const QByteArray& init, const QVector<QByteArray>& segments);

// The segment as it is in the given round: every track fragment's decode time moved on by
// rounds times its track's ticks (segment indexes too, in their own time scale), every
// fragment's sequence number by rounds times the fragments of a round.
QByteArray shiftedFmp4(const QByteArray& segment, const Fmp4Round& round, qint64 rounds);

} // namespace stamps

} // namespace livesim
