#pragma once

#include <QPushButton>

namespace cards {

// A category button of the add-room dialog's hot page: blue while its area is shown.
// (The tiles' small transparent button is widgets::PushButton, another class.)
class PushButton : public QPushButton
{
    Q_OBJECT

public:
    explicit PushButton(const QString& text, bool pushToken = false, QWidget* parent = nullptr);

    void setPushToken(bool selected);

    bool pushToken = false; // selected

    static const QString kSelectedStyle;
    static const QString kUnselectedStyle;
};

} // namespace cards
