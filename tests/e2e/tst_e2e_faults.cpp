// The live service failing in each way it can while four tiles play: each tile meets the
// failure in one of the things it asks for (room info, stream address, stream, danmaku).
// The program keeps running and shows what it showed, keeps asking, and once the service is
// back the tiles play again and comments flow again. Prints "recovery <subject> <fault> <ms>"
// for each: the time from the service coming back to the picture or the comments.
#include "PictureCheck.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "TileView.h"
#include "support/LiveSim.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QUrlQuery>
#include <QtTest>
#include <array>
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

const char* const kScenario = R"({"rooms": [
  {"roomId": 1000001, "uid": 70001, "uname": "Alice", "title": "one", "liveStatus": 1, "stream": {"speed": 1, "burstMs": 8000}},
  {"roomId": 1000002, "uid": 70002, "uname": "Bob", "title": "two", "liveStatus": 1, "stream": {"speed": 1, "burstMs": 8000}},
  {"roomId": 1000003, "uid": 70003, "uname": "Carol", "title": "three", "liveStatus": 1, "stream": {"speed": 1, "burstMs": 8000}},
  {"roomId": 1000004, "uid": 70004, "uname": "Dave", "title": "four", "liveStatus": 1, "stream": {"speed": 1, "burstMs": 8000},
   "comments": {"intervalMs": 400, "batchSize": 0, "texts": ["hello 1", "hello 2", "hello 3", "hello 4", "hello 5"]}}
]})";

// One tile per subject, on its own grid position of a 2 × 2 layout.
struct Subject
{
    const char* name;
    const char* room;
    const char* path; // where its faults go
    // Where they go too once the run speaks today's form (which a refused danmaku join brings
    // about): the play info instead of the play address, and the stream host it names.
    const char* todaysPath;
};

constexpr int kRoomInfo = 0;
constexpr int kPlayAddress = 1;
constexpr int kStream = 2;
constexpr int kDanmaku = 3;
const std::array<Subject, 4> kSubjects {{
    {"room-info", "1000001", "/xlive/web-room/v1/index/getInfoByRoom", nullptr},
    {"play-address", "1000002", "/room/v1/Room/playUrl", "/xlive/web-room/v2/index/getRoomPlayInfo"},
    {"stream", "1000003", "/stream/1000003/80.flv", "/live-bvc/1000003/live_1000003_80.flv"},
    {"danmaku", "1000004", "/sub", nullptr},
}};

// The picture must come back within 6 s of the service; the watchdogs look every 3 s, and on
// this shared, loaded machine one more look is allowed for. The check itself takes a second.
constexpr qint64 kPictureBoundMs = 6000 + 3000 + 1000;
// Comments come back with the next connection: a stream that plays again starts one, and a
// dropped connection is opened again after 1, 2, 4, 8, 16 s.
constexpr qint64 kCommentBoundMs = 30000;

// The HTTP requests on path made for room (the room in the query or the path).
int requestsFor(const LiveSim& sim, const QString& path, const QString& room);

// The requests made for a subject, in either form.
int requestsFor(const LiveSim& sim, const Subject& subject)
{
    return requestsFor(sim, QString::fromLatin1(subject.path), QString::fromLatin1(subject.room))
        + (subject.todaysPath
                ? requestsFor(sim, QString::fromLatin1(subject.todaysPath), QString::fromLatin1(subject.room))
                : 0);
}

int requestsFor(const LiveSim& sim, const QString& path, const QString& room)
{
    int count = 0;
    for (const Json& entry : sim.requests(path)) {
        const QUrlQuery query(QString::fromStdString(entry.value("query", std::string())));
        if (path.contains(room) || query.queryItemValue(QStringLiteral("room_id")) == room
            || query.queryItemValue(QStringLiteral("cid")) == room)
            ++count;
    }
    return count;
}

// WebSocket log entries of this event (and, when given, room).
int wsEvents(const LiveSim& sim, const std::string& event, const std::string& room = {})
{
    int count = 0;
    for (const Json& entry : sim.log())
        if (entry.value("kind", "") == "ws" && entry.value("event", "") == event
            && (room.empty() || entry.value("room", "") == room))
            ++count;
    return count;
}

