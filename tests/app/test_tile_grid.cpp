#include "app/MainWindow.h"
#include "app/SettingsFile.h"
#include "app/TileGrid.h"
#include "danmaku/OverlayController.h"
#include "danmaku/TextBrowser.h"
#include "danmaku/TextOpation.h"
#include "player/RoomSession.h"
#include "player/VideoWidget.h"
#include "service/WaitQueue.h"
#include "support/MainWindowFixture.h"
#include "widgets/Prompts.h"
#include "widgets/Slider.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

using app::MainWindow;
using app::SettingsRecord;
using Json = SettingsRecord::Json;
using player::RoomSession;
using player::VideoWidget;
using namespace tileview;

namespace {

// The streams start with a few seconds of picture at once, as the service's picture cache
// sends them, so that a tile plays soon after it asked. Room 1004's stream stops after its
// first bytes and never reaches the player.
const char* const kScenario = R"({"rooms": [
    {"roomId": 1001, "uid": 1, "uname": "Alpha", "title": "alpha live", "liveStatus": 1,
     "stream": {"burstMs": 8000}},
    {"roomId": 1002, "uid": 2, "uname": "Beta", "title": "beta live", "liveStatus": 1,
     "stream": {"burstMs": 8000}},
    {"roomId": 1003, "uid": 3, "uname": "Gamma", "title": "gamma offline", "liveStatus": 0},
    {"roomId": 1004, "uid": 4, "uname": "Delta", "title": "delta stalls", "liveStatus": 1,
     "stream": {"stallAfterBytes": 20000}}
]})";

bool streaming(const VideoWidget* tile)
{
    const RoomSession::State state = tile->session().state();
    return state == RoomSession::State::Loading || state == RoomSession::State::Playing;
}

} // namespace

// The main window's tile grid, with a recording player in every tile and the simulator
// answering the room questions.
class TestTileGrid : public QObject
{
    Q_OBJECT
private:
    MainWindowFixture f;

private slots:
    void initTestCase() { QVERIFY2(f.setUp(kScenario), qPrintable(f.startError())); }

    void init() { f.prepare(); }

    void cleanupTestCase() { f.tearDown(); }

    void staggeredStart()
    {
        Json record = SettingsRecord::fresh().toJson();
        record["player"] = Json::parse(R"(["1001", 0, "0", "0", "1002", "0", "0", "0", "0"])");
        f.writeSettings(record);
        auto window = f.makeWindow();
        app::TileGrid* tiles = window->tiles();
        QCOMPARE(f.playerCount(), size_t(18));
        // Nothing starts inside the construction: the first tick needs the event loop. (Asked
        // before anything here runs the event loop: reading the simulator's log does, and the
        // first tick may come during it.)
        QCOMPARE(tiles->tile(0)->session().state(), RoomSession::State::Held);
        QCOMPARE(tiles->tile(0)->session().title(), QStringLiteral("未定义的直播间"));
        QVERIFY(!f.gridPlayer(0).calls.contains(QStringLiteral("stop")));
        QVERIFY(window->findChild<QTimer*>(QStringLiteral("startTimer"))->isActive());
        for (int k = 0; k < 4; ++k)
            QVERIFY(tiles->tile(k)->isVisibleTo(window.get()));
        QVERIFY(!tiles->tile(4)->isVisibleTo(window.get()));
        QCOMPARE(window->grid()->count(), 4);

        QList<std::shared_ptr<QSignalSpy>> cleared;
        for (int k = 0; k < 9; ++k)
            cleared << std::make_shared<QSignalSpy>(&tiles->tile(k)->session(), &RoomSession::deleteMedia);
        MainWindowFixture::finishStart(*window);

        // The first tile asks about its room once and starts its download.
        VideoWidget* zero = tiles->tile(0);
        QTRY_COMPARE(titleLabel(zero)->text(), QStringLiteral("Alpha"));
        QTRY_COMPARE(f.playUrlRequests(QStringLiteral("1001")), 1);
        QCOMPARE(f.roomInfoRequests(QStringLiteral("1001")), 1);
        QVERIFY(streaming(zero));
        for (int k = 1; k < 4; ++k) {
            QCOMPARE(cleared[k]->count(), 1); // empty tiles are cleared by their reload
            QCOMPARE(tiles->tile(k)->session().state(), RoomSession::State::Empty);
        }
        QCOMPARE(cleared[0]->count(), 0);
        // A room stored outside the layout is not loaded; those tiles' players are stopped.
        QCOMPARE(f.roomInfoRequests(QStringLiteral("1002")), 0);
        for (int k = 4; k < 9; ++k) {
            QCOMPARE(cleared[k]->count(), 0);
            QVERIFY(tiles->tile(k)->session().roomId().isNone());
            QCOMPARE(tiles->tile(k)->session().state(), RoomSession::State::Empty);
            QVERIFY(f.gridPlayer(k).calls.contains(QStringLiteral("stop")));
        }
        QCOMPARE(window->settings().player[4].text(), QStringLiteral("1002"));
        QVERIFY(window->settings().player[1].isNone());
    }

