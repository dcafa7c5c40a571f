/*
 * Tests service::StreamReader against a LiveSim simulator that serves room 400's stream.
 * initTestCase starts one simulator for every case, init wipes its faults and request log before
 * each case, and setStream reshapes the room's stream before a reader opens it. Each case opens a
 * reader with its own keepGoing flag, then either drains it with readPiece until End or Failed, or
 * inspects a failed open through status(), stopped() and errorString().
 */
#include "service/Agents.h"
#include "service/StreamReader.h"
#include "support/LiveSim.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

// Streamed reads: whole 512-byte pieces, empty pieces while a stream stalls, bounded waits.
class TestStreamReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void piecesAreWholeButTheLast_data();
    void piecesAreWholeButTheLast();
    void sendsTheStreamAgent();
    void stallGivesEmptyPiecesThenFails();
    void openIsAbandonedWhenTheFlagClears();
    void openFailsOnAnErrorStatus();

private:
    void setStream(const QByteArray& stream);
    // The path names room 400, the only room the simulator was given in initTestCase.
    QUrl streamUrl() const { return QUrl(sim->httpBase().toString() + QStringLiteral("/stream/400/80.flv")); }
    std::unique_ptr<LiveSim> sim;
};

void TestStreamReader::initTestCase()
{
    sim = std::make_unique<LiveSim>(R"({"rooms": [{"roomId": 400, "uid": 4, "liveStatus": 1}]})");
    QVERIFY2(sim->started(), qPrintable(sim->startError()));
}

void TestStreamReader::init()
{
    // Without this, a hang or status fault from one case would hit the next, and request counts
    // such as the single entry sendsTheStreamAgent expects would include earlier cases.
    sim->control("faults/clear", "{}");
    sim->clearLog();
}

void TestStreamReader::setStream(const QByteArray& stream)
{
    // The argument is spliced into the JSON text as is, so it must itself be a valid JSON object.
    sim->control("room", "{\"roomId\": 400, \"stream\": " + stream + "}");
}

void TestStreamReader::piecesAreWholeButTheLast_data()
{
    QTest::addColumn<int>("bytes");
    QTest::newRow("one byte") << 1;
    QTest::newRow("one piece") << 512;
    QTest::newRow("a piece and a bit") << 513;
    // 300 * 512 + 77 = 153677 bytes: 300 whole pieces, then one part piece of 77.
    QTest::newRow("many, uneven") << 300 * 512 + 77;
    // An exact multiple of 512, so no part piece may follow the 700 whole ones.
    QTest::newRow("many, even") << 700 * 512;
}

void TestStreamReader::piecesAreWholeButTheLast()
{
    QFETCH(int, bytes);
    // endAfterBytes makes the stream end after exactly this many bytes, so End must come with
    // all.size() equal to bytes.
    setStream(QByteArray("{\"speed\": 0, \"endAfterBytes\": ") + QByteArray::number(bytes) + "}");
    std::atomic<bool> keepGoing {true};
    service::StreamReader reader;
    QVERIFY2(reader.open(streamUrl(), service::kStreamAgent, keepGoing), qPrintable(reader.errorString()));
    QCOMPARE(reader.status(), 200);
    QByteArray piece;
    QByteArray all;
    QList<int> sizes;
    for (;;) {
        const auto read = reader.readPiece(piece);
        QVERIFY2(read != service::StreamReader::Read::Failed, qPrintable(reader.errorString()));
        if (read == service::StreamReader::Read::End)
            break;
        // Empty pieces carry no data and are left out of sizes, so only real pieces are checked
        // against the 512 rule.
        if (!piece.isEmpty())
            sizes << piece.size();
        all += piece;
    }
    QCOMPARE(all.size(), bytes);
    // Compares only the first three bytes at most, so the one-byte case passes with a single "F".
    QVERIFY(QByteArray("FLV").startsWith(all.left(3)));
    const int whole = bytes / 512;
    // For 513 bytes: whole = 1 and 513 % 512 = 1, so two pieces are expected, 512 then 1.
    QCOMPARE(sizes.size(), whole + (bytes % 512 ? 1 : 0));
    for (int i = 0; i < whole; ++i)
        QCOMPARE(sizes.at(i), 512);
    if (bytes % 512)
        QCOMPARE(sizes.last(), bytes % 512);
}

