#pragma once

#include "cards/RoomRows.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace cards {

// Readers of the answers and pages the add-room lists are filled from. All of them take
// outside bytes: an answer of the wrong shape gives nothing and the reason in error, never
// a half-read result.

// A hot-list page (getList): the rows [uname, title, roomid as text] of data.list, in
// order. A missing, null or empty list gives no rows.
std::optional<RoomRows> readHotListPage(const QByteArray& answer, QString* error = nullptr);

// A followings page: the mid of every entry of data.list, in order.
std::optional<QList<qint64>> readFollowingsPage(const QByteArray& answer, QString* error = nullptr);

// The status answer (get_status_info_by_uids) turned into rows [uname, title, room_id as
// text], one for each followed id that has an entry, in the order of followed (an id given
// twice gives two rows).
std::optional<RoomRows> readFollowedRooms(
    const QByteArray& answer, const QList<qint64>& followed, QString* error = nullptr);

// The code-hosting page of the streamer list: after every line holding the line-number
// marker, the next three lines give name, room number and group, each the text after the
// line's first ">" up to the next "<" or ">". Gives the file lines "name,room,group\n".
std::optional<QStringList> readStreamerListPage(const QByteArray& page, QString* error = nullptr);

// The text between the first ">" of line and the next "<" or ">" (or the line's end);
// nothing when line has no ">".
std::optional<QString> markupCellText(const QString& line);

} // namespace cards