    void positionStoredWithoutARoomStartsEmpty_data()
    {
        QTest::addColumn<QByteArray>("entry"); // position 0 of `player`, as the file holds it
        QTest::newRow("the number 0") << QByteArray("0");
        QTest::newRow("the text 0") << QByteArray(R"("0")");
        QTest::newRow("an empty text") << QByteArray(R"("")");
    }

    // However the file says that a position has no room, its tile starts empty and the service
    // is asked about no room for it.
    void positionStoredWithoutARoomStartsEmpty()
    {
        QFETCH(QByteArray, entry);
        Json record = SettingsRecord::fresh().toJson();
        record["player"] = Json::parse(R"([0, "1001", "0", "0", "0", "0", "0", "0", "0"])");
        record["player"][0] = Json::parse(entry.toStdString());
        f.writeSettings(record);
        auto window = f.makeWindow();
        VideoWidget* zero = window->tiles()->tile(0);
        QSignalSpy cleared(&zero->session(), &RoomSession::deleteMedia);
        MainWindowFixture::finishStart(*window);

        QTRY_VERIFY(streaming(window->tiles()->tile(1)));
        QTRY_VERIFY(service::WaitQueue::gui().idle());
        QCOMPARE(zero->session().state(), RoomSession::State::Empty);
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(titleLabel(zero)->text(), QStringLiteral("未定义"));
        QCOMPARE(f.requests(MainWindowFixture::kRoomInfoPath, {}), f.roomInfoRequests(QStringLiteral("1001")));
        QCOMPARE(f.requests(MainWindowFixture::kPlayUrlPath, {}), f.playUrlRequests(QStringLiteral("1001")));
    }

    // An emptied position is stored as the number 0, as the file has always held it, whatever
    // the position held before.
    void deleteMediaStoresTheNumberZero()
    {
        Json record = SettingsRecord::fresh().toJson();
        record["player"] = Json::parse(R"(["1001", "0", 0, "0", "0", "0", "0", "0", "0"])");
        f.writeSettings(record);
        auto window = f.makeWindow();
        for (int k : {0, 1, 2})
            window->tiles()->deleteMedia(k);
        const Json written = window->settings().toJson()["player"];
        for (int k : {0, 1, 2}) {
            QVERIFY2(written[size_t(k)].is_number_integer(), written.dump().c_str());
            QCOMPARE(written[size_t(k)].get<int>(), 0);
        }
        QCOMPARE(written[3], Json("0"));
        // The file has it so too, once the save asked for by the emptied room is written.
        const auto savedPlayer = [this](size_t k) {
            const Json saved = f.savedJson();
            return saved.is_object() && saved.contains("player") ? saved["player"][k] : Json();
        };
        QTRY_COMPARE(savedPlayer(0), Json(0));
        QCOMPARE(savedPlayer(3), Json("0"));
    }

