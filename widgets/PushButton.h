#pragma once

#include <QIcon>
#include <QPushButton>

namespace widgets {

// The small transparent button of a tile's control frame and of the control bar.
class PushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit PushButton(const QIcon& icon = QIcon(), const QString& text = QString(), QWidget* parent = nullptr);
};

} // namespace widgets
