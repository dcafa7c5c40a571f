#pragma once

#include <QByteArray>
#include <cstdint>

namespace danmaku {

// The danmaku server's packet framing: a 16-byte big-endian header (packet length,
// header length 16, protocol version, operation, sequence 1) followed by the body.
enum Operation : std::uint32_t {
    HeartbeatOperation = 2,
    HeartbeatReplyOperation = 3,
    MessageOperation = 5,
    JoinOperation = 7,
    JoinReplyOperation = 8,
};

enum ProtocolVersion : std::uint16_t {
    PlainJsonVersion = 0,
    HeartbeatVersion = 1,
    ZlibBatchVersion = 2,
    BrotliBatchVersion = 3,
};

constexpr int kHeaderLength = 16;

// One packet: header and body. Used for what the client sends, and by the simulator and
// the tests to build what a server sends.
QByteArray encodePacket(std::uint32_t operation, std::uint16_t version, const QByteArray& body);

// {"roomid":<digits>} under operation 7, version 1.
QByteArray joinPacket(const QByteArray& roomIdDigits);

// The 16-byte header alone, operation 2, version 1.
QByteArray heartbeatPacket();

} // namespace danmaku
