/*
 * Measures a set of HLS segments once and rewrites their time stamps by whole rounds, so that the
 * same segments can be sent again later with time moving on. For MPEG-TS, measureTs finds the 90
 * kHz span of one pass and the count of payload packets per PID. shiftedTs then adds that span
 * times the round number to each PCR, PTS and DTS and advances the continuity counters to match.
 * For fragmented MP4, measureFmp4 reads the track timescales and default durations from the init
 * segment and the span of each track's fragments. shiftedFmp4 then moves tfdt times, sidx earliest
 * times and mfhd sequence numbers. Each measure returns nullopt when it finds nothing usable.
 */
#include "SegmentStamps.h"

#include <QtEndian>
#include <algorithm>

namespace livesim::stamps {

namespace {

// ---- MPEG-TS ----

constexpr int kPacketBytes = 188;
constexpr quint8 kSync = 0x47;
// PTS, DTS and the PCR base are 33-bit counters, so each shifted value is taken modulo 2^33 and
// wraps as those fields do.
constexpr qint64 kStampWrap = qint64(1) << 33;

// Where the parts of one transport packet are.
struct TsPacket
{
    int pid = 0;
    bool unitStart = false;
    bool hasPayload = false;
    int payloadAt = 4;
    int pcrAt = -1; // the PCR's first byte, when the adaptation field carries one
};

// False when p is not the start of a packet (no sync byte, an adaptation field too long).
bool readPacket(const uchar* p, TsPacket* packet)
{
    if (p[0] != kSync)
        return false;
    // The PID is 13 bits: the low 5 bits of byte 1 followed by byte 2. Bit 0x40 of byte 1 marks
    // the start of a PES packet.
    packet->pid = (p[1] & 0x1f) << 8 | p[2];
    packet->unitStart = (p[1] & 0x40) != 0;
    // The adaptation field control has bit 0 for payload and bit 1 for an adaptation field. With
    // both set, byte 4 is the field's length and the payload begins at 5 + length.
    const int control = (p[3] >> 4) & 3;
    packet->hasPayload = (control & 1) != 0;
    packet->payloadAt = 4;
    packet->pcrAt = -1;
    if (control & 2) {
        const int length = p[4];
        if (5 + length > kPacketBytes)
            return false;
        // Flag 0x10 in the adaptation flags byte marks a PCR, which takes 6 bytes after that byte,
        // hence the length of at least 7.
        if (length >= 7 && (p[5] & 0x10))
            packet->pcrAt = 6;
        packet->payloadAt = 5 + length;
    }
    return true;
}

// The places of the PTS and DTS of a PES header that starts in this packet (-1: none).
void pesStampPlaces(const uchar* p, const TsPacket& packet, int* ptsAt, int* dtsAt)
{
    *ptsAt = -1;
    *dtsAt = -1;
    if (!packet.unitStart || !packet.hasPayload)
        return;
    const int at = packet.payloadAt;
    // This needs the 00 00 01 start code and 9 bytes for the fixed part of the PES header, stream
    // id and header length included.
    if (kPacketBytes - at < 9 || p[at] != 0 || p[at + 1] != 0 || p[at + 2] != 1)
        return;
    // Streams whose PES packets have no optional header, hence no time stamps.
    static const uchar plain[] = {0xbc, 0xbe, 0xbf, 0xf0, 0xf1, 0xf2, 0xf8, 0xff};
    if (std::find(std::begin(plain), std::end(plain), p[at + 3]) != std::end(plain))
        return;
    // PTS_DTS_flags of 2 mean PTS only and 3 mean both. The header length must cover 5 or 10 stamp
    // bytes, and they must lie inside this packet.
    const int flags = p[at + 7] >> 6;
    const int headerLength = p[at + 8];
    if ((flags & 2) && headerLength >= 5 && at + 14 <= kPacketBytes)
        *ptsAt = at + 9;
    if (flags == 3 && headerLength >= 10 && at + 19 <= kPacketBytes)
        *dtsAt = at + 14;
}

qint64 readStamp(const uchar* p)
{
    // A stamp spreads over five bytes with marker bits: 3 bits in bits 1..3 of byte 0, then 15
    // bits over bytes 1..2 and 15 bits over bytes 3..4, each pair ending before a marker bit.
    return qint64((p[0] >> 1) & 7) << 30 | qint64(p[1]) << 22 | qint64(p[2] >> 1) << 15 | qint64(p[3]) << 7
        | qint64(p[4] >> 1);
}

void writeStamp(uchar* p, qint64 value)
{
    value %= kStampWrap;
    // The top four bits of byte 0 are kept, and every marker bit is written as 1.
    p[0] = uchar((p[0] & 0xf0) | ((value >> 29) & 0x0e) | 1);
    p[1] = uchar(value >> 22);
    p[2] = uchar(((value >> 14) & 0xfe) | 1);
    p[3] = uchar(value >> 7);
    p[4] = uchar(((value << 1) & 0xfe) | 1);
}

qint64 readPcrBase(const uchar* p)
{
    // The PCR base is the first 33 bits of the 6-byte PCR: four whole bytes plus the top bit of
    // the fifth. writePcrBase keeps the other 7 bits of that fifth byte.
    return qint64(p[0]) << 25 | qint64(p[1]) << 17 | qint64(p[2]) << 9 | qint64(p[3]) << 1 | qint64(p[4] >> 7);
}

void writePcrBase(uchar* p, qint64 base)
{
    base %= kStampWrap;
    p[0] = uchar(base >> 25);
    p[1] = uchar(base >> 17);
    p[2] = uchar(base >> 9);
    p[3] = uchar(base >> 1);
    p[4] = uchar((p[4] & 0x7f) | ((base & 1) << 7));
}

// ---- fragmented MP4 ----

struct Box
{
    quint32 type = 0;
    int at = 0; // the box's first byte
    int body = 0; // the first byte after its header
    int end = 0;
};

constexpr quint32 fourcc(const char (&name)[5])
{
    return quint32(uchar(name[0])) << 24 | quint32(uchar(name[1])) << 16 | quint32(uchar(name[2])) << 8
        | quint32(uchar(name[3]));
}

quint32 read32(const QByteArray& data, int at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(data.constData()) + at);
}

quint64 read64(const QByteArray& data, int at)
{
    return qFromBigEndian<quint64>(reinterpret_cast<const uchar*>(data.constData()) + at);
}

void write32(QByteArray& data, int at, quint32 value)
{
    qToBigEndian<quint32>(value, reinterpret_cast<uchar*>(data.data()) + at);
}

void write64(QByteArray& data, int at, quint64 value)
{
    qToBigEndian<quint64>(value, reinterpret_cast<uchar*>(data.data()) + at);
}

// The boxes between from and to, in order; stops at the first one that does not fit.
QVector<Box> boxes(const QByteArray& data, int from, int to)
{
    QVector<Box> found;
    int at = from;
    // A size of 1 means a 64-bit size follows the type, and 0 means the box runs to the end of the
    // range.
    while (at >= 0 && at + 8 <= to) {
        qint64 size = read32(data, at);
        int header = 8;
        if (size == 1) {
            if (at + 16 > to)
                break;
            size = qint64(read64(data, at + 8));
            header = 16;
        } else if (size == 0) {
            size = to - at;
        }
        // A size below its own header, or one past the range, ends the walk. A damaged box then
        // hides what follows, but nothing is read beyond the range.
        if (size < header || size > to - at)
            break;
        found.append({read32(data, at + 4), at, at + header, at + int(size)});
        at += int(size);
    }
    return found;
}

const Box* child(const QVector<Box>& list, quint32 type)
{
    for (const Box& box : list) {
        if (box.type == type)
            return &box;
    }
    return nullptr;
}

// Whether the box's body holds at least bytes bytes.
bool holds(const Box& box, int bytes)
{
    return box.end - box.body >= bytes;
}

quint32 fullBoxFlags(const QByteArray& data, const Box& box)
{
    // A full box begins with one version byte and three flag bytes, which this masks to the flags.
    return read32(data, box.body) & 0xffffff;
}

int fullBoxVersion(const QByteArray& data, const Box& box)
{
    return uchar(data.at(box.body));
}

// Bounds on what a fragment may say, so that sums of its numbers stay far from overflowing.
constexpr quint64 kLongestTime = quint64(1) << 52;
constexpr qint64 kMostSamples = 1 << 20;

// A track fragment's track, decode time and the time its samples last.
struct Fragment
{
    quint32 track = 0;
    bool timed = false;
    qint64 decodeTime = 0;
    qint64 duration = 0;
};

Fragment readFragment(const QByteArray& data, const Box& traf, const QMap<quint32, quint32>& trackDefaults)
{
    Fragment fragment;
    const QVector<Box> parts = boxes(data, traf.body, traf.end);
    const Box* tfhd = child(parts, fourcc("tfhd"));
    if (!tfhd || !holds(*tfhd, 8))
        return fragment;
    fragment.track = read32(data, tfhd->body + 4);
    // The track's trex default duration applies unless tfhd carries one of its own.
    quint32 defaultDuration = trackDefaults.value(fragment.track, 0);
    const quint32 tfhdFlags = fullBoxFlags(data, *tfhd);
    int at = tfhd->body + 8;
    // Optional tfhd fields come in order after the track_ID: base data offset (8 bytes, flag
    // 0x01), sample description index (4 bytes, 0x02), then default sample duration (0x08).
    if (tfhdFlags & 0x01)
        at += 8;
    if (tfhdFlags & 0x02)
        at += 4;
    if ((tfhdFlags & 0x08) && at + 4 <= tfhd->end)
        defaultDuration = read32(data, at);
    if (const Box* tfdt = child(parts, fourcc("tfdt"))) {
        const bool wide = fullBoxVersion(data, *tfdt) == 1;
        if (holds(*tfdt, wide ? 12 : 8)) {
            fragment.timed = true;
            // A version 1 tfdt has a 64-bit decode time and version 0 has a 32-bit one. Either is
            // clamped to 2^52.
            const quint64 time = wide ? read64(data, tfdt->body + 4) : read32(data, tfdt->body + 4);
            fragment.decodeTime = qint64(std::min(time, kLongestTime));
        }
    }
    for (const Box& trun : parts) {
        if (trun.type != fourcc("trun") || !holds(trun, 8))
            continue;
        const quint32 flags = fullBoxFlags(data, trun);
        // sample_count is capped at 2^20. The data offset (0x01) and first sample flags (0x04)
        // each add 4 bytes before the sample records.
        const qint64 count = std::min<qint64>(read32(data, trun.body + 4), kMostSamples);
        int sample = trun.body + 8 + ((flags & 0x01) ? 4 : 0) + ((flags & 0x04) ? 4 : 0);
        // Without per-sample durations (0x100), every sample lasts the default. For example, 90
        // samples of 1000 ticks add 90000.
        if (!(flags & 0x100)) {
            fragment.duration += count * defaultDuration;
            continue;
        }
        // Each sample record holds the duration first, then an optional size (0x200), flags
        // (0x400) and composition offset (0x800), 4 bytes each. Example: flags 0x300 give a stride
        // of 8. Reading stops at the box's end.
        const int stride = 4 * (1 + ((flags & 0x200) ? 1 : 0) + ((flags & 0x400) ? 1 : 0) + ((flags & 0x800) ? 1 : 0));
        for (qint64 i = 0; i < count && sample + 4 <= trun.end; ++i, sample += stride)
            fragment.duration += read32(data, sample);
    }
    return fragment;
}

} // namespace

