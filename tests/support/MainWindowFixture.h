#pragma once

#include "app/MainWindow.h"
#include "app/SettingsRecord.h"
#include "player/RecordingPlayback.h"
#include "player/RoomSession.h"
#include "support/LiveSim.h"

#include <QPoint>
#include <QString>
#include <QStyle>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QWidget;

namespace widgets {
class Slider;
}

namespace danmaku {
class TextBrowser;
} // namespace danmaku

// A main window in a folder of its own, with a recording player in every tile and the
// simulator answering the live service's questions. One per test class: setUp in
// initTestCase, prepare in init, tearDown in cleanupTestCase.
//
// Tiles are built grid tile 0, floating window 0, grid tile 1, …: their players are
// recorded in that order, whatever the tiles' grid positions become later.
class MainWindowFixture
{
public:
    using Json = app::SettingsRecord::Json;

    static const QString kRoomInfoPath;
    static const QString kPlayUrlPath;

    // Starts the simulator with the scenario and has every tile made from now on record its
    // player's calls. False, with startError(), when the simulator did not come up.
    bool setUp(const char* scenario);
    QString startError() const;
    void tearDown();
    // A fresh program folder (utils and cache), no players yet, an empty request log.
    void prepare();

    LiveSim& sim() const { return *m_sim; }
    QString utils() const;
    QString cache() const;
    QString settingsPath() const;
    // The file a grid tile made at position k downloads into (its first tile id names it).
    QString cacheFile(int tileMade) const;

    // The settings file the next window starts from.
    void writeSettings(const Json& record);
    // A preset file in the folder, for the import to read; returns its path.
    QString writePreset(const Json& record);

    std::unique_ptr<app::MainWindow> makeWindow() const;
    // Lets the start timer run all its ticks, then waits for a save it brought.
    static void finishStart(app::MainWindow& window);

    RecordingPlayback::Record& gridPlayer(int tileMade) { return *m_players.at(size_t(2 * tileMade)); }
    RecordingPlayback::Record& floatingPlayer(int position) { return *m_players.at(size_t(2 * position + 1)); }
    size_t playerCount() const { return m_players.size(); }
    void forgetCalls();

    // Requests the simulator logged on path whose query holds every one of the parts.
    int requests(const QString& path, const QStringList& queryParts) const;
    int roomInfoRequests(const QString& room) const { return requests(kRoomInfoPath, {room}); }
    int playUrlRequests(const QString& room) const { return requests(kPlayUrlPath, {room}); }

    // The settings file as the program wrote it: read as the program reads it (an empty
    // record while there is none), as bytes, or as JSON (discarded while there is none).
    app::SettingsRecord saved() const;
    QByteArray savedBytes() const;
    Json savedJson() const;

private:
    std::unique_ptr<LiveSim> m_sim;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::vector<std::shared_ptr<RecordingPlayback::Record>> m_players;
};

// What a user sees of a tile, found by the widgets' object names.
namespace tileview {

QLabel* topLabel(const QWidget* tile);
// The control frame along the tile's bottom edge.
QWidget* controlFrame(const QWidget* tile);
QLabel* titleLabel(const QWidget* tile);
QAbstractButton* button(const QWidget* tile, const QString& name);
widgets::Slider* slider(const QWidget* tile);
QWidget* surface(const QWidget* tile);
danmaku::TextBrowser* overlay(const QWidget* tile);
// Both labels stand on the tile.
bool labelsShown(const QWidget* tile);
// A point on the video surface, in screen coordinates, that no overlay covers.
QPoint freeSurfacePoint(const QWidget* tile);
// Drags the overlay by its bar as a user would.
void dragOverlay(danmaku::TextBrowser* overlay, const QPoint& by);
bool showsIcon(const QAbstractButton* button, QStyle::StandardPixmap icon);

} // namespace tileview
