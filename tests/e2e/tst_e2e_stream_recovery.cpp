// A stream that stalls or ends: the tile notices, asks for the stream anew and plays again.
#include "PictureCheck.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "support/LiveSim.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>

namespace {

int playUrlRequests(const LiveSim& sim)
{
    return int(sim.requests(QStringLiteral("/room/v1/Room/playUrl")).size());
}

} // namespace

class TestStreamRecovery : public QObject
{
    Q_OBJECT

private slots:
    void reloadsAndPlaysAgain_data();
    void reloadsAndPlaysAgain();
};

void TestStreamRecovery::reloadsAndPlaysAgain_data()
{
    QTest::addColumn<QString>("stream");
    // 80: 300 kbit/s, so 450 kB are about twelve seconds of stream, six of them sent at once.
    QTest::newRow("stalls") << QStringLiteral(R"({"speed": 1, "burstMs": 6000, "stallAfterBytes": 450000})");
    QTest::newRow("ends") << QStringLiteral(R"({"speed": 1, "burstMs": 6000, "endAfterBytes": 450000})");
}

void TestStreamRecovery::reloadsAndPlaysAgain()
{
    QFETCH(QString, stream);
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
    const QString scenario
        = QStringLiteral(R"({"rooms": [{"roomId": 1000001, "uid": 70001, "uname": "a", "title": "t", "liveStatus": 1,
                            "stream": %1}]})")
              .arg(stream);
    LiveSim sim(scenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    RoomSettings settings({QStringLiteral("1000001")}, 1, 80);
    settings.overlayShown(0, false);
    ProgramRun run(sim, settings.record());
    QVERIFY(run.start());
    const unsigned long window = run.waitForMainWindow();
    QVERIFY2(window, run.output().constData());
    const QRect grid = run.waitForGrid();
    QVERIFY2(!grid.isEmpty(), "the main window shows no grid");
    const QRect tile = grid.adjusted(8, 40, -8, -60);

    QTRY_VERIFY_WITH_TIMEOUT(PictureCheck::showsPattern(run.screen().grab(tile)), 30000);
    QCOMPARE(playUrlRequests(sim), 1);

    // The stream stopped giving when the cache file began its last quiet second (its size
    // moves every half second or so while data comes; the reload itself may still flush or
    // truncate it just before the new request).
    QString cache;
    QTRY_VERIFY_WITH_TIMEOUT(!(cache = run.cacheFolder()).isEmpty(), 10000);
    const QString file = cache + QStringLiteral("/0.flv");
    QElapsedTimer clock;
    clock.start();
    qint64 size = QFileInfo(file).size();
    qint64 lastChange = clock.elapsed();
    qint64 stoppedAt = -1;
    QDeadlineTimer deadline(40000);
    while (playUrlRequests(sim) < 2 && !deadline.hasExpired()) {
        const QFileInfo info(file);
        const qint64 now = info.exists() ? info.size() : -1;
        if (now != size) {
            if (clock.elapsed() - lastChange >= 1000)
                stoppedAt = lastChange;
            size = now;
            lastChange = clock.elapsed();
        }
        QTest::qWait(50);
    }
    QVERIFY2(playUrlRequests(sim) >= 2, "no new stream request after the stream stopped");
    if (clock.elapsed() - lastChange >= 1000)
        stoppedAt = lastChange;
    QVERIFY2(stoppedAt >= 0, "the cache file never stopped growing");
    const qint64 reloadAfter = clock.elapsed() - stoppedAt;
    qInfo("stream request again %lld ms after the stream stopped", reloadAfter);
    // The download watchdog looks every 3 s: a silent stream is noticed after one to two
    // looks. The file's write buffer blurs the moment the data stopped by up to half a second.
    QVERIFY2(reloadAfter >= 2500, qPrintable(QString::number(reloadAfter)));
    QVERIFY2(reloadAfter <= 6500, qPrintable(QString::number(reloadAfter)));

    // The picture comes back: the tile shows the pattern moving again.
    QDeadlineTimer back(30000);
    bool moving = false;
    while (!moving && !back.hasExpired()) {
        const QImage first = run.screen().grab(tile);
        QTest::qWait(1000);
        const QImage second = run.screen().grab(tile);
        moving = PictureCheck::showsPattern(second) && PictureCheck::changedShare(first, second) > 0.01;
    }
    QVERIFY2(moving, "the picture did not come back");

    QVERIFY(run.closeAndWait());
}

QTEST_MAIN(TestStreamRecovery)
#include "tst_e2e_stream_recovery.moc"
