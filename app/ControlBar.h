#pragma once

#include <QToolBar>

class QLabel;
class QPushButton;

namespace danmaku {
class Slider;
}

namespace player {
class PushButton;
}

namespace app {

class ScrollArea;

// The tool bar above the grid: play or pause all, reload all, sound for all, the global
// volume, stop all, the "+" button that adds rooms, and the card strip. It only shows the
// controls, and what the main window tells it; the main window connects them to its global
// commands. It has no context menu of
// its own, and a right click inside it opens none of the main window's.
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

    player::PushButton* play;
    player::PushButton* reload;
    player::PushButton* volumeButton;
    danmaku::Slider* slider;
    player::PushButton* stop;
    QPushButton* addButton;
    QLabel* spacer;
    ScrollArea* scrollArea;
};

} // namespace app