std::optional<TsRound> measureTs(const QVector<QByteArray>& segments)
{
    struct Span
    {
        qint64 first = -1;
        qint64 last = -1;
        qint64 longestStep = 0;
    };
    QMap<int, Span> spans;
    TsRound round;
    for (const QByteArray& segment : segments) {
        const auto* bytes = reinterpret_cast<const uchar*>(segment.constData());
        for (int at = 0; at + kPacketBytes <= segment.size(); at += kPacketBytes) {
            const uchar* p = bytes + at;
            TsPacket packet;
            if (!readPacket(p, &packet))
                continue;
            if (packet.hasPayload)
                ++round.packetsPerPid[packet.pid];
            int ptsAt = -1;
            int dtsAt = -1;
            pesStampPlaces(p, packet, &ptsAt, &dtsAt);
            if (ptsAt < 0)
                continue;
            // Decode order is the order the packets come in; presentation order is not.
            const qint64 stamp = readStamp(p + (dtsAt >= 0 ? dtsAt : ptsAt));
            Span& span = spans[packet.pid];
            if (span.first < 0)
                span.first = stamp;
            else if (stamp > span.last)
                span.longestStep = std::max(span.longestStep, stamp - span.last);
            span.last = std::max(span.last, stamp);
        }
    }
    for (const Span& span : spans)
        round.ticks = std::max(round.ticks, span.last - span.first + span.longestStep);
    if (spans.isEmpty() || round.ticks <= 0)
        return std::nullopt;
    return round;
}

