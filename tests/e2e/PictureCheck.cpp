/*
 * Compares pixels the way a viewer would, after converting images to RGB32. All comparisons use
 * channelGap, the largest difference in any one colour channel, with a different threshold for
 * each task. coarseColours and changedShare summarise whole images. renderedText draws text off
 * screen the way the program's labels draw it and crops it to its ink, giving the needle that find
 * then searches for in a screen grab with a small tolerance.
 */
#include "PictureCheck.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <array>
#include <cstdlib>

namespace {

// Alpha is ignored. For example, (10,200,30) against (40,190,30) gives 30, the red difference.
int channelGap(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

} // namespace

int PictureCheck::coarseColours(const QImage& picture)
{
    if (picture.isNull())
        return 0;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    std::array<int, 64> bins {};
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            ++bins[size_t((qRed(line[x]) >> 6) << 4 | (qGreen(line[x]) >> 6) << 2 | (qBlue(line[x]) >> 6))];
    }
    // A bin must strictly exceed this share. A 160×90 card has 14400 pixels, so a bin needs more
    // than 72 of them.
    const qint64 least = qint64(image.width()) * image.height() / 200;
    int count = 0;
    for (int bin : bins)
        count += bin > least ? 1 : 0;
    return count;
}

double PictureCheck::changedShare(const QImage& a, const QImage& b)
{
    // A null first image, or images of different sizes, count as entirely changed.
    if (a.isNull() || a.size() != b.size())
        return 1.0;
    const QImage first = a.convertToFormat(QImage::Format_RGB32);
    const QImage second = b.convertToFormat(QImage::Format_RGB32);
    qint64 changed = 0;
    for (int y = 0; y < first.height(); ++y) {
        const auto* one = reinterpret_cast<const QRgb*>(first.constScanLine(y));
        const auto* two = reinterpret_cast<const QRgb*>(second.constScanLine(y));
        for (int x = 0; x < first.width(); ++x)
            changed += channelGap(one[x], two[x]) > 48 ? 1 : 0;
    }
    return double(changed) / (double(first.width()) * first.height());
}

QImage PictureCheck::renderedText(const QString& text, const QFont& font, const QString& objectName,
    const QString& labelStyle, const QColor& background)
{
    QWidget holder;
    holder.setObjectName(QStringLiteral("frame"));
    holder.setStyleSheet(QStringLiteral("background-color:%1").arg(background.name()));
    auto* layout = new QVBoxLayout(&holder);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* label = new QLabel(&holder);
    label->setObjectName(objectName);
    label->setStyleSheet(labelStyle);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    layout->addWidget(label);
    // adjustSize gives the holder its size hint before grabbing, so the label is laid out with the
    // margins as it would be when shown.
    holder.adjustSize();
    const QImage drawn = holder.grab().toImage().convertToFormat(QImage::Format_RGB32);

    // The label's own border (the style sheet draws one around some labels) is no text.
    const QRect inside = label->geometry().adjusted(2, 2, -2, -2);
    const QRgb ground = background.rgb();
    QRect ink;
    // Pixels more than 24 away from the background colour are ink. Uniting one-pixel rectangles
    // grows ink to their bounding box, and when nothing is found the result is a null image, for
    // which find reports no match.
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (channelGap(drawn.pixel(x, y), ground) > 24)
                ink |= QRect(x, y, 1, 1);
    return ink.isEmpty() ? QImage() : drawn.copy(ink);
}

QRect PictureCheck::find(const QImage& haystack, const QImage& needle)
{
    if (needle.isNull() || haystack.width() < needle.width() || haystack.height() < needle.height())
        return {};
    const QImage hay = haystack.convertToFormat(QImage::Format_RGB32);
    const QImage pin = needle.convertToFormat(QImage::Format_RGB32);
    // Up to 2 % of the needle's pixels may differ by more than 40. A 100×20 needle allows 40
    // misses. The row loop stops counting as soon as a position exceeds that allowance.
    const int allowedMisses = pin.width() * pin.height() / 50;
    for (int top = 0; top + pin.height() <= hay.height(); ++top) {
        for (int left = 0; left + pin.width() <= hay.width(); ++left) {
            int misses = 0;
            for (int y = 0; y < pin.height() && misses <= allowedMisses; ++y) {
                const auto* h = reinterpret_cast<const QRgb*>(hay.constScanLine(top + y)) + left;
                const auto* n = reinterpret_cast<const QRgb*>(pin.constScanLine(y));
                for (int x = 0; x < pin.width(); ++x)
                    misses += channelGap(h[x], n[x]) > 40 ? 1 : 0;
            }
            // Positions are tried row by row, left to right, so the first one within tolerance is
            // returned.
            if (misses <= allowedMisses)
                return QRect(QPoint(left, top), pin.size());
        }
    }
    return {};
}
