#pragma once

#include <QToolBar>

class QLabel;
class QPushButton;

namespace widgets {
class PushButton;
class Slider;
} // namespace widgets

namespace app {

class ScrollArea;

// The tool bar above the grid: play or pause all, reload all, sound for all, the global
// volume, stop all, the "+" button that adds rooms, and the card strip. It only shows the
// controls and what the main window tells it, and tells of the user's clicks, which the main
// window turns into its global commands. It has no context menu of its own, and a right
// click inside it opens none of the main window's. GUI thread.
class ControlBar : public QToolBar
{
    Q_OBJECT
public:
    ControlBar(int globalVolume, QWidget* parent = nullptr);

    // What the buttons show: the command a click would give next is the other one.
    void showPlaying(bool playing);
    void showMuted(bool muted);
    // Moves the slider without telling anyone: the tiles keep their own volumes.
    void showVolume(int volume);
    // The card strip shows cards, and owns them from now on.
    void showCards(QWidget* cards);

signals:
    // The user's gestures, as commands for every tile.
    void playClicked();
    void reloadClicked();
    void muteClicked();
    void volumeChosen(int volume);
    void stopClicked();
    void addRoomsClicked();

public:
    // The controls, in the bar's order.
    widgets::PushButton* play;
    widgets::PushButton* reload;
    widgets::PushButton* volumeButton;
    widgets::Slider* slider;
    widgets::PushButton* stop;
    QPushButton* addButton;
    QLabel* spacer;
    ScrollArea* scrollArea;
};

} // namespace app
