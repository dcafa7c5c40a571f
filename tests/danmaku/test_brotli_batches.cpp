// Version-3 packets: a brotli-compressed body holding whole packets, as today's server sends
// them to clients that join with protover 3. They are decoded like zlib batches and under
// the same limits.
#include "PacketBuilder.h"
#include "danmaku/BrotliDecoder.h"
#include "danmaku/PacketDecoder.h"

#include <QtTest>

using danmaku::decodeMessage;
using danmaku::encodePacket;
using namespace testpackets;

namespace {

// Wraps packets in levels brotli batches, each one the body of the next. With levels 0 the packets
// are returned unchanged.
QByteArray nestedBrotli(QByteArray packets, int levels)
{
    for (int i = 0; i < levels; ++i)
        packets = brotliBatchPacket(packets);
    return packets;
}

} // namespace

class TestBrotliBatches : public QObject
{
    Q_OBJECT

private slots:
    void emissionOrder_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("expected");
        // Comments come out in reverse order of arrival: X then Y inside one batch yields Y first.
        QTest::newRow("one batch") << brotliBatchPacket(commentPacket("X") + commentPacket("Y"))
                                   << QStringList {"Y", "X"};
        // The batch's comments land between Q and P in the reversed list, so a batch is expanded
        // where it sits rather than after the plain packets.
        QTest::newRow("batch between plain packets")
            << commentPacket("P") + brotliBatchPacket(commentPacket("X") + commentPacket("Y")) + commentPacket("Q")
            << QStringList {"Q", "Y", "X", "P"};
        // zlib and brotli batches nest inside each other either way round, and the nested comments
        // join the same reversed order.
        QTest::newRow("zlib batch inside a brotli batch")
            << brotliBatchPacket(commentPacket("A") + batchPacket(commentPacket("B") + commentPacket("C")))
            << QStringList {"C", "B", "A"};
        QTest::newRow("brotli batch inside a zlib batch")
            << batchPacket(brotliBatchPacket(commentPacket("A") + commentPacket("B")) + commentPacket("C"))
            << QStringList {"C", "B", "A"};
        QTest::newRow("chinese text") << brotliBatchPacket(commentPacket(QStringLiteral("【同传】你好")))
                                      << QStringList {QStringLiteral("【同传】你好")};
    }
    void emissionOrder()
    {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, expected);
        const auto decoded = decodeMessage(message);
        QCOMPARE(decoded.texts(), expected);
        QVERIFY(decoded.problems.isEmpty());
    }

    void hostileBatches_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("problem");
        const QByteArray whole = brotliBatchPacket(commentPacket("B") + commentPacket("B2"));
        // whole.mid(16, size - 22) drops the first 16 bytes of the framed batch and its last 6,
        // leaving brotli data that ends early. It is framed again by hand with operation 5 and
        // version 3.
        QTest::newRow("cut body") << commentPacket("A") + encodePacket(5, 3, whole.mid(16, whole.size() - 16 - 6))
                                  << QStringList {} << "does not";
        QTest::newRow("garbage body drops the rest")
            << commentPacket("A") + encodePacket(5, 3, "not brotli at all") + commentPacket("C") << QStringList {"C"}
            << "does not";
        // An empty body is not a brotli stream either.
        QTest::newRow("empty body") << encodePacket(5, 3, QByteArray()) << QStringList {} << "does not";
        // The body decompresses without error, but its 4 bytes are too few to hold a packet
        // header.
        QTest::newRow("holding garbage") << encodePacket(5, 3, brotliCompress("tiny")) + commentPacket("A")
                                         << QStringList {"A"} << "shorter than a packet header";
        // 20 MiB of zeros squeeze into a few bytes.
        QTest::newRow("bomb") << commentPacket("A") + encodePacket(5, 3, brotliCompress(QByteArray(20 << 20, '\0')))
                + commentPacket("C")
                              << QStringList {"C", "A"} << "past";
        // Nine nested batches go past the nesting limit, and the comment before them is still
        // kept. eightLevelsDecoded below shows that eight levels still decode.
        QTest::newRow("9 levels") << commentPacket("before") + nestedBrotli(commentPacket("deep"), 9)
                                  << QStringList {"before"} << "nested deeper";
    }
    void hostileBatches()
    {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, expected);
        QFETCH(QString, problem);
        const auto decoded = decodeMessage(message);
        QCOMPARE(decoded.texts(), expected);
        QCOMPARE(decoded.problems.size(), 1);
        QVERIFY2(decoded.problems.first().contains(problem), qPrintable(decoded.problems.first()));
    }

    void eightLevelsDecoded()
    {
        const auto decoded = decodeMessage(nestedBrotli(commentPacket("deep"), 8));
        QCOMPARE(decoded.texts(), QStringList {"deep"});
    }

    void totalPerMessageBounded()
    {
        // Each batch alone is allowed, together they would expand to 75 MiB.
        const QByteArray one = encodePacket(3, 1, QByteArray::fromHex("00000001"));
        QByteArray filler;
        // Copies of one small packet fill 15 MiB. Compressed, each batch passes alone, but five of
        // them would expand to 75 MiB, past the total allowed for one message, so decoding stops
        // with a single "rest dropped" problem.
        filler.reserve(15 << 20);
        while (filler.size() < 15 * 1024 * 1024)
            filler += one;
        const QByteArray batch = encodePacket(5, 3, brotliCompress(filler, 5));
        QByteArray message = commentPacket("A");
        for (int i = 0; i < 5; ++i)
            message += batch;
        message += commentPacket("C");
        const auto decoded = decodeMessage(message);
        QCOMPARE(decoded.texts(), QStringList {"C"});
        QCOMPARE(decoded.problems.size(), 1);
        QVERIFY(decoded.problems.first().contains("rest dropped"));
    }

    void decoderLimits_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("result");
        // The limit is inclusive: 4096 bytes of output under a limit of 4096 decode, while 4097
        // give TooLarge.
        QTest::newRow("exactly the limit") << 4096 << 4096 << int(danmaku::BrotliDecoder::Ok);
        QTest::newRow("one byte over") << 4097 << 4096 << int(danmaku::BrotliDecoder::TooLarge);
        QTest::newRow("large below") << 1000000 << 2000000 << int(danmaku::BrotliDecoder::Ok);
    }
    void decoderLimits()
    {
        QFETCH(int, size);
        QFETCH(int, limit);
        QFETCH(int, result);
        QByteArray data(size, 'x');
        // Every seventh byte is changed to a letter so the data is not one repeated byte.
        for (int i = 0; i < size; i += 7)
            data[i] = char('a' + i % 26);
        const QByteArray compressed = brotliCompress(data);
        danmaku::BrotliDecoder decoder;
        QByteArray out;
        QCOMPARE(int(decoder.decode(compressed.constData(), compressed.size(), limit, out)), result);
        // After a failure out must be empty, not hold the part decoded before the limit was hit.
        QCOMPARE(out, result == danmaku::BrotliDecoder::Ok ? data : QByteArray());
    }

    void joinReplyNoticed_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("replied");
        // A join reply is noticed wherever it sits in a message. Comments alone, or a packet with
        // another operation, leave joinReplied false.
        const QByteArray reply = encodePacket(danmaku::JoinReplyOperation, 1, "{\"code\":0}");
        QTest::newRow("plain") << reply << true;
        QTest::newRow("after a comment") << commentPacket("A") + reply << true;
        QTest::newRow("comments only") << commentPacket("A") << false;
        QTest::newRow("heartbeat reply") << encodePacket(3, 1, QByteArray::fromHex("00000001")) << false;
    }
    void joinReplyNoticed()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, replied);
        QCOMPARE(decodeMessage(message).joinReplied, replied);
    }
};

QTEST_APPLESS_MAIN(TestBrotliBatches)
#include "test_brotli_batches.moc"
