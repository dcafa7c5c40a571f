#pragma once

#include <QWidget>

namespace app {

// The shortcut window ("快捷键"): the keys of the main window and the tiles, one a line.
class HotKey : public QWidget
{
    Q_OBJECT
public:
    explicit HotKey(QWidget* parent = nullptr);
};

} // namespace app