    void layoutChangePausesHidesAndResumes()
    {
        auto window = f.makeWindow();
        MainWindowFixture::finishStart(*window);
        app::TileGrid* tiles = window->tiles();
        tiles->addCoverToPlayer(0, QStringLiteral("1001"));
        tiles->addCoverToPlayer(1, QStringLiteral("1002"));
        VideoWidget* zero = tiles->tile(0);
        VideoWidget* one = tiles->tile(1);
        // Both play, their downloads writing into their cache files.
        QTRY_COMPARE(zero->session().state(), RoomSession::State::Playing);
        QTRY_COMPARE(one->session().state(), RoomSession::State::Playing);
        QVERIFY(QFile::exists(f.cacheFile(1)));
        QTRY_VERIFY(service::WaitQueue::gui().idle());
        const int reloadsBefore = int(f.sim().requests(MainWindowFixture::kRoomInfoPath).size());

        window->waitForSave(); // the layout change asks for a save of its own
        zero->session().mediaPlay(player::PlayCommand::Pause); // paused by the user: a layout change resumes it
        f.gridPlayer(0).calls.clear();
        f.gridPlayer(1).calls.clear();
        tiles->changeLayout({{0, 0, 1, 1}});
        QCOMPARE(window->grid()->count(), 1);
        QVERIFY(!one->isVisibleTo(window.get()));
        QVERIFY(overlay(one)->isHidden());
        // Out of the grid the tile keeps its room, paused, with nothing running for it: its
        // download ends at its next piece and takes its cache file with it.
        QCOMPARE(one->session().roomId().text(), QStringLiteral("1002"));
        QCOMPARE(one->session().state(), RoomSession::State::Held);
        QCOMPARE(f.gridPlayer(1).calls, QStringList {"pause"});
        QCOMPARE(f.gridPlayer(0).calls, QStringList({"pause", "play"}));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(f.cacheFile(1)), 15000);
        QVERIFY(window->settings().danmu[0].shown);
        QVERIFY(overlay(zero)->isVisible());
        QCOMPARE(window->settings().layout.size(), size_t(1));
        QTRY_COMPARE(f.saved().layout.size(), size_t(1));

