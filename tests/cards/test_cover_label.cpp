/*
 * Exercises the room card and its parts against one simulated live service. It covers the outlined
 * label's defaults and painting, the round avatar, and the image downloader's decode limits, fault
 * handling and dropped restarts. It also covers the card's texts, colours, layout, menu entries
 * and signals. initTestCase starts a single LiveSim that every test shares, and init clears its
 * faults and request log so each test counts only its own requests. Card tests build a CoverLabel,
 * set its recorder with setRecording, and feed it LiverRecords through updateLabel. They then read
 * the labels, the style sheet and the menu that fillMenu builds.
 */
#include "cards/CircleImage.h"
#include "cards/CoverLabel.h"
#include "cards/DownloadImage.h"
#include "cards/OutlinedLabel.h"
#include "cards/RecordThread.h"
#include "support/LiveSim.h"
#include "widgets/Prompts.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace cards;

// A room card and its parts: the outlined label, the round avatar, the image downloader
// (against the simulator) and the card's texts, colours, menu and their effects.
class TestCoverLabel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void outlinedLabelDefaults();
    void outlinedLabelPaintsOutlineAndFill();
    void outlinedLabelEmptyTextDrawsNothing();
    void circleImageIsRound();
    void decodeLimits_data();
    void decodeLimits();
    void avatarAsksForTheSmallVersion();
    void keyFrameIsScaledToTheCard();
    void failedDownloadEmitsNothing();
    void faultyPictureLeavesNothingAndTheNextDownloadWorks_data();
    void faultyPictureLeavesNothingAndTheNextDownloadWorks();
    void startWhileDownloadingIsDropped();

    void freshCard_data();
    void freshCard();
    void shortRecord();
    void stateLine_data();
    void stateLine();
    void firstRecordOnly();
    void notLiveClearsThePicture();
    void recordingTimeText();
    void proposedRecordingName_data();
    void proposedRecordingName();
    void menuEntries_data();
    void menuEntries();
    void windowEntries();
    void pinAndUnpin();
    void deleteAsksForTheCardToGoAndHidesIt();

private:
    // Collects the texts of the top-level entries only, from a menu built afresh on each call, so
    // the list follows the card's current state.
    static QStringList entriesOf(CoverLabel& card);
    // Finds an entry by its text at the top level or one submenu deep, returning the first match,
    // or nullptr when no entry has that text.
    static QAction* entry(QMenu& menu, const QString& text);
    // Created once in initTestCase and shared by every test; init resets its faults and log
    // between tests.
    std::unique_ptr<LiveSim> sim;
};

namespace {

// Upper bound for the QTRY waits on downloads. The TRY macros return as soon as the condition
// holds, so only a failing test waits this long.
constexpr int kWaitMs = 20000;

// Builds a listed record for the card tests. Its face and key-frame addresses use the "/none"
// path, which is not one of the simulator's image paths.
LiverRecord fullRecord(const QString& roomId, int liveStatus, const QString& uname = QStringLiteral("主播"))
{
    LiverRecord record;
    // Marks a full record, unlike LiverRecord::shortRecord, which shortRecord feeds to the card to
    // give it the NoSuchRoom state.
    record.listed = true;
    record.uid = QStringLiteral("1");
    record.roomId = roomId;
    record.uname = uname;
    record.face = QStringLiteral("http://127.0.0.1:1/none");
    record.keyframe = QStringLiteral("http://127.0.0.1:1/none");
    record.liveStatus = liveStatus;
    return record;
}

// Encodes a solid w×h image as PNG bytes in memory. decodeLimits uses it for sizes on both sides
// of the limit, for example png(4097, 2) is one pixel wider than png(4096, 2), which still
// decodes.
QByteArray png(int w, int h, QColor color = Qt::red)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save writes through the buffer into bytes, so the buffer must be open for writing
    // first.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Puts the card's room recorder into recordState (0 idle, 1 recording, 2 waiting for the room to
// go live) the way the card's own menu does. The rooms of these tests have no stream: a
// recording asks for one and writes nothing.
void setRecording(CoverLabel& card, int recordState)
{
    // The recorder gets a save path before it starts or waits, as the card's menu gives it one.
    card.recorder()->setSavePath(QDir::temp().filePath(QStringLiteral("cover-label-never-written.flv")));
    if (recordState == 1)
        card.recorder()->startRecording();
    else if (recordState == 2)
        card.recorder()->waitForLive();
}

// Paints the widget and its children into an image without showing the widget. Pixels the widget
// leaves unpainted keep alpha 0, which circleImageIsRound reads in the corners.
QImage rendered(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Counts the nearly opaque pixels (alpha above 200) whose three channels each lie within tolerance
// of colour. With tolerance 30, (0, 230, 10) counts as #00FF00, since the largest gap is 25. Faint
// antialiased edge pixels do not count.
int countColour(const QImage& image, QColor colour, int tolerance = 8)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && qAbs(c.red() - colour.red()) <= tolerance
                && qAbs(c.green() - colour.green()) <= tolerance && qAbs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    }
    return n;
}

} // namespace

