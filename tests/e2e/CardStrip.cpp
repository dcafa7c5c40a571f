/*
 * Drives the running program on an X11 screen for end-to-end tests. It finds the card strip by the
 * gold colour of a pinned card, reads each card's state from the share of its pixels near known
 * colours, and sends mouse and key input through the xdotool command. locate must succeed before
 * the other methods are used, because cardArea derives every card's position from m_firstCard.
 * Waits use QTest::qWait in polling loops, so the test's event loop keeps running while the
 * program updates.
 */
#include "CardStrip.h"

#include "ProgramRun.h"
#include "X11Screen.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

namespace {

// Returns true only if xdotool finishes within 10 s, exits normally and exits with code 0; a start
// failure or a timeout also gives false.
bool xdo(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Each of red, green and blue must be within the tolerance; alpha is not compared.
bool near(QColor c, QColor target, int tolerance)
{
    return qAbs(c.red() - target.red()) <= tolerance && qAbs(c.green() - target.green()) <= tolerance
        && qAbs(c.blue() - target.blue()) <= tolerance;
}

// Returns the fraction of pixels near the target colour. A null image returns 0, so no division by
// an area of zero takes place.
double share(const QImage& image, QColor target, int tolerance = 12)
{
    qint64 hits = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            hits += near(image.pixelColor(x, y), target, tolerance) ? 1 : 0;
    return image.isNull() ? 0 : double(hits) / (image.width() * image.height());
}

} // namespace

CardStrip::CardStrip(int count)
    : m_count(count)
{ }

bool CardStrip::locate(X11Screen& screen, unsigned long window, int timeoutMs)
{
    QDeadlineTimer found(timeoutMs);
    while (!found.hasExpired()) {
        const QRect area = screen.geometry(window);
        // Scans the top 300 rows of the window, row by row and left to right. The first pixel that
        // is near #dfa616 within 30, with the pixel 20 to its right also near it, becomes the
        // first card's top-left corner, so a lone gold speck is not taken.
        const QImage top = screen.grab(QRect(area.topLeft(), QSize(area.width(), 300)));
        for (int y = 0; y < top.height(); ++y) {
            for (int x = 0; x + 20 < top.width(); ++x) {
                if (near(top.pixelColor(x, y), QColor("#dfa616"), 30)
                    && near(top.pixelColor(x + 20, y), QColor("#dfa616"), 30)) {
                    m_firstCard = area.topLeft() + QPoint(x, y);
                    return true;
                }
            }
        }
        // If no such pixel is found, it grabs again every 300 ms until timeoutMs runs out.
        QTest::qWait(300);
    }
    return false;
}

QRect CardStrip::cardArea(int index) const
{
    // Cards sit kCardStep apart along one row, so index 2 starts 2·kCardStep to the right of the
    // first card.
    return QRect(m_firstCard + QPoint(index * kCardStep, 0), QSize(kCardWidth, kCardHeight));
}

QString CardStrip::look(const QImage& card)
{
    // A 6-pixel margin is cut from every side, so the border colour does not count toward the
    // fill.
    const QImage inside = card.copy(card.rect().adjusted(6, 6, -6, -6));
    QString look;
    // Offline (slate grey) is tested before unknown (dark red); any other fill counts as live.
    if (share(inside, QColor("#708090")) > 0.3)
        look = QStringLiteral("offline");
    else if (share(inside, QColor("#8B3A3A")) > 0.3)
        look = QStringLiteral("unknown");
    else
        look = QStringLiteral("live");
    // If more than half of the top 3 rows is gold within 40, " pinned" is appended, for example
    // "live pinned".
    const QImage border = card.copy(0, 0, card.width(), 3);
    if (share(border, QColor("#dfa616"), 40) > 0.5)
        look += QStringLiteral(" pinned");
    return look;
}

QStringList CardStrip::looks(X11Screen& screen, int count) const
{
    QStringList result;
    for (int i = 0; i < count; ++i)
        result << look(screen.grab(cardArea(i)));
    return result;
}

bool CardStrip::waitForLooks(X11Screen& screen, const QStringList& expected, int timeoutMs, QStringList* seen) const
{
    QDeadlineTimer deadline(timeoutMs);
    // The do-while takes at least one reading even when the timeout has already passed. seen keeps
    // the last reading for the caller's failure message.
    do {
        *seen = looks(screen, expected.size());
        if (*seen == expected)
            return true;
        QTest::qWait(300);
    } while (!deadline.hasExpired());
    return false;
}

void CardStrip::clickBeside() const
{
    // The point is 40 px right of the centre of the slot one past the last card, so the click
    // lands beside the strip, not on a card.
    const QPoint beside = cardArea(m_count).center() + QPoint(40, 0);
    xdo({"mousemove", QString::number(beside.x()), QString::number(beside.y())});
    xdo({"click", "1"});
    QTest::qWait(300);
}

bool CardStrip::chooseFromMenu(const QPoint& at, const QStringList& keys) const
{
    clickBeside();
    // A menu is a top-level window of its own; a click that did not bring one up is made again.
    X11Screen screen;
    // The number of top-level windows is counted before clicking, so a count above it means the
    // menu has opened.
    const int windowsBefore = screen.topLevelAreas().size();
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        // Moving 3 px to the left first makes the second move a real motion onto the point before
        // the right button goes down.
        if (!xdo({"mousemove", QString::number(at.x() - 3), QString::number(at.y())})
            || !xdo({"mousemove", QString::number(at.x()), QString::number(at.y())}) || !xdo({"mousedown", "3"}))
            return false;
        QTest::qWait(150);
        if (!xdo({"mouseup", "3"}))
            return false;
        QDeadlineTimer deadline(3000);
        // Each attempt waits up to 3 s for a new top-level window; after three attempts without
        // one, it gives up.
        while (!(opened = screen.topLevelAreas().size() > windowsBefore) && !deadline.hasExpired())
            QTest::qWait(100);
    }
    if (!opened)
        return false;
    QTest::qWait(300);
    // Keys are sent one at a time, 250 ms apart, to the open menu; a failed key stops the loop
    // with false.
    for (const QString& key : keys) {
        if (!xdo({"key", key}))
            return false;
        QTest::qWait(250);
    }
    return true;
}

