#pragma once

#include <QLabel>
#include <QPoint>

namespace danmaku {

// The overlay's title strip: dragging it asks the overlay to move by the pointer's
// displacement since the press.
class Bar : public QLabel
{
    Q_OBJECT

public:
    explicit Bar(const QString& text, QWidget* parent = nullptr);

signals:
    void moveSignal(const QPoint& displacement);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint startPos;
};

} // namespace danmaku