// The joins for room that came in since the log was cleared.
int danmakuJoins(const LiveSim& sim, const std::string& room)
{
    int count = 0;
    for (const Json& entry : sim.log())
        if (entry.value("kind", "") == "ws" && entry.value("event", "") == "message" && entry.value("room", "") == room
            && entry.contains("operations") && entry["operations"].dump().find('7') != std::string::npos)
            ++count;
    return count;
}

// Follows one tile's picture until it moves again. A stopped player leaves its last frame on
// the screen, so the pattern alone says nothing: the picture is back at the first look that
// differs from the look before, and the look after differs again.
class PictureWatch
{
public:
    explicit PictureWatch(const QRect& area)
        : m_area(area)
    { }

    // One look at elapsed ms; true once the picture is back.
    bool look(const X11Screen& screen, qint64 elapsed)
    {
        if (m_backAt >= 0)
            return true;
        const QImage now = screen.grab(m_area);
        const bool changed
            = PictureCheck::showsPattern(now) && !m_last.isNull() && PictureCheck::changedShare(m_last, now) > 0.01;
        if (changed && m_changedAt >= 0)
            m_backAt = m_changedAt;
        m_changedAt = changed ? elapsed : -1;
        m_last = now;
        return m_backAt >= 0;
    }
    qint64 backAt() const { return m_backAt; }

private:
    QRect m_area;
    QImage m_last;
    qint64 m_changedAt = -1;
    qint64 m_backAt = -1;
};

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tilesComeBackAfterTheFault_data();
    void tilesComeBackAfterTheFault();
    void cleanup();
    void cleanupTestCase();

private:
    QRect tileArea(int subject) const { return RoomSettings::tileArea(grid, 2, subject); }
    // The middle of a tile, clear of the labels and the overlay's corner.
    QRect pictureArea(int subject) const { return tileArea(subject).adjusted(8, 40, -8, -60); }
    void parkPointer() { run->screen().movePointer(QPoint(grid.center().x(), grid.top() - 6)); }

    std::unique_ptr<LiveSim> sim;
    std::unique_ptr<ProgramRun> run;
    QRect grid;
    QRect pane; // the danmaku tile's danmaku pane
};

void TestFaults::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
    QFile styleSheet(QStringLiteral(VISTOMAR_PROGRAM_DIR "/utils/qdark.qss"));
    QVERIFY(styleSheet.open(QIODevice::ReadOnly | QIODevice::Text));
    qApp->setStyleSheet(QString::fromLocal8Bit(styleSheet.readAll()));
    QApplication::setFont(QFont(QStringLiteral("微软雅黑"), 9));

    sim = std::make_unique<LiveSim>(kScenario);
    QVERIFY2(sim->started(), qPrintable(sim->startError()));
    RoomSettings settings({"1000001", "1000002", "1000003", "1000004"}, 2, 80);
    for (int k = 0; k < 3; ++k)
        settings.overlayShown(k, false);
    run = std::make_unique<ProgramRun>(*sim, settings.record());
    QVERIFY(run->start());
    QVERIFY2(run->waitForMainWindow(), run->output().constData());
    grid = run->waitForGrid();
    QVERIFY2(!grid.isEmpty(), "the main window shows no grid");
    parkPointer();
    for (int k = 0; k < 3; ++k)
        QVERIFY2(TileView::seesMovingPattern(run->screen(), pictureArea(k), 60000), kSubjects[k].name);
    QTRY_VERIFY_WITH_TIMEOUT(sim->joinedDanmaku(1000004), 30000);
    QRect overlay;
    QTRY_VERIFY_WITH_TIMEOUT(!(overlay = TileView::overlayOver(run->screen(), tileArea(kDanmaku))).isNull(), 10000);
    pane = TileView::danmakuPane(overlay);
    const QImage before = run->screen().grab(pane);
    QTRY_VERIFY_WITH_TIMEOUT(PictureCheck::changedShare(run->screen().grab(pane), before) > 0.005, 10000);
}

