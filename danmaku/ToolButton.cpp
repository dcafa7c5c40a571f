/*
 * Fixed 25 × 25 icon button with a light border colour set by style sheet.
 */
#include "danmaku/ToolButton.h"

namespace danmaku {

ToolButton::ToolButton(const QIcon& icon, QWidget* parent)
    : QToolButton(parent)
{
    setIcon(icon);
    setStyleSheet(QStringLiteral("border-color:#CCCCCC"));
    setFixedSize(25, 25);
}

} // namespace danmaku