void TestCoverLabel::initTestCase()
{
    // Room 8001 belongs to uid 81, which is why the downloads below ask for /images/face/81.png
    // and /images/keyframe/8001.jpg.
    sim = std::make_unique<LiveSim>(R"({"rooms": [
        {"roomId": 8001, "uid": 81, "uname": "A", "title": "T", "liveStatus": 1}]})");
    // Failing here ends the whole test case with the simulator's start error, since every download
    // test needs it.
    QVERIFY2(sim->started(), qPrintable(sim->startError()));
    sim->useEndpoints();
}

void TestCoverLabel::init()
{
    // A fault left by an earlier test would otherwise still apply. Clearing the log lets
    // sim->requests count only this test's requests.
    sim->control("faults/clear", "{}");
    sim->clearLog();
}

void TestCoverLabel::outlinedLabelDefaults()
{
    OutlinedLabel label;
    QCOMPARE(label.text(), QStringLiteral("NA"));
    QCOMPARE(label.font().family(), QStringLiteral("微软雅黑"));
    QCOMPARE(label.font().pointSize(), 11);
    QVERIFY(label.font().bold());
    QCOMPARE(label.styleSheet(), QStringLiteral("background-color:#00000000"));
    QCOMPARE(label.brush().color(), QColor("#FFFFFF"));
    QCOMPARE(label.brush().style(), Qt::SolidPattern);
    QCOMPARE(label.pen().color(), QColor("#222222"));
    QCOMPARE(label.pen().joinStyle(), Qt::RoundJoin);

    // A pen with a miter join: setPen keeps the pen's colour but puts the join style back to
    // RoundJoin.
    QPen miter(Qt::blue);
    miter.setJoinStyle(Qt::MiterJoin);
    label.setPen(miter);
    QCOMPARE(label.pen().joinStyle(), Qt::RoundJoin);
    QCOMPARE(label.pen().color(), QColor(Qt::blue));

    // With the four-argument constructor, the first colour becomes the brush colour and the last
    // argument the point size.
    OutlinedLabel big(QStringLiteral("x"), QColor("#123456"), QColor("#654321"), 13);
    QCOMPARE(big.font().pointSize(), 13);
    QCOMPARE(big.brush().color(), QColor("#123456"));
}

void TestCoverLabel::outlinedLabelPaintsOutlineAndFill()
{
    // At 24 points, "HHHH" in a 200×60 label leaves more than 20 pixels of each colour. That shows
    // both the fill and the outline are painted, and tolerance 30 absorbs the antialiasing.
    OutlinedLabel label(QStringLiteral("HHHH"), QColor("#00FF00"), QColor("#FF0000"), 24);
    label.resize(200, 60);
    const QImage image = rendered(label);
    QVERIFY(countColour(image, QColor("#00FF00"), 30) > 20);
    QVERIFY(countColour(image, QColor("#FF0000"), 30) > 20);
}

void TestCoverLabel::outlinedLabelEmptyTextDrawsNothing()
{
    // Even with a wide tolerance of 60, neither colour appears when the text is empty.
    OutlinedLabel label(QString(), QColor("#00FF00"), QColor("#FF0000"), 24);
    label.resize(200, 60);
    const QImage image = rendered(label);
    QCOMPARE(countColour(image, QColor("#00FF00"), 60) + countColour(image, QColor("#FF0000"), 60), 0);
}

