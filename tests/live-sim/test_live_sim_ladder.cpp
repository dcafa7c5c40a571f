// A room with "ladder": each quality's stream has a picture size of its own, read back as a
// player reads it; other rooms keep one size for every quality.
#include "support/LiveSim.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// The first count bytes of an endless stream (less when it ends first).
QByteArray firstBytes(const QUrl& url, int count)
{
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    QByteArray got;
    QTest::qWaitFor(
        [&] {
            got += reply->readAll();
            return got.size() >= count || reply->isFinished();
        },
        15000);
    reply->abort();
    return got;
}

// "width,height" of the video as ffprobe reads the file.
QString pictureSize(const QByteArray& bytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stream.flv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    file.close();
    QProcess probe;
    probe.start(QStringLiteral(VISTOMAR_FFPROBE),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
            QStringLiteral("-show_entries"), QStringLiteral("stream=width,height"), QStringLiteral("-of"),
            QStringLiteral("csv=p=0"), path});
    if (!probe.waitForFinished(60000))
        return {};
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

} // namespace

class TestLiveSimLadder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        sim = std::make_unique<LiveSim>(R"({"rooms": [
            {"roomId": 720, "uid": 72, "liveStatus": 1, "ladder": true},
            {"roomId": 721, "uid": 73, "liveStatus": 1}]})");
        QVERIFY2(sim->started(), qPrintable(sim->startError()));
    }

    void sizes_data()
    {
        QTest::addColumn<QString>("room");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QString>("size");
        QTest::newRow("ladder 原画") << "720" << 10000 << "1920,1080";
        QTest::newRow("ladder 蓝光") << "720" << 400 << "1280,720";
        QTest::newRow("ladder 超清") << "720" << 250 << "854,480";
        QTest::newRow("ladder 流畅") << "720" << 80 << "640,360";
        QTest::newRow("one size 原画") << "721" << 10000 << "640,360";
        QTest::newRow("one size 流畅") << "721" << 80 << "640,360";
    }

    void sizes()
    {
        QFETCH(QString, room);
        QFETCH(int, quality);
        QFETCH(QString, size);
        const QUrl url(sim->httpBase().toString() + QStringLiteral("/stream/%1/%2.flv").arg(room).arg(quality));
        QCOMPARE(pictureSize(firstBytes(url, 64 * 1024)), size);
        // The log tells the height the stream carried once it is over.
        QTRY_VERIFY_WITH_TIMEOUT(!sim->streamsSent(room).empty(), 10000);
        QCOMPARE(sim->streamsSent(room).back().value("height", 0), size.section(QLatin1Char(','), 1).toInt());
        sim->clearLog();
    }

private:
    std::unique_ptr<LiveSim> sim;
};

QTEST_MAIN(TestLiveSimLadder)
#include "test_live_sim_ladder.moc"
