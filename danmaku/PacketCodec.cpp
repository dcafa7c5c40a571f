/*
 * Builds outgoing packets. It zero-fills a 16-byte header, writes its big-endian fields in place
 * and appends the body. The join and heartbeat packets are fixed uses of it.
 */
#include "danmaku/PacketCodec.h"

#include <QtEndian>

namespace danmaku {

QByteArray encodePacket(std::uint32_t operation, std::uint16_t version, const QByteArray& body)
{
    QByteArray packet(kHeaderLength, '\0');
    auto* header = reinterpret_cast<uchar*>(packet.data());
    // The length counts header plus body, so an empty heartbeat gives 16.
    qToBigEndian<quint32>(quint32(kHeaderLength + body.size()), header);
    qToBigEndian<quint16>(quint16(kHeaderLength), header + 4);
    qToBigEndian<quint16>(version, header + 6);
    qToBigEndian<quint32>(operation, header + 8);
    qToBigEndian<quint32>(1, header + 12);
    packet += body;
    return packet;
}

QByteArray joinPacket(const QByteArray& roomIdDigits)
{
    return encodePacket(JoinOperation, HeartbeatVersion, "{\"roomid\":" + roomIdDigits + '}');
}

QByteArray heartbeatPacket()
{
    return encodePacket(HeartbeatOperation, HeartbeatVersion, QByteArray());
}

} // namespace danmaku
