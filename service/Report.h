#pragma once

#include <QString>

namespace service {

// The one way the program tells of a failure: a line on standard output for a job that
// failed and will be tried again by its caller's watchdog or next event, a line on
// standard error for one that nothing else will handle. Both are flushed at once, so the
// lines of all threads reach a pipe in the order they were written.
void reportLine(const QString& line);
void reportError(const QString& line);

} // namespace service
