#include "app/MainWindow.h"

#include "cards/LiverPanel.h"

#include "app/ControlBar.h"
#include "app/DumpConfig.h"
#include "app/HotKey.h"
#include "app/LayoutPanel.h"
#include "app/ScrollArea.h"
#include "app/SettingsFile.h"
#include "app/TranslationFeed.h"
#include "app/Version.h"
#include "app/WebPage.h"
#include "cards/LiverPanel.h"
#include "danmaku/OverlayController.h"
#include "danmaku/Slider.h"
#include "danmaku/TextBrowser.h"
#include "player/Playback.h"
#include "player/Prompts.h"
#include "player/PushButton.h"
#include "player/VideoFrame.h"
#include "player/VideoWidget.h"
#include "service/Endpoints.h"
#include "service/Report.h"
#include "support/pay.h"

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

namespace {

// Stops what a tile runs in the background: its player, its download and both watchdogs.
void stopTile(player::VideoWidget* tile)
{
    tile->player->stop();
    tile->stopDownload();
}

QPoint surfaceOnScreen(const player::VideoWidget* tile)
{
    return tile->videoFrame->mapToGlobal(QPoint(0, 0));
}

} // namespace

MainWindow::MainWindow(const QString& cacheFolder, const QString& utilsFolder, QWidget* parent)
    : QMainWindow(parent)
    , cacheFolder(cacheFolder)
    , utilsFolder(
          utilsFolder.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/utils") : utilsFolder)
{
    setWindowTitle(QStringLiteral("Vistomar"));
    resize(1600, 900);
    maximumToken = true;

    config = SettingsFile(this->utilsFolder).load();
    dumpConfig = new DumpConfig(config, this->utilsFolder, this);

    auto* central = new QWidget(this);
    mainLayout = new QGridLayout(central);
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(central);

    layoutSettingPanel = new LayoutSettingPanel();
    connect(layoutSettingPanel, &LayoutSettingPanel::layoutConfig, this, &MainWindow::changeLayout);

    // Windows of their own, made once and shown again on demand.
    version = std::make_unique<Version>();
    hotKey = std::make_unique<HotKey>();
    payWindow = std::make_unique<support::pay>(); // starts fetching the picture and the donors
    feed = std::make_unique<TranslationFeed>(config.translationFeed);
    connect(feed.get(), &TranslationFeed::settingChanged, dumpConfig, &DumpConfig::requestSave);

    createTiles();
    setPlayer();
    refreshTranslationRooms();
    createControlBar();
    createLiverPanel();
    createMenus();
    createIdleTimer();
}

MainWindow::~MainWindow()
{
    waitForSave();
    mouseTrackTimer->stop();
    delete layoutSettingPanel;
    for (player::VideoWidget* window : popVideoWidgetList)
        delete window;
}

void MainWindow::waitForSave()
{
    dumpConfig->wait();
}

void MainWindow::createTiles()
{
    using player::VideoWidget;
    for (int i = 0; i < kGridSize; ++i) {
        auto* tile = new VideoWidget(
            i, config.volume[i], cacheFolder, false, QString(), QSize(), &config.danmu[i], centralWidget());
        tile->hide();
        videoWidgetList[i] = tile;
        connect(tile, &VideoWidget::addMedia, this, &MainWindow::addMedia);
        connect(tile, &VideoWidget::deleteMedia, this, &MainWindow::deleteMedia);
        connect(tile, &VideoWidget::exchangeMedia, this, &MainWindow::exchangeMedia);
        connect(tile, &VideoWidget::changeQuality, this, &MainWindow::setQuality);
        connect(tile, &VideoWidget::popWindow, this, &MainWindow::popWindow);
        connect(tile, &VideoWidget::hideBarKey, this, &MainWindow::openControlPanel);
        connect(tile, &VideoWidget::fullScreenKey, this, &MainWindow::fullScreen);
        connect(tile, &VideoWidget::muteExceptKey, this, &MainWindow::muteExcept);
        connect(tile, &VideoWidget::translationFeedKey, this, &MainWindow::openTranslationFeed);
        applyToTile(i);

        // What a user changes on one tile is remembered: sound, volume, overlay and audio channel.
        connect(tile, &VideoWidget::mutedChanged, this, &MainWindow::mutedChanged);
        connect(tile, &VideoWidget::volumeChanged, this, &MainWindow::volumeChanged);
        connect(tile, &VideoWidget::setDanmu, this, &MainWindow::setDanmu);
        connect(tile, &VideoWidget::setTranslator, this, &MainWindow::setTranslator);
        connect(tile, &VideoWidget::changeAudioChannel, this, &MainWindow::setAudioChannel);

        popVideoWidgetList[i] = new VideoWidget(
            i + kGridSize, config.volume[i], cacheFolder, true, QStringLiteral("悬浮窗"), QSize(1280, 720));

        // Every tile's translations go to the merged window, the floating windows' too.
        for (VideoWidget* shown : {tile, popVideoWidgetList[i]})
            connect(shown, &VideoWidget::translation, feed.get(), &TranslationFeed::addTranslation);
        connect(tile, &VideoWidget::labelsChanged, this, &MainWindow::refreshTranslationRooms);
    }
    tilesBuilt = true;
}

// Gives the tile at a grid position the sound, volume, quality and audio channel stored for
// it, and the decoding choice last made in the menu, so that the choice outlives a restart.
void MainWindow::applyToTile(int position)
{
    player::VideoWidget::StoredSettings stored;
    stored.muted = config.muted[position];
    stored.volume = config.volume[position];
    stored.quality = config.quality[position];
    stored.audioChannel = config.audioChannel[position];
    stored.hardwareDecode = config.hardwareDecode;
    videoWidgetList[position]->takeStoredSettings(stored);
}

void MainWindow::setPlayer()
{
    for (size_t k = 0; k < config.layout.size(); ++k) {
        player::VideoWidget* tile = videoWidgetList[k];
        const LayoutEntry& entry = config.layout[k];
        tile->roomID = config.player[k];
        mainLayout->addWidget(tile, entry.row, entry.column, entry.rowSpan, entry.columnSpan);
        tile->show();
    }
    videoIndex = 0;
    setMediaTimer = new QTimer(this);
    connect(setMediaTimer, &QTimer::timeout, this, &MainWindow::setMedia);
    setMediaTimer->start(10);
}

// One tick of the staggered start: the tiles of the layout are reloaded one per tick, the
// players of the others are stopped, and the tenth tick ends it.
void MainWindow::setMedia()
{
    if (videoIndex == kGridSize)
        setMediaTimer->stop();
    else if (videoIndex < int(config.layout.size()))
        videoWidgetList[videoIndex]->mediaReload();
    else
        videoWidgetList[videoIndex]->player->stop();
    ++videoIndex;
}

void MainWindow::changeLayout(const std::vector<LayoutEntry>& layout)
{
    for (player::VideoWidget* tile : videoWidgetList)
        tile->mediaPlay(1);
    for (player::VideoWidget* tile : videoWidgetList) {
        if (mainLayout->indexOf(tile) < 0)
            continue;
        tile->hide();
        tile->textBrowser->hide();
        mainLayout->removeWidget(tile);
    }
    for (size_t k = 0; k < layout.size(); ++k) {
        player::VideoWidget* tile = videoWidgetList[k];
        const LayoutEntry& entry = layout[k];
        tile->show();
        if (tile->textSetting.shown)
            tile->textBrowser->show();
        mainLayout->addWidget(tile, entry.row, entry.column, entry.rowSpan, entry.columnSpan);
        if (tile->roomID != QLatin1String("0"))
            tile->mediaPlay(2);
    }
    for (size_t k = layout.size(); k < videoWidgetList.size(); ++k)
        videoWidgetList[k]->stopDownload();
    config.layout = layout;
    dumpConfig->requestSave();
    refreshTranslationRooms();
}

void MainWindow::refreshTranslationRooms()
{
    if (!tilesBuilt)
        return;
    QVector<TranslationFeed::Room> rooms;
    for (size_t k = 0; k < config.layout.size() && k < videoWidgetList.size(); ++k) {
        const player::VideoWidget* tile = videoWidgetList[k];
        if (tile->roomID != QLatin1String("0"))
            rooms.append({int(k), tile->roomID, tile->uname});
    }
    feed->setRooms(rooms);
}

void MainWindow::openTranslationFeed()
{
    feed->hide();
    feed->show();
}

void MainWindow::addMedia(int id, const QString& roomID)
{
    if (id < 0 || id >= kGridSize)
        return;
    config.player[id] = roomID;
    dumpConfig->requestSave();
}

void MainWindow::deleteMedia(int id)
{
    if (id < 0 || id >= kGridSize)
        return;
    // Every empty tile of the grid stops again at each start. That changes nothing, and a
    // save then would write a fresh or fallen-back record at once over settings files that
    // could not be read, before the user has changed anything.
    const bool hadRoom = config.player[id] != QLatin1String("0");
    config.clearRoom(id);
    if (hadRoom)
        dumpConfig->requestSave();
}

void MainWindow::exchangeMedia(int fromID, const QString& fromRoomID, int toID, const QString& toRoomID)
{
    if (fromID < 0 || fromID >= kGridSize || toID < 0 || toID >= kGridSize)
        return;
    player::VideoWidget* a = videoWidgetList[fromID];
    player::VideoWidget* b = videoWidgetList[toID];
    a->takeId(toID);
    b->takeId(fromID);

    const QPoint aPos = surfaceOnScreen(a);
    const QPoint bPos = surfaceOnScreen(b);
    a->textBrowser->move(bPos + a->textPosDelta);
    b->textBrowser->move(aPos + b->textPosDelta);

    videoWidgetList[fromID] = b;
    videoWidgetList[toID] = a;
    config.player[toID] = fromRoomID;
    config.player[fromID] = toRoomID;
    dumpConfig->requestSave();
    changeLayout(config.layout);
}

void MainWindow::setQuality(int id, int quality)
{
    if (id < 0 || id >= kGridSize)
        return;
    config.quality[id] = quality;
    dumpConfig->requestSave();
}

void MainWindow::popWindow(int id, const QString& roomID, int quality, bool showMax)
{
    if (id < 0 || id >= kGridSize)
        return;
    popVideoWidgetList[id]->popOut(roomID, quality, showMax);
}

void MainWindow::addCoverToPlayer(int id, const QString& roomID)
{
    if (id < 0 || id >= kGridSize)
        return;
    addMedia(id, roomID);
    videoWidgetList[id]->takeRoom(roomID);
}

void MainWindow::refreshPlayerStatus(const QStringList& roomIDs)
{
    for (player::VideoWidget* tile : videoWidgetList)
        if (roomIDs.contains(tile->roomID))
            tile->mediaReload();
}

void MainWindow::mutedChanged(int id, int muted)
{
    if (id < 0 || id >= kGridSize)
        return;
    config.muted[id] = muted ? 2 : 1;
    dumpConfig->requestSave();
}

void MainWindow::volumeChanged(int id, int value)
{
    if (id < 0 || id >= kGridSize)
        return;
    config.volume[id] = value;
    dumpConfig->requestSave();
}

void MainWindow::setDanmu()
{
    dumpConfig->requestSave();
}

void MainWindow::setTranslator(int id, bool on)
{
    if (id < 0 || id >= kGridSize)
        return;
    config.setTranslator(id, on);
    dumpConfig->requestSave();
}

void MainWindow::setAudioChannel(int id, int channel)
{
    if (id < 0 || id >= kGridSize)
        return;
    config.audioChannel[id] = channel;
    dumpConfig->requestSave();
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    if (!tilesBuilt)
        return;
    for (player::VideoWidget* tile : videoWidgetList) {
        const QPoint surface = surfaceOnScreen(tile);
        tile->textBrowser->move(surface + tile->textPosDelta);
        tile->textPosDelta = tile->textBrowser->pos() - surface;
    }
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (!tilesBuilt)
        return;
    if (isMinimized()) {
        for (player::VideoWidget* tile : videoWidgetList)
            tile->textBrowser->hide();
        return;
    }
    for (player::VideoWidget* tile : videoWidgetList)
        if (!tile->isHidden() && tile->textSetting.shown)
            tile->textBrowser->show();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    hide();
    layoutSettingPanel->close();
    liverPanel->closeLiverRoomPanel();
    feed->close();
    for (player::VideoWidget* tile : videoWidgetList)
        stopTile(tile);
    for (player::VideoWidget* window : popVideoWidgetList) {
        stopTile(window);
        window->close();
    }
    dumpConfig->saveAndWait();
    event->accept();
}

void MainWindow::exportConfig()
{
    const QString path = player::Prompts::saveFileName(
        this, QStringLiteral("选择保存路径"), QStringLiteral("Vistomar预设"), QStringLiteral("*.json"));
    if (path.isEmpty())
        return;
    QString error;
    if (!SettingsFile::write(path, SettingsFile::text(config.toJson()), &error)) {
        service::report(service::Severity::Handled, error);
        return;
    }
    player::Prompts::information(this, QStringLiteral("导出预设"), QStringLiteral("导出完成"));
}

void MainWindow::importConfig()
{
    const QString path
        = player::Prompts::openFileName(this, QStringLiteral("选择预设"), QString(), QStringLiteral("*.json"));
    if (path.isEmpty())
        return;
    const auto imported = SettingsFile::read(path);
    if (!imported)
        return;

    // The imported record becomes the one that is saved and exported from now on. Its
    // members are assigned in place, so the tiles keep editing their own overlay entries,
    // and then the running program is brought in line with it.
    config.assignKeepingRooms(*imported);
    for (int i = 0; i < kGridSize; ++i) {
        applyToTile(i);
        player::VideoWidget* tile = videoWidgetList[i];
        tile->overlay->applySetting();
        tile->textBrowser->setVisible(tile->textSetting.shown && !tile->isHidden());
    }
    feed->applySetting();
    controlBarToken = config.control;
    if (!isFullScreen())
        controlBar->setVisible(controlBarToken);
    controlBar->slider->setValue(config.globalVolume);
    changeLayout(config.layout);
    for (int k = 0; k < kGridSize; ++k) {
        player::VideoWidget* tile = videoWidgetList[k];
        if (tile->roomID == config.player[k])
            continue;
        if (k < int(config.layout.size())) {
            tile->roomID = config.player[k];
            tile->mediaReload();
        } else {
            // A tile outside the grid keeps no stream of a room it no longer shows.
            tile->holdRoom(config.player[k]);
        }
    }
    liverPanel->addLiverRoomList(imported->roomid.roomIds());
    player::Prompts::information(this, QStringLiteral("导入预设"), QStringLiteral("导入完成"));
}

template <typename Operation> void MainWindow::forEveryGridTile(Operation operation)
{
    for (player::VideoWidget* tile : videoWidgetList)
        operation(tile);
}

template <typename Operation> void MainWindow::forShownGridTiles(Operation operation)
{
    for (player::VideoWidget* tile : videoWidgetList)
        if (!tile->isHidden())
            operation(tile);
}

void MainWindow::createControlBar()
{
    controlBar = new ControlBar(config.globalVolume, this);
    connect(controlBar->play, &QPushButton::clicked, this, &MainWindow::globalMediaPlay);
    connect(controlBar->reload, &QPushButton::clicked, this, &MainWindow::globalMediaReload);
    connect(controlBar->volumeButton, &QPushButton::clicked, this, &MainWindow::globalMediaMute);
    connect(controlBar->slider, &danmaku::Slider::value, this, &MainWindow::globalSetVolume);
    connect(controlBar->stop, &QPushButton::clicked, this, &MainWindow::globalMediaStop);
    addToolBar(controlBar);
    controlBar->setVisible(config.control);
}

void MainWindow::createLiverPanel()
{
    // The panel edits the settings record's room map in place and asks for a save after each change.
    liverPanel = new cards::LiverPanel(config.roomid, nullptr, utilsFolder);
    liverPanel->refreshHotLivers();
    controlBar->scrollArea->setWidget(liverPanel);
    connect(liverPanel, &cards::LiverPanel::addToWindow, this, &MainWindow::addCoverToPlayer);
    connect(liverPanel, &cards::LiverPanel::refreshIDList, this, &MainWindow::refreshPlayerStatus);
    connect(liverPanel, &cards::LiverPanel::dumpConfig, dumpConfig, &DumpConfig::requestSave);
    connect(controlBar->addButton, &QPushButton::clicked, liverPanel, &cards::LiverPanel::openLiverRoomPanel);
}

void MainWindow::createMenus()
{
    QMenuBar* bar = menuBar();

    optionMenu = bar->addMenu(QStringLiteral("设置"));
    optionMenu->setObjectName(QStringLiteral("optionMenu"));
    controlBarToken = config.control;
    optionMenu->addAction(QStringLiteral("布局方式"), this, &MainWindow::openLayoutSetting);

    const auto addChoices = [this](const QString& title, const auto& choices, auto command) {
        QMenu* submenu = optionMenu->addMenu(title);
        for (const auto& [text, value] : choices) {
            const auto chosen = value;
            submenu->addAction(text, this, [this, command, chosen] { (this->*command)(chosen); });
        }
    };
    const std::pair<QString, int> qualities[] = {{QStringLiteral("原画"), 10000}, {QStringLiteral("蓝光"), 400},
        {QStringLiteral("超清"), 250}, {QStringLiteral("流畅"), 80}};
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
    hideMouseCnt = kIdleTicksAtStart;
    mouseTrackTimer = new QTimer(this);
    mouseTrackTimer->setObjectName(QStringLiteral("mouseTrackTimer"));
    connect(mouseTrackTimer, &QTimer::timeout, this, &MainWindow::checkMousePos);
    mouseTrackTimer->start(kIdleTickMs);
}

void MainWindow::globalMediaPlay()
{
    const int force = globalPlayToken ? 1 : 2;
    forEveryGridTile([force](player::VideoWidget* tile) { tile->mediaPlay(force); });
    controlBar->play->setIcon(style()->standardIcon(globalPlayToken ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
    globalPlayToken = !globalPlayToken;
}

void MainWindow::globalMediaReload()
{
    forShownGridTiles([](player::VideoWidget* tile) { tile->mediaReload(); });
}

void MainWindow::globalMediaMute()
{
    // The button does not follow the tiles' own states: its first click mutes all, even
    // tiles that were muted already.
    const int force = globalMuteToken ? 1 : 2;
    forEveryGridTile([force](player::VideoWidget* tile) { tile->mediaMute(force, false); });
    controlBar->volumeButton->setIcon(
        style()->standardIcon(globalMuteToken ? QStyle::SP_MediaVolume : QStyle::SP_MediaVolumeMuted));
    globalMuteToken = !globalMuteToken;
    config.muted.fill(force);
}

void MainWindow::globalSetVolume(int value)
{
    forEveryGridTile([value](player::VideoWidget* tile) { tile->takeVolume(value); });
    config.volume.fill(value);
    config.globalVolume = value;
}

void MainWindow::globalMediaStop()
{
    // Each tile clears its room and says so through deleteMedia, which stores and saves.
    forEveryGridTile([](player::VideoWidget* tile) { tile->mediaStop(); });
}

void MainWindow::globalQuality(int quality)
{
    // Hidden tiles keep their own quality until the next start, when they take it from
    // the record. The record changes first: an empty tile's reload asks for a save of its
    // own, and the save asked for below is dropped while that one runs.
    config.quality.fill(quality);
    forShownGridTiles([quality](player::VideoWidget* tile) {
        tile->quality = quality;
        tile->mediaReload();
    });
    dumpConfig->requestSave();
}

void MainWindow::globalAudioChannel(int channel)
{
    forEveryGridTile([channel](player::VideoWidget* tile) { tile->takeAudioChannel(channel); });
    config.audioChannel.fill(channel);
}

void MainWindow::setDecode(bool hardware)
{
    forEveryGridTile([hardware](player::VideoWidget* tile) { tile->hardwareDecode = hardware; });
    globalMediaReload();
    config.hardwareDecode = hardware;
}

void MainWindow::openControlPanel()
{
    controlBar->setVisible(!controlBarToken);
    controlBarToken = !controlBarToken;
    config.control = controlBarToken;
}

void MainWindow::openLayoutSetting()
{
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
    openWebPage(service::Endpoints::current().introVideo);
}

void MainWindow::openGithub()
{
    openWebPage(service::Endpoints::current().sourceRepository);
}

void MainWindow::openFeed()
{
    payWindow->hide();
    payWindow->show();
}

void MainWindow::muteExcept()
{
    forEveryGridTile([](player::VideoWidget* tile) { tile->mediaMute(tile->hoverToken ? 1 : 2, false); });
}

void MainWindow::setMenusVisible(bool visible)
{
    for (QMenu* menu : {optionMenu, versionMenu, payMenu})
        menu->menuAction()->setVisible(visible);
}

void MainWindow::leaveFullScreen()
{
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
    maximumToken = isMaximized();
    setMenusVisible(false);
    if (controlBarToken)
        controlBar->hide();
    showFullScreen();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Qt gives a letter key the same code with or without Shift.
    switch (event->key()) {
    case Qt::Key_Escape:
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
        QMainWindow::keyPressEvent(event);
        return;
    }
    event->accept();
}

void MainWindow::checkMousePos()
{
    // Nothing else hands the stored volumes to the players, and a tile's new amplification
    // factor reaches its player here.
    forEveryGridTile([](player::VideoWidget* tile) { tile->applyVolume(); });

    const QPoint pointer = QCursor::pos();
    if (pointer != oldMousePos) {
        setCursor(Qt::ArrowCursor);
        oldMousePos = pointer;
        hideMouseCnt = kIdleTicksAfterMovement;
    }
    if (hideMouseCnt > 0) {
        --hideMouseCnt;
        return;
    }
    setCursor(Qt::BlankCursor);
    for (player::VideoWidget* tile : videoWidgetList)
        tile->hideLabels();
    for (player::VideoWidget* window : popVideoWidgetList)
        window->hideLabels();
}

} // namespace app
