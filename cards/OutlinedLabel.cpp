/*
 * Draws the label's text as a QPainterPath: a round-joined pen strokes the outline, and the brush
 * then fills the glyphs over it. The constructor sets a bold font, a transparent background and
 * both colours. paintEvent places the path by the label's alignment and indent.
 */
#include "cards/OutlinedLabel.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace cards {

OutlinedLabel::OutlinedLabel(
    const QString& text, const QColor& fontColor, const QColor& outColor, int size, QWidget* parent)
    : QLabel(parent)
{
    QFont font(QStringLiteral("微软雅黑"), size);
    font.setBold(true);
    setFont(font);
    setStyleSheet(QStringLiteral("background-color:#00000000"));
    setText(text);
    setBrush(fontColor);
    setPen(outColor);
}

void OutlinedLabel::setBrush(const QBrush& brush)
{
    m_brush = brush;
}

void OutlinedLabel::setBrush(const QColor& color)
{
    m_brush = QBrush(color);
}

void OutlinedLabel::setPen(const QPen& pen)
{
    m_pen = pen;
    m_pen.setJoinStyle(Qt::RoundJoin);
}

void OutlinedLabel::setPen(const QColor& color)
{
    setPen(QPen(color));
}

void OutlinedLabel::paintEvent(QPaintEvent*)
{
    const QString content = text();
    if (content.isEmpty())
        return;
    // An 11-point font gives w ≈ 0.73 and a stroke 1.47 wide, half of which falls outside the
    // glyphs.
    const double w = font().pointSizeF() / 15.0;
    const QRect r = rect();
    const QFontMetrics m(font());
    // The text box is widened by w so that the outline is counted in the placement.
    const QRect tr = m.boundingRect(content).adjusted(0, 0, int(w), int(w));
    const int indentation = indent();
    const Qt::Alignment align = alignment();

    int x;
    if (align & Qt::AlignLeft)
        x = r.left() + indentation - std::min(m.leftBearing(content.at(0)), 0);
    else if (align & Qt::AlignRight)
        x = r.x() + r.width() - indentation - tr.width();
    else
        x = (r.width() - tr.width()) / 2;

    int y;
    if (align & Qt::AlignTop)
        y = r.top() + indentation + m.ascent();
    else if (align & Qt::AlignBottom)
        y = r.y() + r.height() - indentation - m.descent();
    else
        y = (r.height() + m.ascent() - m.descent()) / 2;

    QPainterPath path;
    path.addText(x, y, font(), content);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen outline = m_pen;
    outline.setWidthF(w * 2);
    painter.strokePath(path, outline);
    const Qt::BrushStyle style = m_brush.style();
    // Pattern brushes leave gaps, so the window colour is filled in behind them first.
    if (style >= Qt::Dense1Pattern && style <= Qt::DiagCrossPattern)
        painter.fillPath(path, palette().window());
    painter.fillPath(path, m_brush);
}

} // namespace cards
