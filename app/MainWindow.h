#pragma once

#include "app/SettingsRecord.h"
#include "app/TranslationFeedSetting.h"
#include "cards/RoomMap.h"
#include "service/Quality.h"

#include <QMainWindow>
#include <QPoint>
#include <QStringList>
#include <memory>
#include <vector>

class QGridLayout;
class QAction;
class QMenu;
class QTimer;

namespace cards {
class LiverPanel;
}

namespace support {
class pay;
}

namespace login {
class Account;
}

namespace app {

class ControlBar;
class DumpConfig;
class SettingsStore;
class LiveNotifier;
class HotKey;
class LayoutSettingPanel;
class TileGrid;
class TranslationFeed;
class Version;

// The main window: owns the settings store (the record and its saver), the tile grid (nine grid tiles
// with their nine floating windows), the control bar, the menus, the layout chooser and the
// version, shortcut and support windows. Built in a fixed order at construction; its close
// stops every player and download and saves the settings one last time.
//
// Commands for all tiles at once come from the control bar, the menus and the keys, and
// reach the tiles as intentions through the grid; the idle timer keeps every grid tile's
// volume applied, hides the cursor and the tiles' labels while the pointer rests, and
// tells the tiles where the pointer went.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // utilsFolder defaults to "utils" beside the executable; account is the run's account (restored
    // from the keyring before the window is made), a fresh one of its own when none is given.
    explicit MainWindow(const QString& cacheFolder, const QString& utilsFolder = QString(),
        login::Account* account = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    const SettingsRecord& settings() const;
    SettingsStore* settingsStore() const { return store; }
    DumpConfig* saver() const;
    TileGrid* tiles() const { return tileGrid; }
    QGridLayout* grid() const;
    QString runCacheFolder() const { return cacheFolder; }
    cards::LiverPanel* panel() const { return liverPanel; }
    TranslationFeed* translationFeed() const { return feed.get(); }

    // Ticks of the idle timer without pointer movement before the cursor and the labels hide.
    static constexpr int kIdleTicksAfterMovement = 20;
    static constexpr int kIdleTicksAtStart = 90;
    static constexpr int kIdleTickMs = 100;

    // Returns once no save is being written.
    void waitForSave();

public slots:
    // "同传汇总(T)": hides, then shows the merged translation window.
    void openTranslationFeed();
    void exportConfig();
    void importConfig();

    // Commands for all tiles at once (control bar and menus). "All nine" are the grid
    // tiles whether shown or not; "shown" are those of the current layout. Floating
    // windows are never affected.
    void globalMediaPlay();
    void globalMediaReload();
    void globalMediaMute();
    void globalSetVolume(int value);
    void globalMediaStop();
    void globalQuality(service::Quality quality);
    void globalAudioChannel(int channel);
    void setDecode(bool hardware);
    void openControlPanel();

    // The last entry of "设置": "登录" opens the QR login dialog; "退出登录 (<name>)" logs out.
    void loginOrLogOut();

    void openLayoutSetting();
    void openHotKey();
    void openVersion();
    void openBilibili();
    void openGithub();
    void openFeed();

    // Sound only for the grid tile under the pointer; the record is not changed.
    void muteExcept();
    void fullScreen();
    // The idle timer's tick.
    void checkMousePos();

    // No menu of the tool bars: its one entry, without a name, would only hide the control
    // bar, which the menu and the key H already do.
    QMenu* createPopupMenu() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Gives the translation window a check box for every tile that shows a room.
    void refreshTranslationRooms();
    void createControlBar();
    void createLiverPanel();
    void createMenus();
    void createIdleTimer();
    void leaveFullScreen();
    void setMenusVisible(bool visible);
    // Reloads the tiles that show a room, so that they ask again as a logged-in viewer.
    void reloadForLogin();

    bool maximumToken = true;
    bool controlBarToken = true;
    bool globalPlayToken = true;
    bool globalMuteToken = false;
    QPoint oldMousePos;
    int hideMouseCnt = kIdleTicksAtStart;
    QTimer* mouseTrackTimer = nullptr;
    ControlBar* controlBar = nullptr;
    cards::LiverPanel* liverPanel = nullptr;
    LiveNotifier* liveNotifier = nullptr;
    QMenu* optionMenu = nullptr;
    QMenu* versionMenu = nullptr;
    QMenu* payMenu = nullptr;
    QAction* loginEntry = nullptr;
    std::unique_ptr<login::Account> ownAccount; // when no account was given
    login::Account* account = nullptr;
    std::unique_ptr<Version> version;
    std::unique_ptr<HotKey> hotKey;
    std::unique_ptr<support::pay> payWindow; // the support dialog, fetching since start
    QString cacheFolder;
    QString utilsFolder;
    SettingsStore* store = nullptr;
    // What the translation window edits; each of its changes is handed to the store.
    TranslationFeedSetting feedSetting;
    TileGrid* tileGrid = nullptr;
    LayoutSettingPanel* layoutSettingPanel = nullptr;
    std::unique_ptr<TranslationFeed> feed; // a window of its own, without a Qt parent
};

} // namespace app
