#pragma once

#include "danmaku/TextSetting.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class QWidget;

namespace danmaku {

class TextBrowser;

// The tile's side of the comment overlay: sizes it as a share of the tile, keeps it inside
// the video surface, feeds it comments and keeps the tile's overlay settings entry up to
// date. Lives on the GUI thread and is owned by the tile (its Qt parent).
//
// Construction creates the overlay (hidden, with the tile as its Qt parent), applies the
// settings entry to it, sets the settings window's controls, then connects them, so that
// setting them does not run the operations again. It also starts moveTimer, which brings
// the overlay to the video surface's top-left corner once the tile is on screen.
//
// What the tile forwards:
//   resizeEvent          -> tileResized()
//   moveEvent            -> tileMoved()
//   setMedia (new stream)-> startPlacement()
//   "弹" button clicked  -> showDanmu()
//   a room dropped       -> textBrowser->clearPanes()
//   danmaku client's message(QString) -> playDanmu (connect it; the client emits queued)
// Once the video surface exists, hand it over with setVideoSurface(); until then the
// tile itself stands for it (the surface fills the tile).
// Showing and hiding the overlay with the tile (layout changes, minimising the main window,
// a floating window's exit) is done on textBrowser directly, consulting textSetting.shown.
//
// The signal setDanmu tells that an overlay setting changed (the entry is already updated);
// translationRouted tells of every comment put into the translation pane, for the merged
// feed of all rooms.
class OverlayController : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPlacementInterval = 50; // ms

    OverlayController(QWidget* tile, TextSetting& textSetting, QWidget* videoSurface = nullptr);

    void setVideoSurface(QWidget* videoSurface);

    // Applies the whole settings entry to the overlay and to its settings window's controls,
    // as at construction; used again when the entry was replaced (a settings preset import).
    // Whether the overlay is shown is left to the caller, which knows whether the tile is.
    void applySetting();

    TextSetting& textSetting;
    double horiPercent = 0.1;
    double vertPercent = 0.1;
    QStringList filters;
    QPoint textPosDelta; // overlay position minus the video surface's top-left, screen coordinates
    QTimer moveTimer;
    TextBrowser* textBrowser; // owned by the tile

public slots:
    void setDanmuOpacity(int opacity);
    void setHorizontalPercent(int widthIndex);
    void setVerticalPercent(int heightIndex);
    void setTranslateBrowser(int paneMode);
    void setTranslateFilter(const QString& filterWords);
    void showDanmu();
    void closeDanmu();
    // Moves the overlay to target, or keeps it where it is, clamped into the video surface.
    void moveTextBrowser(const QPoint& target);
    void moveTextBrowser();
    void playDanmu(const QString& comment);
    void initTextPos();

    void tileResized();
    void tileMoved();
    void startPlacement();

signals:
    void setDanmu();
    void translationRouted(const QString& comment);

private:
    QWidget* surface() const;
    QPoint surfaceTopLeft() const;
    void setPaneFonts(int pointSize);
    void scrollPanesToEnd();
    QSize overlaySizeForTile() const;

    QWidget* tile;
    QPointer<QWidget> videoSurface;
};

} // namespace danmaku
