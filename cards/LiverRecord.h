#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace cards {

// What the status poller reports about one room: the full record of a room the status
// answer lists, or the short record (listed false, only roomId) of one it does not.
struct LiverRecord
{
    bool listed = false; // false: the short record, [null, room id]
    QString uid; // the key under which the status answer lists the room
    QString roomId; // decimal text of the polled room number
    QString uname;
    QString face; // address of the streamer's avatar
    int liveStatus = 0; // 0 offline, 1 live, 2 rotation, as the service sends it
    QString keyframe; // address of the room's current picture
    QString title; // the room's title; empty when the answer gave none

    static LiverRecord shortRecord(qint64 roomId);
};

using LiverRecordList = QList<LiverRecord>;

// The uids of a get_by_ids answer, entry by entry in the answer's order. Nothing (and the
// reason in error) for an answer that is not JSON, has no data object or an entry without
// a whole-number uid.
std::optional<QList<qint64>> readUidList(const QByteArray& answer, QString* error = nullptr);

// One record per room of rooms, in that order, from a get_status_info_by_uids answer. An
// empty data gives an empty list. Nothing (and the reason in error) for an answer that is
// not JSON, has no data, or an entry that lacks a field of the full record.
std::optional<LiverRecordList> readLiverRecords(
    const QList<qint64>& rooms, const QByteArray& answer, QString* error = nullptr);

} // namespace cards

Q_DECLARE_METATYPE(cards::LiverRecord)
Q_DECLARE_METATYPE(cards::LiverRecordList)
