/*
 * Both functions find a menu the same way: they record the top-level window areas, click the menu
 * bar near the window's left corner, then poll for a new area whose top lies within 60 px below
 * the window's top and near its left edge. openFirstMenu only proves that a menu opens in time,
 * then closes it with Escape. openSettingsMenu leaves the menu open and returns its area, retrying
 * the click up to three times.
 */
#include "MenuBar.h"
#include "UserInput.h"

#include <QDeadlineTimer>
#include <QTest>

namespace MenuBar {

bool openFirstMenu(X11Screen& screen, const QRect& window)
{
    // Taking the snapshot before the click means that a window already on screen, such as a menu
    // left over from an earlier step, is not counted as the new menu.
    const QList<QRect> before = screen.topLevelAreas();
    const QPoint entry = window.topLeft() + QPoint(16, 10);
    if (!UserInput::click(entry))
        return false;
    QDeadlineTimer deadline(kOpenBoundMs);
    while (!deadline.hasExpired()) {
        for (const QRect& area : screen.topLevelAreas()) {
            if (!before.contains(area) && qAbs(area.left() - window.left()) < 40 && area.top() > window.top()
                && area.top() < window.top() + 60) {
                UserInput::keys({QStringLiteral("Escape")});
                QDeadlineTimer gone(kOpenBoundMs);
                // Waiting until the menu's area has gone keeps the next step from finding this
                // closing menu and taking it for a new one.
                while (!gone.hasExpired() && screen.topLevelAreas().contains(area))
                    QTest::qWait(50);
                return true;
            }
        }
        QTest::qWait(50);
    }
    return false;
}

QRect openSettingsMenu(ProgramRun& run)
{
    const QRect window = run.screen().geometry(run.mainWindow());
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QList<QRect> before = run.screen().topLevelAreas();
        UserInput::click(window.topLeft() + QPoint(20, 10));
        QDeadlineTimer deadline(3000);
        while (!deadline.hasExpired()) {
            for (const QRect& area : run.screen().topLevelAreas()) {
                if (!before.contains(area) && area.top() > window.top() && area.top() < window.top() + 60
                    && area.left() < window.left() + 40) {
                    QTest::qWait(300); // drawn
                    return area;
                }
            }
            QTest::qWait(100);
        }
        // Escape dismisses whatever may have half-opened before the next attempt clicks again.
        UserInput::keys({QStringLiteral("Escape")});
    }
    return {};
}

} // namespace MenuBar
