#pragma once

#include <QString>

namespace player {

// The plain texts that drags between the program's widgets carry. A room card offers
// "roomID:<room id>"; a tile offers "exchange:<tile id>:<room id>" to swap places with the
// tile it is dropped on. Drops may come from other programs too, so any text is read
// without trust: what does not split as expected asks for nothing.
struct DropRequest
{
    enum class Kind { Nothing, TakeRoom, Exchange };

    Kind kind = Kind::Nothing;
    QString roomID; // the room to take, or the source tile's room
    int sourceID = -1; // the tile the exchange comes from

    bool operator==(const DropRequest& other) const
    {
        return kind == other.kind && roomID == other.roomID && sourceID == other.sourceID;
    }
};

// What a dropped text asks for. The words are looked for anywhere in the text, "roomID"
// first: a room text takes the field between its first and second colon (or up to the end);
// an exchange text must split into exactly three fields at its colons, the second a whole
// number.
DropRequest readDropText(const QString& text);

QString roomDropText(const QString& roomID);
QString exchangeDropText(int tileID, const QString& roomID);

} // namespace player
