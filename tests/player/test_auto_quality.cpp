// "自动": which quality a tile of a given height asks for, from what the run knows of the room.
#include "player/AutoQuality.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

using player::RoomQualities;

class TestAutoQuality : public QObject
{
    Q_OBJECT

private slots:
    void choice_data()
    {
        QTest::addColumn<QList<int>>("accepted");
        QTest::addColumn<QList<int>>("learned"); // pairs of quality and height
        QTest::addColumn<int>("cap");
        QTest::addColumn<int>("surface");
        QTest::addColumn<int>("chosen");
        const QList<int> all {10000, 400, 250, 80};
        QTest::newRow("small tile, nothing known") << QList<int>() << QList<int>() << 0 << 300 << 80;
        QTest::newRow("exactly as tall") << all << QList<int>() << 0 << 480 << 250;
        QTest::newRow("one pixel taller") << all << QList<int>() << 0 << 481 << 400;
        QTest::newRow("full screen") << all << QList<int>() << 0 << 1080 << 10000;
        QTest::newRow("taller than any picture") << all << QList<int>() << 0 << 2160 << 10000;
        QTest::newRow("only what the room accepts") << QList<int> {10000, 80} << QList<int>() << 0 << 400 << 10000;
        QTest::newRow("codes the program does not play are left out")
            << QList<int> {10000, 150, 80} << QList<int>() << 0 << 400 << 10000;
        QTest::newRow("a learned height corrects the usual one") << all << QList<int> {400, 1080} << 0 << 900 << 400;
        QTest::newRow("a higher code with a smaller picture")
            << all << QList<int> {10000, 720, 400, 1080} << 0 << 700 << 10000;
        QTest::newRow("capped for a viewer who is not logged in") << all << QList<int>() << 250 << 1080 << 250;
        QTest::newRow("nothing the program plays is accepted") << QList<int> {150} << QList<int>() << 0 << 300 << 80;
    }

    void choice()
    {
        QFETCH(QList<int>, accepted);
        QFETCH(QList<int>, learned);
        QFETCH(int, cap);
        QFETCH(int, surface);
        QFETCH(int, chosen);
        RoomQualities known;
        const QString room = QStringLiteral("21000");
        known.learnAccepted(room, accepted);
        for (int i = 0; i + 1 < learned.size(); i += 2)
            known.learnHeight(room, learned[i], learned[i + 1]);
        known.learnCap(room, cap);
        QCOMPARE(player::chooseAutoQuality(room, surface, known), chosen);
        // What is known of one room says nothing of another.
        QCOMPARE(player::chooseAutoQuality(QStringLiteral("1"), 1080, known), 10000);
    }

    // What a run learns when the service gives another quality than asked: a cap only when it
    // gives less than a code the room offers. Then, what a full-screen tile asks for.
    void learnedCap_data()
    {
        QTest::addColumn<QList<int>>("accepted");
        QTest::addColumn<int>("capBefore");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("received");
        QTest::addColumn<int>("chosen");
        const QList<int> all {10000, 400, 250, 80};
        QTest::newRow("less than an offered code caps the viewer") << all << 0 << 10000 << 250 << 250;
        QTest::newRow("a room that does not offer the asked code caps nobody")
            << QList<int> {10000, 150} << 0 << 400 << 150 << 10000;
        QTest::newRow("a room that does not offer the asked code keeps the cap it had")
            << QList<int> {10000, 250, 150} << 250 << 400 << 150 << 250;
        QTest::newRow("nothing is capped while the room's codes are not known")
            << QList<int>() << 0 << 10000 << 400 << 10000;
        QTest::newRow("the asked code given lifts the cap") << all << 250 << 10000 << 10000 << 10000;
        QTest::newRow("more than asked caps nothing") << all << 0 << 250 << 400 << 10000;
    }

    void learnedCap()
    {
        QFETCH(QList<int>, accepted);
        QFETCH(int, capBefore);
        QFETCH(int, asked);
        QFETCH(int, received);
        QFETCH(int, chosen);
        RoomQualities known;
        const QString room = QStringLiteral("21000");
        known.learnCap(room, capBefore);
        known.learnReceived(room, asked, received, accepted);
        QCOMPARE(player::chooseAutoQuality(room, 1080, known), chosen);
    }

    void forgottenCaps()
    {
        RoomQualities known;
        known.learnCap(QStringLiteral("1"), 250);
        QCOMPARE(player::chooseAutoQuality(QStringLiteral("1"), 1080, known), 250);
        known.forgetCaps();
        QCOMPARE(player::chooseAutoQuality(QStringLiteral("1"), 1080, known), 10000);
    }

    // The pacer: a choice only once the size settled and the first picture came, and a move
    // no sooner than the gap after the last one.
    void pacer()
    {
        constexpr int kSettleMs = 100;
        constexpr int kGapMs = 1500;
        player::AutoQualityPacer pacer;
        pacer.setTimingForTest(kSettleMs, kGapMs);
        QSignalSpy mayChoose(&pacer, &player::AutoQualityPacer::mayChoose);

        // Sizes come and go before any picture: nothing.
        pacer.streamStarted();
        for (int i = 0; i < 3; ++i)
            pacer.sizeChanged();
        QTest::qWait(kSettleMs * 3);
        QCOMPARE(mayChoose.count(), 0);

        // The first picture, no move before: at once.
        pacer.firstPictureCame();
        QCOMPARE(mayChoose.count(), 1);

        // Three sizes in a row: one choice once the last has settled.
        for (int i = 0; i < 3; ++i)
            pacer.sizeChanged();
        QCOMPARE(mayChoose.count(), 1);
        QTRY_COMPARE(mayChoose.count(), 2);
        QTest::qWait(kSettleMs * 3);
        QCOMPARE(mayChoose.count(), 2);

        // A move: the next stream's first picture waits for the gap.
        pacer.moved();
        pacer.streamStarted();
        pacer.firstPictureCame();
        QCOMPARE(mayChoose.count(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(mayChoose.count(), 3, kGapMs * 5);
    }

    // Each size change starts the settle time again: with a second change most of the way into
    // the first one's settle time, no choice comes sooner than the settle time after the second.
    void pacerWaitsForTheLastSizeChange()
    {
        constexpr int kSettleMs = 400;
        player::AutoQualityPacer pacer;
        pacer.setTimingForTest(kSettleMs, 0);
        QSignalSpy mayChoose(&pacer, &player::AutoQualityPacer::mayChoose);
        pacer.streamStarted();
        pacer.firstPictureCame();
        QCOMPARE(mayChoose.count(), 1);

        pacer.sizeChanged();
        // No events meanwhile: the settle timer cannot end before the second change.
        QThread::msleep(kSettleMs * 3 / 4);
        pacer.sizeChanged();
        QElapsedTimer sinceLast;
        sinceLast.start();
        QTRY_COMPARE(mayChoose.count(), 2);
        // Timers may end up to a twentieth early; the settle time after the first change had
        // only a quarter of it left.
        QVERIFY2(sinceLast.elapsed() >= kSettleMs * 9 / 10, qPrintable(QString::number(sinceLast.elapsed())));
        QTest::qWait(kSettleMs * 2);
        QCOMPARE(mayChoose.count(), 2);
    }
};

QTEST_GUILESS_MAIN(TestAutoQuality)
#include "test_auto_quality.moc"
