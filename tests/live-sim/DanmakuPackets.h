#pragma once

#include "danmaku/PacketCodec.h"

#include <QByteArray>
#include <QList>
#include <QtEndian>
#include <nlohmann/json.hpp>

// What a test client of the simulator's danmaku server reads off a message.
struct DanmakuPacket
{
    quint32 operation;
    nlohmann::ordered_json body; // a plain packet's JSON; null for a heartbeat reply or a batch
};

// The packets of a message, in order, up to the first damaged header.
inline QList<DanmakuPacket> danmakuPackets(const QByteArray& message)
{
    QList<DanmakuPacket> found;
    int at = 0;
    while (at + danmaku::kHeaderLength <= message.size()) {
        const auto* p = reinterpret_cast<const uchar*>(message.constData()) + at;
        const int length = int(qFromBigEndian<quint32>(p));
        if (length < danmaku::kHeaderLength || at + length > message.size())
            break;
        const bool plain = qFromBigEndian<quint16>(p + 6) == danmaku::PlainJsonVersion;
        const char* body = message.constData() + at + danmaku::kHeaderLength;
        found.append({qFromBigEndian<quint32>(p + 8),
            plain ? nlohmann::ordered_json::parse(body, body + length - danmaku::kHeaderLength, nullptr, false)
                  : nlohmann::ordered_json()});
        at += length;
    }
    return found;
}