void TestCoverLabel::circleImageIsRound()
{
    // Defaults to 60×60 and paints nothing red before set_image gives it a picture.
    CircleImage circle;
    QCOMPARE(circle.size(), QSize(60, 60));
    QCOMPARE(countColour(rendered(circle), Qt::red), 0);
    QImage red(60, 60, QImage::Format_RGB32);
    red.fill(Qt::red);
    circle.set_image(red);
    const QImage image = rendered(circle);
    // The centre pixel is red. (1, 1) and (58, 58) lie about 41 pixels from the centre, outside a
    // circle of radius 30, so they stay transparent.
    QCOMPARE(image.pixelColor(30, 30), QColor(Qt::red));
    QCOMPARE(image.pixelColor(1, 1).alpha(), 0); // outside the circle
    QCOMPARE(image.pixelColor(58, 58).alpha(), 0);
}

// 4096 pixels on a side is accepted and 4097 on either side is refused. Non-image text, no bytes
// and a PNG cut to its first 40 bytes are refused too.
void TestCoverLabel::decodeLimits_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("decodes");
    QTest::newRow("small png") << png(100, 100) << true;
    QTest::newRow("wide but allowed") << png(4096, 2) << true;
    QTest::newRow("too wide") << png(4097, 2) << false;
    QTest::newRow("too tall") << png(2, 4097) << false;
    QTest::newRow("garbage") << QByteArray("<html>not an image</html>") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("truncated png") << png(100, 100).left(40) << false;
}

void TestCoverLabel::decodeLimits()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, decodes);
    // A refused input gives a null image. A decoded one is scaled to exactly 160×90 whatever its
    // aspect ratio, even 4096×2.
    const QImage image = DownloadImage::decode(bytes, 160, 90);
    QCOMPARE(!image.isNull(), decodes);
    if (decodes)
        QCOMPARE(image.size(), QSize(160, 90));
}

// A 60×60 download appends "@100w_100h.jpg" to the address. The simulator logs exactly one request
// for that longer path, and the picture handed on is scaled to 60×60.
void TestCoverLabel::avatarAsksForTheSmallVersion()
{
    DownloadImage download(60, 60);
    QSignalSpy spy(&download, &DownloadImage::img);
    download.setUrl(sim->httpBase().toString() + "/images/face/81.png");
    download.startDownload();
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, kWaitMs);
    QCOMPARE(spy.at(0).at(0).value<QImage>().size(), QSize(60, 60));
    const auto requests = sim->requests("/images/face/81.png@100w_100h.jpg");
    QCOMPARE(int(requests.size()), 1);
}

// At 160×90 nothing is appended: the address is requested as given and the picture arrives scaled
// to the card.
void TestCoverLabel::keyFrameIsScaledToTheCard()
{
    DownloadImage download(160, 90);
    QSignalSpy spy(&download, &DownloadImage::img);
    download.setUrl(sim->httpBase().toString() + "/images/keyframe/8001.jpg");
    download.startDownload();
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, kWaitMs);
    QCOMPARE(spy.at(0).at(0).value<QImage>().size(), QSize(160, 90));
    QCOMPARE(int(sim->requests("/images/keyframe/8001.jpg").size()), 1);
}

void TestCoverLabel::failedDownloadEmitsNothing()
{
    DownloadImage download(160, 90);
    QSignalSpy spy(&download, &DownloadImage::img);
    // DownloadImage is a QThread. Its finished signal marks the end of each run even when img is
    // never emitted.
    QSignalSpy finished(&download, &QThread::finished);
    // A path the simulator does not serve, so the run fails.
    download.setUrl(sim->httpBase().toString() + "/no/such/picture.jpg");
    download.startDownload();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QCOMPARE(spy.count(), 0);

    // An address that is not a web address is not fetched at all.
    download.setUrl(QStringLiteral("file:///etc/passwd"));
    // The same object runs again after a finished run, and finished counts 2.
    download.startDownload();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);
    QCOMPARE(spy.count(), 0);
}

