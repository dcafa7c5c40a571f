#pragma once

#include "support/PrivateBus.h"

#include <QProcess>
#include <QString>

// A session bus of the test's own with an unlocked keyring on it (gnome-keyring's Secret
// Service, its files in a home folder of its own), for programs that keep secrets in the
// system keyring. Both end with the object.
class KeyringSession
{
public:
    KeyringSession();
    ~KeyringSession();
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;

    bool started() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // What DBUS_SESSION_BUS_ADDRESS is to be for a program that uses it.
    QString busAddress() const { return m_bus.address(); }
    // The keyring's own folder (its files are encrypted).
    QString folder() const { return m_bus.folder(); }

    // Stops the keyring's process where it is and lets it go on: requests sent meanwhile are
    // answered once it goes on, as by a keyring that a user is slow to unlock.
    void freeze();
    void thaw();

    // A bus address where nothing listens: a program given it finds no keyring.
    static QString noBus() { return PrivateBus::noBus(); }

private:
    PrivateBus m_bus;
    QProcess m_keyring;
    QString m_error;
};
