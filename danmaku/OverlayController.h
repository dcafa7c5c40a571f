#pragma once

#include "danmaku/CommentFilter.h"
#include "danmaku/SuperChat.h"
#include "danmaku/TextSetting.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>

class QWidget;

namespace danmaku {

class TextBrowser;

// The tile's side of the comment overlay: sizes it as a share of the tile, keeps it inside
// the video surface, shows and hides it with the tile, feeds it comments and owns the tile's
// overlay settings. It alone moves, shows and hides the overlay. Lives on the GUI thread and
// is owned by the tile (its Qt parent).
//
// Construction creates the overlay (hidden, with the tile as its Qt parent), applies the
// settings entry to it, sets the settings window's controls, then connects them, so that
// setting them does not run the operations again. It also starts the placement timer, which
// brings the overlay to the video surface's top-left corner once the tile is on screen.
//
// What the tile forwards:
//   resizeEvent          -> tileResized()
//   moveEvent            -> tileMoved()
//   a new stream         -> startPlacement()
//   "弹" button clicked  -> showDanmu()
//   a room dropped       -> clearPanes()
//   a comment            -> playDanmu()
//   a super chat         -> showSuperChat(), removeSuperChat()
// Once the video surface exists, hand it over with setVideoSurface(); until then the tile
// itself stands for it (the surface fills the tile).
//
// Comments pass the position's comment filter first: a blocked one (word or pattern, or a
// pattern that ran out of its budget on it, which the settings window then names) goes to
// neither pane; one bound for the danmaku pane beyond the cap per second is dropped before
// anything else is done with it. Translations are never capped. The bar shows both counts.
//
// The signal settingChanged carries the whole setting after each change the user made in the
// settings window or with the "弹" button; whoever keeps the setting takes it from there.
// Closing the overlay with its own button is told too.
class OverlayController : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPlacementInterval = 50; // ms

    OverlayController(QWidget* tile, const TextSetting& textSetting, QWidget* videoSurface = nullptr);

    void setVideoSurface(QWidget* videoSurface);
    // The monotonic clock (ms) the cap counts its seconds on; a test holds it still or moves
    // it on by hand. By default the time since construction.
    void setClock(std::function<qint64()> msClock);

    // The setting as it is now.
    const TextSetting& setting() const { return textSetting; }
    // Takes a whole setting and applies it to the overlay and to its settings window's
    // controls, as at construction; used again when the setting was replaced (a settings
    // preset import). It is not the user's change and is not told, unless a value had to be
    // brought into range. Whether the overlay is shown is left to showWithTile and hideWithTile.
    void applySetting(const TextSetting& setting);

    // The tile came on screen (or its window was restored): the overlay comes with it if its
    // entry says shown.
    void showWithTile();
    // The tile left the screen (or its window was minimised): the overlay goes with it.
    void hideWithTile();
    // Shows the overlay whatever the entry says (a floating window taking a popped-out room).
    void showOverlay();
    // The window around the tile moved: the overlay keeps its place on the video surface.
    void followSurface();
    // The tile is about to stand where a surface now has its top-left corner (two tiles
    // swap places): the overlay goes there, at the same place on the surface.
    void moveWithSurfaceTo(const QPoint& surfaceTopLeft);
    // Empties both panes, unpins the super chats and drops the comments still waiting (a new room).
    void clearPanes();
    // Whether a comment goes to the translation pane: it holds one of the filter words.
    bool isTranslation(const QString& comment) const;

    // The overlay window itself, for those who look at what it shows.
    TextBrowser* overlay() const { return textBrowser; }

public slots:
    void setDanmuOpacity(int opacity);
    void setHorizontalPercent(int widthIndex);
    void setVerticalPercent(int heightIndex);
    void setTranslateBrowser(int paneMode);
    void setTranslateFilter(const QString& filterWords);
    void setBlockedWords(const QString& words);
    void setBlockedPatterns(const QString& patterns);
    void setCommentCap(int perSecond);
    void showDanmu();
    void closeDanmu();
    // Moves the overlay to target, or keeps it where it is, clamped into the video surface.
    void moveTextBrowser(const QPoint& target);
    void moveTextBrowser();
    // Routes a comment into its pane, unless the filter keeps it off; true when it went to
    // the translation pane.
    bool playDanmu(const QString& comment);
    // Pins a super chat over the danmaku pane, unless the filter keeps its message off (it is
    // then counted as blocked); the cap does not apply to it.
    void showSuperChat(const danmaku::SuperChat& superChat);
    void removeSuperChat(qint64 id);
    void initTextPos();

    void tileResized();
    void tileMoved();
    void startPlacement();

signals:
    void settingChanged(const danmaku::TextSetting& setting);

private:
    QWidget* surface() const;
    QPoint surfaceTopLeft() const;
    void setPaneFonts(int pointSize);
    void scrollPanesToEnd();
    QSize overlaySizeForTile() const;
    void countFiltered(int& counter);
    void tellChange();

    TextSetting textSetting;
    bool applying = false; // applySetting runs: the setters' changes are not the user's
    double horiPercent = 0.1;
    double vertPercent = 0.1;
    QStringList filters;
    CommentFilter commentFilter;
    QElapsedTimer capClock;
    std::function<qint64()> clock;
    int exhaustedShown = 0; // patterns the settings window names as out of budget
    int blockedCount = 0;
    int overCapCount = 0;
    QTimer countsTimer; // the bar's counts are brought up to date at most this often
    QPoint textPosDelta; // overlay position minus the video surface's top-left, screen coordinates
    QTimer moveTimer;
    TextBrowser* textBrowser; // owned by the tile
    QWidget* tile;
    QPointer<QWidget> videoSurface;
};

} // namespace danmaku