QByteArray shiftedTs(const QByteArray& segment, const TsRound& round, qint64 rounds)
{
    QByteArray out = segment;
    // A round of 0 returns the segment as it is.
    if (rounds == 0)
        return out;
    const auto ticks = qint64(
        (unsigned __int128)(round.ticks % kStampWrap) * quint64(rounds % kStampWrap + kStampWrap) % kStampWrap);
    auto* bytes = reinterpret_cast<uchar*>(out.data());
    for (int at = 0; at + kPacketBytes <= out.size(); at += kPacketBytes) {
        uchar* p = bytes + at;
        TsPacket packet;
        if (!readPacket(p, &packet))
            continue;
        // Only the 33-bit PCR base moves, by the same ticks as PTS and DTS. The 9-bit extension is
        // left as it was.
        if (packet.pcrAt >= 0)
            writePcrBase(p + packet.pcrAt, readPcrBase(p + packet.pcrAt) + ticks);
        int ptsAt = -1;
        int dtsAt = -1;
        pesStampPlaces(p, packet, &ptsAt, &dtsAt);
        if (ptsAt >= 0)
            writeStamp(p + ptsAt, readStamp(p + ptsAt) + ticks);
        if (dtsAt >= 0)
            writeStamp(p + dtsAt, readStamp(p + dtsAt) + ticks);
        if (packet.hasPayload) {
            // The 4-bit continuity counter steps once per payload packet of a PID, so after whole
            // rounds it has moved packetsPerPid times rounds, modulo 16. Example: 37 packets and
            // round 2 give 5 × 2 = 10.
            const int step = int(qint64(round.packetsPerPid.value(packet.pid)) % 16 * (rounds % 16) % 16);
            p[3] = uchar((p[3] & 0xf0) | ((p[3] + step) & 0x0f));
        }
    }
    return out;
}