void TestCoverLabel::faultyPictureLeavesNothingAndTheNextDownloadWorks_data()
{
    QTest::addColumn<QByteArray>("fault");
    // Rows pair a simulator fault with whether the failed run still hands on a picture.
    QTest::addColumn<bool>("emptyPicture"); // data that does not decode gives the empty picture
    QTest::newRow("http-500") << QByteArray(R"({"status": 500})") << false;
    QTest::newRow("not-a-picture") << QByteArray(R"({"body": "<html>busy</html>"})") << true;
    QTest::newRow("json") << QByteArray(R"({"json": {"code": 0}})") << true;
    QTest::newRow("hang") << QByteArray(R"({"hang": true})") << false;
    QTest::newRow("cut") << QByteArray(R"({"cut": true})") << false;
    // Over the picture cap: refused unread, like a failed request.
    QTest::newRow("huge") << QByteArray(R"({"sizeBytes": 20000000})") << false;
}

// A picture the host fails to give leaves the card's picture as it was (nothing is handed
// on), one that does not decode clears it; the download asked for after the host is back
// brings it. Prints "recovery images
// <fault> <ms>", from the clearing to the picture (the cards ask again at the next poll).
void TestCoverLabel::faultyPictureLeavesNothingAndTheNextDownloadWorks()
{
    QFETCH(QByteArray, fault);
    QFETCH(bool, emptyPicture);
    // Each row's fault gets the key-frame path added, so only that path misbehaves.
    auto json = nlohmann::ordered_json::parse(fault.toStdString());
    json["path"] = "/images/keyframe/8001.jpg";
    sim->control("fault", QByteArray::fromStdString(json.dump()));
    DownloadImage download(160, 90);
    QSignalSpy spy(&download, &DownloadImage::img);
    QSignalSpy finished(&download, &QThread::finished);
    download.setUrl(sim->httpBase().toString() + "/images/keyframe/8001.jpg");
    download.startDownload();
    // The bound includes the downloader's own kTimeoutMs, since the "hang" row ends only when that
    // timeout fires.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, DownloadImage::kTimeoutMs + kWaitMs);
    QTest::qWait(50); // a picture would be queued before the end of the run
    QCOMPARE(spy.count(), emptyPicture ? 1 : 0);
    if (emptyPicture)
        QVERIFY(spy.at(0).at(0).value<QImage>().isNull());

    sim->control("faults/clear", "{}");
    QElapsedTimer clock;
    clock.start();
    // Either 0 or 1, depending on whether the faulty run handed on the empty picture.
    const int before = spy.count();
    download.startDownload();
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), before + 1, kWaitMs);
    qInfo("recovery images %s %lld", QTest::currentDataTag(), clock.elapsed());
    // The recovered picture has the full card size, so it is a real decode and not another empty
    // image.
    QCOMPARE(spy.last().at(0).value<QImage>().size(), QSize(160, 90));
}

void TestCoverLabel::startWhileDownloadingIsDropped()
{
    // A one-second delay keeps the first run busy when the second startDownload arrives. The
    // second call is dropped: one run, one picture and one request.
    sim->control("fault", R"({"path": "/images/keyframe/8001.jpg", "delayMs": 1000})");
    DownloadImage download(160, 90);
    QSignalSpy spy(&download, &DownloadImage::img);
    QSignalSpy finished(&download, &QThread::finished);
    download.setUrl(sim->httpBase().toString() + "/images/keyframe/8001.jpg");
    download.startDownload();
    download.startDownload();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(int(sim->requests("/images/keyframe/8001.jpg").size()), 1);
}

void TestCoverLabel::freshCard_data()
{
    // The pinned flag changes both the label colour and the card's style sheet.
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("style");
    QTest::newRow("plain") << false << "#FFFFFF"
                           << "background-color:#708090";
    QTest::newRow("pinned") << true << "#FFC125"
                            << "#cover{border-width:3px;border-style:solid;border-color:#dfa616;background-color:#"
                               "708090}";
}

