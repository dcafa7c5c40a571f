/*
 * Builds byte messages with encodePacket and the PacketBuilder helpers, passes them to
 * decodeMessage, and checks the texts it returns and the problems it records. texts() lists
 * comments newest first, so a message holding A, B, C gives C, B, A, and the same holds inside
 * batches. A batch is a packet with version 2 whose body is zlib-compressed packets; the decoder
 * inflates it and decodes the result the same way, within a nesting depth and an inflated-size
 * bound. Bad framing or a bad body adds one problem, and the rows show which neighbouring comments
 * survive it.
 */
#include "PacketBuilder.h"
#include "danmaku/PacketDecoder.h"

#include <QtTest>

using danmaku::decodeMessage;
using danmaku::encodePacket;
using namespace testpackets;

namespace {

// Wraps the packets in one more batch per level; zero levels returns them unchanged.
QByteArray nested(QByteArray packets, int levels)
{
    for (int i = 0; i < levels; ++i)
        packets = batchPacket(packets);
    return packets;
}

// Heartbeat replies are valid packets that yield no text, so they make large inputs without adding
// comments.
QByteArray tinyPackets(int count)
{
    // Heartbeat replies: a 4-byte popularity count, nothing to show.
    const QByteArray one
        = encodePacket(danmaku::HeartbeatReplyOperation, danmaku::HeartbeatVersion, QByteArray::fromHex("00000001"));
    QByteArray all;
    // Reserving once avoids repeated reallocation when count is 100000.
    all.reserve(one.size() * count);
    for (int i = 0; i < count; ++i)
        all += one;
    return all;
}

} // namespace