std::optional<Fmp4Round> measureFmp4(const QByteArray& init, const QVector<QByteArray>& segments)
{
    Fmp4Round round;
    QMap<quint32, quint32> defaults;
    const QVector<Box> top = boxes(init, 0, init.size());
    const Box* moov = child(top, fourcc("moov"));
    if (!moov)
        return std::nullopt;
    const QVector<Box> inMoov = boxes(init, moov->body, moov->end);
    for (const Box& trak : inMoov) {
        if (trak.type != fourcc("trak"))
            continue;
        const QVector<Box> inTrak = boxes(init, trak.body, trak.end);
        const Box* tkhd = child(inTrak, fourcc("tkhd"));
        const Box* mdia = child(inTrak, fourcc("mdia"));
        if (!tkhd || !mdia)
            continue;
        // The track_ID in tkhd and the timescale in mdhd sit 12 bytes into the body for version 0
        // and 20 bytes for version 1, after the version and flags and the creation and
        // modification times.
        const int idAt = fullBoxVersion(init, *tkhd) == 1 ? 20 : 12;
        const QVector<Box> inMdia = boxes(init, mdia->body, mdia->end);
        const Box* mdhd = child(inMdia, fourcc("mdhd"));
        if (!holds(*tkhd, idAt + 4) || !mdhd)
            continue;
        const int scaleAt = fullBoxVersion(init, *mdhd) == 1 ? 20 : 12;
        // A zero timescale leaves the track out, so the later divisions by a track's timescale
        // never divide by zero.
        if (!holds(*mdhd, scaleAt + 4) || read32(init, mdhd->body + scaleAt) == 0)
            continue;
        round.timescales.insert(read32(init, tkhd->body + idAt), read32(init, mdhd->body + scaleAt));
    }
    if (const Box* mvex = child(inMoov, fourcc("mvex"))) {
        for (const Box& trex : boxes(init, mvex->body, mvex->end)) {
            if (trex.type == fourcc("trex") && holds(trex, 16))
                defaults.insert(read32(init, trex.body + 4), read32(init, trex.body + 12));
        }
    }
    if (round.timescales.isEmpty())
        return std::nullopt;

    QMap<quint32, QPair<qint64, qint64>> spans; // first decode time, end
    for (const QByteArray& segment : segments) {
        for (const Box& moof : boxes(segment, 0, segment.size())) {
            if (moof.type != fourcc("moof"))
                continue;
            // Every moof across all segments counts, which is the mfhd step per round.
            ++round.fragments;
            for (const Box& traf : boxes(segment, moof.body, moof.end)) {
                if (traf.type != fourcc("traf"))
                    continue;
                const Fragment fragment = readFragment(segment, traf, defaults);
                if (!fragment.timed || !round.timescales.contains(fragment.track))
                    continue;
                const qint64 end = fragment.decodeTime + fragment.duration;
                if (!spans.contains(fragment.track))
                    spans.insert(fragment.track, {fragment.decodeTime, end});
                auto& span = spans[fragment.track];
                span.first = std::min(span.first, fragment.decodeTime);
                span.second = std::max(span.second, end);
            }
        }
    }
    if (spans.isEmpty())
        return std::nullopt;
    // The longest track sets the round; every track moves on by that same time, rounded up
    // to its own ticks, so that no track's next round begins before its last one ended.
    using Wide = unsigned __int128;
    qint64 longestTicks = 0;
    quint32 longestScale = 1;
    for (auto it = spans.cbegin(); it != spans.cend(); ++it) {
        const qint64 ticks = it.value().second - it.value().first;
        const quint32 scale = round.timescales.value(it.key());
        // Tracks are compared in seconds by cross-multiplying in 128 bits. Example: 9000 ticks at
        // 90000 against 4800 ticks at 48000 is equal, so the first one is kept.
        if (ticks > 0 && Wide(ticks) * longestScale > Wide(longestTicks) * scale) {
            longestTicks = ticks;
            longestScale = scale;
        }
    }
    if (longestTicks <= 0)
        return std::nullopt;
    for (auto it = round.timescales.cbegin(); it != round.timescales.cend(); ++it)
        round.ticks.insert(it.key(),
            qint64(std::min<Wide>((Wide(longestTicks) * it.value() + longestScale - 1) / longestScale, kLongestTime)));
    return round;
}