void TestFaults::cleanup()
{
    // A row that stopped early leaves its faults in place: the next row starts from a service
    // that answers again.
    if (sim)
        sim->control(QStringLiteral("faults/clear"), "{}");
}

void TestFaults::cleanupTestCase()
{
    if (run && run->running())
        QVERIFY(run->closeAndWait());
}

void TestFaults::tilesComeBackAfterTheFault_data()
{
    // Per subject (room info, play address, stream, danmaku) the fault, or "" when the fault
    // does not apply to it.
    QTest::addColumn<QStringList>("faults");
    const QString server = QStringLiteral(R"({"status": 500})");
    const QString page = QStringLiteral(R"({"body": "<html><body>busy</body></html>"})");
    const QString hang = QStringLiteral(R"({"hang": true})");
    const QString cut = QStringLiteral(R"({"cut": true})");
    const QString huge = QStringLiteral(R"({"sizeBytes": 20000000})");
    QTest::newRow("http-500") << QStringList {server, server, server, server};
    // A stream that is not one: a page where the FLV data should be.
    QTest::newRow("not-json") << QStringList {page, page, page, page};
    // A stream is FLV, not JSON: the row above covers a body that is not what was asked for.
    QTest::newRow("json-without-fields") << QStringList {
        QStringLiteral(R"({"json": {"code": 0, "message": "0", "data": {"room_info": {"room_id": 1000001}}}})"),
        QStringLiteral(R"({"json": {"code": 0, "data": {"durl": [{"order": 1}]}}})"), QString(),
        QStringLiteral(R"({"json": {"cmd": "DANMU_MSG"}})")};
    QTest::newRow("hang") << QStringList {hang, hang, hang, hang};
    QTest::newRow("cut") << QStringList {cut, cut, cut, cut};
    QTest::newRow("huge") << QStringList {huge, huge, huge, huge};
}

