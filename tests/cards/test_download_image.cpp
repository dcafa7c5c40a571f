#include "cards/DownloadImage.h"
#include "support/LiveSim.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <memory>

using cards::DownloadImage;

// A card's picture downloads against hosts that misbehave in size or in pace: whatever the
// host does, a download ends within its bounds, and the card's next download brings the
// picture.
class TestDownloadImage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void tricklingHostIsGivenUpAndTheNextDownloadWorks_data();
    void tricklingHostIsGivenUpAndTheNextDownloadWorks();
    void pictureOverTheCapIsRefused_data();
    void pictureOverTheCapIsRefused();

private:
    std::unique_ptr<LiveSim> sim;
};

namespace {

constexpr int kWaitMs = 20000;

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A picture that does not compress: tens of kilobytes however it is encoded.
QByteArray noisePng(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, random.generate() | 0xFF000000u);
    return encoded(image, "PNG");
}

// An uncompressed picture of side × side: 3 bytes a pixel, well inside the side limit.
QByteArray bmp(int side)
{
    QImage image(side, side, QImage::Format_RGB888);
    image.fill(QColor(40, 160, 90));
    return encoded(image, "BMP");
}

QByteArray fault(const QString& path, const QByteArray& body, int bytesPerSecond)
{
    nlohmann::ordered_json json;
    json["path"] = path.toStdString();
    json["bodyBase64"] = body.toBase64().toStdString();
    if (bytesPerSecond > 0)
        json["bytesPerSecond"] = bytesPerSecond;
    json["times"] = 1;
    return QByteArray::fromStdString(json.dump());
}

} // namespace

void TestDownloadImage::initTestCase()
{
    sim = std::make_unique<LiveSim>(R"({"rooms": [
        {"roomId": 8001, "uid": 81, "uname": "A", "title": "T", "liveStatus": 1}]})");
    QVERIFY2(sim->started(), qPrintable(sim->startError()));
}

void TestDownloadImage::init()
{
    sim->control("faults/clear", "{}");
    sim->clearLog();
}

void TestDownloadImage::tricklingHostIsGivenUpAndTheNextDownloadWorks_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("requested");
    QTest::newRow("avatar") << 60 << 60 << "/images/face/81.png"
                            << "/images/face/81.png@100w_100h.jpg";
    QTest::newRow("key frame") << 160 << 90 << "/images/keyframe/8001.jpg"
                               << "/images/keyframe/8001.jpg";
}

// The host sends a picture of some 30 KB at 100 bytes a second, never pausing long: five
// minutes for the whole. The card asks again every second, as its poll would (each ask
// dropped while a download runs); the download after the slow one brings the picture well
// before the slow one could have ended.
void TestDownloadImage::tricklingHostIsGivenUpAndTheNextDownloadWorks()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(QString, address);
    QFETCH(QString, requested);
    const QByteArray slowPicture = noisePng(100);
    QVERIFY(slowPicture.size() > 20000);
    sim->control("fault", fault(requested, slowPicture, 100));

    DownloadImage download(w, h);
    QSignalSpy spy(&download, &DownloadImage::img);
    download.setUrl(sim->httpBase().toString() + address);
    QElapsedTimer clock;
    clock.start();
    download.startDownload();
    QTimer poll;
    connect(&poll, &QTimer::timeout, &download, &DownloadImage::startDownload);
    poll.start(1000);

    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, DownloadImage::kTotalTimeoutMs + kWaitMs);
    poll.stop();
    const QImage picture = spy.at(0).at(0).value<QImage>();
    QCOMPARE(picture.size(), QSize(w, h));
    QVERIFY(int(sim->requests(requested).size()) >= 2);
    qInfo("picture after a trickling host %s: %lld ms", QTest::currentDataTag(), clock.elapsed());
}

void TestDownloadImage::pictureOverTheCapIsRefused_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<int>("bytesPerSecond");
    QTest::addColumn<bool>("shown");
    const QByteArray under = bmp(1600);
    const QByteArray over = bmp(1700);
    QVERIFY(under.size() <= DownloadImage::kMaxBytes);
    QVERIFY(over.size() > DownloadImage::kMaxBytes);
    QCOMPARE(DownloadImage::kMaxBytes, qint64(8 * 1024 * 1024));
    QTest::newRow("under the cap") << under << 0 << true;
    QTest::newRow("over the cap") << over << 0 << false;
    // Sent at 100 KB a second, the whole would take a minute and a half: the head tells the
    // size, and nothing more is read.
    QTest::newRow("over the cap, slowly") << over << 100000 << false;
}

// A picture larger than the cap is not taken, however well it would decode: the card keeps
// what it showed.
void TestDownloadImage::pictureOverTheCapIsRefused()
{
    QFETCH(QByteArray, picture);
    QFETCH(int, bytesPerSecond);
    QFETCH(bool, shown);
    const QString path = QStringLiteral("/images/keyframe/8001.jpg");
    sim->control("fault", fault(path, picture, bytesPerSecond));

    DownloadImage download(160, 90);
    QSignalSpy spy(&download, &DownloadImage::img);
    QElapsedTimer clock;
    qint64 endedAt = -1;
    connect(&download, &QThread::finished, this, [&] { endedAt = clock.elapsed(); });
    download.setUrl(sim->httpBase().toString() + path);
    clock.start();
    download.startDownload();
    QTRY_VERIFY_WITH_TIMEOUT(endedAt >= 0, DownloadImage::kTotalTimeoutMs + kWaitMs);
    QTest::qWait(50); // a picture would be queued before the end of the run
    QCOMPARE(int(sim->requests(path).size()), 1);
    if (shown) {
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<QImage>().size(), QSize(160, 90));
        return;
    }
    QCOMPARE(spy.count(), 0);
    // Not ended by the bound on the whole download: refused on the size its head announced.
    QVERIFY2(endedAt < DownloadImage::kTotalTimeoutMs, qPrintable(QString::number(endedAt)));
}

QTEST_GUILESS_MAIN(TestDownloadImage)
#include "test_download_image.moc"
