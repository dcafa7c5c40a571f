#pragma once

#include "service/Endpoints.h"

#include <QString>
#include <atomic>
#include <optional>

namespace service {

// Which form of request this run speaks to the live service: the configured protocol, and for
// "auto" whether the service has refused the classic form yet (or a login moved the run on).
// The move happens once per run and is told once. Any thread: its state is one atomic flag.
class ProtocolForm
{
public:
    // From Endpoints::current().protocol at every call.
    Protocol protocol() const;
    // Whether requests go in today's form now.
    bool current() const;
    // Moves an "auto" run to today's form, telling once that what was refused and why; whether
    // the run speaks today's form now.
    bool moveToCurrent(const QString& what, const QString& why);
    // Moves an "auto" run to today's form because a login was given (told once).
    void moveForLogin();
    // Back to the classic form of a fresh run.
    void reset() { m_upgraded = false; }

private:
    std::atomic<bool> m_upgraded {false};
};

} // namespace service