void TestFaults::tilesComeBackAfterTheFault()
{
    QFETCH(QStringList, faults);
    const QString faultName = QString::fromLatin1(QTest::currentDataTag());
    sim->clearLog();
    for (size_t k = 0; k < kSubjects.size(); ++k) {
        if (faults.value(int(k)).isEmpty()) {
            qInfo("recovery %s %s n/a", kSubjects[k].name, qPrintable(faultName));
            continue;
        }
        Json fault = Json::parse(faults.value(int(k)).toStdString());
        if (k != kDanmaku || !fault.contains("status"))
            fault["room"] = kSubjects[k].room; // a handshake is refused before the room is known
        for (const char* path : {kSubjects[k].path, kSubjects[k].todaysPath}) {
            if (!path)
                continue;
            fault["path"] = path;
            sim->control(QStringLiteral("fault"), QByteArray::fromStdString(fault.dump()));
        }
    }

    // The streams stop, as when the service goes away: every tile reloads and asks again,
    // and the danmaku tile's next stream opens a new danmaku connection.
    sim->control(QStringLiteral("streams/cut"), "{}");
    sim->control(QStringLiteral("danmaku/close"), R"({"roomId": 1000004})");

    // Each tile meets its fault.
    for (int k : {kRoomInfo, kPlayAddress, kStream}) {
        if (!faults.value(k).isEmpty())
            QTRY_VERIFY2_WITH_TIMEOUT(requestsFor(*sim, kSubjects[k]) >= 1, kSubjects[k].name, 20000);
    }
    const bool atConnect = faultName == "http-500" || faultName == "hang" || faultName == "cut";
    if (faultName == "http-500")
        QTRY_VERIFY_WITH_TIMEOUT(wsEvents(*sim, "refused") >= 1, 30000);
    else if (atConnect)
        QTRY_VERIFY_WITH_TIMEOUT(wsEvents(*sim, "fault", kSubjects[kDanmaku].room) >= 1, 30000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(danmakuJoins(*sim, kSubjects[kDanmaku].room) >= 1, 30000);

    // It keeps running and keeps what it showed. The room info tile keeps its streamer's
    // name; the tiles without a stream keep asking for one, through their watchdogs.
    QVERIFY2(run->running(), run->output().right(3000).constData());
    if (!faults.value(kRoomInfo).isEmpty()) {
        QVERIFY2(TileView::seesText(run->screen(), tileArea(kRoomInfo), TileView::bottomStrip(tileArea(kRoomInfo)),
                     TileView::titleLabelText(QStringLiteral("Alice"))),
            "the room info tile lost its streamer's name");
        parkPointer();
    }
    for (int k : {kPlayAddress, kStream}) {
        if (faults.value(k).isEmpty())
            continue;
        const int asked = requestsFor(*sim, kSubjects[k]);
        QTRY_VERIFY2_WITH_TIMEOUT(requestsFor(*sim, kSubjects[k]) > asked, kSubjects[k].name, 15000);
    }
    // No comment shows while the danmaku connection fails.
    const QImage stillPane = run->screen().grab(pane);
    QTest::qWait(1500);
    QCOMPARE(PictureCheck::changedShare(run->screen().grab(pane), stillPane), 0.0);
    QVERIFY2(run->running(), run->output().right(3000).constData());

    // The tiles without a stream show no moving picture meanwhile. (A cut stream still
    // brings some seconds of picture each time.)
    QList<int> stillTiles;
    if (!faults.value(kPlayAddress).isEmpty())
        stillTiles << kPlayAddress;
    if (!faults.value(kStream).isEmpty() && faultName != "cut")
        stillTiles << kStream;
    QList<QImage> firstLooks;
    for (int k : stillTiles)
        firstLooks << run->screen().grab(pictureArea(k));
    QTest::qWait(600);
    for (int i = 0; i < stillTiles.size(); ++i) {
        const int k = stillTiles.at(i);
        QVERIFY2(PictureCheck::changedShare(firstLooks.at(i), run->screen().grab(pictureArea(k))) < 0.01,
            kSubjects[size_t(k)].name);
    }

    // The service comes back.
    sim->control(QStringLiteral("faults/clear"), "{}");
    QElapsedTimer clock;
    clock.start();
    std::array<PictureWatch, 3> pictures {PictureWatch(pictureArea(kRoomInfo)), PictureWatch(pictureArea(kPlayAddress)),
        PictureWatch(pictureArea(kStream))};
    qint64 commentsAt = -1;
    const QImage paneAtClear = run->screen().grab(pane);
    QDeadlineTimer deadline(60000);
    bool allBack = false;
    while (!allBack && !deadline.hasExpired()) {
        allBack = true;
        for (PictureWatch& picture : pictures)
            allBack = picture.look(run->screen(), clock.elapsed()) && allBack;
        if (commentsAt < 0 && PictureCheck::changedShare(run->screen().grab(pane), paneAtClear) > 0.005)
            commentsAt = clock.elapsed();
        allBack = allBack && commentsAt >= 0;
        QTest::qWait(150);
    }
    for (int k : {kRoomInfo, kPlayAddress, kStream})
        if (!faults.value(k).isEmpty())
            qInfo(
                "recovery %s %s %lld", kSubjects[size_t(k)].name, qPrintable(faultName), pictures[size_t(k)].backAt());
    qInfo("recovery %s %s %lld", kSubjects[kDanmaku].name, qPrintable(faultName), commentsAt);
    for (int k : {kRoomInfo, kPlayAddress, kStream}) {
        if (faults.value(k).isEmpty())
            continue;
        const qint64 back = pictures[size_t(k)].backAt();
        QVERIFY2(back >= 0 && back <= kPictureBoundMs,
            qPrintable(QStringLiteral("%1: picture back after %2 ms").arg(kSubjects[size_t(k)].name).arg(back)));
    }
    QVERIFY2(commentsAt >= 0 && commentsAt <= kCommentBoundMs,
        qPrintable(QStringLiteral("comments back after %1 ms").arg(commentsAt)));
    QVERIFY2(run->running(), run->output().right(3000).constData());
}

QTEST_MAIN(TestFaults)
#include "tst_e2e_faults.moc"
