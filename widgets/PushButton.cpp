/*
 * Builds a fixed 30 by 30 button with a transparent background that shows the icon when one is
 * given and the text only otherwise.
 */
#include "widgets/PushButton.h"

namespace widgets {

PushButton::PushButton(const QIcon& icon, const QString& text, QWidget* parent)
    : QPushButton(parent)
{
    setFixedSize(30, 30);
    setStyleSheet(QStringLiteral("background-color:#00000000"));
    if (!icon.isNull())
        setIcon(icon);
    else if (!text.isEmpty())
        setText(text);
}

} // namespace widgets