void TestCoverLabel::freshCard()
{
    QFETCH(bool, pinned);
    QFETCH(QString, color);
    QFETCH(QString, style);
    // The card's second argument makes it pinned from the start.
    CoverLabel card(QStringLiteral("123456"), pinned);
    // The same 160×90 that the key-frame download scales to.
    QCOMPARE(card.size(), QSize(160, 90));
    QCOMPARE(card.objectName(), QStringLiteral("cover"));
    QCOMPARE(card.frameShape(), QFrame::Box);
    QVERIFY(card.acceptDrops());
    QCOMPARE(card.styleSheet(), style);
    QCOMPARE(card.title, QStringLiteral("NA"));
    QCOMPARE(card.liveState, CoverLabel::LiveState::NotLive);
    QCOMPARE(card.recordState(), RecordThread::State::Idle);
    QVERIFY(card.savePath.isEmpty());
    // Stays true until the first updateLabel; firstRecordOnly shows the title is taken only then.
    QVERIFY(card.firstUpdateToken);
    QCOMPARE(card.titleLabel->text(), QStringLiteral("NA"));
    QCOMPARE(card.titleLabel->brush().color(), QColor(color));
    QCOMPARE(card.roomIDLabel->text(), QStringLiteral("123456"));
    QCOMPARE(card.roomIDLabel->brush().color(), QColor(color));
    QCOMPARE(card.stateLabel->text(), QStringLiteral("检测中"));
    QCOMPARE(card.stateLabel->font().pointSize(), 13);
    QCOMPARE(card.stateLabel->brush().color(), QColor("#FFFFFF"));
    QVERIFY(card.profile->image().isNull());

    // The grid's cell lambda returns {row, column, rowSpan, columnSpan}. All three labels span six
    // columns in rows 0 to 2, and the avatar overlays columns 4 and 5 across all three rows.
    auto* grid = qobject_cast<QGridLayout*>(card.layout());
    QVERIFY(grid);
    const auto cell = [grid](QWidget* w) {
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(grid->indexOf(w), &row, &column, &rowSpan, &columnSpan);
        return QList<int> {row, column, rowSpan, columnSpan};
    };
    QCOMPARE(cell(card.profile), QList<int>({0, 4, 3, 2}));
    QCOMPARE(cell(card.titleLabel), QList<int>({0, 0, 1, 6}));
    QCOMPARE(cell(card.roomIDLabel), QList<int>({1, 0, 1, 6}));
    QCOMPARE(cell(card.stateLabel), QList<int>({2, 0, 1, 6}));
}

void TestCoverLabel::shortRecord()
{
    // A full record first sets a known state colour. The short record for room 42 then switches to
    // NoSuchRoom with its own texts and background, but leaves that colour as it was.
    CoverLabel card(QStringLiteral("42"));
    card.updateLabel(fullRecord("42", 0));
    const QColor before = card.stateLabel->brush().color();
    card.updateLabel(LiverRecord::shortRecord(42));
    QCOMPARE(card.liveState, CoverLabel::LiveState::NoSuchRoom);
    QCOMPARE(card.titleLabel->text(), QStringLiteral("错误的房号"));
    QCOMPARE(card.stateLabel->text(), QStringLiteral("无该房间"));
    QCOMPARE(card.roomIDLabel->text(), QStringLiteral("42"));
    QCOMPARE(card.styleSheet(), QStringLiteral("background-color:#8B3A3A"));
    QCOMPARE(card.stateLabel->brush().color(), before);
    // The next full record brings the card back.
    card.updateLabel(fullRecord("42", 0));
    QCOMPARE(card.liveState, CoverLabel::LiveState::NotLive);
    QCOMPARE(card.stateLabel->text(), QStringLiteral("· 未开播"));
    QCOMPARE(card.styleSheet(), QStringLiteral("background-color:#708090"));
}

