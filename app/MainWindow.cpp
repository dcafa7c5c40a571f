/*
 * Assembles and drives the main window. The constructor loads the settings record into a
 * SettingsStore, then builds the tile grid, translation feed, control bar, card panel, menus and
 * idle timer in that order, each step using what the earlier ones made. Gestures from the bar,
 * menus, keys and grid arrive as slots that become commands for every tile, and some also update
 * the store. The token flags remember the bar's visibility, the play and mute toggles, and whether
 * leaving full screen returns to maximised. closeEvent shuts the grid down and writes the settings
 * before the window goes.
 */
#include "app/MainWindow.h"

#include "app/ControlBar.h"
#include "app/DumpConfig.h"
#include "app/HotKey.h"
#include "app/LayoutPanel.h"
#include "app/LiveNotifier.h"
#include "app/ScrollArea.h"
#include "app/SettingsFile.h"
#include "app/SettingsStore.h"
#include "app/TileGrid.h"
#include "app/TranslationFeed.h"
#include "app/Version.h"
#include "cards/LiverPanel.h"
#include "danmaku/RoomFeeds.h"
#include "login/Account.h"
#include "login/LoginDialog.h"
#include "player/AutoQuality.h"
#include "player/RoomSession.h"
#include "player/VideoWidget.h"
#include "player/WebPage.h"
#include "service/Endpoints.h"
#include "service/Report.h"
#include "support/pay.h"
#include "widgets/Prompts.h"
#include "widgets/PushButton.h"
#include "widgets/Slider.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStyle>
#include <QTimer>
#include <cstdio>

