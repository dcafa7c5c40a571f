#include "app/ControlBar.h"
#include "app/DumpConfig.h"
#include "app/HotKey.h"
#include "app/LayoutPanel.h"
#include "app/MainWindow.h"
#include "app/ScrollArea.h"
#include "app/SettingsFile.h"
#include "app/Version.h"
#include "danmaku/Slider.h"
#include "player/GetMediaURL.h"
#include "player/Prompts.h"
#include "player/PushButton.h"
#include "player/RecordingPlayback.h"
#include "player/VideoWidget.h"
#include "support/LiveSim.h"
#include "support/pay.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using app::ControlBar;
using app::MainWindow;
using app::SettingsFile;
using app::SettingsRecord;
using Json = SettingsRecord::Json;
using player::VideoWidget;

namespace {

const char* const kScenario = R"({"rooms": [
    {"roomId": 1001, "uid": 1, "uname": "Alpha", "title": "alpha live", "liveStatus": 1},
    {"roomId": 1002, "uid": 2, "uname": "Beta", "title": "beta offline", "liveStatus": 0}
]})";

const QString kRoomInfoPath = QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom");

int countRequests(const LiveSim& sim, const QString& path, const QString& room)
{
    int n = 0;
    for (const auto& entry : sim.requests(path))
        if (QString::fromStdString(entry.value("query", "")).contains(room))
            ++n;
    return n;
}

bool showsIcon(const QAbstractButton* button, QStyle::StandardPixmap icon)
{
    const QImage shown = button->icon().pixmap(16, 16).toImage();
    return !shown.isNull() && shown == button->style()->standardIcon(icon).pixmap(16, 16).toImage();
}

QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << action->text();
    return texts;
}

