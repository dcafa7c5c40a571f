#include "TileView.h"

#include "PictureCheck.h"
#include "X11Screen.h"
#include "support/LiveSim.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QUrlQuery>

namespace TileView {

namespace {

// renderedText finds ink by comparing against kLabelBackground, so this style's colour must stay
// the same as kLabelBackground.
const QString kLabelStyle = QStringLiteral("background-color:#293038");
const QColor kLabelBackground(0x29, 0x30, 0x38);

} // namespace

QRect inner(const QRect& tile)
{
    return tile.adjusted(4, 4, -4, -4);
}

QRect topStrip(const QRect& tile)
{
    return QRect(tile.left(), tile.top(), tile.width(), 34);
}

QRect bottomStrip(const QRect& tile)
{
    // The strip is 54 px high and ends on the tile's last row.
    return QRect(tile.left(), tile.bottom() - 53, tile.width(), 54);
}

QImage topLabelText(const QString& text)
{
    return PictureCheck::renderedText(text, QFont(QStringLiteral("微软雅黑"), 15, QFont::Bold), QStringLiteral("frame"),
        kLabelStyle, kLabelBackground);
}

QImage titleLabelText(const QString& text)
{
    // A transparent label background lets the holder's kLabelBackground show behind the text, so
    // the ink is cropped against the right colour.
    return PictureCheck::renderedText(text, QApplication::font(), QStringLiteral("titleLabel"),
        QStringLiteral("background-color:#00000000"), kLabelBackground);
}

bool seesText(X11Screen& screen, const QRect& tile, const QRect& strip, const QImage& needle, int timeoutMs)
{
    // The labels show when the pointer enters the tile, and the idle timer hides them two
    // seconds after the pointer came to rest; a later movement inside the tile does not bring
    // them back. So each round leaves the tile, lets the program see that, and enters again,
    // as a user who wants the labels back does.
    const QRect screenArea(QPoint(0, 0), screen.size());
    QPoint outside;
    // The first point 6 px outside the tile that is still on the screen is chosen, trying left,
    // above, right, then below. If none fits, outside stays null and each round only moves the
    // pointer within the tile.
    for (const QPoint& candidate :
        {QPoint(tile.left() - 6, tile.center().y()), QPoint(tile.center().x(), tile.top() - 6),
            QPoint(tile.right() + 6, tile.center().y()), QPoint(tile.center().x(), tile.bottom() + 6)}) {
        if (screenArea.contains(candidate)) {
            outside = candidate;
            break;
        }
    }
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!outside.isNull()) {
            screen.movePointer(outside);
            QTest::qWait(300); // the program looks where the pointer is every 100 ms
        }
        // Two moves change the pointer's position even when the previous round left it at the
        // centre and there was no outside point.
        screen.movePointer(tile.center() + QPoint(1, 0));
        screen.movePointer(tile.center());
        // Each round watches for 1.5 s, less than the two-second idle hide, before leaving and
        // entering the tile again.
        const QDeadlineTimer round(1500);
        while (!round.hasExpired() && !deadline.hasExpired()) {
            if (PictureCheck::contains(screen.grab(strip), needle))
                return true;
            QTest::qWait(150);
        }
    }
    return false;
}

bool seesMovingPattern(X11Screen& screen, const QRect& area, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QImage first = screen.grab(area);
        if (PictureCheck::showsPattern(first)) {
            // The second look a second later must still show the pattern and differ from the first
            // in more than 1 % of its pixels, so a frozen frame fails the check.
            QTest::qWait(1000);
            const QImage second = screen.grab(area);
            if (PictureCheck::showsPattern(second) && PictureCheck::changedShare(first, second) > 0.01)
                return true;
        } else {
            QTest::qWait(200);
        }
    }
    return false;
}

QRect overlayOver(const X11Screen& screen, const QRect& tile)
{
    // Takes the first top-level area whose top-left corner is inside the tile, that is smaller
    // than the tile both ways, wider than 40 px and taller than two drag bars (50 px).
    for (const QRect& area : screen.topLevelAreas())
        if (tile.contains(area.topLeft()) && area.width() < tile.width() && area.height() < tile.height()
            && area.width() > 40 && area.height() > 2 * kOverlayBar)
            return area;
    return {};
}

QRect danmakuPane(const QRect& overlay)
{
    // The space below the bar is split into two equal halves. For an overlay 225 px high, each
    // half is (225-25)/2 = 100, and the pane starts 28 px below the overlay's top with a height of
    // 94; translationPane shifts it 100 px down.
    const int paneHeight = (overlay.height() - kOverlayBar) / 2;
    return QRect(overlay.left() + 3, overlay.top() + kOverlayBar + 3, overlay.width() - 6, paneHeight - 6);
}

QRect translationPane(const QRect& overlay)
{
    return danmakuPane(overlay).translated(0, (overlay.height() - kOverlayBar) / 2);
}

QPoint optionButton(const QRect& overlay)
{
    // Counts 25 px in from the right edge for the close button, then 12 px more, at the vertical
    // middle of the bar.
    return QPoint(overlay.right() - 25 - 12, overlay.top() + kOverlayBar / 2);
}

int playUrlRequests(const LiveSim& sim, const QString& room, int qn)
{
    int count = 0;
    for (const auto& entry : sim.requests(QStringLiteral("/room/v1/Room/playUrl"))) {
        const QUrlQuery query(QString::fromStdString(entry.value("query", std::string())));
        // Only requests whose cid equals room count. With qn 0 no quality filter is applied,
        // otherwise the qn item must match its decimal text.
        if (query.queryItemValue(QStringLiteral("cid")) != room)
            continue;
        if (qn == 0 || query.queryItemValue(QStringLiteral("qn")) == QString::number(qn))
            ++count;
    }
    return count;
}

bool commentShows(
    LiveSim& sim, X11Screen& screen, const QRect& pane, const QString& room, const QString& comment, int timeoutMs)
{
    // The grab comes before the comment is sent, so any change afterwards, above 0.5 % of the
    // pane's pixels, is taken as the comment being drawn.
    const QImage before = screen.grab(pane);
    sim.control(QStringLiteral("comment"),
        QByteArray::fromStdString(
            nlohmann::ordered_json {{"roomId", room.toStdString()}, {"texts", {comment.toStdString()}}}.dump()));
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (PictureCheck::changedShare(screen.grab(pane), before) > 0.005)
            return true;
        QTest::qWait(100);
    }
    return false;
}

} // namespace TileView
