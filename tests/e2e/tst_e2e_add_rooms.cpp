// A new user's road, driven as a user would with the pointer and the keyboard, from an empty
// program folder: "+" opens the add-room dialog, typed room numbers and a hot row's "添加" go
// into its line, "完成" makes cards of them, a card dragged onto a tile plays there with its
// comments, and the next start shows the same cards, layout and rooms.
#include "PictureCheck.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "support/LiveSim.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

const char* const kScenario = R"({"rooms": [
  {"roomId": 1000001, "uid": 70001, "uname": "星野ミナ", "title": "早安聊天", "liveStatus": 1, "parentAreaId": 9,
   "stream": {"speed": 1, "burstMs": 6000},
   "comments": {"intervalMs": 500, "texts": ["早上好", "来了来了"]}},
  {"roomId": 1000002, "uid": 70002, "uname": "月见ルナ", "title": "晚间歌会", "liveStatus": 1, "parentAreaId": 9,
   "stream": {"speed": 1, "burstMs": 6000}},
  {"roomId": 1000003, "uid": 70003, "uname": "白鹭Sora", "title": "恐怖解谜", "liveStatus": 0, "parentAreaId": 6}
]})";

const QString kDialogTitle = QStringLiteral("添加直播间（房号太多的话尽量分批次添加 避免卡死）");

// Where things stand in a main window with its control bar (fixed sizes, from the window's
// top left corner) and in the add-room dialog.
const QPoint kPlusButton(318, 84);
const QPoint kFirstCard(489, 84);
constexpr int kCardPitch = 165;
const QRect kCardStrip(410, 32, 900, 86);
constexpr int kGridTop = 145;
const QPoint kRoomLine(270, 52);
const QPoint kDoneButton(530, 25);
const QPoint kHotRowHeader(30, 179); // the "添加" of the first hot row; the next is 31 px lower
constexpr int kHotRowHeight = 31;

void xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    QVERIFY2(tool.waitForFinished(10000), "xdotool did not end");
    QCOMPARE(tool.exitCode(), 0);
}

void click(const QPoint& at)
{
    xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

// A drag with the left button held, in small steps as a hand moves.
void drag(const QPoint& from, const QPoint& to)
{
    xdotool({"mousemove", QString::number(from.x()), QString::number(from.y())});
    xdotool({"mousedown", "1"});
    for (int step = 1; step <= 12; ++step) {
        const QPoint at = from + (to - from) * step / 12;
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
        QTest::qWait(60);
    }
    QTest::qWait(300);
    xdotool({"mouseup", "1"});
}

QStringList roomIds(const Json& record)
{
    QStringList ids;
    if (record.is_object() && record.contains("roomid") && record["roomid"].is_object())
        for (auto it = record["roomid"].begin(); it != record["roomid"].end(); ++it)
            ids << QString::fromStdString(it.key());
    return ids;
}

QString player0(const Json& record)
{
    if (!record.is_object() || !record.contains("player") || !record["player"].is_array() || record["player"].empty())
        return {};
    return RoomSettings::roomAt(record["player"], 0);
}

bool seesMovingPattern(X11Screen& screen, const QRect& area, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QImage first = screen.grab(area);
        if (PictureCheck::showsPattern(first)) {
            QTest::qWait(1000);
            if (PictureCheck::changedShare(first, screen.grab(area)) > 0.01)
                return true;
        } else {
            QTest::qWait(200);
        }
    }
    return false;
}

bool danmakuJoined(const LiveSim& sim, const QString& room)
{
    for (const auto& entry : sim.log()) {
        if (entry.value("kind", "") == "ws" && entry.value("event", "") == "message"
            && QString::fromStdString(entry.value("room", Json()).dump()).contains(room))
            return true;
    }
    return false;
}

} // namespace

class TestAddRooms : public QObject
{
    Q_OBJECT

private slots:
    void newUserAddsRoomsAndWatches_data();
    void newUserAddsRoomsAndWatches();
};

void TestAddRooms::newUserAddsRoomsAndWatches_data()
{
    QTest::addColumn<QString>("service");
    QTest::newRow("classic service") << "classic";
    // Today's hot lists answer only signed requests that carry the live page's access_id.
    QTest::newRow("today's service") << "current";
}

// The hot list requests that were answered with a list: all of them in the classic form, the
// signed ones with the page's token in today's.
static int hotListsAnswered(const LiveSim& sim, const QString& service)
{
    int answered = 0;
    for (const Json& entry : sim.requests("/xlive/web-interface/v1/second/getList")) {
        const QString query = QString::fromStdString(entry.value("query", std::string()));
        answered += service == QLatin1String("classic") || query.contains(QLatin1String("w_webid="));
    }
    return answered;
}

