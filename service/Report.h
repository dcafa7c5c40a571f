#pragma once

#include <QString>

namespace service {

// How a reported failure stands: whether anything takes it up again.
enum class Severity {
    // The program goes on and the failure is taken care of: the caller's watchdog, its next
    // event, a retry with a pause, or a fallback (defaults, a value made here).
    Handled,
    // Nothing takes it up again: a job with no handler of its own gave up, or the start stops.
    Unhandled,
};

// The one way the program tells of a failure: one line, on standard output for a handled
// failure and on standard error for an unhandled one (see standardErrorFor). Lines are
// flushed at once, so the lines of all threads reach a pipe in the order they were written.
void report(Severity severity, const QString& line);

// The rule: only what nothing takes up again goes to standard error.
constexpr bool standardErrorFor(Severity severity)
{
    return severity == Severity::Unhandled;
}

} // namespace service
