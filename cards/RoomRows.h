#pragma once

#include <QList>
#include <QMetaType>
#include <QStringList>

namespace cards {

// One row of an add-room list: [streamer name, room title, room id] for the hot and follow
// lists, the fields of one file line for the streamer list.
using RoomRow = QStringList;
using RoomRows = QList<RoomRow>;
// The hot lists of the five areas, in area order.
using AreaRows = QList<RoomRows>;

} // namespace cards

Q_DECLARE_METATYPE(cards::RoomRows)
Q_DECLARE_METATYPE(cards::AreaRows)
