#pragma once

#include "app/SettingsRecord.h"

#include <QMainWindow>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

class QGridLayout;
class QTimer;

namespace player {
class VideoWidget;
}

namespace app {

class DumpConfig;
class LayoutSettingPanel;
class TranslationFeed;

// The main window: owns the settings record and its saver, the nine grid tiles with their
// nine floating windows, and the layout chooser. Built in a fixed order at construction;
// its close stops every player and download and saves the settings one last time.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // utilsFolder defaults to "utils" beside the executable.
    explicit MainWindow(const QString& cacheFolder, const QString& utilsFolder = QString(), QWidget* parent = nullptr);
    ~MainWindow() override;

    const SettingsRecord& settings() const { return config; }
    DumpConfig* saver() const { return dumpConfig; }
    QGridLayout* grid() const { return mainLayout; }
    QString runCacheFolder() const { return cacheFolder; }
    TranslationFeed* translationFeed() const { return feed.get(); }

    // Index k is grid position k; the tile standing there has tile id k.
    std::array<player::VideoWidget*, kGridSize> videoWidgetList {};
    // Floating window k (tile id k + 9) belongs to grid position k.
    std::array<player::VideoWidget*, kGridSize> popVideoWidgetList {};

    // Returns once no save is being written.
    void waitForSave();

public slots:
    // "同传汇总(T)": hides, then shows the merged translation window.
    void openTranslationFeed();
    void exportConfig();
    void importConfig();

    void changeLayout(const std::vector<app::LayoutEntry>& layout);
    void addMedia(int id, const QString& roomID);
    void deleteMedia(int id);
    void exchangeMedia(int fromID, const QString& fromRoomID, int toID, const QString& toRoomID);
    void setQuality(int id, int quality);
    void popWindow(int id, const QString& roomID, int quality, bool showMax);
    void addCoverToPlayer(int id, const QString& roomID);
    void refreshPlayerStatus(const QStringList& roomIDs);

    // A tile's own sound, volume, overlay and audio channel changes are stored at once.
    void mutedChanged(int id, int muted);
    void volumeChanged(int id, int value);
    void setDanmu();
    void setTranslator(int id, bool on);
    void setAudioChannel(int id, int channel);

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void createTiles();
    void setPlayer();
    void setMedia();
    void applyToTile(int position);
    void addLiverRoomList(const QStringList& roomIds);
    // Gives the translation window a check box for every grid tile of the layout that shows a room.
    void refreshTranslationRooms();

    bool maximumToken = true;
    QString cacheFolder;
    QString utilsFolder;
    SettingsRecord config;
    DumpConfig* dumpConfig = nullptr;
    QGridLayout* mainLayout = nullptr;
    LayoutSettingPanel* layoutSettingPanel = nullptr;
    std::unique_ptr<TranslationFeed> feed; // a window of its own, without a Qt parent
    QTimer* setMediaTimer = nullptr;
    int videoIndex = 0;
    bool tilesBuilt = false;
};

} // namespace app
