#include "CardMenu.h"
#include "cards/CoverLabel.h"
#include "cards/LiverPanel.h"
#include "cards/OutlinedLabel.h"
#include "cards/RecordThread.h"
#include "cards/Recordings.h"
#include "cards/RoomMap.h"
#include "service/ServiceSession.h"
#include "support/LiveSim.h"
#include "widgets/Prompts.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMetaEnum>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace cards;

// A room's recording as the card panel keeps it: one recorder per room, whichever card asks
// for it; a card deleted while its room records, and one made again for that room; the
// recorder's states as its cards see them, its watchdog running exactly while it records.
class TestRecordings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cardMadeAgainForARecordingRoomShowsAndStopsThatRecording();
    void deletingACardCallsOffItsWaitingRecording();
    void cardDeletedFromItsOwnMenuGoesOnceTheMenuHasClosed();
    void recorderStatesComeInOrder_data();
    void recorderStatesComeInOrder();

private:
    std::unique_ptr<LiveSim> sim;
    std::unique_ptr<QTemporaryDir> dir;
};

namespace {

constexpr int kWaitMs = 30000;

LiverRecord full(const QString& roomId, int liveStatus)
{
    LiverRecord record;
    record.listed = true;
    record.uid = QStringLiteral("1");
    record.roomId = roomId;
    record.uname = QStringLiteral("录播");
    record.face = QStringLiteral("http://127.0.0.1:1/f");
    record.keyframe = QStringLiteral("http://127.0.0.1:1/k");
    record.liveStatus = liveStatus;
    return record;
}

RoomMap mapOf(const QString& roomId)
{
    RoomMap map;
    map.insert(roomId, false);
    return map;
}

qint64 sizeOf(const QString& path)
{
    return QFileInfo(path).size();
}

} // namespace

void TestRecordings::initTestCase()
{
    sim = std::make_unique<LiveSim>(R"({"rooms": [
        {"roomId": 7000001, "uid": 71, "uname": "A", "title": "T", "liveStatus": 1},
        {"roomId": 7000002, "uid": 72, "uname": "B", "title": "T", "liveStatus": 1},
        {"roomId": 7000003, "uid": 73, "uname": "C", "title": "T", "liveStatus": 1}]})");
    QVERIFY2(sim->started(), qPrintable(sim->startError()));
    sim->useEndpoints();
    widgets::Prompts::setRecording(true);
}

void TestRecordings::init()
{
    service::ServiceSession::instance().reset();
    sim->control("faults/clear", "{}");
    // The panel's own polls would race the records a test hands it.
    sim->control("fault", R"({"path": "/room/v2/Room/get_by_ids", "hang": true})");
    for (const char* room : {"7000001", "7000002", "7000003"})
        sim->control("room",
            QByteArray("{\"roomId\": ") + room + R"(, "liveStatus": 1, "stream": {"speed": 1, "burstMs": 1000}})");
    sim->clearLog();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    widgets::Prompts::takeShownMessages();
}

// The recording goes on when its card is deleted, and the card the room gets again is the
// recording's card: it shows the recording and its cancel stops it. The room never gets a
// second recorder.
void TestRecordings::cardMadeAgainForARecordingRoomShowsAndStopsThatRecording()
{
    const QString room = QStringLiteral("7000001");
    RoomMap map = mapOf(room);
    LiverPanel panel(map);
    panel.refreshRoomPanel({full(room, 1)});
    const QString path = dir->filePath("kept.flv");
    widgets::Prompts::setNextFileName(path);
    CardMenu::choose(*panel.coverList[0], QStringLiteral("录制(最高画质)"));
    QTRY_VERIFY_WITH_TIMEOUT(sizeOf(path) > 10000, kWaitMs);

    CardMenu::choose(*panel.coverList[0], QStringLiteral("删除"));
    const qint64 atDeletion = sizeOf(path);
    QTRY_VERIFY_WITH_TIMEOUT(sizeOf(path) > atDeletion + 10000, kWaitMs);

    panel.addLiverRoomList({room});
    CoverLabel* again = panel.coverList.last();
    QCOMPARE(again->roomID, room);
    panel.refreshRoomPanel({full(room, 1)});
    QTRY_COMPARE_WITH_TIMEOUT(again->stateLabel->text(), QStringLiteral("· 录制中 0min"), kWaitMs);
    QCOMPARE(again->stateLabel->brush().color(), QColor("#87CEFA"));
    QVERIFY(CardMenu::entries(*again).contains(QStringLiteral("取消录制")));

    CardMenu::choose(*again, QStringLiteral("取消录制"));
    QCOMPARE(again->stateLabel->text(), QStringLiteral("· 直播中"));
    QTest::qWait(500);
    const qint64 stopped = sizeOf(path);
    QTest::qWait(3500);
    QCOMPARE(sizeOf(path), stopped);
    QCOMPARE(int(sim->requests("/room/v1/Room/playUrl").size()), 1);
    QVERIFY(widgets::Prompts::takeShownMessages().isEmpty()); // the user's stop brings no end report
}

// A recording waiting for its room to go live waits through the card: once the card is
// deleted nothing starts it, not even when the room comes back with a new card and goes live.
void TestRecordings::deletingACardCallsOffItsWaitingRecording()
{
    const QString room = QStringLiteral("7000002");
    RoomMap map = mapOf(room);
    LiverPanel panel(map);
    panel.refreshRoomPanel({full(room, 0)});
    const QString path = dir->filePath("waiting.flv");
    widgets::Prompts::setNextFileName(path);
    CardMenu::choose(*panel.coverList[0], QStringLiteral("开播自动录制"));
    CardMenu::choose(*panel.coverList[0], QStringLiteral("删除"));

    panel.addLiverRoomList({room});
    CoverLabel* again = panel.coverList.last();
    panel.refreshRoomPanel({full(room, 0)});
    panel.refreshRoomPanel({full(room, 1)});
    QCOMPARE(again->stateLabel->text(), QStringLiteral("· 直播中"));
    QVERIFY(CardMenu::entries(*again).contains(QStringLiteral("录制(最高画质)")));
    QTest::qWait(1000);
    QVERIFY(sim->requests("/room/v1/Room/playUrl").empty());
    QVERIFY(!QFileInfo::exists(path));
}

