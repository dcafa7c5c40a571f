#include "app/MainWindow.h"

#include "app/DumpConfig.h"
#include "app/LayoutPanel.h"
#include "app/SettingsFile.h"
#include "app/TranslationFeed.h"
#include "danmaku/OverlayController.h"
#include "danmaku/Slider.h"
#include "danmaku/TextBrowser.h"
#include "player/Playback.h"
#include "player/Prompts.h"
#include "player/VideoFrame.h"
#include "player/VideoWidget.h"
#include "service/Report.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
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

    feed = std::make_unique<TranslationFeed>(config.translationFeed);
    connect(feed.get(), &TranslationFeed::settingChanged, dumpConfig, &DumpConfig::start);

    createTiles();
    setPlayer();
    refreshTranslationRooms();
}

MainWindow::~MainWindow()
{
    waitForSave();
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

// Gives the tile at a grid position the sound, volume, quality and audio channel stored for it.
void MainWindow::applyToTile(int position)
{
    player::VideoWidget* tile = videoWidgetList[position];
    tile->mediaMute(config.muted[position], false);
    tile->volume = config.volume[position];
    tile->slider->setValue(config.volume[position]);
    tile->quality = config.quality[position];
    tile->audioChannel = config.audioChannel[position];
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
    dumpConfig->start();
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
    dumpConfig->start();
}

void MainWindow::deleteMedia(int id)
{
    if (id < 0 || id >= kGridSize)
        return;
    config.player[id] = QStringLiteral("0");
    dumpConfig->start();
}

void MainWindow::exchangeMedia(int fromID, const QString& fromRoomID, int toID, const QString& toRoomID)
{
    if (fromID < 0 || fromID >= kGridSize || toID < 0 || toID >= kGridSize)
        return;
    player::VideoWidget* a = videoWidgetList[fromID];
    player::VideoWidget* b = videoWidgetList[toID];
    a->id = toID;
    b->id = fromID;

    const QString fromWindow = QStringLiteral("窗口%1").arg(fromID + 1);
    const QString toWindow = QStringLiteral("窗口%1").arg(toID + 1);
    a->topLabel->setText(a->topLabel->text().replace(fromWindow, toWindow));
    b->topLabel->setText(b->topLabel->text().replace(toWindow, fromWindow));

    const QPoint aPos = surfaceOnScreen(a);
    const QPoint bPos = surfaceOnScreen(b);
    a->textBrowser->move(bPos + a->textPosDelta);
    b->textBrowser->move(aPos + b->textPosDelta);

    videoWidgetList[fromID] = b;
    videoWidgetList[toID] = a;
    config.player[toID] = fromRoomID;
    config.player[fromID] = toRoomID;
    dumpConfig->start();
    changeLayout(config.layout);
}

void MainWindow::setQuality(int id, int quality)
{
    if (id < 0 || id >= kGridSize)
        return;
    config.quality[id] = quality;
    dumpConfig->start();
}

void MainWindow::popWindow(int id, const QString& roomID, int quality, bool showMax)
{
    if (id < 0 || id >= kGridSize)
        return;
    player::VideoWidget* window = popVideoWidgetList[id];
    window->roomID = roomID;
    window->quality = quality;
    window->resize(1280, 720);
    window->show();
    window->textBrowser->show();
    if (showMax)
        window->showMaximized();
    window->mediaReload();
}

void MainWindow::addCoverToPlayer(int id, const QString& roomID)
{
    if (id < 0 || id >= kGridSize)
        return;
    addMedia(id, roomID);
    videoWidgetList[id]->roomID = roomID;
    videoWidgetList[id]->mediaReload();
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
    dumpConfig->start();
}

void MainWindow::volumeChanged(int id, int value)
{
    if (id < 0 || id >= kGridSize)
        return;
    config.volume[id] = value;
    dumpConfig->start();
}

void MainWindow::setDanmu()
{
    dumpConfig->start();
}

void MainWindow::setTranslator(int id, bool on)
{
    if (id < 0 || id >= kGridSize)
        return;
    config.setTranslator(id, on);
    dumpConfig->start();
}

void MainWindow::setAudioChannel(int id, int channel)
{
    if (id < 0 || id >= kGridSize)
        return;
    config.audioChannel[id] = channel;
    dumpConfig->start();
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
        service::reportLine(error);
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
    changeLayout(config.layout);
    for (int k = 0; k < kGridSize; ++k) {
        player::VideoWidget* tile = videoWidgetList[k];
        if (tile->roomID == config.player[k])
            continue;
        tile->roomID = config.player[k];
        if (k < int(config.layout.size()))
            tile->mediaReload();
    }
    addLiverRoomList(imported->roomid.roomIds());
    player::Prompts::information(this, QStringLiteral("导入预设"), QStringLiteral("导入完成"));
}

void MainWindow::addLiverRoomList(const QStringList& roomIds)
{
    for (const QString& roomId : roomIds)
        config.roomid.insert(roomId);
    dumpConfig->start();
}

} // namespace app
