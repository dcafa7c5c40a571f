#include "app/DumpConfig.h"
#include "app/MainWindow.h"
#include "app/SettingsFile.h"
#include "danmaku/OverlayController.h"
#include "danmaku/Slider.h"
#include "danmaku/TextBrowser.h"
#include "danmaku/TextOpation.h"
#include "player/GetMediaURL.h"
#include "player/Prompts.h"
#include "player/RecordingPlayback.h"
#include "player/VideoFrame.h"
#include "player/VideoWidget.h"
#include "support/LiveSim.h"

#include "service/WaitQueue.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using app::MainWindow;
using app::SettingsFile;
using app::SettingsRecord;
using Json = SettingsRecord::Json;
using player::VideoWidget;

namespace {

const char* const kScenario = R"({"rooms": [
    {"roomId": 1001, "uid": 1, "uname": "Alpha", "title": "alpha live", "liveStatus": 1},
    {"roomId": 1002, "uid": 2, "uname": "Beta", "title": "beta live", "liveStatus": 1},
    {"roomId": 1003, "uid": 3, "uname": "Gamma", "title": "gamma offline", "liveStatus": 0}
]})";

int countRequests(const LiveSim& sim, const QString& path, const QString& room)
{
    int n = 0;
    for (const auto& entry : sim.requests(path))
        if (QString::fromStdString(entry.value("query", "")).contains(room))
            ++n;
    return n;
}

} // namespace