// liveStatus 1 gives liveState 1, while 0 and 2 both give 0 (NotLive). The colour depends on the
// recorder too. For example, the "rotation, waiting" row maps liveStatus 2 to 0, and recordState 2
// then picks #FFA500 with the waiting text.
void TestCoverLabel::stateLine_data()
{
    QTest::addColumn<int>("liveStatus");
    QTest::addColumn<int>("recordState");
    QTest::addColumn<int>("liveState");
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("text");
    // Recording keeps the text it had: the minute text arrives from the recorder.
    QTest::newRow("live, recording") << 1 << 1 << 1 << "#87CEFA"
                                     << "检测中";
    QTest::newRow("live") << 1 << 0 << 1 << "#7FFFD4"
                          << "· 直播中";
    QTest::newRow("live, waiting") << 1 << 2 << 1 << "#7FFFD4"
                                   << "· 直播中";
    QTest::newRow("offline") << 0 << 0 << 0 << "#FF6A6A"
                             << "· 未开播";
    QTest::newRow("offline, waiting") << 0 << 2 << 0 << "#FFA500"
                                      << "· 等待开播";
    QTest::newRow("offline, recording") << 0 << 1 << 0 << "#FF6A6A"
                                        << "· 未开播";
    QTest::newRow("rotation") << 2 << 0 << 0 << "#FF6A6A"
                              << "· 未开播";
    QTest::newRow("rotation, waiting") << 2 << 2 << 0 << "#FFA500"
                                       << "· 等待开播";
}

void TestCoverLabel::stateLine()
{
    QFETCH(int, liveStatus);
    QFETCH(int, recordState);
    QFETCH(int, liveState);
    QFETCH(QString, color);
    QFETCH(QString, text);
    CoverLabel card(QStringLiteral("42"));
    // The recorder is set before the record arrives, because updateLabel reads its state.
    setRecording(card, recordState);
    card.updateLabel(fullRecord("42", liveStatus));
    QCOMPARE(int(card.liveState), liveState);
    QCOMPARE(card.stateLabel->brush().color(), QColor(color));
    QCOMPARE(card.stateLabel->text(), text);
}

// Only the first record's uname becomes the title; the second record's "第二" is ignored.
void TestCoverLabel::firstRecordOnly()
{
    CoverLabel card(QStringLiteral("42"));
    card.updateLabel(fullRecord("42", 0, QStringLiteral("第一")));
    QVERIFY(!card.firstUpdateToken);
    QCOMPARE(card.title, QStringLiteral("第一"));
    QCOMPARE(card.titleLabel->text(), QStringLiteral("第一"));
    card.updateLabel(fullRecord("42", 0, QStringLiteral("第二")));
    QCOMPARE(card.title, QStringLiteral("第一"));
    QCOMPARE(card.titleLabel->text(), QStringLiteral("第一"));
}