void TestAddRooms::newUserAddsRoomsAndWatches()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
    QFETCH(QString, service);
    Json scenario = Json::parse(kScenario);
    scenario["protocol"] = service.toStdString();
    LiveSim sim(scenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));

    // An empty program folder: no settings file.
    ProgramRun run(sim, Json());
    QVERIFY(run.start());
    const unsigned long window = run.waitForMainWindow();
    QVERIFY2(window, run.output().constData());
    X11Screen& screen = run.screen();
    const QRect area = screen.geometry(window);
    const QPoint origin = area.topLeft();

    // The hot lists are fetched once at start, before anyone asks.
    QTRY_COMPARE_WITH_TIMEOUT(hotListsAnswered(sim, service), 25, 30000);
    const QImage emptyStrip = screen.grab(kCardStrip.translated(origin));

    click(origin + kPlusButton);
    unsigned long dialog = 0;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = screen.findWindow(kDialogTitle)) != 0, 15000);
    const QPoint dialogOrigin = screen.geometry(dialog).topLeft();
    QTest::qWait(500);

    click(dialogOrigin + kRoomLine);
    xdotool({"type", "--delay", "50", "1000001 1000003"});
    // The hot list of the first area holds the two live rooms of that area; the first is in the
    // line already, the second is appended.
    click(dialogOrigin + kHotRowHeader);
    click(dialogOrigin + kHotRowHeader + QPoint(0, kHotRowHeight));
    screen.grab(screen.geometry(dialog)).save(run.folder() + QStringLiteral("/dialog.png"));
    click(dialogOrigin + kDoneButton);
    QTRY_VERIFY_WITH_TIMEOUT(screen.findWindow(kDialogTitle) == 0, 10000);

    // A fresh record comes with rooms of its own; the added ones follow them, in the line's order.
    const QStringList added = {"1000001", "1000003", "1000002"};
    QTRY_COMPARE_WITH_TIMEOUT(roomIds(run.savedSettings()).mid(roomIds(run.savedSettings()).size() - 3), added, 20000);
    const QStringList freshRooms = roomIds(run.savedSettings()).mid(0, roomIds(run.savedSettings()).size() - 3);
    for (const QString& room : added)
        QVERIFY(!freshRooms.contains(room));
    // The cards show their streamers once the poller has asked about the new rooms.
    QTRY_VERIFY_WITH_TIMEOUT(
        PictureCheck::changedShare(emptyStrip, screen.grab(kCardStrip.translated(origin))) > 0.2, 30000);
    screen.grab(area).save(run.folder() + QStringLiteral("/cards.png"));

    // The fresh record pins its first two rooms, which lead the strip; then come the live
    // rooms. The third card is one of the two live rooms added, and goes onto the first tile.
    const QRect grid(origin + QPoint(0, kGridTop), QSize(area.width(), area.height() - kGridTop));
    const QRect tile0(grid.topLeft(), grid.size() / 2);
    drag(origin + kFirstCard + QPoint(2 * kCardPitch, 0), tile0.center());
    QString dropped;
    QTRY_VERIFY_WITH_TIMEOUT(!(dropped = player0(run.savedSettings())).isEmpty() && dropped != "0", 20000);
    QVERIFY2(dropped == "1000001" || dropped == "1000002", qPrintable(dropped));
    QVERIFY2(seesMovingPattern(screen, tile0.adjusted(200, 40, -40, -60), 40000), "the tile shows no moving picture");
    QTRY_VERIFY_WITH_TIMEOUT(danmakuJoined(sim, dropped), 20000);
    screen.grab(area).save(run.folder() + QStringLiteral("/playing.png"));

    QVERIFY(run.closeAndWait());
    const Json saved = run.savedSettings();
    QVERIFY(saved.is_object());

    // The next start, from the settings the first run left.
    sim.clearLog();
    ProgramRun again(sim, saved);
    QVERIFY(again.start());
    const unsigned long window2 = again.waitForMainWindow();
    QVERIFY2(window2, again.output().constData());
    const QRect area2 = again.screen().geometry(window2);
    const QRect grid2(area2.topLeft() + QPoint(0, kGridTop), QSize(area2.width(), area2.height() - kGridTop));
    QVERIFY2(
        seesMovingPattern(again.screen(), QRect(grid2.topLeft(), grid2.size() / 2).adjusted(200, 40, -40, -60), 40000),
        "after the restart the tile shows no moving picture");
    QTRY_VERIFY_WITH_TIMEOUT(
        PictureCheck::changedShare(emptyStrip, again.screen().grab(kCardStrip.translated(area2.topLeft()))) > 0.2,
        30000);
    QVERIFY(again.closeAndWait());
    const Json savedAgain = again.savedSettings();
    QCOMPARE(roomIds(savedAgain), roomIds(saved));
    QCOMPARE(QString::fromStdString(savedAgain["layout"].dump()), QString::fromStdString(saved["layout"].dump()));
    QCOMPARE(QString::fromStdString(savedAgain["player"].dump()), QString::fromStdString(saved["player"].dump()));
}

QTEST_MAIN(TestAddRooms)
#include "tst_e2e_add_rooms.moc"