// The user's way: a right click opens the card's menu, and "删除" is chosen in it. The card
// goes while its recording goes on, and the program stays up to poll the rooms left.
void TestRecordings::cardDeletedFromItsOwnMenuGoesOnceTheMenuHasClosed()
{
    const QString room = QStringLiteral("7000001");
    RoomMap map = mapOf(room);
    map.insert(QStringLiteral("7000002"), false);
    LiverPanel panel(map);
    panel.show();
    panel.refreshRoomPanel({full(room, 1), full(QStringLiteral("7000002"), 0)});
    const QString path = dir->filePath("menu.flv");
    widgets::Prompts::setNextFileName(path);
    QPointer<CoverLabel> card = panel.coverList[0];
    CardMenu::choose(*card, QStringLiteral("录制(最高画质)"));
    QTRY_VERIFY_WITH_TIMEOUT(sizeOf(path) > 10000, kWaitMs);

    bool chosen = false;
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("删除")) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                chosen = true;
                return;
            }
        }
    });
    QTest::mouseClick(card, Qt::RightButton, {}, QPoint(20, 20));
    QVERIFY(chosen);
    QTRY_VERIFY(card.isNull());
    QCOMPARE(panel.rooms().roomIds(), QStringList({"7000002"}));
    QCOMPARE(panel.coverList.size(), 1);
    const qint64 afterDeletion = sizeOf(path);
    QTRY_VERIFY_WITH_TIMEOUT(sizeOf(path) > afterDeletion + 10000, kWaitMs);
    QCOMPARE(int(sim->requests("/room/v1/Room/playUrl").size()), 1);
}

void TestRecordings::recorderStatesComeInOrder_data()
{
    QTest::addColumn<bool>("liveAtChoice");
    QTest::addColumn<QString>("end"); // offline: a poll shows the room offline; cancel; noStream
    QTest::addColumn<QStringList>("states"); // each with "+watchdog" when the watchdog ran at it
    QTest::addColumn<int>("reports");
    QTest::newRow("a recording chosen while offline waits, records once live and ends when offline again")
        << false << "offline" << QStringList {"Waiting", "Recording+watchdog", "Idle"} << 1;
    QTest::newRow("a recording chosen while live records at once and ends at the user's cancel without a report")
        << true << "cancel" << QStringList {"Recording+watchdog", "Idle"} << 0;
    QTest::newRow("a recording that can get no stream gives up, and its end is reported")
        << true << "noStream" << QStringList {"Recording+watchdog", "Idle"} << 1;
}

// Whoever asks for the room's recorder gets the card's; its states come in order, each once,
// the watchdog running exactly while it records, and the end report at most once.
void TestRecordings::recorderStatesComeInOrder()
{
    QFETCH(bool, liveAtChoice);
    QFETCH(QString, end);
    QFETCH(QStringList, states);
    QFETCH(int, reports);
    const QString room = QStringLiteral("7000003");
    if (end == QLatin1String("noStream"))
        sim->control("fault", R"({"path": "/room/v1/Room/playUrl", "room": "7000003", "status": 500})");
    RoomMap map = mapOf(room);
    LiverPanel panel(map);
    CoverLabel* card = panel.coverList[0];
    RecordThread* recorder = panel.recordings()->recorder(room);
    QCOMPARE(recorder, card->recorder());
    QCOMPARE(recorder->state(), RecordThread::State::Idle);
    QVERIFY(!recorder->watchdogActive());
    recorder->setRetryPauseUnitForTest(10);
    QStringList seen;
    const QMetaEnum names = QMetaEnum::fromType<RecordThread::State>();
    connect(recorder, &RecordThread::stateChanged, this, [&](RecordThread::State state) {
        seen << QString::fromLatin1(names.valueToKey(int(state)))
                + (recorder->watchdogActive() ? QStringLiteral("+watchdog") : QString());
    });
    QSignalSpy ended(panel.recordings(), &Recordings::recordingEnded);

    const QString path = dir->filePath("states.flv");
    panel.refreshRoomPanel({full(room, liveAtChoice ? 1 : 0)});
    widgets::Prompts::setNextFileName(path);
    CardMenu::choose(*card, liveAtChoice ? QStringLiteral("录制(最高画质)") : QStringLiteral("开播自动录制"));
    if (!liveAtChoice)
        panel.refreshRoomPanel({full(room, 1)});
    if (end == QLatin1String("offline")) {
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(path) > 10000, kWaitMs);
        panel.refreshRoomPanel({full(room, 0)});
    } else if (end == QLatin1String("cancel")) {
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(path) > 10000, kWaitMs);
        CardMenu::choose(*card, QStringLiteral("取消录制"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(seen, states, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(recorder->isFinished(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), reports, kWaitMs);
    QTest::qWait(1000);
    QCOMPARE(seen, states);
    QCOMPARE(ended.count(), reports);
    QCOMPARE(widgets::Prompts::takeShownMessages().size(), reports);
    QVERIFY(!recorder->watchdogActive());
    QCOMPARE(card->stateLabel->text(),
        end == QLatin1String("offline") ? QStringLiteral("· 未开播") : QStringLiteral("· 直播中"));
}

QTEST_MAIN(TestRecordings)
#include "test_recordings.moc"