void TestCoverLabel::notLiveClearsThePicture()
{
    // A pinned card. Once the room stops being live, the picture goes but the pinned style sheet
    // stays instead of the grey background.
    CoverLabel card(QStringLiteral("42"), true);
    QImage picture(160, 90, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // Sets the card's pixmap directly, without a download.
    card.updateKeyFrame(picture);
    QVERIFY(!card.pixmap(Qt::ReturnByValue).isNull());
    card.updateLabel(fullRecord("42", 2));
    QVERIFY(card.pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(card.styleSheet(), CoverLabel::pinnedStyleSheet());
}

void TestCoverLabel::recordingTimeText()
{
    CoverLabel card(QStringLiteral("42"));
    card.updateLabel(fullRecord("42", 1));
    setRecording(card, 1);
    // The passed text is appended to the recording line. A later call without text keeps the last
    // minute text rather than clearing it.
    card.refreshStateLabel(QStringLiteral("3min"));
    QCOMPARE(card.stateLabel->text(), QStringLiteral("· 录制中 3min"));
    QCOMPARE(card.stateLabel->brush().color(), QColor("#87CEFA"));
    card.refreshStateLabel();
    QCOMPARE(card.stateLabel->text(), QStringLiteral("· 录制中 3min"));
}

// Each "/", "\", reserved or control character becomes one "_", and a leading dot gets "_" put in
// front. For example, "../../etc" becomes ".._.._etc", then "_.._.._etc". An empty uname means no
// record was given, so the card's default title "NA" is used.
void TestCoverLabel::proposedRecordingName_data()
{
    QTest::addColumn<QString>("uname"); // empty: no record yet
    QTest::addColumn<QString>("start"); // the proposed name before "_<time>"
    QTest::newRow("no record yet") << ""
                                   << "NA";
    QTest::newRow("plain") << "星野ミナ"
                           << "星野ミナ";
    QTest::newRow("folders") << "a/b\\c"
                             << "a_b_c";
    QTest::newRow("reserved characters") << "x:*?\"<>|y"
                                         << "x_______y";
    QTest::newRow("control characters") << "a\tb\nc"
                                        << "a_b_c";
    QTest::newRow("leading dot") << ".hidden"
                                 << "_.hidden";
    QTest::newRow("way up") << "../../etc"
                            << "_.._.._etc";
}

// The save dialog proposes "<name>_<time>" with the streamer's name made safe as a file name:
// it comes from the live service, and must neither lead into another folder nor hide the file.
void TestCoverLabel::proposedRecordingName()
{
    QFETCH(QString, uname);
    QFETCH(QString, start);
    // Drains questions left by earlier tests, so the count below belongs to this trigger alone.
    widgets::Prompts::takeFileQuestions();
    CoverLabel card(QStringLiteral("42"));
    if (!uname.isEmpty())
        card.updateLabel(fullRecord("42", 0, uname));
    QMenu menu;
    card.fillMenu(menu);
    QAction* record = entry(menu, QStringLiteral("开播自动录制"));
    QVERIFY(record);
    // The prompt will answer with an empty file name; afterwards the recorder is checked to still
    // be Idle.
    widgets::Prompts::setNextFileName(QString());
    record->trigger();
    const QStringList questions = widgets::Prompts::takeFileQuestions();
    QCOMPARE(questions.size(), 1);
    // Matches the whole question: its fixed prefix, the cleaned name, "_", a yyyy-MM-dd-hh-mm-ss
    // time in digits, then " (*.flv)". escape keeps the name's own characters literal.
    const QRegularExpression expected(
        QStringLiteral("^选择保存路径: %1_\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d \\(\\*\\.flv\\)$")
            .arg(QRegularExpression::escape(start)));
    QVERIFY2(expected.match(questions.first()).hasMatch(), qPrintable(questions.first()));
    QCOMPARE(card.recordState(), RecordThread::State::Idle);
}

// Used by menuEntries to compare the top-level entry texts.
QStringList TestCoverLabel::entriesOf(CoverLabel& card)
{
    QMenu menu;
    card.fillMenu(menu);
    QStringList texts;
    for (QAction* action : menu.actions())
        texts << action->text();
    return texts;
}

// Used by tests that trigger one entry by its text, including entries inside the window submenu.
QAction* TestCoverLabel::entry(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text)
            return action;
        if (action->menu()) {
            for (QAction* inner : action->menu()->actions())
                if (inner->text() == text)
                    return inner;
        }
    }
    return nullptr;
}

void TestCoverLabel::menuEntries_data()
{
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<int>("liveState");
    QTest::addColumn<int>("recordState");
    QTest::addColumn<QStringList>("entries");
    // The reminder entry comes after the record entry.
    const QString windows = QStringLiteral("添加至窗口 ►");
    // liveState -1 is NoSuchRoom. An idle recorder gets a record-now entry when the room is live,
    // an auto-record entry when it is not, and none for a missing room. A recording or waiting
    // recorder gets the cancel entry in every state.
    QTest::newRow("live") << false << 1 << 0 << QStringList {windows, "添加置顶", "录制(最高画质)", "开播提醒", "删除"};
    QTest::newRow("offline pinned") << true << 0 << 0
                                    << QStringList {windows, "取消置顶", "开播自动录制", "开播提醒", "删除"};
    QTest::newRow("no such room") << false << -1 << 0 << QStringList {windows, "添加置顶", "开播提醒", "删除"};
    QTest::newRow("no such room, waiting")
        << false << -1 << 2 << QStringList {windows, "添加置顶", "取消录制", "开播提醒", "删除"};
    QTest::newRow("recording") << false << 1 << 1 << QStringList {windows, "添加置顶", "取消录制", "开播提醒", "删除"};
    QTest::newRow("waiting") << false << 0 << 2 << QStringList {windows, "添加置顶", "取消录制", "开播提醒", "删除"};
    QTest::newRow("reminder set") << false << 0 << 0
                                  << QStringList {windows, "添加置顶", "开播自动录制", "取消开播提醒", "删除"};
}

