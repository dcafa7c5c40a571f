/*
 * Keeps pushToken and the stylesheet in step: every change of selection, the constructor's
 * included, goes through setPushToken, which picks the selected or the unselected style.
 */
#include "cards/PushButton.h"

namespace cards {

const QString PushButton::kSelectedStyle = QStringLiteral("background-color:#3daee9;border-width:1px");
const QString PushButton::kUnselectedStyle = QStringLiteral("background-color:#31363b;border-width:1px");

PushButton::PushButton(const QString& text, bool pushToken, QWidget* parent)
    : QPushButton(text, parent)
{
    setPushToken(pushToken);
}

void PushButton::setPushToken(bool selected)
{
    pushToken = selected;
    setStyleSheet(selected ? kSelectedStyle : kUnselectedStyle);
}

} // namespace cards
