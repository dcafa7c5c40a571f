/*
 * Writes and reads the drag texts. Any text that does not fit the expected form yields the default
 * Nothing request.
 */
#include "player/DropPayload.h"

#include <QStringList>

namespace player {

DropRequest readDropText(const QString& text)
{
    const QChar colon(QLatin1Char(':'));
    if (text.contains(QLatin1String("roomID"))) {
        // For example, "roomID:123" gives the room "123"; any further fields are ignored.
        const QStringList fields = text.split(colon);
        if (fields.size() < 2)
            return {};
        return {DropRequest::Kind::TakeRoom, fields.at(1), -1};
    }
    if (text.contains(QLatin1String("exchange"))) {
        const QStringList fields = text.split(colon);
        if (fields.size() != 3)
            return {};
        // For example, "exchange:4:123" gives tile 4 and room "123"; "exchange:x:123" gives
        // Nothing.
        bool whole = false;
        const int sourceID = fields.at(1).toInt(&whole);
        if (!whole)
            return {};
        return {DropRequest::Kind::Exchange, fields.at(2), sourceID};
    }
    return {};
}

QString roomDropText(const QString& roomID)
{
    return QStringLiteral("roomID:%1").arg(roomID);
}

QString exchangeDropText(int tileID, const QString& roomID)
{
    return QStringLiteral("exchange:%1:%2").arg(tileID).arg(roomID);
}

} // namespace player
