#pragma once

#include "ProgramRun.h"
#include "X11Screen.h"

#include <QRect>

// The main window's menu bar as a user meets it.
namespace MenuBar {

// A menu that does not open within this was held back: the user would have clicked again long
// before. Generous for a loaded machine; a held window holds it back for as long as it is held.
constexpr int kOpenBoundMs = 5000;

// Clicks the menu bar's first entry of the window standing at window and waits for its menu: a
// new window just below the bar. Closes it again with Escape. True when it opened in time.
bool openFirstMenu(X11Screen& screen, const QRect& window);

// Clicks "设置" in the main window's menu bar, up to three times, and waits for its menu: the new
// top-level window, returned once drawn; a null rectangle when it never opened.
QRect openSettingsMenu(ProgramRun& run);

} // namespace MenuBar
