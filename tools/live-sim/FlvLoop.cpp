/*
 * Reads a whole FLV file into memory and splits it in two: head bytes sent once, and a list of
 * media tags that repeat. The head is the file header, the first previous-tag-size and any set-up
 * tags before the first media tag. The round length is the latest timestamp plus the smallest
 * video frame step, so each new round follows on from the last. restamped copies one tag and moves
 * its timestamp on by an offset.
 */
#include "FlvLoop.h"

#include <QFile>
#include <QtEndian>

namespace livesim {

namespace {

constexpr int kFileHeader = 9 + 4; // header and the first previous-tag-size
// Tag header layout: type, 3-byte data size, 3-byte timestamp, 1 extended timestamp byte, 3-byte
// stream id.
constexpr int kTagHeader = 11;

// The packet-type byte must be 0 to count as a set-up tag; script data counts whatever its
// contents.
bool isSetupTag(const QByteArray& data, int type)
{
    if (type == 18)
        return true; // script data: onMetaData
    if (data.size() < 2)
        return false;
    const auto first = uchar(data.at(0));
    if (type == 9)
        return (first & 0x0f) == 7 && data.at(1) == 0; // AVC sequence header
    if (type == 8)
        return (first >> 4) == 10 && data.at(1) == 0; // AAC sequence header
    return false;
}

} // namespace

std::shared_ptr<const FlvLoop> FlvLoop::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return nullptr;
    }
    const QByteArray all = file.readAll();
    if (all.size() < kFileHeader || !all.startsWith("FLV")) {
        *error = QStringLiteral("%1 is not an FLV file").arg(path);
        return nullptr;
    }
    auto loop = std::make_shared<FlvLoop>();
    loop->m_head = all.left(kFileHeader);
    int at = kFileHeader;
    qint64 lastTimestamp = 0;
    qint64 gap = 40;
    // A truncated last tag stops the walk, so trailing partial bytes are dropped.
    while (at + kTagHeader <= all.size()) {
        const auto* p = reinterpret_cast<const uchar*>(all.constData() + at);
        const int type = p[0] & 0x1f;
        // A big-endian read of 4 bytes takes in the type byte too; the mask keeps the 24-bit size.
        const int dataSize = int(qFromBigEndian<quint32>(p) & 0xffffff);
        // The extended byte holds bits 24-31: bytes 00 0F A0 00 give 4000 ms.
        const qint64 timestamp = qint64(p[4]) << 16 | qint64(p[5]) << 8 | p[6] | qint64(p[7]) << 24;
        const int total = kTagHeader + dataSize + 4;
        if (at + total > all.size())
            break;
        const QByteArray tag = all.mid(at, total);
        // Only tags before the first media tag join the head; a later sequence header repeats with
        // the loop.
        if (loop->m_tags.isEmpty() && isSetupTag(tag.mid(kTagHeader, dataSize), type)) {
            loop->m_head += tag;
        } else {
            // The gap starts at 40 and only shrinks. For video at 0, 33 and 67 ms it becomes 33.
            if (timestamp > lastTimestamp && type == 9)
                gap = qMin<qint64>(gap, timestamp - lastTimestamp);
            if (type == 9)
                lastTimestamp = qMax(lastTimestamp, timestamp);
            loop->m_tags.push_back({tag, timestamp});
        }
        at += total;
    }
    if (loop->m_tags.isEmpty()) {
        *error = QStringLiteral("%1 holds no media tags").arg(path);
        return nullptr;
    }
    qint64 last = 0;
    for (const Tag& tag : loop->m_tags)
        last = qMax(last, tag.timestampMs);
    // Example: the last tag is at 9960 and the gap is 40, so round 1 starts at 10000.
    loop->m_roundMs = last + gap;
    return loop;
}

QByteArray FlvLoop::restamped(const Tag& tag, qint64 offsetMs)
{
    QByteArray bytes = tag.bytes;
    // The sum is truncated to 32 bits and then split the same way as it was read.
    const quint32 timestamp = quint32(tag.timestampMs + offsetMs);
    auto* p = reinterpret_cast<uchar*>(bytes.data());
    p[4] = uchar(timestamp >> 16);
    p[5] = uchar(timestamp >> 8);
    p[6] = uchar(timestamp);
    p[7] = uchar(timestamp >> 24);
    return bytes;
}

} // namespace livesim
