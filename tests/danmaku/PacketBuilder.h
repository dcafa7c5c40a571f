/*
 * Test helpers that build the byte strings the decoder is fed: a comment message body, a plain
 * packet holding it, and batch packets whose body is several packets compressed with zlib or
 * brotli. The batch builders take packets that are already framed, so batches can hold plain
 * packets or other batches, of either kind. All framing goes through danmaku::encodePacket, and
 * compression happens in memory.
 */
#pragma once

// Builds what the danmaku server sends, for the decoder, client and overlay tests.

#include "danmaku/PacketCodec.h"

#include <QByteArray>
#include <QString>
#include <brotli/encode.h>
#include <zlib.h>

namespace testpackets {

inline QByteArray commentBody(const QString& text, const QByteArray& cmd = "DANMU_MSG")
{
    // Only double quotes and backslashes are escaped, working byte by byte on the UTF-8 text.
    // Every other character, control characters included, goes into the JSON string as it is.
    QByteArray escaped;
    for (const char c : text.toUtf8()) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    // Only the text and cmd vary; the rest of the body is fixed sample data.
    return "{\"cmd\":\"" + cmd
        + "\",\"info\":[[0,1,25,16777215,1690000000000,1690000000,0,\"5e1c0b7a\",0,0,0,\"\",0,"
          "\"{}\",\"{}\",{\"mode\":0,\"show_player_type\":0,\"extra\":\"{}\"}],\""
        + escaped
        + "\",[12345678,\"viewer\",0,0,0,10000,1,\"\"],[21,\"medal\",\"streamer\",22603245,398668,\"\",0,6809855,"
          "398668,6850801,3,1,1234567],[12,0,6406234,\"\\u003e50000\",0],[\"\",\"\"],0,3,null,{\"ts\":1690000000,"
          "\"ct\":\"A1B2C3D4\"},0,0,null,null,0,105],\"dm_v2\":\"\"}";
}

inline QByteArray commentPacket(const QString& text)
{
    return danmaku::encodePacket(danmaku::MessageOperation, danmaku::PlainJsonVersion, commentBody(text));
}

inline QByteArray zlibCompress(const QByteArray& data, int level = Z_DEFAULT_COMPRESSION)
{
    // compressBound gives the largest output compress2 can produce, so the buffer is sized for the
    // worst case and then cut to the size compress2 writes back into size.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(int(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
        uLong(data.size()), level);
    out.resize(int(size));
    return out;
}

inline QByteArray batchPacket(const QByteArray& innerPackets)
{
    return danmaku::encodePacket(danmaku::MessageOperation, danmaku::ZlibBatchVersion, zlibCompress(innerPackets));
}

inline QByteArray brotliCompress(const QByteArray& data, int quality = BROTLI_DEFAULT_QUALITY)
{
    // As with zlib, the buffer is sized for the largest possible output, then cut to the length
    // the encoder reports.
    size_t size = BrotliEncoderMaxCompressedSize(size_t(data.size()));
    QByteArray out(int(size), '\0');
    BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, size_t(data.size()),
        reinterpret_cast<const uint8_t*>(data.constData()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(int(size));
    return out;
}

inline QByteArray brotliBatchPacket(const QByteArray& innerPackets)
{
    return danmaku::encodePacket(danmaku::MessageOperation, danmaku::BrotliBatchVersion, brotliCompress(innerPackets));
}

} // namespace testpackets
