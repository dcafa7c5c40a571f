#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

class ProgramRun;
class X11Screen;

// The card strip of the running program as a user meets it on screen: where its cards are,
// what each shows, a card's context menu, and the dialogs a recording brings. Input goes to
// the test's X display through xdotool, as real input events.
class CardStrip
{
public:
    static constexpr int kCardWidth = 160;
    static constexpr int kCardHeight = 90;
    static constexpr int kCardStep = 165; // card width and the strip's spacing

    // A strip of count cards, the first of them pinned: its gold border marks where the strip
    // begins.
    explicit CardStrip(int count);

    // Finds the strip in the main window; false when no pinned card shows within timeoutMs.
    bool locate(X11Screen& screen, unsigned long window, int timeoutMs = 30000);
    QPoint firstCard() const { return m_firstCard; }
    QRect cardArea(int index) const;

    // What a card shows: "offline" on the grey background, "unknown" on the red one, "live"
    // with a picture of the room; " pinned" added when the gold border is drawn.
    static QString look(const QImage& card);
    QStringList looks(X11Screen& screen, int count) const;
    // Waits until the first cards look as expected; what was seen last in seen.
    bool waitForLooks(X11Screen& screen, const QStringList& expected, int timeoutMs, QStringList* seen) const;

    // Starts the program and waits until its main window shows the strip with its first cards
    // looking as expected; what went wrong in why.
    bool startAndWaitFor(ProgramRun& run, const QStringList& expected, QString* why);

    // A click beside the cards, as a user makes before going on: the program's own windows
    // take the pointer back after a menu or a dialog has closed.
    void clickBeside() const;
    // Opens the context menu at a card's point and presses keys in it.
    bool chooseFromMenu(const QPoint& at, const QStringList& keys) const;

    // Answers the save dialog "选择保存路径" with a typed path; false when none came or it did
    // not close.
    static bool saveAs(X11Screen& screen, const QString& path, int timeoutMs = 20000);
    // The first mapped top-level window titled title within timeoutMs, 0 when none came.
    static unsigned long waitForWindow(X11Screen& screen, const QString& title, int timeoutMs);
    // Presses Return in the window (a message box's OK) and waits until it is gone.
    static bool acknowledge(X11Screen& screen, unsigned long window, const QString& title);

private:
    int m_count;
    QPoint m_firstCard;
};
