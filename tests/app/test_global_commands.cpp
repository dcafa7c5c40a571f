#include "app/ControlBar.h"
#include "app/DumpConfig.h"
#include "app/HotKey.h"
#include "app/LayoutPanel.h"
#include "app/MainWindow.h"
#include "app/ScrollArea.h"
#include "app/SettingsFile.h"
#include "app/TileGrid.h"
#include "app/Version.h"
#include "player/AutoQuality.h"
#include "player/RoomSession.h"
#include "player/VideoWidget.h"
#include "service/WaitQueue.h"
#include "support/MainWindowFixture.h"
#include "support/pay.h"
#include "widgets/Prompts.h"
#include "widgets/PushButton.h"
#include "widgets/Slider.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QtTest>

using app::ControlBar;
using app::MainWindow;
using app::SettingsFile;
using app::SettingsRecord;
using Json = SettingsRecord::Json;
using player::RoomSession;
using player::VideoWidget;
using namespace tileview;

namespace {

// Two simulated rooms: 1001 is live and carries a stream entry, and 1002 is offline; the tests
// below only ever load, play or hold 1001.
const char* const kScenario = R"({"rooms": [
    {"roomId": 1001, "uid": 1, "uname": "Alpha", "title": "alpha live", "liveStatus": 1,
     "stream": {"burstMs": 8000}},
    {"roomId": 1002, "uid": 2, "uname": "Beta", "title": "beta offline", "liveStatus": 0}
]})";

// Texts of the menu's actions in their order. A separator is an action too and would show up here,
// so the full-list comparisons below also pin down where any separator stands.
QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << action->text();
    return texts;
}

// Exact text match, first hit wins; nullptr when no action has that text, so a mnemonic ampersand
// or a changed label makes the lookup miss.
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
    // URLs in the order the program asked for them; init clears the list before each test.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this slot by the name given to setUrlHandler, so renaming it silently
    // stops the recording.
    void open(const QUrl& url) { opened << url; }
};

// The control bar, the menus, the keys and the idle timer of the main window, with a
// recording player in every tile and the simulator answering the room questions.
class TestGlobalCommands : public QObject
{
    Q_OBJECT
private:
    // Shared by all tests: set up once with the scenario, prepared again before each test, torn
    // down at the end.
    MainWindowFixture f;
    PageRecorder pages;

    // Every test builds its window here, so that the idle timer never ticks on its own and each
    // tick comes from an explicit checkMousePos call.
    std::unique_ptr<MainWindow> makeWindow()
    {
        // The fixture reads the settings written by the test beforehand, so writeSettings must
        // come before this call.
        auto window = f.makeWindow();
        // The tests tick the idle timer themselves.
        idleTimer(*window)->stop();
        return window;
    }

    // Found by object name; makeWindow relies on this finding it, and idleTimerAppliesTheVolumes
    // restarts the same timer to see it tick by itself.
    static QTimer* idleTimer(MainWindow& window)
    {
        return window.findChild<QTimer*>(QStringLiteral("mouseTrackTimer"));
    }

    // The first ControlBar under the window; the window holds a single one.
    static ControlBar* bar(MainWindow& window) { return window.findChild<ControlBar*>(); }

    // Looks up a top-level menu by the text of its entry in the menu bar; nullptr when no title
    // matches.
    static QMenu* menu(MainWindow& window, const QString& title)
    {
        for (QAction* action : window.menuBar()->actions())
            if (action->text() == title)
                return action->menu();
        return nullptr;
    }

    // Entry of a top-level menu by text, or nullptr when either the menu or the entry is missing.
    static QAction* entry(MainWindow& window, const QString& menuTitle, const QString& text)
    {
        QMenu* m = menu(window, menuTitle);
        return m ? findAction(m, text) : nullptr;
    }

    // Entries of the submenus under 设置, e.g. subEntry(window, "全局画质", "原画"); nullptr if the entry
    // has no submenu.
    static QAction* subEntry(MainWindow& window, const QString& submenu, const QString& text)
    {
        QAction* sub = entry(window, QStringLiteral("设置"), submenu);
        return sub && sub->menu() ? findAction(sub->menu(), text) : nullptr;
    }

    // Grid tile at a position 0 to 8, whether or not the current layout shows it.
    static VideoWidget* tile(MainWindow& window, int position) { return window.tiles()->tile(position); }