namespace app {

MainWindow::MainWindow(const QString& cacheFolder, const QString& utilsFolder, login::Account* account, QWidget* parent)
    : QMainWindow(parent)
    , cacheFolder(cacheFolder)
    , utilsFolder(
          utilsFolder.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/utils") : utilsFolder)
{
    if (!account) {
        // Without a given account the window makes one, and ownAccount keeps it alive as long as
        // the window.
        ownAccount = std::make_unique<login::Account>();
        account = ownAccount.get();
    }
    this->account = account;
    connect(account, &login::Account::loggedInNow, this, &MainWindow::reloadForLogin);
    setWindowTitle(QStringLiteral("Vistomar"));
    resize(1600, 900);
    // Starting true means leaving full screen before ever entering it shows the window maximised.
    maximumToken = true;

    // config below is a reference into the store's record, read by the steps that follow.
    store = new SettingsStore(SettingsFile(this->utilsFolder).load(), this->utilsFolder, this);
    const SettingsRecord& config = store->record();

    auto* central = new QWidget(this);
    setCentralWidget(central);

    // No parent, so the chooser is its own top-level window; the destructor deletes it by hand.
    layoutSettingPanel = new LayoutSettingPanel();

    // Windows of their own, made once and shown again on demand.
    version = std::make_unique<Version>();
    hotKey = std::make_unique<HotKey>();
    payWindow = std::make_unique<support::pay>(); // starts fetching the picture and the donors
    feedSetting = config.translationFeed;
    feed = std::make_unique<TranslationFeed>(feedSetting);
    // The lambda hands the store the member feedSetting, not a value carried by the signal.
    connect(feed.get(), &TranslationFeed::settingChanged, store, [this] { store->setTranslationFeed(feedSetting); });

    tileGrid = new TileGrid(*store, cacheFolder, central, this);
    connect(layoutSettingPanel, &LayoutSettingPanel::layoutConfig, tileGrid, &TileGrid::changeLayout);
    connect(tileGrid, &TileGrid::sourcesChanged, this, &MainWindow::refreshTranslationRooms);
    connect(tileGrid, &TileGrid::translation, feed.get(), &TranslationFeed::addTranslation);
    connect(tileGrid, &TileGrid::hideBarKey, this, &MainWindow::openControlPanel);
    connect(tileGrid, &TileGrid::fullScreenKey, this, &MainWindow::fullScreen);
    connect(tileGrid, &TileGrid::muteExceptKey, this, &MainWindow::muteExcept);
    connect(tileGrid, &TileGrid::translationFeedKey, this, &MainWindow::openTranslationFeed);
    // From here the tiles exist: refreshTranslationRooms reads their sources, and the bar and card
    // panel built next connect to tileGrid.
    tileGrid->setPlayer();
    refreshTranslationRooms();
    createControlBar();
    createLiverPanel();
    createMenus();
    createIdleTimer();
}

MainWindow::~MainWindow()
{
    // A save still being written finishes before members it may read are torn down.
    waitForSave();
    mouseTrackTimer->stop();
    delete layoutSettingPanel;
}

const SettingsRecord& MainWindow::settings() const
{
    return store->record();
}

DumpConfig* MainWindow::saver() const
{
    return store->saver();
}

void MainWindow::waitForSave()
{
    store->waitForSave();
}

QGridLayout* MainWindow::grid() const
{
    return tileGrid->layout();
}

void MainWindow::refreshTranslationRooms()
{
    // Each translation source of the grid becomes one room entry of the feed, keeping tile id,
    // room id and name.
    QVector<TranslationFeed::Room> rooms;
    for (const TileGrid::Source& source : tileGrid->translationSources())
        rooms.append({source.tileId, source.roomId, source.name});
    feed->setRooms(rooms);
}

void MainWindow::openTranslationFeed()
{
    // show on a widget already shown does nothing, so hiding it first makes show bring the window
    // up again.
    feed->hide();
    feed->show();
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // Moves can come before the grid exists, hence the check.
    if (tileGrid)
        tileGrid->windowMoved();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Change events come while the window is still being built, before there are tiles.
    if (!tileGrid)
        return;
    // Every change event after construction, not only state changes, calls one of these two, so
    // each may be called many times in a row.
    if (isMinimized())
        tileGrid->windowMinimised();
    else
        tileGrid->windowRestored();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The window is hidden at once, then the other windows close and the grid shuts its tiles.
    // Only then does saveAndWait write the final record, blocking until the file is whole.
    hide();
    layoutSettingPanel->close();
    liverPanel->closeLiverRoomPanel();
    feed->close();
    tileGrid->shutDown();
    store->saveAndWait();
    event->accept();
}

void MainWindow::exportConfig()
{
    const QString path = widgets::Prompts::saveFileName(
        this, QStringLiteral("选择保存路径"), QStringLiteral("Vistomar预设"), QStringLiteral("*.json"));
    if (path.isEmpty())
        return;
    QString error;
    // The live record is written, not a copy of the settings file.
    if (!SettingsFile::write(path, SettingsFile::text(settings().toJson()), &error)) {
        service::report(service::Severity::Handled, error);
        return;
    }
    widgets::Prompts::information(this, QStringLiteral("导出预设"), QStringLiteral("导出完成"));
}

void MainWindow::importConfig()
{
    const QString path
        = widgets::Prompts::openFileName(this, QStringLiteral("选择预设"), QString(), QStringLiteral("*.json"));
    if (path.isEmpty())
        return;
    const auto imported = SettingsFile::read(path);
    // An unreadable file ends the import with nothing changed.
    if (!imported)
        return;

    // The imported record becomes the one that is saved and exported from now on, and then
    // the running program is brought in line with it.
    store->importRecord(*imported);
    const SettingsRecord& config = settings();
    feedSetting = config.translationFeed;
    feed->applySetting();
    controlBarToken = config.control;
    // In full screen the bar stays hidden, and leaveFullScreen shows it later from
    // controlBarToken.
    if (!isFullScreen())
        controlBar->setVisible(controlBarToken);
    // The slider moves without emitting volumeChosen, so this alone does not push the volume to
    // every tile.
    controlBar->showVolume(config.globalVolume);
    tileGrid->applyRecord();
    liverPanel->addLiverRoomList(imported->roomid.roomIds());
    liverPanel->setReminders(config.liveReminders);
    widgets::Prompts::information(this, QStringLiteral("导入预设"), QStringLiteral("导入完成"));
}

void MainWindow::createControlBar()
{
    const SettingsRecord& config = settings();
    controlBar = new ControlBar(config.globalVolume, this);
    connect(controlBar, &ControlBar::playClicked, this, &MainWindow::globalMediaPlay);
    connect(controlBar, &ControlBar::reloadClicked, this, &MainWindow::globalMediaReload);
    connect(controlBar, &ControlBar::muteClicked, this, &MainWindow::globalMediaMute);
    connect(controlBar, &ControlBar::volumeChosen, this, &MainWindow::globalSetVolume);
    connect(controlBar, &ControlBar::stopClicked, this, &MainWindow::globalMediaStop);
    addToolBar(controlBar);
    // The bar's first visibility comes straight from the record; createMenus copies the same flag
    // into controlBarToken.
    controlBar->setVisible(config.control);
}

void MainWindow::createLiverPanel()
{
    // The panel owns the room map while it runs and tells of each change, which the store takes.
    liverPanel = new cards::LiverPanel(settings().roomid, nullptr, utilsFolder);
    liverPanel->refreshHotLivers();
    controlBar->showCards(liverPanel);
    connect(liverPanel, &cards::LiverPanel::addToWindow, tileGrid, &TileGrid::addCoverToPlayer);
    connect(liverPanel, &cards::LiverPanel::refreshIDList, tileGrid, &TileGrid::refreshPlayerStatus);
    connect(liverPanel, &cards::LiverPanel::roomsChanged, store, &SettingsStore::setRooms);
    liverPanel->setReminders(settings().liveReminders);
    connect(liverPanel, &cards::LiverPanel::remindersChanged, store, &SettingsStore::setLiveReminders);
    liveNotifier = new LiveNotifier(this);
    // The room id is dropped; the notice names only the user and the title.
    connect(liverPanel, &cards::LiverPanel::roomWentLive, liveNotifier,
        [this](const QString&, const QString& uname, const QString& title) { liveNotifier->notify(uname, title); });
    connect(liveNotifier, &LiveNotifier::activated, this, [this] {
        // Clicking a notice restores a minimised window, then raises and focuses it.
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
    });
    connect(controlBar, &ControlBar::addRoomsClicked, liverPanel, &cards::LiverPanel::openLiverRoomPanel);
}

void MainWindow::createMenus()
{
    QMenuBar* bar = menuBar();

    optionMenu = bar->addMenu(QStringLiteral("设置"));
    optionMenu->setObjectName(QStringLiteral("optionMenu"));
    // openControlPanel and the full-screen code toggle and read this copy of the record's flag.
    controlBarToken = settings().control;
    optionMenu->addAction(QStringLiteral("布局方式"), this, &MainWindow::openLayoutSetting);

    // Each choice becomes an action whose lambda captures a copy of the value and the
    // member-function pointer, so the second sound choice calls globalAudioChannel(5).
    const auto addChoices = [this](const QString& title, const auto& choices, auto command) {
        QMenu* submenu = optionMenu->addMenu(title);
        for (const auto& [text, value] : choices) {
            const auto chosen = value;
            submenu->addAction(text, this, [this, command, chosen] { (this->*command)(chosen); });
        }
    };
    std::vector<std::pair<QString, service::Quality>> qualities;
    for (const service::Quality& quality : service::menuQualities())
        qualities.emplace_back(quality.name(), quality);
    addChoices(QStringLiteral("全局画质"), qualities, &MainWindow::globalQuality);
    const std::pair<QString, int> channels[] = {{QStringLiteral("原始音效"), 0}, {QStringLiteral("杜比音效"), 5}};
    addChoices(QStringLiteral("全局音效"), channels, &MainWindow::globalAudioChannel);
    const std::pair<QString, bool> decoders[] = {{QStringLiteral("硬解"), true}, {QStringLiteral("软解"), false}};
    addChoices(QStringLiteral("解码方案"), decoders, &MainWindow::setDecode);

    optionMenu->addAction(QStringLiteral("显示 / 隐藏控制条(H)"), this, &MainWindow::openControlPanel);
    optionMenu->addAction(QStringLiteral("全屏(F) / 退出(Esc)"), this, &MainWindow::fullScreen);
    optionMenu->addAction(QStringLiteral("导出预设"), this, &MainWindow::exportConfig);
    optionMenu->addAction(QStringLiteral("导入预设"), this, &MainWindow::importConfig);
    optionMenu->addAction(QStringLiteral("同传汇总(T)"), this, &MainWindow::openTranslationFeed);
    loginEntry = optionMenu->addAction(account->entryText(), this, &MainWindow::loginOrLogOut);
    // The login entry's text follows every change of the account.
    connect(account, &login::Account::changed, loginEntry, [this] { loginEntry->setText(account->entryText()); });

    versionMenu = bar->addMenu(QStringLiteral("帮助"));
    versionMenu->setObjectName(QStringLiteral("versionMenu"));
    versionMenu->addAction(QStringLiteral("B站视频"), this, &MainWindow::openBilibili);
    versionMenu->addAction(QStringLiteral("快捷键"), this, &MainWindow::openHotKey);
    versionMenu->addAction(QStringLiteral("检查版本"), this, &MainWindow::openVersion);

    payMenu = bar->addMenu(QStringLiteral("开源和投喂"));
    payMenu->setObjectName(QStringLiteral("payMenu"));
    payMenu->addAction(QStringLiteral("GitHub"), this, &MainWindow::openGithub);
    payMenu->addAction(QStringLiteral("投喂作者"), this, &MainWindow::openFeed);
}

void MainWindow::createIdleTimer()
{
    oldMousePos = QPoint(0, 0);
    // The count is the number of still ticks left before the cursor hides.
    hideMouseCnt = kIdleTicksAtStart;
    mouseTrackTimer = new QTimer(this);
    mouseTrackTimer->setObjectName(QStringLiteral("mouseTrackTimer"));
    connect(mouseTrackTimer, &QTimer::timeout, this, &MainWindow::checkMousePos);
    mouseTrackTimer->start(kIdleTickMs);
}

void MainWindow::globalMediaPlay()
{
    // With the token true, a click sends Pause, shows the play icon through showPlaying(false) and
    // flips the token to false; the next click sends Play.
    tileGrid->playAll(globalPlayToken ? player::PlayCommand::Pause : player::PlayCommand::Play);
    controlBar->showPlaying(!globalPlayToken);
    globalPlayToken = !globalPlayToken;
}

void MainWindow::loginOrLogOut()
{
    if (account->loggedIn()) {
        account->logOut();
        // The rooms were joined as the account: from now on they see a guest.
        danmaku::RoomFeeds::ofRun().rejoinAll();
        return;
    }
    // Only one login dialog: a second request raises the open one.
    if (auto* open = findChild<login::LoginDialog*>()) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* dialog = new login::LoginDialog(account->keyringAnswers(), this);
    // The dialog deletes itself on close, so findChild stops finding it and the next request opens
    // a new one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &login::LoginDialog::loggedIn, account, &login::Account::logIn);
    dialog->show();
}

void MainWindow::reloadForLogin()
{
    // What the service gave the viewer before says nothing of what it gives the account.
    player::RoomQualities::ofRun().forgetCaps();
    danmaku::RoomFeeds::ofRun().rejoinAll();
    // The tiles on show reload so their streams are fetched again with the new session.
    tileGrid->reloadShownRooms();
}

void MainWindow::globalMediaReload()
{
    tileGrid->reloadShown();
}

// Each global command below reaches the store through the grid or here, and the store saves
// it at once: a program killed right after keeps the change.
void MainWindow::globalMediaMute()
{
    // The button does not follow the tiles' own states: its first click mutes all, even
    // tiles that were muted already.
    tileGrid->muteAll(globalMuteToken ? player::Sound::On : player::Sound::Muted);
    // Same toggle as play: with the token false the click mutes all, shows the muted icon and sets
    // the token.
    controlBar->showMuted(!globalMuteToken);
    globalMuteToken = !globalMuteToken;
}

void MainWindow::globalSetVolume(int value)
{
    tileGrid->setVolumeForAll(value);
    // The store keeps the value as the global volume for the next run and for export.
    store->setGlobalVolume(value);
}

void MainWindow::globalMediaStop()
{
    tileGrid->stopAll();
}

void MainWindow::globalQuality(service::Quality quality)
{
    tileGrid->setQualityForAll(quality);
}

void MainWindow::globalAudioChannel(int channel)
{
    tileGrid->setAudioChannelForAll(channel);
}

void MainWindow::setDecode(bool hardware)
{
    tileGrid->setHardwareDecodeForAll(hardware);
}

void MainWindow::openControlPanel()
{
    controlBar->setVisible(!controlBarToken);
    controlBarToken = !controlBarToken;
    // The flipped flag is saved, so the bar comes back in the same state on the next run.
    store->setControl(controlBarToken);
}

void MainWindow::openLayoutSetting()
{
    // Hiding first lets show bring the chooser up again when it is already open.
    layoutSettingPanel->hide();
    layoutSettingPanel->show();
}

void MainWindow::openHotKey()
{
    hotKey->hide();
    hotKey->show();
}

void MainWindow::openVersion()
{
    version->hide();
    version->show();
}

void MainWindow::openBilibili()
{
    player::openWebPage(service::Endpoints::current().introVideo);
}

void MainWindow::openGithub()
{
    player::openWebPage(service::Endpoints::current().sourceRepository);
}

void MainWindow::openFeed()
{
    payWindow->hide();
    payWindow->show();
}

void MainWindow::muteExcept()
{
    tileGrid->muteAllExceptHovered();
}

void MainWindow::setMenusVisible(bool visible)
{
    // Hiding a menu's action takes its title off the menu bar while the menu itself stays.
    for (QMenu* menu : {optionMenu, versionMenu, payMenu})
        menu->menuAction()->setVisible(visible);
}

void MainWindow::leaveFullScreen()
{
    // This returns to the state recorded on entering full screen, and the bar comes back only if
    // it was meant to be visible.
    if (maximumToken)
        showMaximized();
    else
        showNormal();
    setMenusVisible(true);
    if (controlBarToken)
        controlBar->show();
}

void MainWindow::fullScreen()
{
    if (isFullScreen()) {
        leaveFullScreen();
        return;
    }
    // Recorded before showFullScreen, while isMaximized still tells the earlier state.
    maximumToken = isMaximized();
    setMenusVisible(false);
    if (controlBarToken)
        controlBar->hide();
    showFullScreen();
}

QMenu* MainWindow::createPopupMenu()
{
    // A null menu turns off QMainWindow's default tool-bar menu, the one offering to hide the
    // control bar.
    return nullptr;
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Qt gives a letter key the same code with or without Shift.
    switch (event->key()) {
    case Qt::Key_Escape:
        // Escape outside full screen still runs this, showing the window maximised or normal and
        // showing the menus again.
        leaveFullScreen();
        break;
    case Qt::Key_F:
        fullScreen();
        break;
    case Qt::Key_H:
        openControlPanel();
        break;
    case Qt::Key_M:
        muteExcept();
        break;
    case Qt::Key_T:
        openTranslationFeed();
        break;
    default:
        // Other keys go to the base class and return early, so they are not accepted here.
        QMainWindow::keyPressEvent(event);
        return;
    }
    event->accept();
}

void MainWindow::checkMousePos()
{
    // Nothing else hands the stored volumes to the players, and a tile's new amplification
    // factor reaches its player here.
    tileGrid->applyVolumes();

    const QPoint pointer = QCursor::pos();
    // A move resets the count to kIdleTicksAfterMovement. With no move it drops by one each
    // kIdleTickMs tick. Once it is 0, every tick blanks the cursor and hides the tile labels until
    // the pointer moves again.
    if (pointer != oldMousePos) {
        setCursor(Qt::ArrowCursor);
        oldMousePos = pointer;
        hideMouseCnt = kIdleTicksAfterMovement;
        // A pointer that crosses straight into the picture enters libVLC's own window inside
        // the video surface, and the tile never hears of it: the tiles are told here where
        // it went.
        const QWidget* under = QApplication::widgetAt(pointer);
        tileGrid->trackPointer(under);
    }
    if (hideMouseCnt > 0) {
        --hideMouseCnt;
        return;
    }
    setCursor(Qt::BlankCursor);
    tileGrid->hideLabels();
}

} // namespace app
