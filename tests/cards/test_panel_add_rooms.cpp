/*
 * Tests the add-room dialog through its panel: one simulator serves two live rooms for the whole
 * case, and each test builds a panel on a fresh temporary folder. Tests drive the dialog by object
 * names such as "hotTable", "roomLine" and "doneButton", and count the simulator's logged requests
 * to tell whether a fetch ran.
 */
#include "cards/AddLiverRoomWidget.h"
#include "cards/CoverLabel.h"
#include "cards/GetHotLiver.h"
#include "cards/LiverPanel.h"
#include "cards/RoomMap.h"
#include "support/LiveSim.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using cards::AddLiverRoomWidget;
using cards::LiverPanel;
using cards::RoomMap;

// The card panel with its add-room dialog: opening fetches the hot lists again (one fetch at
// a time) and brings the dialog up; "完成" adds the rooms as cards to the panel's room map.
class TestPanelAddRooms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void openingFetchesHotListsOnceAtATime();
    void doneAddsCardsAndSaves();

private:
    std::unique_ptr<LiveSim> sim;
    std::unique_ptr<QTemporaryDir> utils;
};

void TestPanelAddRooms::initTestCase()
{
    // The two rooms sit in different parent areas, so the hot lists the dialog fetches have
    // entries to show.
    sim = std::make_unique<LiveSim>(R"({"rooms": [
        {"roomId": 1000001, "uid": 91, "uname": "A", "title": "TA", "liveStatus": 1, "parentAreaId": 9},
        {"roomId": 1000002, "uid": 92, "uname": "B", "title": "TB", "liveStatus": 1, "parentAreaId": 2}]})");
    QVERIFY2(sim->started(), qPrintable(sim->startError()));
    sim->useEndpoints();
}

void TestPanelAddRooms::init()
{
    sim->clearLog();
    // A new folder per test, handed to the panel, so that no test sees what an earlier panel left
    // there.
    utils = std::make_unique<QTemporaryDir>();
}

void TestPanelAddRooms::openingFetchesHotListsOnceAtATime()
{
    RoomMap map;
    LiverPanel panel(map, nullptr, utils->path());
    AddLiverRoomWidget* dialog = panel.addLiverRoomWidget;
    QVERIFY(dialog && dialog->isWindow() && dialog->isHidden());
    // The dialog is built with the panel, but nothing is fetched before the first opening.
    QCOMPARE(int(sim->requests("/xlive/web-interface/v1/second/getList").size()), 0);

    QSignalSpy ended(dialog->hotLiverFetcher(), &QThread::finished);
    panel.openLiverRoomPanel();
    QVERIFY(dialog->isVisible());
    panel.openLiverRoomPanel(); // while the fetch runs: shown again, no second fetch
    QVERIFY(dialog->isVisible());
    QVERIFY(ended.wait(60000));
    // The short wait lets queued results reach the dialog before the log and table are checked.
    QTest::qWait(300);
    // One fetch makes 25 list requests, so the second opening above added none.
    QCOMPARE(int(sim->requests("/xlive/web-interface/v1/second/getList").size()), 25);
    auto* hot = dialog->findChild<QTableWidget*>("hotTable");
    QTRY_VERIFY(hot->item(0, 2) && hot->item(0, 2)->text() == QStringLiteral("1000001"));

    // Once that fetch is over, the next opening fetches again.
    panel.openLiverRoomPanel();
    QVERIFY(ended.wait(60000));
    // 25 more, 50 in all: a fresh fetch, not results kept from the first.
    QCOMPARE(int(sim->requests("/xlive/web-interface/v1/second/getList").size()), 50);

    panel.closeLiverRoomPanel();
    QVERIFY(dialog->isHidden());
}

void TestPanelAddRooms::doneAddsCardsAndSaves()
{
    RoomMap map;
    map.insert(QStringLiteral("1000002"));
    LiverPanel panel(map, nullptr, utils->path());
    QSignalSpy saves(&panel, &LiverPanel::roomsChanged);
    panel.openLiverRoomPanel();
    AddLiverRoomWidget* dialog = panel.addLiverRoomWidget;
    // Spaces and a tab split the line and "x" is dropped; 1000002 is already mapped, so only
    // 1000001 and 1000003 are appended, in order.
    dialog->findChild<QLineEdit*>("roomLine")->setText(QStringLiteral("1000001 x 1000002\t1000003"));
    QTest::mouseClick(dialog->findChild<QPushButton*>("doneButton"), Qt::LeftButton);
    QVERIFY(dialog->isHidden());
    QTRY_COMPARE(panel.rooms().roomIds(), QStringList({"1000002", "1000001", "1000003"}));
    QCOMPARE(panel.coverList.size(), 3);
    QVERIFY(saves.count() >= 1);
    QCOMPARE(saves.last().at(0).value<RoomMap>(), panel.rooms());

    // An empty line still reaches the panel, which saves again.
    const int before = saves.count();
    panel.openLiverRoomPanel();
    QTest::mouseClick(dialog->findChild<QPushButton*>("doneButton"), Qt::LeftButton);
    QTRY_VERIFY(saves.count() > before);
    // The second "完成" adds no room, so the map keeps its three.
    QCOMPARE(panel.rooms().size(), 3);
}

QTEST_MAIN(TestPanelAddRooms)
#include "test_panel_add_rooms.moc"