    // How many saves began since the spy on the saver's start was made, counted once the
    // saver is done: a save asked for has begun by then.
    static int savesBegun(MainWindow& window, const QSignalSpy& begun)
    {
        // Waiting first lets a save asked for during the command begin, so the count includes it.
        window.waitForSave();
        return begun.count();
    }

private slots:
    void initTestCase()
    {
        // setUp reports why the fixture could not start; the message is shown when it fails.
        QVERIFY2(f.setUp(kScenario), qPrintable(f.startError()));
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &pages, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &pages, "open");
        // File links are routed to the recorder too, so that a file link that reached the desktop
        // would show up in pages.opened instead of opening a local file.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &pages, "open");
    }

    void init()
    {
        // Runs before each test so that every window starts from the fixture's fresh state.
        f.prepare();
        pages.opened.clear();
    }

    // The same checks with the stored control flag on and off.
    void controlBarInOrder_data()
    {
        QTest::addColumn<bool>("control");
        QTest::newRow("shown") << true;
        QTest::newRow("hidden") << false;
    }

    void controlBarInOrder()
    {
        QFETCH(bool, control);
        // Fresh defaults with only the two fields under test changed, written before the window
        // reads its settings.
        Json record = SettingsRecord::fresh().toJson();
        record["control"] = control;
        record["globalVolume"] = 64;
        f.writeSettings(record);
        auto window = makeWindow();
        ControlBar* controls = bar(*window);
        QVERIFY(controls);
        QCOMPARE(window->toolBarArea(controls), Qt::TopToolBarArea);
        // isVisibleTo because the window is never shown here: the bar must follow the stored flag
        // relative to its parent.
        QCOMPARE(controls->isVisibleTo(window.get()), control);

        QStringList order;
        // The tool bar's order is the order of its actions; each action's widget is named by
        // objectName.
        for (QAction* action : controls->actions())
            order << controls->widgetForAction(action)->objectName();
        QCOMPARE(order,
            QStringList({"play", "reload", "volumeButton", "slider", "stop", "addButton", "spacer", "scrollArea"}));
        QVERIFY(qobject_cast<widgets::PushButton*>(controls->play));
        QVERIFY(showsIcon(controls->play, QStyle::SP_MediaPause));
        QVERIFY(showsIcon(controls->reload, QStyle::SP_BrowserReload));
        QVERIFY(showsIcon(controls->volumeButton, QStyle::SP_MediaVolume));
        QVERIFY(showsIcon(controls->stop, QStyle::SP_DialogCancelButton));
        // The bar's slider takes globalVolume from the record.
        QCOMPARE(controls->slider->sliderPosition(), 64);
        QCOMPARE(controls->addButton->text(), QStringLiteral("+"));
        // The add button is fixed at 160 x 104: size, minimum and maximum all agree.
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
        window->checkMousePos();
        // 50 stays on every tile slider and player after a tick, so the stored 64 lives on the bar
        // alone.
        for (int k = 0; k < 9; ++k) {
            QCOMPARE(slider(tile(*window, k))->sliderPosition(), 50);
            QCOMPARE(f.gridPlayer(k).volume, 50);
        }
    }

    void menusInOrder()
    {
        auto window = makeWindow();
        QStringList titles;
        for (QAction* action : window->menuBar()->actions())
            titles << action->text();
        // Top-level titles in menu-bar order; another title or a new order fails here.
        QCOMPARE(titles, QStringList({"设置", "帮助", "开源和投喂"}));
        QCOMPARE(actionTexts(menu(*window, QStringLiteral("设置"))),
            QStringList({"布局方式", "全局画质", "全局音效", "解码方案", "显示 / 隐藏控制条(H)", "全屏(F) / 退出(Esc)",
                "导出预设", "导入预设", "同传汇总(T)", "登录"}));
        QCOMPARE(actionTexts(entry(*window, QStringLiteral("设置"), QStringLiteral("全局画质"))->menu()),
            QStringList({"自动", "原画", "蓝光", "超清", "流畅"}));
        QCOMPARE(actionTexts(entry(*window, QStringLiteral("设置"), QStringLiteral("全局音效"))->menu()),
            QStringList({"原始音效", "杜比音效"}));
        QCOMPARE(actionTexts(entry(*window, QStringLiteral("设置"), QStringLiteral("解码方案"))->menu()),
            QStringList({"硬解", "软解"}));
        QCOMPARE(actionTexts(menu(*window, QStringLiteral("帮助"))), QStringList({"B站视频", "快捷键", "检查版本"}));
        QCOMPARE(actionTexts(menu(*window, QStringLiteral("开源和投喂"))), QStringList({"GitHub", "投喂作者"}));
        // Every QMenu found under the menu bar, submenus included, offers only plain entries with
        // no check marks.
        for (QMenu* m : window->menuBar()->findChildren<QMenu*>())
            for (QAction* action : m->actions())
                QVERIFY2(!action->isCheckable(), qPrintable(action->text()));
    }

    // The main window offers no menu of its tool bars: a right click on the menu bar or the
    // control bar would otherwise bring up one unnamed entry that hides the control bar.
    void rightClickOnTheBarsOpensNoMenu()
    {
        auto window = makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The menu bar and the control bar found by its object name, each given a mouse
        // context-menu request.
        for (QWidget* bar : {static_cast<QWidget*>(window->menuBar()), window->findChild<QWidget*>("controlBar")}) {
            QVERIFY(bar);
            // 5 px in from the right edge, half-way down.
            const QPoint at(bar->width() - 5, bar->height() / 2);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
            QApplication::sendEvent(bar, &event);
            QWidget* popup = QApplication::activePopupWidget();
            // Closed before the check, so that a failing QVERIFY, which returns at once, leaves no
            // popup open for later tests.
            if (popup)
                popup->close();
            QVERIFY2(!popup, qPrintable(bar->objectName()));
        }
        // A tool-bar menu would offer to hide the bar; the bar must still be visible after both
        // requests.
        QVERIFY(window->findChild<QWidget*>("controlBar")->isVisible());
    }

    void helpWindowsAndPages()
    {
        auto window = makeWindow();
        // Windows of their own, made once at construction.
        app::Version* version = nullptr;
        app::HotKey* hotKey = nullptr;
        app::LayoutSettingPanel* chooser = nullptr;
        // The help windows are top-level widgets made by the window's constructor and found by
        // type, not through the menu.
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
        // Label texts in the order findChildren returns them.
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

        // Every expected page comes from the configured endpoints, so the test holds whatever
        // addresses are set there.
        const service::Endpoints& endpoints = service::Endpoints::current();
        entry(*window, QStringLiteral("帮助"), QStringLiteral("B站视频"))->trigger();
        entry(*window, QStringLiteral("开源和投喂"), QStringLiteral("GitHub"))->trigger();
        // The check button opens the release page.
        QTest::mouseClick(version->checkButton, Qt::LeftButton);
        // Emitting the signal acts as a click on the label's link without needing its text layout.
        emit version->linkLabel->linkActivated(endpoints.sourceRepository);
        // Order: intro video, repository from the menu, release page, repository from the link
        // label.
        QCOMPARE(pages.opened,
            QList<QUrl>({QUrl(endpoints.introVideo), QUrl(endpoints.sourceRepository), QUrl(endpoints.releasePage),
                QUrl(endpoints.sourceRepository)}));
        QVERIFY(version->linkLabel->text().contains(endpoints.sourceRepository));

        // The link label shows a link only; anything but a web page is not opened.
        pages.opened.clear();
        // A file link is refused before it reaches QDesktopServices: the recorder, which also
        // handles file links, sees nothing.
        emit version->linkLabel->linkActivated(QStringLiteral("file:///etc/passwd"));
        QVERIFY(pages.opened.isEmpty());

        // The one support dialog, made with the window and fetching since then: shown, and
        // shown again without a new fetch.
        support::pay* feed = nullptr;
        // Keeps the first support dialog found among the top-level widgets.
        for (QWidget* widget : QApplication::topLevelWidgets())
            feed = feed ? feed : qobject_cast<support::pay*>(widget);
        QVERIFY(feed && feed->isHidden());
        // The single donors request is made when the window is built, before the menu is ever
        // used.
        QTRY_COMPARE_WITH_TIMEOUT(int(f.sim().requests(QStringLiteral("/pages/donors")).size()), 1, 10000);
        entry(*window, QStringLiteral("开源和投喂"), QStringLiteral("投喂作者"))->trigger();
        QVERIFY(feed->isVisible());
        entry(*window, QStringLiteral("开源和投喂"), QStringLiteral("投喂作者"))->trigger();
        QVERIFY(feed->isVisible());
        // 200 ms gives a second fetch, had showing the dialog started one, time to reach the
        // simulator.
        QTest::qWait(200);
        QCOMPARE(int(f.sim().requests(QStringLiteral("/pages/donors")).size()), 1);
        // Showing the dialog opens no page.
        QVERIFY(pages.opened.isEmpty());
        // Closed so that it does not stay among the visible top-level windows in later tests.
        feed->close();
    }

    void soundButtonMutesAllThenGivesSound()
    {
        Json record = SettingsRecord::fresh().toJson();
        // Stored value 2 at every position; the players start muted (1) from it.
        record["muted"] = Json(std::vector<int>(9, 2)); // all muted already
        f.writeSettings(record);
        auto window = makeWindow();
        MainWindowFixture::finishStart(*window);
        ControlBar* controls = bar(*window);
        for (int k = 0; k < 9; ++k)
            QCOMPARE(f.gridPlayer(k).muted, 1);

        // Made after the start, so it counts only the saves of the two clicks.
        QSignalSpy saves(window->saver(), &QThread::started);
        // First click: everything was muted already, so players, icons and the stored 2s stay as
        // they are.
        QTest::mouseClick(controls->volumeButton, Qt::LeftButton);
        for (int k = 0; k < 9; ++k) {
            QCOMPARE(f.gridPlayer(k).muted, 1);
            QVERIFY(showsIcon(button(tile(*window, k), QStringLiteral("volumeButton")), QStyle::SP_MediaVolumeMuted));
        }
        QCOMPARE(window->settings().muted, (std::array<int, 9> {2, 2, 2, 2, 2, 2, 2, 2, 2}));
        QVERIFY(showsIcon(controls->volumeButton, QStyle::SP_MediaVolumeMuted));

        // Second click: every grid player is unmuted, the stored value becomes 1 at each position
        // and the bar shows the sound icon.
        QTest::mouseClick(controls->volumeButton, Qt::LeftButton);
        for (int k = 0; k < 9; ++k) {
            QCOMPARE(f.gridPlayer(k).muted, 0);
            QVERIFY(showsIcon(button(tile(*window, k), QStringLiteral("volumeButton")), QStyle::SP_MediaVolume));
            QCOMPARE(f.floatingPlayer(k).muted, 0); // never touched
            QVERIFY(!f.floatingPlayer(k).calls.contains(QStringLiteral("setMute(1)")));
        }
        QCOMPARE(window->settings().muted, (std::array<int, 9> {1, 1, 1, 1, 1, 1, 1, 1, 1}));
        QVERIFY(showsIcon(controls->volumeButton, QStyle::SP_MediaVolume));
        // The first click found every position muted already; the second is saved at once.
        QCOMPARE(savesBegun(*window, saves), 1);
        // The file holds the unmuted state, so the second click's save reached disk.
        QCOMPARE(f.saved().muted, (std::array<int, 9> {1, 1, 1, 1, 1, 1, 1, 1, 1}));
    }

    void sliderSetsAllNineVolumes()
    {
        auto window = makeWindow();
        window->show();
        MainWindowFixture::finishStart(*window);
        // Factors on two tiles: the player volume is slider position times factor, e.g. 70 x 1.5 =
        // 105 at tile 3.
        tile(*window, 3)->session().amplify(1.5);
        tile(*window, 7)->session().amplify(2.33); // 163.1 is cut to 163
        // Snapshot of the file before the slider moves, to see the slider's own save.
        const QByteArray before = f.savedBytes();
        QSignalSpy saves(window->saver(), &QThread::started);
        widgets::Slider* slider = bar(*window)->slider;
        // Press and release at x = 70 on the bar's slider are expected to set position 70.
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(70, slider->height() / 2));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(70, slider->height() / 2));
        for (int k = 0; k < 9; ++k) {
            QCOMPARE(tileview::slider(tile(*window, k))->sliderPosition(), 70);
            // Floating windows keep -1: the slider never reaches their players.
            QCOMPARE(f.floatingPlayer(k).volume, -1);
        }
        QCOMPARE(f.gridPlayer(0).volume, 70);
        // 70 x 1.5 = 105; tile 7 gives 70 x 2.33 = 163.1, cut to 163.
        QCOMPARE(f.gridPlayer(3).volume, 105);
        QCOMPARE(f.gridPlayer(7).volume, 163);
        QCOMPARE(window->settings().volume, (std::array<int, 9> {70, 70, 70, 70, 70, 70, 70, 70, 70}));
        QCOMPARE(window->settings().globalVolume, 70);
        // Saved at once, without waiting for the close.
        QTRY_VERIFY(f.savedBytes() != before);
        QTRY_COMPARE(f.saved().globalVolume, 70);
        QCOMPARE(f.saved().volume, (std::array<int, 9> {70, 70, 70, 70, 70, 70, 70, 70, 70}));
        // At least one: press and release may each ask for a save, so the count is not pinned.
        QVERIFY(savesBegun(*window, saves) >= 1);
        // The tiles keep the volume: the idle timer hands it on again.
        for (int k = 0; k < 9; ++k)
            f.gridPlayer(k).volume = -1;
        // With the recorded volumes reset to -1, this tick sends each tile's volume again, factor
        // included.
        window->checkMousePos();
        QCOMPARE(f.gridPlayer(0).volume, 70);
        QCOMPARE(f.gridPlayer(3).volume, 105);
        QCOMPARE(f.gridPlayer(8).volume, 70);
    }

    void playButtonPausesAllThenPlaysAll()
    {
        auto window = makeWindow();
        MainWindowFixture::finishStart(*window);
        ControlBar* controls = bar(*window);
        // Clears the start's calls so only the clicks' calls show.
        f.forgetCalls();
        QTest::mouseClick(controls->play, Qt::LeftButton);
        for (int k = 0; k < 9; ++k) { // those outside the layout too
            // Exactly one pause on every grid player, while floating players see no call.
            QCOMPARE(f.gridPlayer(k).calls, QStringList {"pause"});
            QVERIFY(f.floatingPlayer(k).calls.isEmpty());
        }
        QVERIFY(showsIcon(controls->play, QStyle::SP_MediaPlay));
        QTest::mouseClick(controls->play, Qt::LeftButton);
        for (int k = 0; k < 9; ++k)
            QCOMPARE(f.gridPlayer(k).calls, QStringList({"pause", "play"}));
        // The second click plays every grid player again and puts back the pause icon.
        QVERIFY(showsIcon(controls->play, QStyle::SP_MediaPause));
    }

    void reloadShownAndStopAll()
    {
        Json record = SettingsRecord::fresh().toJson();
        // Room 1001 stored at positions 0, 1 and 4.
        record["player"] = Json::parse(R"(["1001", "1001", "0", "0", "1001", "0", "0", "0", "0"])");
        f.writeSettings(record);
        auto window = makeWindow();
        MainWindowFixture::finishStart(*window);
        // Tile 6 holds 1001 as well, outside the layout; reload must leave it Held.
        tile(*window, 6)->session().holdRoom(service::RoomId::fromText(QStringLiteral("1001"))); // outside the layout
        // Waiting for the queue to drain keeps the start's room questions out of the cleared log.
        QTRY_VERIFY(service::WaitQueue::gui().idle());
        f.sim().clearLog();
        QTest::mouseClick(bar(*window)->reload, Qt::LeftButton);
        // Room info waits take turns on the GUI thread, so the second one may still be in line.
        QTRY_COMPARE(f.roomInfoRequests(QStringLiteral("1001")), 2);
        QTRY_VERIFY(service::WaitQueue::gui().idle());
        // Checked again once the queue is idle, so a late third request would fail here.
        QCOMPARE(f.roomInfoRequests(QStringLiteral("1001")), 2);
        QCOMPARE(tile(*window, 6)->session().state(), RoomSession::State::Held);

        // A spy on every session's deleteMedia, inside the layout or not.
        QList<std::shared_ptr<QSignalSpy>> cleared;
        for (int k = 0; k < 9; ++k)
            cleared << std::make_shared<QSignalSpy>(&tile(*window, k)->session(), &RoomSession::deleteMedia);
        // Lets the start's save finish first, so the file read below holds the stop's changes.
        window->waitForSave();
        QTest::mouseClick(bar(*window)->stop, Qt::LeftButton);
        for (int k = 0; k < 9; ++k) {
            // Stop clears all nine positions once each, held and empty ones included, and stores
            // no room for any.
            QCOMPARE(cleared[k]->count(), 1);
            QVERIFY(tile(*window, k)->session().roomId().isNone());
            QCOMPARE(tile(*window, k)->session().state(), RoomSession::State::Empty);
            QVERIFY(window->settings().player[k].isNone());
        }
        for (int k = 0; k < 9; ++k)
            QVERIFY(!f.floatingPlayer(k).calls.contains(QStringLiteral("stop")));
        // The first emptied position asked for a save, and the file has it.
        QTRY_VERIFY(f.savedJson().contains("player") && f.savedJson()["player"][0] == Json(0));
    }

    void qualityForTheShownTiles_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<service::Quality>("quality");
        // A fixed quality by its code, and the automatic choice.
        QTest::newRow("原画") << QStringLiteral("原画") << service::Quality::ofCode(10000);
        QTest::newRow("自动") << QStringLiteral("自动") << service::Quality::automatic();
    }

    void qualityForTheShownTiles()
    {
        QFETCH(QString, entry);
        QFETCH(service::Quality, quality);
        Json record = SettingsRecord::fresh().toJson();
        record["player"] = Json::parse(R"(["1001", "0", "0", "0", "1001", "0", "0", "0", "0"])");
        // Tile 4 stores 250 and lies outside the layout; tile 0 and the others store 80.
        record["quality"] = Json::parse("[80, 80, 80, 80, 250, 250, 80, 80, 80]");
        f.writeSettings(record);
        auto window = makeWindow();
        MainWindowFixture::finishStart(*window);
        f.sim().clearLog();
        // Start saves done before the menu is used, so the later file check sees the menu's save.
        window->waitForSave();
        subEntry(*window, QStringLiteral("全局画质"), entry)->trigger();
        // Positions 0 to 3 are the shown tiles and take the new quality at once.
        for (int k = 0; k < 4; ++k)
            QCOMPARE(tile(*window, k)->session().quality(), quality);
        // Tile 4, outside the layout, keeps its own 250, and tile 8 its 80, in the session.
        QCOMPARE(tile(*window, 4)->session().quality(), service::Quality::ofCode(250));
        QCOMPARE(tile(*window, 8)->session().quality(), service::Quality::ofCode(80));
        // Tile 0 loads its room again and asks for the stream at the new quality (on "自动",
        // the one chosen for its size); tile 4, outside the layout, does not.
        QTRY_VERIFY(service::WaitQueue::gui().idle()); // the room info answer came
        const int asked = tile(*window, 0)->session().askedQuality();
        // For 原画 the request carries code 10000; for 自动 the tile asks for a concrete quality
        // chosen for its size, which differs from the automatic value.
        QCOMPARE(asked == quality.code(), !quality.isAutomatic());
        // Exactly one play-url request for room 1001 with that qn.
        QTRY_COMPARE(
            f.requests(MainWindowFixture::kPlayUrlPath, {QStringLiteral("1001"), QStringLiteral("qn=%1").arg(asked)}),
            1);
        QTRY_VERIFY(service::WaitQueue::gui().idle());
        // One room question and one play url: only tile 0 reloaded.
        QCOMPARE(f.roomInfoRequests(QStringLiteral("1001")), 1);
        QCOMPARE(f.playUrlRequests(QStringLiteral("1001")), 1);
        std::array<int, 9> all;
        // The record takes the new quality at all nine positions, though only the shown sessions
        // changed.
        all.fill(quality.toStored());
        QCOMPARE(window->settings().quality, all);
        QTRY_COMPARE(f.saved().quality[8], quality.toStored());
    }

    void audioChannelAndDecoding()
    {
        auto window = makeWindow();
        MainWindowFixture::finishStart(*window);
        QSignalSpy saves(window->saver(), &QThread::started);
        subEntry(*window, QStringLiteral("全局音效"), QStringLiteral("杜比音效"))->trigger();
        for (int k = 0; k < 9; ++k) {
            // Every grid session gets channel 5 and its player is told last; floating windows keep
            // channel 0.
            QCOMPARE(tile(*window, k)->session().audioChannel(), 5);
            QCOMPARE(f.gridPlayer(k).calls.last(), QStringLiteral("setAudioChannel(5)"));
            QCOMPARE(window->tiles()->floatingWindow(k)->session().audioChannel(), 0);
            QVERIFY(!f.floatingPlayer(k).calls.contains(QStringLiteral("setAudioChannel(5)")));
        }
        QCOMPARE(window->settings().audioChannel, (std::array<int, 9> {5, 5, 5, 5, 5, 5, 5, 5, 5}));
        // A single save for the menu entry, once the saver is done.
        QCOMPARE(savesBegun(*window, saves), 1);
        QCOMPARE(f.saved().audioChannel, (std::array<int, 9> {5, 5, 5, 5, 5, 5, 5, 5, 5}));

        // Plays 1001 on tile 1 so that the decode change has a stream to reopen.
        window->tiles()->addCoverToPlayer(1, QStringLiteral("1001"));
        QTRY_COMPARE(tile(*window, 1)->session().state(), RoomSession::State::Playing);
        // The second argument of openCache is the hardware flag: 1 while hardware decoding is on.
        QVERIFY(f.gridPlayer(1).calls.contains(QStringLiteral("openCache(%1,1)").arg(f.cacheFile(1))));
        QTRY_VERIFY(service::WaitQueue::gui().idle());
        f.sim().clearLog();
        // Log and calls cleared so that the reload after the switch is the only one seen.
        f.gridPlayer(1).calls.clear();
        subEntry(*window, QStringLiteral("解码方案"), QStringLiteral("软解"))->trigger();
        for (int k = 0; k < 9; ++k) {
            QVERIFY(!tile(*window, k)->session().hardwareDecode());
            // Floating windows keep hardware decoding: the entry acts on grid sessions only.
            QVERIFY(window->tiles()->floatingWindow(k)->session().hardwareDecode());
        }
        // The shown tiles reloaded, and the player opens the stream without the hardware.
        QTRY_COMPARE(f.roomInfoRequests(QStringLiteral("1001")), 1);
        // The reopened stream carries 0 for the hardware flag.
        QTRY_VERIFY(f.gridPlayer(1).calls.contains(QStringLiteral("openCache(%1,0)").arg(f.cacheFile(1))));
        QVERIFY(!window->settings().hardwareDecode);
        QTRY_VERIFY(!f.saved().hardwareDecode);
    }

    void storedDecodingIsAppliedAtStart()
    {
        Json record = SettingsRecord::fresh().toJson();
        record["hardwareDecode"] = false;
        f.writeSettings(record);
        // The second write replaces the first; the record now holds both the decode flag and a
        // room at position 0.
        record["player"][0] = "1001";
        f.writeSettings(record);
        auto window = makeWindow();
        for (int k = 0; k < 9; ++k)
            QVERIFY(!tile(*window, k)->session().hardwareDecode());
        // The stored room starts without the hardware.
        QTRY_VERIFY_WITH_TIMEOUT(
            f.gridPlayer(0).calls.contains(QStringLiteral("openCache(%1,0)").arg(f.cacheFile(0))), 20000);
        // Calling setDecode directly flips the stored flag back.
        window->setDecode(true);
        QVERIFY(window->settings().hardwareDecode);
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // Plain h and Shift+H must behave the same.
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
        // Start saves done first, so the spy counts only the two key presses.
        window->waitForSave();
        QSignalSpy saves(window->saver(), &QThread::started);
        // First press on the window hides the bar and clears the stored flag.
        QTest::keyClick(window.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!controls->isVisible());
        QVERIFY(!window->settings().control);
        // A tile's H does the same.
        QTest::keyClick(tile(*window, 2), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(controls->isVisible());
        QVERIFY(window->settings().control);
        // Each key is saved: the second while the first is written, right after it.
        QTRY_COMPARE(saves.count(), 2);
        window->waitForSave();
        // The file ends with the bar shown, the state of the second press.
        QVERIFY(f.saved().control);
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
        // Shift with F must work too, and a maximised window must come back maximised.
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
        f.writeSettings(record);
        auto window = makeWindow();
        // The starting state that leaving full screen must restore.
        if (maximised)
            window->showMaximized();
        else
            window->showNormal();
        const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
        ControlBar* controls = bar(*window);
        QTest::keyClick(window.get(), Qt::Key_F, modifiers);
        QVERIFY(window->isFullScreen());
        // Full screen hides every menu-bar title as well as the control bar.
        for (QAction* action : window->menuBar()->actions())
            QVERIFY(!action->isVisible());
        QVERIFY(!controls->isVisible());

        // F sent to a tile leaves full screen again.
        QTest::keyClick(tile(*window, 0), Qt::Key_F);
        QVERIFY(!window->isFullScreen());
        QCOMPARE(window->isMaximized(), maximised);
        for (QAction* action : window->menuBar()->actions())
            QVERIFY(action->isVisible());
        // The bar comes back only if the stored flag says so, and the flag itself is unchanged.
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
        // Enters full screen directly, not through a key.
        window->fullScreen();
        QVERIFY(window->isFullScreen());
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(!window->isFullScreen());
        QVERIFY(!window->isMaximized());
        // Escape from full screen shows the bar and the menu titles again.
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
        // F hides the bar without touching the stored flag.
        QTest::keyClick(window.get(), Qt::Key_F);
        QVERIFY(!controls->isVisible());
        QTest::keyClick(window.get(), Qt::Key_H);
        QVERIFY(!controls->isVisible());
        QVERIFY(!window->settings().control);
        // The second H shows the bar while the window stays full screen.
        QTest::keyClick(window.get(), Qt::Key_H);
        QVERIFY(controls->isVisible());
        QVERIFY(window->isFullScreen());
        QVERIFY(window->settings().control);
        // Leaving full screen with the setting off keeps the bar hidden.
        QTest::keyClick(window.get(), Qt::Key_H);
        QTest::keyClick(window.get(), Qt::Key_F);
        QVERIFY(!window->isFullScreen());
        // The third H cleared the flag, so leaving full screen leaves the bar hidden.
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
        MainWindowFixture::finishStart(*window);
        // An Enter event makes tile 2 the hovered one, shown by its hover token.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(tile(*window, 2), &enter);
        QVERIFY(tile(*window, 2)->hoverToken());
        const auto mutedBefore = window->settings().muted;
        QSignalSpy saves(window->saver(), &QThread::started);
        // Either path must mute by the same hovered tile: a tile's M does not mute by the tile
        // that got the key.
        if (fromTile)
            QTest::keyClick(tile(*window, 5), Qt::Key_M);
        else
            QTest::keyClick(window.get(), Qt::Key_M);
        for (int k = 0; k < 9; ++k) {
            // Tile 2 stays audible and the other eight grid players are muted, while floating
            // players get no mute.
            QCOMPARE(f.gridPlayer(k).muted, k == 2 ? 0 : 1);
            QVERIFY(!f.floatingPlayer(k).calls.contains(QStringLiteral("setMute(1)")));
        }
        // The stored mute states stay as they were and no save begins: this mute is not written to
        // the record.
        QCOMPARE(window->settings().muted, mutedBefore);
        QCOMPARE(savesBegun(*window, saves), 0);
    }

    void idleTimerHidesCursorAndLabels_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::addColumn<int>("quietTicks"); // ticks that do not hide
        // Quiet-tick counts taken from the window's own constants, so the test follows them.
        QTest::newRow("after a movement") << true << MainWindow::kIdleTicksAfterMovement;
        QTest::newRow("resting at the origin from the start") << false << MainWindow::kIdleTicksAtStart;
    }

    void idleTimerHidesCursorAndLabels()
    {
        QFETCH(bool, moved);
        QFETCH(int, quietTicks);
        auto window = makeWindow();
        // Within the test screen, so that the pointer can be put on any tile of the left column.
        window->setGeometry(QRect(0, 0, 790, 590));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(idleTimer(*window));
        // 100 ms per tick: the counts in the data rows are tenths of a second.
        QCOMPARE(idleTimer(*window)->interval(), 100);
        VideoWidget* first = tile(*window, 0);
        VideoWidget* below = tile(*window, 2);
        VideoWidget* floating = window->tiles()->floatingWindow(4);
        // The third tile's picture must lie inside the window for the pointer moves below to reach
        // it.
        QVERIFY(window->geometry().contains(freeSurfacePoint(below)));
        QEvent enter(QEvent::Enter);
        if (moved) {
            // The pointer comes straight onto the picture, where libVLC's window keeps the
            // crossing from the tile: the tick that sees the pointer move tells the tile.
            QCursor::setPos(freeSurfacePoint(first));
            window->checkMousePos();
            QVERIFY(labelsShown(first));
            QVERIFY(first->hoverToken());
            --quietTicks; // that tick was the first of the quiet ones
        } else {
            // Resting at the origin, the tile learns of the pointer from an Enter event instead.
            QCursor::setPos(QPoint(0, 0));
            QCoreApplication::sendEvent(first, &enter);
        }
        // The floating window gets its labels from Enter alone, in both rows.
        QCoreApplication::sendEvent(floating, &enter);
        QVERIFY(labelsShown(first));
        QVERIFY(labelsShown(floating));
        // Only hovered tiles show labels.
        QVERIFY(!labelsShown(below));

        // The tick that sees the movement is the first of the quiet ones: the hiding comes
        // on the twentieth tick after it (two seconds), or on the ninety-first when the
        // pointer never left the origin.
        for (int tick = 0; tick < quietTicks; ++tick) {
            // Each quiet tick keeps the cursor and the hovered labels.
            window->checkMousePos();
            QVERIFY(window->cursor().shape() != Qt::BlankCursor);
            QVERIFY(labelsShown(first));
            QVERIFY(labelsShown(floating));
        }
        // The tick past the quiet ones blanks the cursor.
        window->checkMousePos();
        QCOMPARE(window->cursor().shape(), Qt::BlankCursor);
        // All nine grid tiles and the floating window lose their top label and control frame.
        for (int k = 0; k < 9; ++k) {
            QVERIFY(topLabel(tile(*window, k))->isHidden());
            QVERIFY(controlFrame(tile(*window, k))->isHidden());
        }
        QVERIFY(topLabel(floating)->isHidden());
        QVERIFY(controlFrame(floating)->isHidden());
        // It stays so while the pointer rests.
        window->checkMousePos();
        QCOMPARE(window->cursor().shape(), Qt::BlankCursor);

        // A movement within the tile brings back the arrow but not the labels.
        QCursor::setPos(freeSurfacePoint(first) + QPoint(10, 10));
        window->checkMousePos();
        // Arrow back at once, but the labels stay hidden until the pointer reaches another tile.
        QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!labelsShown(first));

        // On to another tile's picture: that tile shows its labels at the next tick, and the
        // pointer has left the first.
        QCursor::setPos(freeSurfacePoint(below));
        window->checkMousePos();
        QVERIFY(labelsShown(below));
        QVERIFY(below->hoverToken());
        // The hover token moves from the first tile to the one under the pointer.
        QVERIFY(!first->hoverToken());
        QVERIFY(!labelsShown(first));
    }

    void idleTimerAppliesTheVolumes()
    {
        Json record = SettingsRecord::fresh().toJson();
        // Distinct volumes per position, 10 to 90, to catch a mix-up of positions.
        record["volume"] = Json::parse("[10, 20, 30, 40, 50, 60, 70, 80, 90]");
        f.writeSettings(record);
        auto window = makeWindow();
        // Nothing gives the players the stored volumes before the first tick.
        for (int k = 0; k < 9; ++k)
            QCOMPARE(f.gridPlayer(k).volume, -1);
        // Tile 8: 90 x 1.5 = 135 at the first tick.
        tile(*window, 8)->session().amplify(1.5);
        window->checkMousePos();
        // Positions 0 to 7 get their stored volume unchanged, since their factor is 1.
        for (int k = 0; k < 8; ++k)
            QCOMPARE(f.gridPlayer(k).volume, 10 * (k + 1));
        QCOMPARE(f.gridPlayer(8).volume, 135);
        for (int k = 0; k < 9; ++k)
            QCOMPARE(f.floatingPlayer(k).volume, -1);

        // A new factor reaches the player at the next tick.
        tile(*window, 0)->session().amplify(3.0);
        window->checkMousePos();
        // 10 x 3.0 = 30 on the next tick.
        QCOMPARE(f.gridPlayer(0).volume, 30);

        // And the timer does it by itself every 100 ms.
        tile(*window, 1)->session().amplify(2.0);
        idleTimer(*window)->start();
        // 20 x 2.0 = 40 once the restarted timer ticks by itself.
        QTRY_COMPARE(f.gridPlayer(1).volume, 40);
    }

    void wheelMovesTheStrip_data()
    {
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<int>("position");
        // From 200, one notch moves the strip 80 either way: 280 down, 120 up.
        QTest::newRow("one notch down") << QList<int> {-120} << 280;
        QTest::newRow("one notch up") << QList<int> {120} << 120;
        // The step does not scale with the delta: -15 and -960 move as far as one notch.
        QTest::newRow("a small turn moves as far") << QList<int> {-15} << 280;
        QTest::newRow("a big turn moves as far") << QList<int> {-960} << 280;
        QTest::newRow("zero does nothing") << QList<int> {0} << 200;
        // Trace: 200, 280, 360, then back to 280.
        QTest::newRow("down, down, up") << QList<int> {-120, -120, 120} << 280;
    }

    void wheelMovesTheStrip()
    {
        QFETCH(QList<int>, deltas);
        QFETCH(int, position);
        // A strip of its own, without a window, so only the wheel handling is under test.
        app::ScrollArea strip;
        auto* content = new QWidget;
        // Content larger both ways, so both scroll bars have room to move.
        content->setFixedSize(3000, 400);
        strip.setWidget(content);
        strip.resize(500, 200);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        strip.horizontalScrollBar()->setValue(200);
        // Vertical offset set so that a wheel moving it would show.
        strip.verticalScrollBar()->setValue(50);
        for (int delta : deltas) {
            const QPoint at(250, 100);
            QWheelEvent wheel(QPointF(at), QPointF(strip.mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(strip.viewport(), &wheel);
            // The strip takes the event, so it does not travel on to a parent.
            QVERIFY(wheel.isAccepted());
        }
        QCOMPARE(strip.horizontalScrollBar()->value(), position);
        // The vertical bar stays at 50: the vertical wheel delta moves the strip sideways only.
        QCOMPARE(strip.verticalScrollBar()->value(), 50);
    }

    void importShowsTheStoredBarAndVolume()
    {
        auto window = makeWindow();
        window->show();
        Json preset = SettingsRecord::fresh().toJson();
        preset["control"] = false;
        preset["globalVolume"] = 12;
        // The next file prompt returns the written preset's path, so importConfig opens it without
        // a dialog.
        widgets::Prompts::setNextFileName(f.writePreset(preset));
        // Start saves done first, so the file read below reflects the import.
        window->waitForSave();
        window->importConfig();
        // The preset's control flag hides the bar and its globalVolume sets the bar's slider.
        QVERIFY(!bar(*window)->isVisible());
        QCOMPARE(bar(*window)->slider->sliderPosition(), 12);
        // The imported flag is off, so H shows the bar again.
        QTest::keyClick(window.get(), Qt::Key_H);
        QVERIFY(bar(*window)->isVisible());
        // The imported volume reaches the settings file.
        QTRY_COMPARE(f.saved().globalVolume, 12);
    }

    void cleanupTestCase()
    {
        // Handlers removed before the fixture goes, so no later test routes links to a deleted
        // recorder.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        f.tearDown();
    }
};

// QTEST_MAIN gives the tests a QApplication, which the widgets and the window need.
QTEST_MAIN(TestGlobalCommands)
#include "test_global_commands.moc"
