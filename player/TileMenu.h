#pragma once

#include "service/Quality.h"

#include <QMenu>

namespace player {

// The menu of a tile's right press, built afresh for each press from the tile's current
// values, with the entry equal to each current value marked. It only tells which entry was
// chosen; what a choice does is the tile's business. Lives on the GUI thread for the
// duration of one press.
class TileMenu : public QMenu
{
    Q_OBJECT

public:
    struct Current
    {
        bool floating = false; // a floating window's menu, not a grid tile's
        service::Quality quality = service::kDefaultQuality;
        int audioChannel = 0;
        double volumeAmplify = 1.0;
        int opacity = 100;
        bool fullScreen = false;
    };

    TileMenu(const Current& current, QWidget* parent = nullptr);

signals:
    void exportCacheChosen();
    void openRoomChosen();
    void qualityChosen(service::Quality quality);
    void audioChannelChosen(int audioChannel);
    void volumeAmplifyChosen(double factor);
    void popOutChosen();
    void opacityChosen(int percent);
    void fullScreenChosen(bool fullScreen);
    void exitChosen();
};

} // namespace player
