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
// controls; the main window connects them to its global commands. It has no context menu of
// its own, and a right click inside it opens none of the main window's.
class ControlBar : public QToolBar
{
    Q_OBJECT
public:
    ControlBar(int globalVolume, QWidget* parent = nullptr);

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