QByteArray shiftedFmp4(const QByteArray& segment, const Fmp4Round& round, qint64 rounds)
{
    QByteArray out = segment;
    // A round of 0 returns the segment as it is.
    if (rounds == 0)
        return out;
    for (const Box& box : boxes(out, 0, out.size())) {
        if (box.type == fourcc("sidx") && holds(box, 12)) {
            const quint32 track = read32(out, box.body + 4);
            const quint32 scale = read32(out, box.body + 8);
            const quint32 trackScale = round.timescales.value(track, 0);
            if (scale == 0 || trackScale == 0)
                continue;
            // sidx holds the reference_ID at offset 4, the timescale at 8 and the earliest
            // presentation time at 12 (64-bit in version 1). The round's track ticks convert into
            // the sidx scale: 1000 ticks at 48000 with a sidx scale of 90000 give 1875 per round.
            const quint64 ticks = quint64(rounds) * quint64(round.ticks.value(track)) * scale / trackScale;
            if (fullBoxVersion(out, box) == 1 && holds(box, 20))
                write64(out, box.body + 12, read64(out, box.body + 12) + ticks);
            else if (holds(box, 16))
                write32(out, box.body + 12, read32(out, box.body + 12) + quint32(ticks));
        } else if (box.type == fourcc("moof")) {
            for (const Box& part : boxes(out, box.body, box.end)) {
                if (part.type == fourcc("mfhd") && holds(part, 8)) {
                    // Sequence numbers move on by whole rounds of fragments. With 10 fragments per
                    // round, round 3 adds 30.
                    write32(out, part.body + 4, read32(out, part.body + 4) + quint32(rounds * round.fragments));
                    continue;
                }
                if (part.type != fourcc("traf"))
                    continue;
                const QVector<Box> inTraf = boxes(out, part.body, part.end);
                const Box* tfhd = child(inTraf, fourcc("tfhd"));
                const Box* tfdt = child(inTraf, fourcc("tfdt"));
                if (!tfhd || !tfdt || !holds(*tfhd, 8))
                    continue;
                // A track missing from round.ticks gets 0 and keeps its decode time.
                const quint64 ticks = quint64(rounds) * quint64(round.ticks.value(read32(out, tfhd->body + 4)));
                if (fullBoxVersion(out, *tfdt) == 1 && holds(*tfdt, 12))
                    write64(out, tfdt->body + 4, read64(out, tfdt->body + 4) + ticks);
                else if (holds(*tfdt, 8))
                    write32(out, tfdt->body + 4, read32(out, tfdt->body + 4) + quint32(ticks));
            }
        }
    }
    return out;
}

} // namespace livesim::stamps
