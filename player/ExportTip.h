#pragma once

#include <QWidget>

namespace player {

// The export tip: a window of its own with no content; its title tells where a tile's cache
// is being exported while the copy runs.
class ExportTip : public QWidget
{
    Q_OBJECT

public:
    ExportTip();
};

} // namespace player
