#pragma once

#include <QToolButton>

namespace danmaku {

// The small square buttons on the overlay's bar.
class ToolButton : public QToolButton
{
    Q_OBJECT

public:
    explicit ToolButton(const QIcon& icon, QWidget* parent = nullptr);
};

} // namespace danmaku