QAction* findAction(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

// Records the web pages the program asks the desktop to open.
class PageRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// The control bar, the menus, the keys and the idle timer of the main window, with a
// recording player in every tile and the simulator answering the room questions.
class TestGlobalCommands : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<LiveSim> sim;
    std::unique_ptr<QTemporaryDir> folder;
    // Tiles are built grid tile 0, floating window 0, grid tile 1, …: the players in that order.
    std::vector<std::shared_ptr<RecordingPlayback::Record>> players;
    PageRecorder pages;

    QString utils() const { return folder->filePath(QStringLiteral("utils")); }

    void writeSettings(const Json& record)
    {
        QFile file(SettingsFile(utils()).mainPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(SettingsFile::text(record));
    }

    std::unique_ptr<MainWindow> makeWindow()
    {
        auto window = std::make_unique<MainWindow>(folder->filePath(QStringLiteral("cache")), utils());
        // The tests tick the idle timer themselves.
        idleTimer(*window)->stop();
        return window;
    }

    static QTimer* idleTimer(MainWindow& window)
    {
        return window.findChild<QTimer*>(QStringLiteral("mouseTrackTimer"));
    }

    static ControlBar* bar(MainWindow& window) { return window.findChild<ControlBar*>(); }

    static QMenu* menu(MainWindow& window, const QString& title)
    {
        for (QAction* action : window.menuBar()->actions())
            if (action->text() == title)
                return action->menu();
        return nullptr;
    }

    static QAction* entry(MainWindow& window, const QString& menuTitle, const QString& text)
    {
        QMenu* m = menu(window, menuTitle);
        return m ? findAction(m, text) : nullptr;
    }

    static QAction* subEntry(MainWindow& window, const QString& submenu, const QString& text)
    {
        QAction* sub = entry(window, QStringLiteral("设置"), submenu);
        return sub && sub->menu() ? findAction(sub->menu(), text) : nullptr;
    }

    RecordingPlayback::Record& gridPlayer(int position) { return *players[size_t(2 * position)]; }
    RecordingPlayback::Record& floatingPlayer(int position) { return *players[size_t(2 * position + 1)]; }

    void finishStart(MainWindow& window)
    {
        QTimer* startTimer = nullptr;
        for (QTimer* timer : window.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
            if (timer->interval() == 10)
                startTimer = timer;
        QVERIFY(startTimer);
        QTRY_VERIFY_WITH_TIMEOUT(!startTimer->isActive(), 20000);
        QVERIFY(window.saver()->wait(10000));
    }

    std::optional<SettingsRecord> saved() const { return SettingsFile::read(SettingsFile(utils()).mainPath()); }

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
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &pages, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &pages, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &pages, "open");
    }

    void init()
    {
        players.clear();
        pages.opened.clear();
        sim->clearLog();
        folder = std::make_unique<QTemporaryDir>();
        QDir(folder->path()).mkpath(QStringLiteral("utils"));
        QDir(folder->path()).mkpath(QStringLiteral("cache"));
    }

    void controlBarInOrder_data()
    {
        QTest::addColumn<bool>("control");
        QTest::newRow("shown") << true;
        QTest::newRow("hidden") << false;
    }

    void controlBarInOrder()
    {
        QFETCH(bool, control);
        Json record = SettingsRecord::fresh().toJson();
        record["control"] = control;
        record["globalVolume"] = 64;
        writeSettings(record);
        auto window = makeWindow();
        ControlBar* controls = bar(*window);
        QVERIFY(controls);
        QCOMPARE(window->toolBarArea(controls), Qt::TopToolBarArea);
        QCOMPARE(controls->isVisibleTo(window.get()), control);

        QStringList order;
        for (QAction* action : controls->actions())
            order << controls->widgetForAction(action)->objectName();
        QCOMPARE(order,
            QStringList({"play", "reload", "volumeButton", "slider", "stop", "addButton", "spacer", "scrollArea"}));
        QVERIFY(qobject_cast<player::PushButton*>(controls->play));
        QVERIFY(showsIcon(controls->play, QStyle::SP_MediaPause));
        QVERIFY(showsIcon(controls->reload, QStyle::SP_BrowserReload));
        QVERIFY(showsIcon(controls->volumeButton, QStyle::SP_MediaVolume));
        QVERIFY(showsIcon(controls->stop, QStyle::SP_DialogCancelButton));
        QCOMPARE(controls->slider->sliderPosition(), 64);
        QCOMPARE(controls->addButton->text(), QStringLiteral("+"));
        QCOMPARE(controls->addButton->size(), QSize(160, 104));
        QCOMPARE(controls->addButton->minimumSize(), QSize(160, 104));
        QCOMPARE(controls->addButton->maximumSize(), QSize(160, 104));
        QCOMPARE(controls->addButton->styleSheet(), QStringLiteral("border:3px dotted #EEEEEE"));
        QCOMPARE(controls->addButton->font().family(), QStringLiteral("Arial"));
        QCOMPARE(controls->addButton->font().pointSize(), 24);
        QCOMPARE(controls->addButton->font().weight(), int(QFont::Bold));
        QVERIFY(controls->spacer->text().isEmpty());
        QCOMPARE(controls->scrollArea->styleSheet(), QStringLiteral("border-width:0px"));
        QCOMPARE(controls->scrollArea->minimumHeight(), 111);

        // Setting the bar's slider from the record gives the tiles nothing.
        for (VideoWidget* tile : window->videoWidgetList)
            QCOMPARE(tile->volume, 50);
    }

    void menusInOrder()
    {
        auto window = makeWindow();
        QStringList titles;
        for (QAction* action : window->menuBar()->actions())
            titles << action->text();
        QCOMPARE(titles, QStringList({"设置", "帮助", "开源和投喂"}));
        QCOMPARE(actionTexts(menu(*window, QStringLiteral("设置"))),
            QStringList({"布局方式", "全局画质", "全局音效", "解码方案", "显示 / 隐藏控制条(H)", "全屏(F) / 退出(Esc)",
                "导出预设", "导入预设", "同传汇总(T)"}));
        QCOMPARE(actionTexts(entry(*window, QStringLiteral("设置"), QStringLiteral("全局画质"))->menu()),
            QStringList({"原画", "蓝光", "超清", "流畅"}));
        QCOMPARE(actionTexts(entry(*window, QStringLiteral("设置"), QStringLiteral("全局音效"))->menu()),
            QStringList({"原始音效", "杜比音效"}));
        QCOMPARE(actionTexts(entry(*window, QStringLiteral("设置"), QStringLiteral("解码方案"))->menu()),
            QStringList({"硬解", "软解"}));
        QCOMPARE(actionTexts(menu(*window, QStringLiteral("帮助"))), QStringList({"B站视频", "快捷键", "检查版本"}));
        QCOMPARE(actionTexts(menu(*window, QStringLiteral("开源和投喂"))), QStringList({"GitHub", "投喂作者"}));
        for (QMenu* m : window->menuBar()->findChildren<QMenu*>())
            for (QAction* action : m->actions())
                QVERIFY2(!action->isCheckable(), qPrintable(action->text()));
    }

    void helpWindowsAndPages()
    {
        auto window = makeWindow();
        // Windows of their own, made once at construction.
        app::Version* version = nullptr;
        app::HotKey* hotKey = nullptr;
        app::LayoutSettingPanel* chooser = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* v = qobject_cast<app::Version*>(w))
                version = v;
            if (auto* h = qobject_cast<app::HotKey*>(w))
                hotKey = h;
            if (auto* panel = qobject_cast<app::LayoutSettingPanel*>(w))
                chooser = panel;
        }
        QVERIFY(version);
        QVERIFY(hotKey);
        QVERIFY(version->isHidden());
        QVERIFY(hotKey->isHidden());
        QCOMPARE(version->windowTitle(), QStringLiteral("当前版本"));
        QCOMPARE(version->size(), QSize(350, 150));
        QCOMPARE(version->versionLabel->text(), QStringLiteral("Vistomar v1.0"));
        QCOMPARE(version->checkButton->text(), QStringLiteral("检查更新"));
        QCOMPARE(hotKey->windowTitle(), QStringLiteral("快捷键"));
        QCOMPARE(hotKey->size(), QSize(350, 150));
        QStringList lines;
        for (QLabel* label : hotKey->findChildren<QLabel*>())
            lines << label->text();
        QCOMPARE(lines,
            QStringList(
                {"F、f —— 全屏", "H、h —— 隐藏控制条", "M、m —— 除当前鼠标悬停窗口外全部静音", "T、t —— 同传汇总"}));

        entry(*window, QStringLiteral("帮助"), QStringLiteral("快捷键"))->trigger();
        QVERIFY(hotKey->isVisible());
        entry(*window, QStringLiteral("帮助"), QStringLiteral("检查版本"))->trigger();
        QVERIFY(version->isVisible());
        QVERIFY(chooser && chooser->isHidden());
        entry(*window, QStringLiteral("设置"), QStringLiteral("布局方式"))->trigger();
        QVERIFY(chooser->isVisible());

        const service::Endpoints& endpoints = service::Endpoints::current();
        entry(*window, QStringLiteral("帮助"), QStringLiteral("B站视频"))->trigger();
        entry(*window, QStringLiteral("开源和投喂"), QStringLiteral("GitHub"))->trigger();
        QTest::mouseClick(version->checkButton, Qt::LeftButton);
        emit version->linkLabel->linkActivated(endpoints.sourceRepository);
        QCOMPARE(pages.opened,
            QList<QUrl>({QUrl(endpoints.introVideo), QUrl(endpoints.sourceRepository), QUrl(endpoints.releasePage),
                QUrl(endpoints.sourceRepository)}));
        QVERIFY(version->linkLabel->text().contains(endpoints.sourceRepository));

        // The link label shows a link only; anything but a web page is not opened.
        pages.opened.clear();
        emit version->linkLabel->linkActivated(QStringLiteral("file:///etc/passwd"));
        QVERIFY(pages.opened.isEmpty());

        // The one support dialog, made with the window and fetching since then: shown, and
        // shown again without a new fetch.
        support::pay* feed = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            feed = feed ? feed : qobject_cast<support::pay*>(widget);
        QVERIFY(feed && feed->isHidden());
        QTRY_COMPARE_WITH_TIMEOUT(int(sim->requests(QStringLiteral("/pages/donors")).size()), 1, 10000);
        entry(*window, QStringLiteral("开源和投喂"), QStringLiteral("投喂作者"))->trigger();
        QVERIFY(feed->isVisible());
        entry(*window, QStringLiteral("开源和投喂"), QStringLiteral("投喂作者"))->trigger();
        QVERIFY(feed->isVisible());
        QTest::qWait(200);
        QCOMPARE(int(sim->requests(QStringLiteral("/pages/donors")).size()), 1);
        QVERIFY(pages.opened.isEmpty());
        feed->close();
    }

    void soundButtonMutesAllThenGivesSound()
    {
        Json record = SettingsRecord::fresh().toJson();
        record["muted"] = Json(std::vector<int>(9, 2)); // all muted already
        writeSettings(record);
        auto window = makeWindow();
        finishStart(*window);
        ControlBar* controls = bar(*window);
        for (int k = 0; k < 9; ++k)
            QCOMPARE(gridPlayer(k).muted, 1);

        QTest::mouseClick(controls->volumeButton, Qt::LeftButton);
        QVERIFY(!window->saver()->isRunning());
        for (int k = 0; k < 9; ++k) {
            QCOMPARE(gridPlayer(k).muted, 1);
            QVERIFY(showsIcon(window->videoWidgetList[k]->volumeButton, QStyle::SP_MediaVolumeMuted));
        }
        QCOMPARE(window->settings().muted, (std::array<int, 9> {2, 2, 2, 2, 2, 2, 2, 2, 2}));
        QVERIFY(showsIcon(controls->volumeButton, QStyle::SP_MediaVolumeMuted));

        QTest::mouseClick(controls->volumeButton, Qt::LeftButton);
        QVERIFY(!window->saver()->isRunning());
        for (int k = 0; k < 9; ++k) {
            QCOMPARE(gridPlayer(k).muted, 0);
            QCOMPARE(floatingPlayer(k).muted, 0); // never touched
            QVERIFY(!floatingPlayer(k).calls.contains(QStringLiteral("setMute(1)")));
        }
        QCOMPARE(window->settings().muted, (std::array<int, 9> {1, 1, 1, 1, 1, 1, 1, 1, 1}));
        QVERIFY(showsIcon(controls->volumeButton, QStyle::SP_MediaVolume));
    }

    void sliderSetsAllNineVolumes()
    {
        auto window = makeWindow();
        window->show();
        finishStart(*window);
        window->videoWidgetList[3]->volumeAmplify = 1.5;
        window->videoWidgetList[7]->volumeAmplify = 2.33; // 163.1 is cut to 163
        const auto onDisk = [this] {
            QFile file(SettingsFile(utils()).mainPath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray before = onDisk();
        danmaku::Slider* slider = bar(*window)->slider;
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(70, slider->height() / 2));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(70, slider->height() / 2));
        QVERIFY(!window->saver()->isRunning());
        for (int k = 0; k < 9; ++k) {
            VideoWidget* tile = window->videoWidgetList[k];
            QCOMPARE(tile->volume, 70);
            QCOMPARE(tile->slider->sliderPosition(), 70);
            QCOMPARE(floatingPlayer(k).volume, -1);
        }
        QCOMPARE(gridPlayer(0).volume, 70);
        QCOMPARE(gridPlayer(3).volume, 105);
        QCOMPARE(gridPlayer(7).volume, 163);
        QCOMPARE(window->settings().volume, (std::array<int, 9> {70, 70, 70, 70, 70, 70, 70, 70, 70}));
        QCOMPARE(window->settings().globalVolume, 70);
        QCOMPARE(onDisk(), before); // the file changes only with the next save
    }

    void playButtonPausesAllThenPlaysAll()
    {
        auto window = makeWindow();
        finishStart(*window);
        ControlBar* controls = bar(*window);
        for (auto& record : players)
            record->calls.clear();
        QTest::mouseClick(controls->play, Qt::LeftButton);
        for (int k = 0; k < 9; ++k) { // those outside the layout too
            QCOMPARE(gridPlayer(k).calls, QStringList {"pause"});
            QVERIFY(floatingPlayer(k).calls.isEmpty());
        }
        QVERIFY(showsIcon(controls->play, QStyle::SP_MediaPlay));
        QTest::mouseClick(controls->play, Qt::LeftButton);
        for (int k = 0; k < 9; ++k)
            QCOMPARE(gridPlayer(k).calls, QStringList({"pause", "play"}));
        QVERIFY(showsIcon(controls->play, QStyle::SP_MediaPause));
    }

    void reloadShownAndStopAll()
    {
        Json record = SettingsRecord::fresh().toJson();
        record["player"] = Json::parse(R"(["1001", "1001", "0", "0", "1001", "0", "0", "0", "0"])");
        writeSettings(record);
        auto window = makeWindow();
        finishStart(*window);
        window->videoWidgetList[6]->roomID = QStringLiteral("1001"); // outside the layout
        sim->clearLog();
        QTest::mouseClick(bar(*window)->reload, Qt::LeftButton);
        // Room info waits take turns on the GUI thread, so the second one may still be in line.
        QTRY_COMPARE(countRequests(*sim, kRoomInfoPath, "1001"), 2);

        QList<std::shared_ptr<QSignalSpy>> cleared;
        for (VideoWidget* tile : window->videoWidgetList)
            cleared << std::make_shared<QSignalSpy>(tile, &VideoWidget::deleteMedia);
        QTest::mouseClick(bar(*window)->stop, Qt::LeftButton);
        for (int k = 0; k < 9; ++k) {
            QCOMPARE(cleared[k]->count(), 1);
            QCOMPARE(window->videoWidgetList[k]->roomID, QStringLiteral("0"));
            QCOMPARE(window->settings().player[k], QStringLiteral("0"));
        }
    }

    void qualityForTheShownTiles()
    {
        Json record = SettingsRecord::fresh().toJson();
        record["player"] = Json::parse(R"(["1001", "0", "0", "0", "1001", "0", "0", "0", "0"])");
        record["quality"] = Json::parse("[80, 80, 80, 80, 250, 250, 80, 80, 80]");
        writeSettings(record);
        auto window = makeWindow();
        finishStart(*window);
        sim->clearLog();
        subEntry(*window, QStringLiteral("全局画质"), QStringLiteral("原画"))->trigger();
        for (int k = 0; k < 4; ++k)
            QCOMPARE(window->videoWidgetList[k]->quality, 10000);
        QCOMPARE(window->videoWidgetList[4]->quality, 250);
        QCOMPARE(window->videoWidgetList[8]->quality, 80);
        QCOMPARE(countRequests(*sim, kRoomInfoPath, "1001"), 1); // tile 0 reloaded, tile 4 not
        QCOMPARE(window->videoWidgetList[0]->getMediaURL->quality, 10000);
        QCOMPARE(window->settings().quality,
            (std::array<int, 9> {10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000}));
        QVERIFY(window->saver()->wait(10000));
        QCOMPARE(saved()->quality[8], 10000);
    }

    void audioChannelAndDecoding()
    {
        auto window = makeWindow();
        finishStart(*window);
        subEntry(*window, QStringLiteral("全局音效"), QStringLiteral("杜比音效"))->trigger();
        QVERIFY(!window->saver()->isRunning());
        for (int k = 0; k < 9; ++k) {
            QCOMPARE(window->videoWidgetList[k]->audioChannel, 5);
            QCOMPARE(gridPlayer(k).calls.last(), QStringLiteral("setAudioChannel(5)"));
            QCOMPARE(window->popVideoWidgetList[k]->audioChannel, 0);
        }
        QCOMPARE(window->settings().audioChannel, (std::array<int, 9> {5, 5, 5, 5, 5, 5, 5, 5, 5}));

        window->addCoverToPlayer(1, QStringLiteral("1001"));
        QVERIFY(window->saver()->wait(10000));
        sim->clearLog();
        subEntry(*window, QStringLiteral("解码方案"), QStringLiteral("软解"))->trigger();
        for (int k = 0; k < 9; ++k) {
            QVERIFY(!window->videoWidgetList[k]->hardwareDecode);
            QVERIFY(window->popVideoWidgetList[k]->hardwareDecode);
        }
        QCOMPARE(countRequests(*sim, kRoomInfoPath, "1001"), 1); // the shown tiles reloaded
        QVERIFY(!window->settings().hardwareDecode);
    }

    void storedDecodingIsAppliedAtStart()
    {
        Json record = SettingsRecord::fresh().toJson();
        record["hardwareDecode"] = false;
        writeSettings(record);
        auto window = makeWindow();
        for (int k = 0; k < 9; ++k)
            QVERIFY(!window->videoWidgetList[k]->hardwareDecode);
        window->setDecode(true);
        QVERIFY(window->settings().hardwareDecode);
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("h") << int(Qt::Key_H) << int(Qt::NoModifier);
        QTest::newRow("H") << int(Qt::Key_H) << int(Qt::ShiftModifier);
    }

    // H and the tiles' H hide and show the bar and remember it in `control`.
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        auto window = makeWindow();
        window->show();
        ControlBar* controls = bar(*window);
        QVERIFY(controls->isVisible());
        QTest::keyClick(window.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!controls->isVisible());
        QVERIFY(!window->settings().control);
        QVERIFY(!window->saver()->isRunning());
        emit window->videoWidgetList[4]->hideBarKey();
        QVERIFY(controls->isVisible());
        QVERIFY(window->settings().control);
        // Another key does nothing.
        QTest::keyClick(window.get(), Qt::Key_G);
        QVERIFY(controls->isVisible());
    }

    void fullScreenAndBack_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("control");
        QTest::addColumn<bool>("shift");
        QTest::newRow("normal, bar on") << false << true << false;
        QTest::newRow("maximised, bar on, shift") << true << true << true;
        QTest::newRow("normal, bar off") << false << false << false;
    }

    void fullScreenAndBack()
    {
        QFETCH(bool, maximised);
        QFETCH(bool, control);
        QFETCH(bool, shift);
        Json record = SettingsRecord::fresh().toJson();
        record["control"] = control;
        writeSettings(record);
        auto window = makeWindow();
        if (maximised)
            window->showMaximized();
        else
            window->showNormal();
        const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
        ControlBar* controls = bar(*window);
        QTest::keyClick(window.get(), Qt::Key_F, modifiers);
        QVERIFY(window->isFullScreen());
        for (QAction* action : window->menuBar()->actions())
            QVERIFY(!action->isVisible());
        QVERIFY(!controls->isVisible());

        emit window->videoWidgetList[0]->fullScreenKey();
        QVERIFY(!window->isFullScreen());
        QCOMPARE(window->isMaximized(), maximised);
        for (QAction* action : window->menuBar()->actions())
            QVERIFY(action->isVisible());
        QCOMPARE(controls->isVisible(), control);
        QCOMPARE(window->settings().control, control);
    }

    void escapeLeavesFullScreen()
    {
        auto window = makeWindow();
        window->showNormal();
        // Never full screen: Escape maximises, as the window was taken to be maximised.
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(window->isMaximized());

        window->showNormal();
        window->fullScreen();
        QVERIFY(window->isFullScreen());
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(!window->isFullScreen());
        QVERIFY(!window->isMaximized());
        QVERIFY(bar(*window)->isVisible());
        for (QAction* action : window->menuBar()->actions())
            QVERIFY(action->isVisible());
    }

    // In full screen the bar is hidden already: the first H only clears the setting, the
    // second shows the bar over the picture.
    void hideKeyInFullScreen()
    {
        auto window = makeWindow();
        window->show();
        ControlBar* controls = bar(*window);
        QTest::keyClick(window.get(), Qt::Key_F);
        QVERIFY(!controls->isVisible());
        QTest::keyClick(window.get(), Qt::Key_H);
        QVERIFY(!controls->isVisible());
        QVERIFY(!window->settings().control);
        QTest::keyClick(window.get(), Qt::Key_H);
        QVERIFY(controls->isVisible());
        QVERIFY(window->isFullScreen());
        QVERIFY(window->settings().control);
        // Leaving full screen with the setting off keeps the bar hidden.
        QTest::keyClick(window.get(), Qt::Key_H);
        QTest::keyClick(window.get(), Qt::Key_F);
        QVERIFY(!window->isFullScreen());
        QVERIFY(!controls->isVisible());
    }

    void muteExceptTheHoveredTile_data()
    {
        QTest::addColumn<bool>("fromTile");
        QTest::newRow("key M") << false;
        QTest::newRow("a tile's M") << true;
    }

    void muteExceptTheHoveredTile()
    {
        QFETCH(bool, fromTile);
        auto window = makeWindow();
        window->show();
        finishStart(*window);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(window->videoWidgetList[2], &enter);
        QVERIFY(window->videoWidgetList[2]->hoverToken);
        const auto mutedBefore = window->settings().muted;
        if (fromTile)
            emit window->videoWidgetList[5]->muteExceptKey();
        else
            QTest::keyClick(window.get(), Qt::Key_M);
        for (int k = 0; k < 9; ++k) {
            QCOMPARE(gridPlayer(k).muted, k == 2 ? 0 : 1);
            QVERIFY(!floatingPlayer(k).calls.contains(QStringLiteral("setMute(1)")));
        }
        QCOMPARE(window->settings().muted, mutedBefore);
        QVERIFY(!window->saver()->isRunning());
    }

    void idleTimerHidesCursorAndLabels_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::addColumn<int>("quietTicks"); // ticks that do not hide
        QTest::newRow("after a movement") << true << MainWindow::kIdleTicksAfterMovement;
        QTest::newRow("resting at the origin from the start") << false << MainWindow::kIdleTicksAtStart;
    }

    void idleTimerHidesCursorAndLabels()
    {
        QFETCH(bool, moved);
        QFETCH(int, quietTicks);
        auto window = makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(idleTimer(*window));
        QCOMPARE(idleTimer(*window)->interval(), 100);
        QCursor::setPos(moved ? QPoint(200, 300) : QPoint(0, 0));
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(window->videoWidgetList[1], &enter);
        VideoWidget* floating = window->popVideoWidgetList[4];
        QCoreApplication::sendEvent(floating, &enter);
        QVERIFY(window->videoWidgetList[1]->topLabel->isVisibleTo(window->videoWidgetList[1]));
        QVERIFY(!floating->frame->isHidden());

        // The tick that sees the movement is the first of the quiet ones: the hiding comes
        // on the twentieth tick after it (two seconds), or on the ninety-first when the
        // pointer never left the origin.
        for (int tick = 0; tick < quietTicks; ++tick) {
            window->checkMousePos();
            QVERIFY(window->cursor().shape() != Qt::BlankCursor);
            QVERIFY(!window->videoWidgetList[1]->topLabel->isHidden());
        }
        window->checkMousePos();
        QCOMPARE(window->cursor().shape(), Qt::BlankCursor);
        for (VideoWidget* tile : window->videoWidgetList) {
            QVERIFY(tile->topLabel->isHidden());
            QVERIFY(tile->frame->isHidden());
        }
        QVERIFY(floating->topLabel->isHidden());
        QVERIFY(floating->frame->isHidden());
        // It stays so while the pointer rests.
        window->checkMousePos();
        QCOMPARE(window->cursor().shape(), Qt::BlankCursor);

        // A movement brings back the arrow but not the labels.
        QCursor::setPos(QPoint(210, 310));
        window->checkMousePos();
        QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(window->videoWidgetList[1]->topLabel->isHidden());
    }

    void idleTimerAppliesTheVolumes()
    {
        Json record = SettingsRecord::fresh().toJson();
        record["volume"] = Json::parse("[10, 20, 30, 40, 50, 60, 70, 80, 90]");
        writeSettings(record);
        auto window = makeWindow();
        // Nothing gives the players the stored volumes before the first tick.
        for (int k = 0; k < 9; ++k)
            QCOMPARE(gridPlayer(k).volume, -1);
        window->videoWidgetList[8]->volumeAmplify = 1.5;
        window->checkMousePos();
        for (int k = 0; k < 8; ++k)
            QCOMPARE(gridPlayer(k).volume, 10 * (k + 1));
        QCOMPARE(gridPlayer(8).volume, 135);
        for (int k = 0; k < 9; ++k)
            QCOMPARE(floatingPlayer(k).volume, -1);

        // A new factor reaches the player at the next tick.
        window->videoWidgetList[0]->volumeAmplify = 3.0;
        window->checkMousePos();
        QCOMPARE(gridPlayer(0).volume, 30);

        // And the timer does it by itself every 100 ms.
        window->videoWidgetList[1]->volumeAmplify = 2.0;
        idleTimer(*window)->start();
        QTRY_COMPARE(gridPlayer(1).volume, 40);
    }

    void wheelMovesTheStrip_data()
    {
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<int>("position");
        QTest::newRow("one notch down") << QList<int> {-120} << 280;
        QTest::newRow("one notch up") << QList<int> {120} << 120;
        QTest::newRow("a small turn moves as far") << QList<int> {-15} << 280;
        QTest::newRow("a big turn moves as far") << QList<int> {-960} << 280;
        QTest::newRow("zero does nothing") << QList<int> {0} << 200;
        QTest::newRow("down, down, up") << QList<int> {-120, -120, 120} << 280;
    }

    void wheelMovesTheStrip()
    {
        QFETCH(QList<int>, deltas);
        QFETCH(int, position);
        app::ScrollArea strip;
        auto* content = new QWidget;
        content->setFixedSize(3000, 400);
        strip.setWidget(content);
        strip.resize(500, 200);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        strip.horizontalScrollBar()->setValue(200);
        strip.verticalScrollBar()->setValue(50);
        for (int delta : deltas) {
            const QPoint at(250, 100);
            QWheelEvent wheel(QPointF(at), QPointF(strip.mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(strip.viewport(), &wheel);
            QVERIFY(wheel.isAccepted());
        }
        QCOMPARE(strip.horizontalScrollBar()->value(), position);
        QCOMPARE(strip.verticalScrollBar()->value(), 50);
    }

    void importShowsTheStoredBarAndVolume()
    {
        auto window = makeWindow();
        window->show();
        Json preset = SettingsRecord::fresh().toJson();
        preset["control"] = false;
        preset["globalVolume"] = 12;
        const QString path = folder->filePath(QStringLiteral("preset.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(SettingsFile::text(preset));
        file.close();
        player::Prompts::setNextFileName(path);
        window->importConfig();
        QVERIFY(!bar(*window)->isVisible());
        QCOMPARE(bar(*window)->slider->sliderPosition(), 12);
        QTest::keyClick(window.get(), Qt::Key_H);
        QVERIFY(bar(*window)->isVisible());
        QVERIFY(window->saver()->wait(10000));
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        VideoWidget::setPlaybackFactory({});
        player::Prompts::setRecording(false);
    }
};

QTEST_MAIN(TestGlobalCommands)
#include "test_global_commands.moc"
