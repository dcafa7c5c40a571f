#pragma once

#include <QScrollArea>

namespace app {

// The card strip of the control bar: a horizontal scroller without a border. Every turn of
// the wheel moves it a fixed step sideways and never up or down, however far the wheel
// turned.
class ScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int kWheelStep = 80;

    explicit ScrollArea(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace app