void TestCoverLabel::menuEntries()
{
    QFETCH(bool, pinned);
    QFETCH(int, liveState);
    QFETCH(int, recordState);
    QFETCH(QStringList, entries);
    CoverLabel card(QStringLiteral("42"), pinned);
    // Set directly rather than through updateLabel, so the menu depends only on these three
    // inputs.
    card.liveState = CoverLabel::LiveState(liveState);
    setRecording(card, recordState);
    // The reminder flag is read from the expected list itself: set only in the row that expects
    // the entry that cancels the reminder.
    card.reminder = entries.contains(QStringLiteral("取消开播提醒"));
    QCOMPARE(entriesOf(card), entries);
}

void TestCoverLabel::windowEntries()
{
    CoverLabel card(QStringLiteral("4242"));
    QMenu menu;
    card.fillMenu(menu);
    QSignalSpy spy(&card, &CoverLabel::addToWindow);
    // The first entry opens the window submenu. Triggering its k-th entry emits addToWindow with
    // the zero-based index k-1 and the room ID.
    QMenu* windows = menu.actions().at(0)->menu();
    QVERIFY(windows);
    QCOMPARE(windows->actions().size(), 9);
    for (int k = 1; k <= 9; ++k) {
        QAction* action = windows->actions().at(k - 1);
        QCOMPARE(action->text(), QStringLiteral("窗口%1").arg(k));
        action->trigger();
        QCOMPARE(spy.last().at(0).toInt(), k - 1);
        QCOMPARE(spy.last().at(1).toString(), QStringLiteral("4242"));
    }
}

void TestCoverLabel::pinAndUnpin()
{
    CoverLabel card(QStringLiteral("42"));
    QSignalSpy spy(&card, &CoverLabel::changeTopToken);
    {
        QMenu menu;
        card.fillMenu(menu);
        entry(menu, QStringLiteral("添加置顶"))->trigger();
    }
    QVERIFY(card.topToken);
    // Pinning turns both name labels gold, applies the pinned style sheet and emits
    // changeTopToken(roomID, true).
    QCOMPARE(card.titleLabel->brush().color(), QColor("#FFC125"));
    QCOMPARE(card.roomIDLabel->brush().color(), QColor("#FFC125"));
    QCOMPARE(card.styleSheet(), CoverLabel::pinnedStyleSheet());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.last().at(0).toString(), QStringLiteral("42"));
    QCOMPARE(spy.last().at(1).toBool(), true);
    {
        QMenu menu;
        card.fillMenu(menu);
        entry(menu, QStringLiteral("取消置顶"))->trigger();
    }
    QVERIFY(!card.topToken);
    QCOMPARE(card.titleLabel->brush().color(), QColor("#FFFFFF"));
    // Unpinning gives "border-width:0px", not the grey background, until the next not-live record
    // brings the grey back.
    QCOMPARE(card.styleSheet(), QStringLiteral("border-width:0px"));
    QCOMPARE(spy.last().at(1).toBool(), false);
    // The grey background comes back with the next record of a room that is not live.
    card.updateLabel(fullRecord("42", 0));
    QCOMPARE(card.styleSheet(), QStringLiteral("background-color:#708090"));
}

// The panel takes the card away (see the panel's tests); until then it is out of sight.
void TestCoverLabel::deleteAsksForTheCardToGoAndHidesIt()
{
    // The parent is shown so that isVisible means something: a child widget counts as visible only
    // when its ancestors are shown.
    QWidget strip;
    auto* card = new CoverLabel(QStringLiteral("42"), false, &strip);
    strip.show();
    QVERIFY(card->isVisible());
    QSignalSpy spy(card, &CoverLabel::deleteCover);
    QString roomSeenByHandler;
    // The handler reads card->roomID while the signal is delivered, so the card must still be
    // whole during the emission.
    connect(card, &CoverLabel::deleteCover, this, [&] { roomSeenByHandler = card->roomID; });
    QMenu menu;
    card->fillMenu(menu);
    entry(menu, QStringLiteral("删除"))->trigger();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.last().at(0).toString(), QStringLiteral("42"));
    QCOMPARE(roomSeenByHandler, QStringLiteral("42"));
    // The card is only hidden, not deleted; removing it is left to whoever handles deleteCover.
    QVERIFY(!card->isVisible());
}

QTEST_MAIN(TestCoverLabel)
#include "test_cover_label.moc"