        f.gridPlayer(1).calls.clear();
        window->waitForSave();
        window->tiles()->changeLayout({{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}});
        QVERIFY(one->isVisibleTo(window.get()));
        QCOMPARE(f.gridPlayer(1).calls, QStringList({"pause", "play"}));
        QVERIFY(!f.gridPlayer(2).calls.contains(QStringLiteral("play"))); // no room, not resumed
        // Only paused and resumed: no tile was reloaded, no download started again.
        QCOMPARE(one->session().state(), RoomSession::State::Held);
        QCOMPARE(int(f.sim().requests(MainWindowFixture::kRoomInfoPath).size()), reloadsBefore);
        QVERIFY(!QFile::exists(f.cacheFile(1)));
        QTRY_COMPARE(f.saved().layout.size(), size_t(3));
    }

    // The watchdogs of a tile that leaves the grid stop: a stalled download that they kept
    // loading again in the grid is left alone outside it.
    void aTileLeavingTheGridStopsItsWatchdogs()
    {
        auto window = f.makeWindow();
        MainWindowFixture::finishStart(*window);
        VideoWidget* one = window->tiles()->tile(1);
        one->session().setWatchdogIntervalForTest(100);
        window->tiles()->addCoverToPlayer(1, QStringLiteral("1004"));
        QTRY_VERIFY_WITH_TIMEOUT(f.roomInfoRequests(QStringLiteral("1004")) >= 3, 20000);

        QTRY_VERIFY(service::WaitQueue::gui().idle());
        window->tiles()->changeLayout({{0, 0, 1, 1}});
        QCOMPARE(one->session().state(), RoomSession::State::Held);
        const int asked = f.roomInfoRequests(QStringLiteral("1004"));
        QTest::qWait(1000); // ten watchdog rounds
        QCOMPARE(f.roomInfoRequests(QStringLiteral("1004")), asked);
        QCOMPARE(one->session().state(), RoomSession::State::Held);
        QCOMPARE(one->session().roomId().text(), QStringLiteral("1004"));
    }

    void exchangeSwapsTilesLabelsAndRooms()
    {
        auto window = f.makeWindow();
        // Within the test screen, which would otherwise push the overlays of the tiles beyond
        // its edge back onto it.
        window->setGeometry(QRect(0, 0, 790, 590));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        MainWindowFixture::finishStart(*window);
        app::TileGrid* tiles = window->tiles();
        tiles->addCoverToPlayer(0, QStringLiteral("1001"));
        tiles->addCoverToPlayer(3, QStringLiteral("1002"));
        VideoWidget* a = tiles->tile(0);
        VideoWidget* b = tiles->tile(3);
        QTRY_COMPARE(a->session().state(), RoomSession::State::Playing);
        QTRY_COMPARE(b->session().state(), RoomSession::State::Playing);
        QTRY_VERIFY(topLabel(a)->text().contains(QStringLiteral("窗口1  alpha live")));
        QTRY_VERIFY(topLabel(b)->text().contains(QStringLiteral("窗口4  beta live")));
        // A new stream brings its overlay back to the surface's corner, and then leaves it
        // where the user puts it: the user puts A's a little aside.
        QTRY_COMPARE(overlay(a)->pos(), a->surfaceTopLeft());
        QTRY_COMPARE(overlay(b)->pos(), b->surfaceTopLeft());
        QTest::qWait(10 * danmaku::OverlayController::kPlacementInterval);
        dragOverlay(overlay(a), QPoint(30, 20));
        const QPoint aSurface = a->surfaceTopLeft();
        const QPoint bSurface = b->surfaceTopLeft();
        const QPoint aOffset = overlay(a)->pos() - aSurface;
        const QPoint bOffset = overlay(b)->pos() - bSurface;
        QCOMPARE(aOffset, QPoint(30, 20));
        QCOMPARE(bOffset, QPoint(0, 0));

        window->waitForSave();
        tiles->exchangeMedia(
            0, service::RoomId::fromText(QStringLiteral("1001")), 3, service::RoomId::fromText(QStringLiteral("1002")));
        // The overlays go at once where their tiles are going, at the same place on the surface.
        QCOMPARE(overlay(a)->pos(), bSurface + aOffset);
        QCOMPARE(overlay(b)->pos(), aSurface + bOffset);
        QCOMPARE(tiles->tile(0), b);
        QCOMPARE(tiles->tile(3), a);
        QCOMPARE(a->id(), 3);
        QCOMPARE(b->id(), 0);
        QVERIFY(topLabel(b)->text().contains(QStringLiteral("窗口1  beta live")));
        QVERIFY(topLabel(a)->text().contains(QStringLiteral("窗口4  alpha live")));
        QCOMPARE(window->settings().player[0].text(), QStringLiteral("1002"));
        QCOMPARE(window->settings().player[3].text(), QStringLiteral("1001"));
        // Both go on with their own streams.
        QCOMPARE(a->session().roomId().text(), QStringLiteral("1001"));
        QCOMPARE(b->session().roomId().text(), QStringLiteral("1002"));
        QCOMPARE(a->session().state(), RoomSession::State::Playing);
        QCOMPARE(b->session().state(), RoomSession::State::Playing);
        // The tiles stand in each other's cells, and the overlays stay with them.
        const auto cellOf = [&window](QWidget* tile) {
            int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
            window->grid()->getItemPosition(window->grid()->indexOf(tile), &row, &column, &rowSpan, &columnSpan);
            return QPoint(column, row);
        };
        QCOMPARE(cellOf(b), QPoint(0, 0));
        QCOMPARE(cellOf(a), QPoint(1, 1));
        QTRY_COMPARE(a->surfaceTopLeft(), bSurface);
        QTRY_COMPARE(b->surfaceTopLeft(), aSurface);
        QTRY_COMPARE(overlay(a)->pos(), a->surfaceTopLeft() + aOffset);
        QTRY_COMPARE(overlay(b)->pos(), b->surfaceTopLeft() + bOffset);
        QTRY_COMPARE(f.saved().player[0].text(), QStringLiteral("1002"));
        QCOMPARE(f.saved().player[3].text(), QStringLiteral("1001"));

        // A drag from a floating window changes nothing.
        tiles->exchangeMedia(
            9, service::RoomId::fromText(QStringLiteral("1001")), 0, service::RoomId::fromText(QStringLiteral("1002")));
        QCOMPARE(tiles->tile(0), b);
        QCOMPARE(b->id(), 0);
        QCOMPARE(window->settings().player[0].text(), QStringLiteral("1002"));
    }

    void refreshReloadsEveryTileOfTheRoom()
    {
        auto window = f.makeWindow();
        MainWindowFixture::finishStart(*window);
        app::TileGrid* tiles = window->tiles();
        tiles->addCoverToPlayer(0, QStringLiteral("1001"));
        tiles->addCoverToPlayer(2, QStringLiteral("1001"));
        tiles->addCoverToPlayer(6, QStringLiteral("1001")); // outside the layout, still included
        tiles->addCoverToPlayer(1, QStringLiteral("1002"));
        QTRY_VERIFY(service::WaitQueue::gui().idle());
        f.sim().clearLog();
        tiles->refreshPlayerStatus({QStringLiteral("1001"), QStringLiteral("1003")});
        // The tiles' room info waits come one after another.
        QTRY_COMPARE(f.roomInfoRequests(QStringLiteral("1001")), 3);
        QTRY_VERIFY(service::WaitQueue::gui().idle());
        QCOMPARE(f.roomInfoRequests(QStringLiteral("1001")), 3);
        QCOMPARE(f.roomInfoRequests(QStringLiteral("1002")), 0);
        QCOMPARE(f.roomInfoRequests(QStringLiteral("1003")), 0);
    }

    void minimiseHidesOverlays()
    {
        auto window = f.makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        MainWindowFixture::finishStart(*window);
        app::TileGrid* tiles = window->tiles();
        // The user shows the overlays of tiles 0, 2 and 3 and hides that of tile 1 with their
        // "弹" buttons.
        const auto setShown = [](VideoWidget* tile, bool shown) {
            if (overlay(tile)->isVisible() != shown)
                button(tile, QStringLiteral("danmuButton"))->click();
            QCOMPARE(overlay(tile)->isVisible(), shown);
        };
        for (int k : {0, 2, 3})
            setShown(tiles->tile(k), true);
        setShown(tiles->tile(1), false);
        QVERIFY(!window->settings().danmu[1].shown);
        QVERIFY(window->settings().danmu[5].shown); // outside the layout, shown by its entry

        window->showMinimized();
        QTRY_VERIFY(window->isMinimized());
        for (int k = 0; k < 9; ++k)
            QVERIFY(overlay(tiles->tile(k))->isHidden());

        window->showNormal();
        QTRY_VERIFY(!window->isMinimized());
        for (int k : {0, 2, 3})
            QVERIFY(overlay(tiles->tile(k))->isVisible());
        QVERIFY(overlay(tiles->tile(1))->isHidden());
        for (int k = 4; k < 9; ++k)
            QVERIFY(overlay(tiles->tile(k))->isHidden());
    }

    void aTilesOwnChangesAreSaved()
    {
        auto window = f.makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        MainWindowFixture::finishStart(*window);
        // The labels stay where the pointer put them: the idle timer does not hide them here.
        window->findChild<QTimer*>(QStringLiteral("mouseTrackTimer"))->stop();
        VideoWidget* tile = window->tiles()->tile(2);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(tile, &enter);
        QVERIFY(labelsShown(tile));

        // Each change below asks for a save of its own: the ones before are written first.
        window->waitForSave();
        QTest::mouseClick(button(tile, QStringLiteral("volumeButton")), Qt::LeftButton);
        QCOMPARE(f.gridPlayer(2).muted, 1);
        QCOMPARE(window->settings().muted[2], 2);
        QTRY_COMPARE(f.saved().muted[2], 2);

        widgets::Slider* volume = slider(tile);
        window->waitForSave();
        QTest::mousePress(volume, Qt::LeftButton, {}, QPoint(33, volume->height() / 2));
        QTest::mouseRelease(volume, Qt::LeftButton, {}, QPoint(33, volume->height() / 2));
        QCOMPARE(f.gridPlayer(2).volume, 33);
        QTRY_COMPARE(f.saved().volume[2], 33);

        window->waitForSave();
        tile->session().chooseAudioChannel(5);
        QTRY_COMPARE(f.saved().audioChannel[2], 5);

        widgets::Slider* opacity = overlay(tile)->optionWidget->opacitySlider;
        window->waitForSave();
        QTest::mousePress(opacity, Qt::LeftButton, {}, QPoint(80, opacity->height() / 2));
        QTRY_COMPARE(f.saved().danmu[2].opacity, 80);
        QCOMPARE(f.saved().danmu[3].opacity, 50); // only that tile's entry
        QCOMPARE(f.saved().muted[3], 1);
        QCOMPARE(f.saved().volume[3], 50);
    }

    void importTakesEffectOnTheTiles()
    {
        auto window = f.makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        MainWindowFixture::finishStart(*window);
        window->tiles()->addCoverToPlayer(1, QStringLiteral("1002"));
        QTRY_VERIFY(service::WaitQueue::gui().idle());

        Json preset = SettingsRecord::fresh().toJson();
        preset["layout"] = Json::parse("[[0, 0, 1, 1]]");
        preset["player"][0] = "1001";
        preset["quality"][0] = 400;
        preset["volume"][0] = 17;
        preset["muted"][0] = 2;
        preset["danmu"][0] = Json::parse("[true, 90, 4, 4, 2, \"x\"]");
        widgets::Prompts::setNextFileName(f.writePreset(preset));
        window->waitForSave();
        window->importConfig();
        VideoWidget* zero = window->tiles()->tile(0);
        QCOMPARE(zero->session().roomId().text(), QStringLiteral("1001"));
        // Loaded with its new room, at the new quality.
        QTRY_COMPARE(titleLabel(zero)->text(), QStringLiteral("Alpha"));
        QTRY_COMPARE(
            f.requests(MainWindowFixture::kPlayUrlPath, {QStringLiteral("1001"), QStringLiteral("qn=400")}), 1);
        QCOMPARE(slider(zero)->sliderPosition(), 17);
        QTRY_COMPARE(f.gridPlayer(0).volume, 17); // the idle timer hands it on
        QCOMPARE(f.gridPlayer(0).muted, 1);
        // The overlay takes the imported entry: opacity 90, half the tile each way, only the
        // translation pane, the one filter word.
        QCOMPARE(overlay(zero)->transBrowser->styleSheet(), QStringLiteral("background-color:#e4000000"));
        QVERIFY(overlay(zero)->textBrowser->isHidden());
        QVERIFY(!overlay(zero)->transBrowser->isHidden());
        QTRY_COMPARE(overlay(zero)->size(), QSize(zero->width() / 2, zero->height() / 2));
        QCOMPARE(window->settings().danmu[0].opacity, 90);
        // The overlay's settings window shows the imported values too.
        const danmaku::TextOpation* options = overlay(zero)->optionWidget.get();
        QCOMPARE(options->opacitySlider->sliderPosition(), 90);
        QCOMPARE(options->horizontalCombobox->currentIndex(), 4);
        QCOMPARE(options->translateCombobox->currentIndex(), 2);
        QCOMPARE(options->translateFitler->text(), QStringLiteral("x"));
        QCOMPARE(window->grid()->count(), 1);
        VideoWidget* one = window->tiles()->tile(1);
        QVERIFY(!one->isVisibleTo(window.get()));
        QVERIFY(one->session().roomId().isNone());
        QCOMPARE(one->session().state(), RoomSession::State::Empty);
        QTRY_COMPARE(f.saved().volume[0], 17);
        QCOMPARE(f.saved().player[0].text(), QStringLiteral("1001"));
        QCOMPARE(f.saved().danmu[0].opacity, 90);
    }

    // A preset that gives a tile outside the grid another room: the old room's stream stops
    // there and the tile shows the new room, so that no later layout change brings the old
    // one back.
    void importStopsAHiddenTileWhoseRoomChanged()
    {
        auto window = f.makeWindow();
        MainWindowFixture::finishStart(*window);
        VideoWidget* six = window->tiles()->tile(6);
        six->session().setWatchdogIntervalForTest(200);
        window->tiles()->addCoverToPlayer(6, QStringLiteral("1001")); // outside the layout: loads all the same
        QTRY_COMPARE(six->session().state(), RoomSession::State::Playing);
        QVERIFY(QFile::exists(f.cacheFile(6)));
        QTRY_VERIFY(service::WaitQueue::gui().idle());
        QCOMPARE(titleLabel(six)->text(), QStringLiteral("Alpha"));

        Json preset = SettingsRecord::fresh().toJson();
        preset["player"][6] = "1003";
        f.gridPlayer(6).calls.clear();
        widgets::Prompts::setNextFileName(f.writePreset(preset));
        window->waitForSave();
        window->importConfig();

        QCOMPARE(six->session().roomId().text(), QStringLiteral("1003"));
        QCOMPARE(six->session().state(), RoomSession::State::Held);
        QVERIFY(f.gridPlayer(6).calls.contains(QStringLiteral("stop")));
        QTRY_COMPARE(titleLabel(six)->text(), QStringLiteral("（未开播）Gamma"));
        QCOMPARE(topLabel(six)->text(), VideoWidget::topLabelText(6, QStringLiteral("gamma offline")));
        // The old download ends and takes its file with it; no watchdog looks at the tile any
        // more, so it neither asks about its new room again nor loads it.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(f.cacheFile(6)), 15000);
        QTest::qWait(1000); // five watchdog rounds
        QCOMPARE(f.roomInfoRequests(QStringLiteral("1003")), 1);
        QCOMPARE(f.playUrlRequests(QStringLiteral("1003")), 0);
        QCOMPARE(six->session().state(), RoomSession::State::Held);
    }

    void closeStopsEveryTileAndSaves()
    {
        auto window = f.makeWindow();
        window->show();
        MainWindowFixture::finishStart(*window);
        window->tiles()->addCoverToPlayer(0, QStringLiteral("1001"));
        window->tiles()->popWindow(
            0, service::RoomId::fromText(QStringLiteral("1002")), service::Quality::ofCode(80), false);
        VideoWidget* floating = window->tiles()->floatingWindow(0);
        QVERIFY(floating->isVisible());
        QTRY_COMPARE(window->tiles()->tile(0)->session().state(), RoomSession::State::Playing);
        QTRY_COMPARE(floating->session().state(), RoomSession::State::Playing);
        const QString floatingCache = f.cacheFile(floating->id());
        QVERIFY(QFile::exists(f.cacheFile(0)));
        QVERIFY(QFile::exists(floatingCache));

        window->close();
        for (int k = 0; k < 9; ++k)
            QVERIFY(!streaming(window->tiles()->tile(k)));
        QVERIFY(!floating->isVisible());
        QVERIFY(!streaming(floating));
        QCOMPARE(f.gridPlayer(0).calls.last(), QStringLiteral("stop"));
        QCOMPARE(f.floatingPlayer(0).calls.last(), QStringLiteral("stop"));
        // The downloads end at their next piece and take their cache files with them.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(f.cacheFile(0)), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(floatingCache), 15000);
        QCOMPARE(f.saved().player[0].text(), QStringLiteral("1001"));
    }
};

QTEST_MAIN(TestTileGrid)
#include "test_tile_grid.moc"
