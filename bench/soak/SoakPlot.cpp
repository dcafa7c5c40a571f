/*
 * Renders the soak samples into a white PNG image of four stacked charts: memory, threads,
 * descriptors and the event-loop p99. writeSoakPlot lays out the rows and hands each one to
 * drawChart, with a function that picks that chart's value from a sample. drawChart scales both
 * axes from the samples, then draws a title, a frame, axis labels, a line and a dot at every
 * sample. The result is whether the PNG was saved.
 */
#include "SoakPlot.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <functional>

namespace {

constexpr int kWidth = 760;
constexpr int kChartHeight = 130;
// Room left of each chart for the top and zero labels, which are drawn right-aligned in the first
// kLeft - 6 pixels.
constexpr int kLeft = 70;
constexpr int kRight = 20;
// Height of the title strip above each chart area.
constexpr int kTop = 24;

void drawChart(QPainter& painter, const QRect& area, const QString& title, const QVector<SoakSample>& samples,
    const std::function<double(const SoakSample&)>& value, const QColor& colour, double floorValue)
{
    painter.setPen(Qt::black);
    painter.drawText(
        QRect(area.left(), area.top() - kTop, area.width(), kTop), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.setPen(QColor(200, 200, 200));
    painter.drawRect(area);
    if (samples.isEmpty())
        return;
    // Vertical scale: the largest value but at least floorValue, plus 15 % headroom; e.g. delays
    // peaking at 20 with floor 16 give a top of 23.
    double top = floorValue;
    for (const SoakSample& sample : samples)
        top = std::max(top, value(sample));
    top *= 1.15;
    // The time axis ends at the last sample's minute, at least 1, so a single sample at minute 0
    // does not divide by zero.
    const double lastMinute = std::max(1.0, samples.last().minute);
    const auto pointOf = [&](const SoakSample& sample) {
        // Screen y grows downward, so values are measured up from the area's bottom edge.
        return QPointF(area.left() + area.width() * sample.minute / lastMinute,
            area.bottom() - area.height() * value(sample) / top);
    };
    painter.setPen(Qt::darkGray);
    painter.drawText(QRect(0, area.top() - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
        QString::number(top, 'f', top < 10 ? 1 : 0));
    painter.drawText(
        QRect(0, area.bottom() - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));
    painter.drawText(QRect(area.right() - 100, area.bottom() + 2, 100, 16), Qt::AlignRight,
        QStringLiteral("%1 min").arg(lastMinute, 0, 'f', 0));
    // The loop below starts from the first sample again, which only adds a zero-length segment.
    QPainterPath path(pointOf(samples.first()));
    for (const SoakSample& sample : samples)
        path.lineTo(pointOf(sample));
    painter.setPen(QPen(colour, 2));
    painter.drawPath(path);
    for (const SoakSample& sample : samples)
        painter.drawEllipse(pointOf(sample), 2.5, 2.5);
}

} // namespace

bool writeSoakPlot(const QVector<SoakSample>& samples, const QString& path)
{
    const int charts = 4;
    // Each row holds the chart, its title strip and 20 pixels for the minute label below it: 130 +
    // 24 + 20 = 174.
    const int rowHeight = kChartHeight + kTop + 20;
    // Four rows plus a 10-pixel margin give a 760 × 706 image.
    QImage image(kWidth, charts * rowHeight + 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto area
        = [&](int row) { return QRect(kLeft, row * rowHeight + kTop + 4, kWidth - kLeft - kRight, kChartHeight); };
    drawChart(
        painter, area(0), QStringLiteral("resident memory (MiB)"), samples,
        [](const SoakSample& s) { return s.residentMiB; }, QColor(30, 100, 200), 1);
    drawChart(
        painter, area(1), QStringLiteral("threads"), samples, [](const SoakSample& s) { return double(s.threads); },
        QColor(200, 90, 30), 1);
    drawChart(
        painter, area(2), QStringLiteral("open file descriptors"), samples,
        [](const SoakSample& s) { return double(s.descriptors); }, QColor(40, 150, 60), 1);
    drawChart(
        painter, area(3), QStringLiteral("event-loop delay p99 per minute (ms; goal < 16)"), samples,
        [](const SoakSample& s) { return s.delayP99Ms; }, QColor(150, 40, 150), 16);
    painter.end();
    return image.save(path, "PNG");
}
