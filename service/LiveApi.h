#pragma once

#include "service/RoomInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace service {

// The live service's requests, built on the addresses of Endpoints::current(). Room ids
// and user ids come from outside input (drops, typed text, imported files), so every one
// of them is percent-encoded where it goes into an address: no text can change which path
// or query is asked for.

QUrl getInfoByRoomUrl(const QString& roomId);
// Where today's service refuses getInfoByRoom: the room (room/v1/Room/get_info) and its
// streamer's name (live_user/v1/Master/info).
QUrl roomGetInfoUrl(const QString& roomId);
QUrl masterInfoUrl(qint64 uid);
QUrl playUrl(const QString& roomId, int quality);
QUrl getByIdsUrl();
QUrl statusInfoByUidsUrl();
QUrl hotListUrl(int parentAreaId, int page);
QUrl followingsUrl(const QString& uid, int page);
QUrl roomPageUrl(const QString& roomId);
// The live site's area page, whose render data holds the token today's hot lists carry.
QUrl areaPageUrl(int parentAreaId);

// Requests of today's service (see ServiceSession): the danmaku token and hosts of a room,
// the signing keys, and the buvid3 and buvid4 cookie values.
QUrl danmuInfoUrl(const QString& roomId);
// The play info of a room at a quality: every stream over HTTP or HLS, in FLV, TS or
// fragmented MP4, AVC only (see readRoomPlayInfo).
QUrl roomPlayInfoUrl(const QString& roomId, int quality);
QUrl navUrl();
// The QR login of the login host: a new code, and how far the code with this key has come.
QUrl qrGenerateUrl();
QUrl qrPollUrl(const QByteArray& key);
QUrl fingerSpiUrl();

// The POST bodies, one blank after every colon and comma: {"ids": [1, 2]}, {"uids": [5, 6]}.
QByteArray idsBody(const QList<qint64>& roomIds);
QByteArray uidsBody(const QList<qint64>& uids);

// The stream address in a play URL answer: data.durl[0].url. Nothing (and the reason in
// error) for an answer that is not JSON, has no data or durl, or an empty durl list.
std::optional<QUrl> readStreamUrl(const QByteArray& answer, QString* error = nullptr);

// The two device cookies today's service wants with signed requests.
struct Buvids
{
    QByteArray buvid3;
    QByteArray buvid4;
};

// data.b_3 and data.b_4 of a finger/spi answer; a value that is missing, longer than 128 bytes
// or holds anything but letters, digits and "-" (b_4 also "+", "/" and "=", as its base64 tail
// has) is left empty, so that one made here stands in for it.
Buvids readFingerSpi(const QByteArray& answer);

} // namespace service
