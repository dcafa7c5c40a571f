#pragma once

#include <QMetaType>
#include <QString>

namespace service {

// The room a tile shows, or none. The settings file and the user hand rooms over as text, in
// which "0" (and an empty text) has always meant an empty position; that reading lives here
// alone, so everywhere else "no room" is isNone() and never a room id of its own. Any other
// text is kept exactly as given: a file may hold ids this version does not understand, and
// writing them back must not change them. A plain value, used on any thread.
class RoomId
{
public:
    // No room.
    RoomId() = default;

    // The text of a settings file or of the user: "0" and "" name no room.
    static RoomId fromText(const QString& text)
    {
        RoomId id;
        if (text != QLatin1String("0"))
            id.m_text = text;
        return id;
    }

    bool isNone() const { return m_text.isEmpty(); }
    // The id as the service knows it; empty for no room.
    QString text() const { return m_text; }
    // The form the settings file has always held: "0" for no room.
    QString storedText() const { return isNone() ? QStringLiteral("0") : m_text; }

    friend bool operator==(const RoomId& a, const RoomId& b) { return a.m_text == b.m_text; }
    friend bool operator!=(const RoomId& a, const RoomId& b) { return !(a == b); }

private:
    QString m_text;
};

} // namespace service

Q_DECLARE_METATYPE(service::RoomId)