void TestStreamReader::sendsTheStreamAgent()
{
    setStream(R"({"speed": 0, "endAfterBytes": 100})");
    std::atomic<bool> keepGoing {true};
    service::StreamReader reader;
    QVERIFY(reader.open(streamUrl(), service::kStreamAgent, keepGoing));
    const auto log = sim->requests(QStringLiteral("/stream/400/80.flv"));
    // Exactly one request is expected because init cleared the log before this case.
    QVERIFY2(log.size() == 1, log.dump().c_str());
    QCOMPARE(QByteArray::fromStdString(log[0]["headers"].value("user-agent", "")), service::kStreamAgent);
}

void TestStreamReader::stallGivesEmptyPiecesThenFails()
{
    setStream(R"({"speed": 0, "stallAfterBytes": 1100})");
    std::atomic<bool> keepGoing {true};
    service::StreamReader reader;
    // The reader fails only after 1500 ms of silence, which the elapsed check below relies on.
    reader.setReadTimeout(1500);
    QVERIFY(reader.open(streamUrl(), service::kStreamAgent, keepGoing));
    QByteArray piece;
    int whole = 0;
    int empty = 0;
    QList<int> partSizes;
    QElapsedTimer clock;
    clock.start();
    service::StreamReader::Read read;
    while ((read = reader.readPiece(piece)) == service::StreamReader::Read::Piece) {
        if (piece.isEmpty()) {
            ++empty;
        } else if (piece.size() == 512) {
            // Once a part piece has come, no whole piece may follow it.
            QVERIFY(partSizes.isEmpty()); // nothing whole after the part piece
            ++whole;
        } else {
            partSizes << piece.size();
        }
        // Keeps a reader that never fails from looping without end.
        QVERIFY(clock.elapsed() < 20000);
    }
    // 1100 bytes make two whole pieces; the 76 left over come as one last part piece once
    // the silence has lasted the read time-out, and then the read fails.
    QCOMPARE(read, service::StreamReader::Read::Failed);
    QCOMPARE(whole, 2);
    QCOMPARE(partSizes, QList<int>({76}));
    // An empty piece comes about every 100 ms while nothing arrives.
    QVERIFY2(empty >= 5, qPrintable(QString::number(empty)));
    QVERIFY(clock.elapsed() >= 1500);
    QVERIFY(!reader.errorString().isEmpty());
}

void TestStreamReader::openIsAbandonedWhenTheFlagClears()
{
    sim->control("fault", R"({"path": "/stream/400/80.flv", "hang": true})");
    std::atomic<bool> keepGoing {true};
    // The flag clears 300 ms in, while open has a 20000 ms bound, so a return within 5000 ms shows
    // that the flag, not the bound, ended the wait.
    QTimer::singleShot(300, [&] { keepGoing = false; });
    QElapsedTimer clock;
    clock.start();
    service::StreamReader reader;
    QVERIFY(!reader.open(streamUrl(), service::kStreamAgent, keepGoing, 20000));
    QVERIFY(reader.stopped());
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

void TestStreamReader::openFailsOnAnErrorStatus()
{
    sim->control("fault", R"({"path": "/stream/400/80.flv", "status": 403, "body": "no"})");
    std::atomic<bool> keepGoing {true};
    service::StreamReader reader;
    QVERIFY(!reader.open(streamUrl(), service::kStreamAgent, keepGoing));
    // A refused open is a failure, not a stop: stopped() stays false and status() keeps the
    // server's code.
    QVERIFY(!reader.stopped());
    QCOMPARE(reader.status(), 403);
}

QTEST_GUILESS_MAIN(TestStreamReader)
#include "test_stream_reader.moc"
