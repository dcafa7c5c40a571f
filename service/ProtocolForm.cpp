/*
 * Decides per call whether requests use today's form. The configured protocol fixes it for
 * "classic" and "current", while "auto" follows one atomic flag that moveToCurrent or moveForLogin
 * sets once per run, and only the thread that flips the flag reports the move.
 */
#include "service/ProtocolForm.h"

#include "service/Report.h"

namespace service {

Protocol ProtocolForm::protocol() const
{
    // Text that protocolFromText cannot read counts as "auto".
    return protocolFromText(Endpoints::current().protocol).value_or(Protocol::Auto);
}

bool ProtocolForm::current() const
{
    switch (protocol()) {
    case Protocol::Classic:
        return false;
    case Protocol::Current:
        return true;
    case Protocol::Auto:
        break;
    }
    return m_upgraded.load();
}

bool ProtocolForm::moveToCurrent(const QString& what, const QString& why)
{
    // Only "auto" moves; "classic" never speaks today's form and "current" always does.
    const Protocol chosen = protocol();
    if (chosen != Protocol::Auto)
        return chosen == Protocol::Current;
    // exchange returns the old value, so only the first caller reports, even when threads race.
    if (!m_upgraded.exchange(true))
        report(Severity::Handled,
            QStringLiteral("live service: %1 was refused (%2); using today's request form from now on").arg(what, why));
    return true;
}

void ProtocolForm::moveForLogin()
{
    if (protocol() == Protocol::Auto && !m_upgraded.exchange(true))
        report(Severity::Handled, QStringLiteral("live service: logged in; using today's request form from now on"));
}

} // namespace service