// The main window's tile grid, with a recording player in every tile and the simulator
// answering the room questions.
class TestTileGrid : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<LiveSim> sim;
    std::unique_ptr<QTemporaryDir> folder;
    // Tiles are built grid tile 0, floating window 0, grid tile 1, …: the players in that order.
    std::vector<std::shared_ptr<RecordingPlayback::Record>> players;

    QString utils() const { return folder->filePath(QStringLiteral("utils")); }

    void writeSettings(const Json& record)
    {
        QFile file(SettingsFile(utils()).mainPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(SettingsFile::text(record));
    }

    std::unique_ptr<MainWindow> makeWindow()
    {
        return std::make_unique<MainWindow>(folder->filePath(QStringLiteral("cache")), utils());
    }

    RecordingPlayback::Record& gridPlayer(int tileCreated) { return *players[size_t(2 * tileCreated)]; }

    // Lets the start timer run all its ticks and the reloads they bring finish.
    void finishStart(MainWindow& window)
    {
        QTimer* startTimer = nullptr;
        for (QTimer* timer : window.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
            if (timer->interval() == 10)
                startTimer = timer;
        QVERIFY(startTimer);
        QTRY_VERIFY_WITH_TIMEOUT(!startTimer->isActive(), 20000);
    }

private slots:
    void initTestCase()
    {
        sim = std::make_unique<LiveSim>(kScenario);
        QVERIFY2(sim->started(), qPrintable(sim->startError()));
        sim->useEndpoints();
        VideoWidget::setPlaybackFactory([this] {
            players.push_back(std::make_shared<RecordingPlayback::Record>());
            return std::make_unique<RecordingPlayback>(players.back());
        });
        player::Prompts::setRecording(true);
    }

    void init()
    {
        players.clear();
        sim->clearLog();
        folder = std::make_unique<QTemporaryDir>();
        QDir(folder->path()).mkpath(QStringLiteral("utils"));
        QDir(folder->path()).mkpath(QStringLiteral("cache"));
    }

    void staggeredStart()
    {
        Json record = SettingsRecord::fresh().toJson();
        record["player"] = Json::parse(R"(["1001", 0, "0", "0", "1002", "0", "0", "0", "0"])");
        writeSettings(record);
        auto window = makeWindow();
        QCOMPARE(players.size(), size_t(18));
        // Nothing starts inside the construction: the first tick needs the event loop. (Asked
        // before anything here runs the event loop: reading the simulator's log does, and the
        // first tick may come during it.)
        QCOMPARE(window->videoWidgetList[0]->title, QStringLiteral("未定义的直播间"));
        for (int k = 0; k < 4; ++k)
            QVERIFY(window->videoWidgetList[k]->isVisibleTo(window.get()));
        QVERIFY(!window->videoWidgetList[4]->isVisibleTo(window.get()));
        QCOMPARE(window->grid()->count(), 4);

        QList<std::shared_ptr<QSignalSpy>> cleared;
        for (VideoWidget* tile : window->videoWidgetList)
            cleared << std::make_shared<QSignalSpy>(tile, &VideoWidget::deleteMedia);
        finishStart(*window);

        QCOMPARE(countRequests(*sim, QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom"), "1001"), 1);
        QCOMPARE(window->videoWidgetList[0]->liveStatus, 1);
        QVERIFY(window->videoWidgetList[0]->getMediaURL->checkTimer->isActive());
        for (int k = 1; k < 4; ++k)
            QCOMPARE(cleared[k]->count(), 1); // empty tiles are cleared by their reload
        QCOMPARE(cleared[0]->count(), 0);
        // A room stored outside the layout is not loaded; those tiles' players are stopped.
        QCOMPARE(countRequests(*sim, QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom"), "1002"), 0);
        for (int k = 4; k < 9; ++k) {
            QCOMPARE(cleared[k]->count(), 0);
            QCOMPARE(window->videoWidgetList[k]->roomID, QStringLiteral("0"));
            QVERIFY(gridPlayer(k).calls.contains(QStringLiteral("stop")));
        }
        QCOMPARE(window->settings().player[4], QStringLiteral("1002"));
        QCOMPARE(window->settings().player[1], QStringLiteral("0"));
    }

    // An emptied position is stored as the number 0, as the file has always held it, whatever
    // the position held before.
    void deleteMediaStoresTheNumberZero()
    {
        Json record = SettingsRecord::fresh().toJson();
        record["player"] = Json::parse(R"(["1001", "0", 0, "0", "0", "0", "0", "0", "0"])");
        writeSettings(record);
        auto window = makeWindow();
        for (int k : {0, 1, 2})
            window->deleteMedia(k);
        const Json written = window->settings().toJson()["player"];
        for (int k : {0, 1, 2}) {
            QVERIFY2(written[size_t(k)].is_number_integer(), written.dump().c_str());
            QCOMPARE(written[size_t(k)].get<int>(), 0);
        }
        QCOMPARE(written[3], Json("0"));
    }

    void layoutChangePausesHidesAndResumes()
    {
        auto window = makeWindow();
        finishStart(*window);
        window->addCoverToPlayer(0, QStringLiteral("1001"));
        window->addCoverToPlayer(1, QStringLiteral("1002"));
        VideoWidget* zero = window->videoWidgetList[0];
        VideoWidget* one = window->videoWidgetList[1];
        QTRY_VERIFY(one->getMediaURL->checkTimer->isActive());
        const int reloadsBefore = int(sim->requests(QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom")).size());

        zero->mediaPlay(1); // paused by the user: a layout change resumes it
        gridPlayer(0).calls.clear();
        gridPlayer(1).calls.clear();
        window->changeLayout({{0, 0, 1, 1}});
        QCOMPARE(window->grid()->count(), 1);
        QVERIFY(!one->isVisibleTo(window.get()));
        QVERIFY(one->textBrowser->isHidden());
        QVERIFY(!one->getMediaURL->recordToken);
        QVERIFY(!one->getMediaURL->checkTimer->isActive());
        QVERIFY(!one->checkPlaying->isActive());
        QCOMPARE(one->roomID, QStringLiteral("1002"));
        QCOMPARE(gridPlayer(1).calls, QStringList {"pause"});
        QCOMPARE(gridPlayer(0).calls, QStringList({"pause", "play"}));
        QVERIFY(zero->textBrowser->isVisible() == zero->textSetting.shown);
        QCOMPARE(window->settings().layout.size(), size_t(1));

        gridPlayer(1).calls.clear();
        QVERIFY(window->saver()->wait(10000)); // a save asked for while one runs is dropped
        window->changeLayout({{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}});
        QVERIFY(one->isVisibleTo(window.get()));
        QCOMPARE(gridPlayer(1).calls, QStringList({"pause", "play"}));
        QVERIFY(!gridPlayer(2).calls.contains(QStringLiteral("play"))); // no room, not resumed
        // Only paused and resumed: no tile was reloaded.
        QCOMPARE(int(sim->requests(QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom")).size()), reloadsBefore);
        QVERIFY(window->saver()->wait(10000));
        QCOMPARE(SettingsFile::read(SettingsFile(utils()).mainPath())->layout.size(), size_t(3));
    }

    void exchangeSwapsTilesLabelsAndRooms()
    {
        auto window = makeWindow();
        window->show();
        finishStart(*window);
        window->addCoverToPlayer(0, QStringLiteral("1001"));
        window->addCoverToPlayer(3, QStringLiteral("1002"));
        VideoWidget* a = window->videoWidgetList[0];
        VideoWidget* b = window->videoWidgetList[3];
        QVERIFY(a->topLabel->text().contains(QStringLiteral("窗口1")));
        QVERIFY(b->topLabel->text().contains(QStringLiteral("窗口4")));
        const QPoint aSurface = a->videoFrame->mapToGlobal(QPoint(0, 0));
        const QPoint bSurface = b->videoFrame->mapToGlobal(QPoint(0, 0));

        window->exchangeMedia(0, QStringLiteral("1001"), 3, QStringLiteral("1002"));
        QCOMPARE(window->videoWidgetList[0], b);
        QCOMPARE(window->videoWidgetList[3], a);
        QCOMPARE(a->id, 3);
        QCOMPARE(b->id, 0);
        QVERIFY(b->topLabel->text().contains(QStringLiteral("窗口1")));
        QVERIFY(a->topLabel->text().contains(QStringLiteral("窗口4")));
        QCOMPARE(window->settings().player[0], QStringLiteral("1002"));
        QCOMPARE(window->settings().player[3], QStringLiteral("1001"));
        QCOMPARE(a->roomID, QStringLiteral("1001")); // both go on with their own streams
        // The tiles stand in each other's cells, and the overlays went with them.
        const auto cellOf = [&window](QWidget* tile) {
            int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
            window->grid()->getItemPosition(window->grid()->indexOf(tile), &row, &column, &rowSpan, &columnSpan);
            return QPoint(column, row);
        };
        QCOMPARE(cellOf(b), QPoint(0, 0));
        QCOMPARE(cellOf(a), QPoint(1, 1));
        QCOMPARE(a->textBrowser->pos(), bSurface + a->textPosDelta);
        QCOMPARE(b->textBrowser->pos(), aSurface + b->textPosDelta);

        // A drag from a floating window changes nothing.
        window->exchangeMedia(9, QStringLiteral("1001"), 0, QStringLiteral("1002"));
        QCOMPARE(window->videoWidgetList[0], b);
        QCOMPARE(window->settings().player[0], QStringLiteral("1002"));
    }

    void refreshReloadsEveryTileOfTheRoom()
    {
        auto window = makeWindow();
        finishStart(*window);
        window->addCoverToPlayer(0, QStringLiteral("1001"));
        window->addCoverToPlayer(2, QStringLiteral("1001"));
        window->addCoverToPlayer(6, QStringLiteral("1001")); // outside the layout, still included
        window->addCoverToPlayer(1, QStringLiteral("1002"));
        QTRY_VERIFY(service::WaitQueue::gui().idle());
        sim->clearLog();
        window->refreshPlayerStatus({QStringLiteral("1001"), QStringLiteral("1003")});
        const QString path = QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom");
        // The tiles' room info waits come one after another.
        QTRY_COMPARE(countRequests(*sim, path, "1001"), 3);
        QTRY_VERIFY(service::WaitQueue::gui().idle());
        QCOMPARE(countRequests(*sim, path, "1002"), 0);
    }

    void minimiseHidesOverlays()
    {
        auto window = makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        finishStart(*window);
        window->videoWidgetList[1]->textSetting.shown = false;
        window->videoWidgetList[1]->textBrowser->hide();
        for (int k : {0, 2, 3})
            window->videoWidgetList[k]->textBrowser->show();

        window->showMinimized();
        QTRY_VERIFY(window->isMinimized());
        for (VideoWidget* tile : window->videoWidgetList)
            QVERIFY(tile->textBrowser->isHidden());

        window->showNormal();
        QTRY_VERIFY(!window->isMinimized());
        for (int k : {0, 2, 3})
            QVERIFY(window->videoWidgetList[k]->textBrowser->isVisible());
        QVERIFY(window->videoWidgetList[1]->textBrowser->isHidden());
        for (int k = 4; k < 9; ++k)
            QVERIFY(window->videoWidgetList[k]->textBrowser->isHidden());
    }

    void aTilesOwnChangesAreSaved()
    {
        auto window = makeWindow();
        finishStart(*window);
        VideoWidget* tile = window->videoWidgetList[2];
        const auto saved = [this] { return SettingsFile::read(SettingsFile(utils()).mainPath()); };

        tile->mediaMute(2);
        QVERIFY(window->saver()->wait(10000));
        QCOMPARE(window->settings().muted[2], 2);
        QCOMPARE(saved()->muted[2], 2);

        tile->setVolume(33);
        QVERIFY(window->saver()->wait(10000));
        QCOMPARE(saved()->volume[2], 33);

        emit tile->changeAudioChannel(2, 5);
        QVERIFY(window->saver()->wait(10000));
        QCOMPARE(saved()->audioChannel[2], 5);

        tile->overlay->setDanmuOpacity(80);
        QVERIFY(window->saver()->wait(10000));
        QCOMPARE(saved()->danmu[2].opacity, 80);
        QCOMPARE(saved()->danmu[3].opacity, 50); // only that tile's entry
    }

    void importTakesEffectOnTheTiles()
    {
        auto window = makeWindow();
        finishStart(*window);
        window->addCoverToPlayer(1, QStringLiteral("1002"));

        Json preset = SettingsRecord::fresh().toJson();
        preset["layout"] = Json::parse("[[0, 0, 1, 1]]");
        preset["player"][0] = "1001";
        preset["quality"][0] = 400;
        preset["volume"][0] = 17;
        preset["muted"][0] = 2;
        preset["danmu"][0] = Json::parse("[true, 90, 4, 4, 2, \"x\"]");
        const QString path = folder->filePath(QStringLiteral("preset.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(SettingsFile::text(preset));
        file.close();

        QVERIFY(window->saver()->wait(10000)); // a save asked for while one runs is dropped
        player::Prompts::setNextFileName(path);
        window->importConfig();
        VideoWidget* zero = window->videoWidgetList[0];
        QCOMPARE(zero->roomID, QStringLiteral("1001"));
        QTRY_COMPARE(zero->liveStatus, 1); // reloaded with its new room
        QCOMPARE(zero->quality, 400);
        QCOMPARE(zero->volume, 17);
        QCOMPARE(gridPlayer(0).muted, 1);
        QCOMPARE(zero->textSetting.opacity, 90);
        // The overlay's settings window shows the imported values too.
        const danmaku::TextOpation* options = zero->textBrowser->optionWidget.get();
        QCOMPARE(options->opacitySlider->sliderPosition(), 90);
        QCOMPARE(options->translateCombobox->currentIndex(), 2);
        QCOMPARE(options->translateFitler->text(), QStringLiteral("x"));
        QCOMPARE(window->grid()->count(), 1);
        QVERIFY(!window->videoWidgetList[1]->isVisibleTo(window.get()));
        QCOMPARE(window->videoWidgetList[1]->roomID, QStringLiteral("0"));
        QVERIFY(window->saver()->wait(10000));
        const auto saved = SettingsFile::read(SettingsFile(utils()).mainPath());
        QCOMPARE(saved->volume[0], 17);
        QCOMPARE(saved->player[0], QStringLiteral("1001"));
    }

    // A preset that gives a tile outside the grid another room: the old room's stream stops
    // there and the tile shows the new room, so that no later layout change brings the old
    // one back.
    void importStopsAHiddenTileWhoseRoomChanged()
    {
        auto window = makeWindow();
        finishStart(*window);
        window->addCoverToPlayer(6, QStringLiteral("1001")); // outside the layout: loads all the same
        VideoWidget* six = window->videoWidgetList[6];
        QTRY_VERIFY(six->getMediaURL->checkTimer->isActive());
        QTRY_VERIFY(service::WaitQueue::gui().idle());
        QCOMPARE(six->titleLabel->text(), QStringLiteral("Alpha"));

        Json preset = SettingsRecord::fresh().toJson();
        preset["player"][6] = "1003";
        const QString path = folder->filePath(QStringLiteral("preset.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(SettingsFile::text(preset));
        file.close();
        QVERIFY(window->saver()->wait(10000));
        gridPlayer(6).calls.clear();
        player::Prompts::setNextFileName(path);
        window->importConfig();

        QCOMPARE(six->roomID, QStringLiteral("1003"));
        QVERIFY(!six->getMediaURL->recordToken);
        QVERIFY(!six->getMediaURL->checkTimer->isActive());
        QVERIFY(!six->checkPlaying->isActive());
        QVERIFY(gridPlayer(6).calls.contains(QStringLiteral("stop")));
        QTRY_COMPARE(six->titleLabel->text(), QStringLiteral("（未开播）Gamma"));
        QCOMPARE(six->topLabel->text(), VideoWidget::topLabelText(6, QStringLiteral("gamma offline")));
        QVERIFY(!six->getMediaURL->isRunning() || !six->getMediaURL->recordToken);
        QCOMPARE(countRequests(*sim, QStringLiteral("/room/v1/Room/playUrl"), "1003"), 0);
    }

    void closeStopsEveryTileAndSaves()
    {
        auto window = makeWindow();
        window->show();
        finishStart(*window);
        window->addCoverToPlayer(0, QStringLiteral("1001"));
        window->popWindow(0, QStringLiteral("1002"), 80, false);
        VideoWidget* floating = window->popVideoWidgetList[0];
        QVERIFY(floating->isVisible());
        QTRY_VERIFY(floating->getMediaURL->recordToken);

        window->close();
        for (VideoWidget* tile : window->videoWidgetList) {
            QVERIFY(!tile->getMediaURL->recordToken);
            QVERIFY(!tile->getMediaURL->checkTimer->isActive());
            QVERIFY(!tile->checkPlaying->isActive());
        }
        QVERIFY(!floating->isVisible());
        QVERIFY(!floating->getMediaURL->recordToken);
        QCOMPARE(gridPlayer(0).calls.last(), QStringLiteral("stop"));
        QCOMPARE(players[1]->calls.last(), QStringLiteral("stop"));
        // The fetchers end at their next piece and take their cache files with them.
        QTRY_VERIFY_WITH_TIMEOUT(!window->videoWidgetList[0]->getMediaURL->isRunning(), 15000);
        QVERIFY(!QFile::exists(window->videoWidgetList[0]->getMediaURL->cacheFileName()));
        QCOMPARE(SettingsFile::read(SettingsFile(utils()).mainPath())->player[0], QStringLiteral("1001"));
    }

    void cleanupTestCase()
    {
        VideoWidget::setPlaybackFactory({});
        player::Prompts::setRecording(false);
    }
};

QTEST_MAIN(TestTileGrid)
#include "test_tile_grid.moc"
