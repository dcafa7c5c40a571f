#pragma once

#include <QString>
#include <optional>

namespace app {

// The folder that holds the program's executable; every path of the program is taken
// relative to it. Works before the application object exists.
QString applicationFolder(const char* argv0);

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