unsigned long CardStrip::waitForWindow(X11Screen& screen, const QString& title, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    unsigned long window = 0;
    // Returns 0 when no window with the title appears before the deadline, because findWindow
    // gives 0 while the window is absent.
    while (!(window = screen.findWindow(title)) && !deadline.hasExpired())
        QTest::qWait(200);
    return window;
}

// xdotool types a character the keyboard map lacks by mapping a spare key to it for a moment;
// under load the dialog may read the key before the new map and lose the character, which a
// user's input method never does: tests type names of plain letters.
bool CardStrip::saveAs(X11Screen& screen, const QString& path, int timeoutMs)
{
    const QString title = QStringLiteral("选择保存路径");
    const unsigned long dialog = waitForWindow(screen, title, timeoutMs);
    if (!dialog)
        return false;
    QTest::qWait(500);
    // ctrl+a selects whatever the field already holds, so the typed path replaces it rather than
    // being appended.
    if (!xdo({"windowfocus", "--sync", QString::number(dialog)}) || !xdo({"key", "ctrl+a"})
        || !xdo({"type", "--delay", "20", path}) || !xdo({"key", "Return"}))
        return false;
    QDeadlineTimer closed(10000);
    while (screen.findWindow(title) && !closed.hasExpired())
        QTest::qWait(200);
    // Succeeds only once no window with the dialog's title is found within 10 s.
    return !screen.findWindow(title);
}

bool CardStrip::acknowledge(X11Screen& screen, unsigned long window, const QString& title)
{
    QTest::qWait(500);
    // Return is sent to the focused window; success again means the titled window closed within 10
    // s.
    if (!xdo({"windowfocus", "--sync", QString::number(window)}) || !xdo({"key", "Return"}))
        return false;
    QDeadlineTimer closed(10000);
    while (screen.findWindow(title) && !closed.hasExpired())
        QTest::qWait(200);
    return !screen.findWindow(title);
}

bool CardStrip::startAndWaitFor(ProgramRun& run, const QStringList& expected, QString* why)
{
    // On each failure, why is filled with a reason; it is left untouched on success.
    if (!run.start()) {
        *why = QStringLiteral("the program did not start");
        return false;
    }
    const unsigned long window = run.waitForMainWindow();
    if (!window) {
        *why = QString::fromUtf8(run.output());
        return false;
    }
    if (!locate(run.screen(), window)) {
        *why = QStringLiteral("no pinned card in the strip");
        return false;
    }
    QStringList seen;
    // The cards get 40 s to reach the expected looks; on failure, the reason lists the looks last
    // seen.
    if (!waitForLooks(run.screen(), expected, 40000, &seen)) {
        *why = QStringLiteral("the cards look ") + seen.join(QStringLiteral(", "));
        return false;
    }
    return true;
}
