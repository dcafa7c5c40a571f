#pragma once

#include <QBrush>
#include <QColor>
#include <QLabel>
#include <QPen>

namespace cards {

// A label whose text is drawn as an outlined path: the pen strokes the glyphs' outline and
// the brush fills them, so the text stays readable over any key frame picture.
class OutlinedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit OutlinedLabel(const QString& text = QStringLiteral("NA"), const QColor& fontColor = QColor("#FFFFFF"),
        const QColor& outColor = QColor("#222222"), int size = 11, QWidget* parent = nullptr);

    void setBrush(const QBrush& brush);
    void setBrush(const QColor& color);
    // The outline always joins round, so sharp glyph corners get no spikes.
    void setPen(const QPen& pen);
    void setPen(const QColor& color);

    QBrush brush() const { return m_brush; }
    QPen pen() const { return m_pen; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QBrush m_brush;
    QPen m_pen;
};

} // namespace cards
