/*
 * Checks the exact bytes produced by the codec's packet builders against fixed hex strings.
 * joinPacket takes a room id, heartbeatPacket takes nothing, and encodePacket takes an operation,
 * a version and a body. No application object is created.
 */
#include "danmaku/PacketCodec.h"

#include <QtTest>

// Byte layouts of what the client sends.
class TestPacketCodec : public QObject
{
    Q_OBJECT

private slots:
    void joinPacket_data()
    {
        QTest::addColumn<QByteArray>("roomId");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("8 digits") << QByteArray("21919321")
                                  << QByteArray::fromHex("00000023001000010000000700000001") + "{\"roomid\":21919321}";
        QTest::newRow("1 digit") << QByteArray("5")
                                 << QByteArray::fromHex("0000001c001000010000000700000001") + "{\"roomid\":5}";
    }
    void joinPacket()
    {
        QFETCH(QByteArray, roomId);
        QFETCH(QByteArray, expected);
        const QByteArray packet = danmaku::joinPacket(roomId);
        // Comparing hex strings makes a mismatch print readable bytes.
        QCOMPARE(packet.toHex(), expected.toHex());
        // The size grows by one byte per room-id digit: 35 bytes for the 8-digit row and 28 for
        // the 1-digit row.
        QCOMPARE(packet.size(), 27 + roomId.size());
    }

    void heartbeatPacket()
    {
        QCOMPARE(danmaku::heartbeatPacket().toHex(), QByteArray("00000010001000010000000200000001"));
    }

    void encodePacketHeader()
    {
        const QByteArray packet = danmaku::encodePacket(5, 2, "abc");
        // The header bytes are followed by the body unchanged.
        QCOMPARE(packet.toHex(), QByteArray("00000013001000020000000500000001") + QByteArray("abc").toHex());
    }
};

QTEST_APPLESS_MAIN(TestPacketCodec)
#include "test_packet_codec.moc"
