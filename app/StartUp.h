#pragma once

#include <QString>
#include <optional>

namespace app {

// The folder that holds the program's executable; every path of the program is taken
// relative to it. Works before the application object exists.
QString applicationFolder(const char* argv0);

// The folder the program keeps its settings and cache in. The program's own folder when the
// program may write there (a portable folder, as built); otherwise, as for a program
// installed into a system folder, the user's data folder "<dataHome>/vistomar", into whose
// utils/ the data files of the program's own utils/ are copied when missing there (first
// start). dataHome is $XDG_DATA_HOME, or ~/.local/share without it. Empty, with error set,
// when the user's data folder cannot be made.
QString dataFolder(const QString& programFolder, const QString& dataHome, QString* error);

// $XDG_DATA_HOME, or ~/.local/share when it is not set.
QString userDataHome();

// libVLC draws into X11 windows: unless the user chose a Qt platform (QT_QPA_PLATFORM), the
// program runs on xcb, through XWayland on a Wayland desktop. Call before the application
// object exists.
void chooseVideoPlatform();

// Removes the entries of the cache folder one by one, as the file system lists them,
// each as a whole tree. The first entry that cannot be removed (a plain file among them)
// ends the clean-up; what is left stays.
void cleanCacheFolder(const QString& cacheFolder);

// Makes "cache" when missing, cleans it and makes this run's cache folder "cache/<seconds>".
// Returns the run cache folder, or nothing with error set when a folder cannot be made.
std::optional<QString> prepareRunCache(const QString& applicationFolder, qint64 secondsSinceEpoch, QString* error);

// Ends the process with status without waiting for worker threads that are still busy
// with a last network read: they end with the process.
[[noreturn]] void exitLeavingWorkers(int status);

} // namespace app
