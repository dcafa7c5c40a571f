#pragma once

#include "danmaku/TextSetting.h"
#include "service/Quality.h"
#include "service/RoomId.h"

#include <QFrame>
#include <QPoint>
#include <QSize>
#include <QString>

#include <memory>

class QLabel;
class QMouseEvent;

namespace danmaku {
class OverlayController;
} // namespace danmaku

namespace widgets {
class PushButton;
class Slider;
} // namespace widgets

namespace player {

class ExportCache;
class ExportTip;
class RoomSession;
class VideoFrame;

// A player tile as the user sees it: the video surface, the top label and the control frame
// that show while the pointer is over it, the comment overlay, the tile menu, drags and
// drops, and the keys. Nine of them stand in the main window's grid; nine more are the
// floating windows (floating true). What plays, and everything that brings the room to the
// screen, is the tile's room session; the view shows what the session tells and hands it the
// user's gestures.
//
// The user works a tile with the mouse and the keyboard: a left press on the video surface
// drags the tile (drop it on another tile to swap the two), a room card dropped on it brings
// that room, a right press opens the tile menu, a double-click pops a grid tile's room out
// into its floating window, and the keys H, F, M, T and Escape reach the main window as
// signals. GUI thread.
class VideoWidget : public QFrame
{
    Q_OBJECT
public:
    // The top label's text for a tile id and a title: "    窗口<id + 1>  <title>", cut to
    // its first 20 characters.
    // The top label: "    窗口<id + 1>  <title>", and when the service gave less than the tile
    // asked, the quality received before the title ("    窗口1  [超清] title"); cut to 20 characters.
    // autoChoice: on "自动", the quality chosen for the tile (none otherwise).
    static QString topLabelText(
        int id, const QString& title, service::Quality receivedQuality = {}, service::Quality autoChoice = {});

    // textSetting: the overlay settings the tile starts with (a grid tile's entry of the
    // settings record); a floating window's are kept nowhere. Changes go out by
    // overlaySettingChanged.
    VideoWidget(int id, int volume, const QString& cacheFolder, bool floating = false, const QString& title = QString(),
        const QSize& resize = QSize(), const danmaku::TextSetting& textSetting = danmaku::TextSetting::floatingWindow(),
        QWidget* parent = nullptr);
    ~VideoWidget() override;

    RoomSession& session() const { return *m_session; }
    int id() const;
    bool isFloating() const { return m_floating; }
    // The pointer is over the tile.
    bool hoverToken() const { return m_hoverToken; }

    // The main window's intentions.
    // Another tile id from now on (two tiles swapped): the top label names the new window.
    void takeId(int newId);
    // The tile comes into the grid, its overlay with it if its entry says shown; or leaves it.
    void enterGrid();
    void leaveGrid();
    // The main window was minimised (the overlay hides) or came back (the overlay of a tile on
    // screen shows again if its entry says shown).
    void windowMinimised();
    void windowRestored();
    // The main window moved: the overlay keeps its place on the video surface.
    void windowMoved();
    // Where the video surface's top-left corner is on screen.
    QPoint surfaceTopLeft() const;
    // The tile is about to stand where a surface's corner is now: its overlay goes there.
    void moveOverlayWith(const QPoint& surfaceTopLeft);
    // The overlay settings were replaced (a preset import): the overlay follows them.
    void applyOverlaySetting(const danmaku::TextSetting& setting);
    const danmaku::TextSetting& overlaySetting() const;
    // A floating window shows room at quality: 1280 × 720 with its overlay, maximised when
    // asked, and loads the room.
    void popOut(const service::RoomId& room, service::Quality quality, bool maximised);
    // Hides the top label and the control frame; they come back when the pointer next enters.
    void hideLabels();
    // The pointer moved and now is over under (null: none of ours): the tile takes it as the
    // pointer entering or leaving it when it missed the crossing itself — libVLC's own window
    // inside the video surface keeps such crossings from reaching us.
    void trackPointer(const QWidget* under);

    // Copies the cache file to a place the user picks, or says that there is none.
    void exportCacheFile();
    // Opens the room's page in the desktop's browser (nothing for a tile without a room).
    void openRoomPage();

signals:
    void addMedia(int id, const service::RoomId& roomID);
    void exchangeMedia(int fromID, const service::RoomId& fromRoomID, int toID, const service::RoomId& toRoomID);
    // The user changed the overlay's settings; the whole of them as they are now.
    void overlaySettingChanged(const danmaku::TextSetting& setting);
    void popWindow(int id, const service::RoomId& roomID, service::Quality quality, bool showMax);
    void hideBarKey();
    void fullScreenKey();
    void muteExceptKey();
    void translationFeedKey(); // T, on grid tiles
    void setTranslator(int id, bool on);
    // A comment this tile's overlay put into its translation pane, with the room whose
    // connection it came from.
    void translation(int id, const QString& roomID, const QString& uname, const QString& comment);
    // The room or the streamer's name the labels show changed.
    void labelsChanged();

public slots:
    // Starts a drag of this tile, offering to swap it with the tile it is dropped on; called
    // once the held left button has moved the drag distance (see VideoFrame).
    void leftMouseClicked();
    // Builds the tile menu for this press and shows it at the press, modally.
    void rightMouseClicked(QMouseEvent* event);
    // Pops a grid tile's room out into its floating window; nothing on a floating window.
    void doubleClick();
    void exportFinish(bool success, const QString& destination);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void setVisible(bool visible) override;

private:
    void buildControls();
    void wireSession();
    void showLabels();
    void pointerEntered();
    void pointerLeft();
    bool usesDrop(const QString& text) const;
    void popOutFromMenu();
    void setOpacityPercent(int percent);
    void leaveFloatingWindow();

    const bool m_floating;
    int m_opacity = 100;
    bool m_hoverToken = false;

    RoomSession* m_session;
    danmaku::OverlayController* m_overlay;
    VideoFrame* m_videoFrame;
    QLabel* m_topLabel;
    QWidget* m_frame;
    QLabel* m_titleLabel;
    widgets::PushButton* m_play;
    widgets::PushButton* m_reload;
    widgets::PushButton* m_volumeButton;
    widgets::Slider* m_slider;
    widgets::PushButton* m_danmuButton;
    widgets::PushButton* m_stop;
    ExportCache* m_exportCache;
    std::unique_ptr<ExportTip> m_exportTip; // a window of its own, without a Qt parent
};

} // namespace player