class TestPacketDecoder : public QObject
{
    Q_OBJECT

private slots:
    void emissionOrder_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("three plain packets")
            << commentPacket("A") + commentPacket("B") + commentPacket("C") << QStringList {"C", "B", "A"};
        QTest::newRow("one batch") << batchPacket(commentPacket("X") + commentPacket("Y")) << QStringList {"Y", "X"};
        QTest::newRow("batch between plain packets")
            << commentPacket("P") + batchPacket(commentPacket("X") + commentPacket("Y")) + commentPacket("Q")
            << QStringList {"Q", "Y", "X", "P"};
        QTest::newRow("batch in a batch") << batchPacket(
            commentPacket("A") + batchPacket(commentPacket("B") + commentPacket("C")) + commentPacket("D"))
                                          << QStringList {"D", "C", "B", "A"};
        // Operation 5 yields comments only at the versions decoded here; version 1 is skipped.
        QTest::newRow("version 1 with operation 5 ignored")
            << commentPacket("A") + encodePacket(danmaku::MessageOperation, 1, commentBody("hidden"))
            << QStringList {"A"};
        QTest::newRow("other operations ignored")
            << encodePacket(danmaku::JoinReplyOperation, 0, "{\"code\":0}") + commentPacket("A")
                + encodePacket(danmaku::HeartbeatReplyOperation, 1, QByteArray::fromHex("00000005"))
            << QStringList {"A"};
        // The cmd must equal DANMU_MSG exactly; a longer name that starts or ends with it is not a
        // comment.
        QTest::newRow("cmd with suffix is no comment")
            << encodePacket(5, 0, commentBody("late", "DANMU_MSG:4:0:2:2:2:0")) + commentPacket("A")
            << QStringList {"A"};
        QTest::newRow("cmd with prefix is no comment")
            << encodePacket(5, 0, commentBody("late", "XDANMU_MSG")) << QStringList {};
        QTest::newRow("other cmd") << encodePacket(5, 0, "{\"cmd\":\"SEND_GIFT\",\"info\":[0,\"gift\"]}")
                                   << QStringList {};
        // A length field that points past the end of the data is treated as covering the rest of
        // the message, so the comment still decodes whole.
        QTest::newRow("length field past the end is one packet")
            << QByteArray::fromHex("000010000010000000000005") + QByteArray::fromHex("00000001") + commentBody("whole")
            << QStringList {"whole"};
        QTest::newRow("chinese text") << commentPacket(QStringLiteral("【同传】こんにちは 你好"))
                                      << QStringList {QStringLiteral("【同传】こんにちは 你好")};
        QTest::newRow("empty message") << QByteArray() << QStringList {};
    }
    void emissionOrder()
    {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, expected);
        // An empty message gives no texts.
        QCOMPARE(decodeMessage(message).texts(), expected);
    }

    void invalidUtf8BytesDropped()
    {
        QByteArray body = commentBody("ab");
        // Invalid bytes are removed before the text is read: \xff, the \xc3 that is not followed
        // by a continuation byte, and the cut-off \xe2\x82 all go, while the '(' after \xc3 stays,
        // leaving "a(b".
        body.replace("\"ab\"",
            "\"a\xff\xc3\x28"
            "b\xe2\x82\"");
        const auto decoded = decodeMessage(encodePacket(5, 0, body));
        QCOMPARE(decoded.texts(), QStringList {"a(b"});
    }

    void dropInvalidUtf8_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        // Valid one- to four-byte sequences pass through untouched.
        QTest::newRow("valid") << QByteArray("h\xc3\xa9\xe4\xbd\xa0\xf0\x9f\x98\x80")
                               << QByteArray("h\xc3\xa9\xe4\xbd\xa0\xf0\x9f\x98\x80");
        QTest::newRow("lone continuation") << QByteArray("a\x80z") << QByteArray("az");
        QTest::newRow("overlong") << QByteArray("a\xc0\xafz") << QByteArray("az");
        QTest::newRow("surrogate") << QByteArray("a\xed\xa0\x80z") << QByteArray("az");
        QTest::newRow("past U+10FFFF") << QByteArray("a\xf4\x90\x80\x80z") << QByteArray("az");
        // In each invalid row only the bad sequence is removed; the bytes around it are kept, and
        // a sequence cut off at the end is dropped.
        QTest::newRow("truncated at end") << QByteArray("a\xe4\xbd") << QByteArray("a");
    }
    void dropInvalidUtf8()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QCOMPARE(danmaku::dropInvalidUtf8(input.constData(), input.size()), expected);
    }

    void unusableCommentSkipped_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("{\"cmd\":\"DANMU_MSG\",");
        QTest::newRow("not an object") << QByteArray("[\"DANMU_MSG\"]");
        QTest::newRow("no cmd") << QByteArray("{\"info\":[0,\"x\"]}");
        QTest::newRow("no info") << QByteArray("{\"cmd\":\"DANMU_MSG\"}");
        QTest::newRow("info too short") << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[[0]]}");
        QTest::newRow("info 1 not text") << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[[0],42]}");
        QTest::newRow("info not an array") << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":{\"1\":\"x\"}}");
        QTest::newRow("empty body") << QByteArray();
    }
    void unusableCommentSkipped()
    {
        QFETCH(QByteArray, body);
        // The unusable body sits between two good comments, so the test shows it is skipped
        // without taking its neighbours with it.
        const auto decoded = decodeMessage(commentPacket("A") + encodePacket(5, 0, body) + commentPacket("C"));
        QCOMPARE(decoded.texts(), (QStringList {"C", "A"}));
        // Exactly one problem is recorded for the bad body.
        QCOMPARE(decoded.problems.size(), 1);
    }

    void hostileFraming_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("problems");
        QTest::newRow("length 0 after a packet")
            << commentPacket("A") + QByteArray::fromHex("00000000001000000000000500000001") << QStringList {"A"} << 1;
        QTest::newRow("length 15") << QByteArray::fromHex("0000000f001000000000000500000001") + commentPacket("B")
                                   << QStringList {} << 1;
        QTest::newRow("shorter than a header") << QByteArray::fromHex("0000000f00100000") << QStringList {} << 1;
        QTest::newRow("short tail") << commentPacket("A") + QByteArray("xyz") << QStringList {"A"} << 1;
        QTest::newRow("header only") << encodePacket(5, 0, QByteArray()) << QStringList {} << 1;
        QTest::newRow("batch of garbage drops the rest")
            << commentPacket("A") + encodePacket(5, 2, "not zlib") + commentPacket("C") << QStringList {"C"} << 1;
        QTest::newRow("truncated batch") << commentPacket("A") + batchPacket(commentPacket("B")).left(30)
                                         << QStringList {} << 1;
        QTest::newRow("empty batch body") << encodePacket(5, 2, QByteArray()) << QStringList {} << 1;
        QTest::newRow("batch holding garbage") << batchPacket("tiny") + commentPacket("A") << QStringList {"A"} << 1;
    }
    void hostileFraming()
    {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, expected);
        QFETCH(int, problems);
        const auto decoded = decodeMessage(message);
        QCOMPARE(decoded.texts(), expected);
        QCOMPARE(decoded.problems.size(), problems);
    }

    void hundredThousandPackets()
    {
        // 100000 packets between two comments must decode without problems, both as plain packets
        // and inside a single batch.
        const QByteArray message = commentPacket("first") + tinyPackets(100000) + commentPacket("last");
        const auto plain = decodeMessage(message);
        QCOMPARE(plain.texts(), (QStringList {"last", "first"}));
        QVERIFY(plain.problems.isEmpty());

        const auto batched = decodeMessage(batchPacket(message));
        QCOMPARE(batched.texts(), (QStringList {"last", "first"}));
    }

    void deepNesting_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<QStringList>("expected");
        // Eight levels of batches still decode; from nine up, the nested part is dropped with one
        // problem while "before" is kept.
        QTest::newRow("8 levels decoded") << 8 << QStringList {"deep"};
        QTest::newRow("9 levels dropped") << 9 << QStringList {};
        QTest::newRow("40 levels dropped") << 40 << QStringList {};
    }
    void deepNesting()
    {
        QFETCH(int, levels);
        QFETCH(QStringList, expected);
        const auto decoded = decodeMessage(commentPacket("before") + nested(commentPacket("deep"), levels));
        QCOMPARE(decoded.texts(), expected + QStringList {"before"});
        QCOMPARE(decoded.problems.size(), expected.isEmpty() ? 1 : 0);
    }

    void zlibBombDropped()
    {
        // 20 MiB of zeros squeeze into about 20 KB.
        const QByteArray bomb = encodePacket(5, 2, zlibCompress(QByteArray(20 * 1024 * 1024, '\0'), 9));
        // The compressed packet is under 64 KiB, so only the inflated size can trip the limit.
        QVERIFY(bomb.size() < 64 * 1024);
        const auto decoded = decodeMessage(commentPacket("A") + bomb + commentPacket("C"));
        // Inflation stops at the bound, and the comments on both sides of the packet survive.
        QCOMPARE(decoded.texts(), (QStringList {"C", "A"}));
        QCOMPARE(decoded.problems.size(), 1);
        QVERIFY(decoded.problems.first().contains("inflating past"));
    }

    // Inputs that once broke the decoder or were made to probe it (see scripts/fuzz).
    void regressionInputs_data()
    {
        QTest::addColumn<QString>("path");
        // VISTOMAR_SOURCE_DIR is supplied to the build. Sorting by name keeps the row order
        // stable, and the emptiness check makes a missing folder fail instead of running zero
        // rows.
        const QDir folder(QStringLiteral(VISTOMAR_SOURCE_DIR "/tests/danmaku/fuzz/regressions"));
        const QStringList names = folder.entryList(QDir::Files, QDir::Name);
        QVERIFY(!names.isEmpty());
        for (const QString& name : names)
            QTest::newRow(qPrintable(name)) << folder.filePath(name);
    }
    void regressionInputs()
    {
        QFETCH(QString, path);
        QFile file(path);
        // A file that cannot be opened fails its row instead of decoding empty input.
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray input = file.readAll();
        const auto decoded = decodeMessage(input);
        // Every comment needs a packet header, in the message or in what it inflates to.
        QVERIFY(decoded.texts().size() <= (input.size() + danmaku::kMaxInflatedPerMessage) / danmaku::kHeaderLength);
        // Decoding the same bytes again gives the same result: no state is left behind.
        QCOMPARE(decodeMessage(input).texts(), decoded.texts());
    }

    void deeplyNestedJsonBody()
    {
        const QByteArray body
            = "{\"cmd\":\"DANMU_MSG\",\"info\":[0,\"x\"," + QByteArray(100000, '[') + QByteArray(100000, ']') + "]}";
        const auto decoded = decodeMessage(encodePacket(5, 0, body));
        QCOMPARE(decoded.texts(), QStringList {"x"});
    }

    void inflatedTotalBounded()
    {
        // Each batch alone is allowed, but together they would inflate to 75 MiB.
        QByteArray filler;
        const QByteArray padding = tinyPackets(1);
        while (filler.size() < 15 * 1024 * 1024)
            filler += padding;
        const QByteArray batch = batchPacket(filler);
        QByteArray message = commentPacket("A");
        for (int i = 0; i < 5; ++i)
            message += batch;
        message += commentPacket("C");
        const auto decoded = decodeMessage(message);
        // Only one problem is recorded for the whole overflow, not one per batch.
        QCOMPARE(decoded.texts(), QStringList {"C"});
        QCOMPARE(decoded.problems.size(), 1);
        QVERIFY(decoded.problems.first().contains("rest dropped"));
    }
};

// QTEST_APPLESS_MAIN runs these tests without an application object, because decoding needs none.
QTEST_APPLESS_MAIN(TestPacketDecoder)
#include "test_packet_decoder.moc"
