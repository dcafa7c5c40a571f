#pragma once

#include "HttpRequest.h"
#include "SimState.h"

#include <QByteArray>
#include <QString>

namespace livesim {

// What the simulator asks of a client in "current" mode (scenario key "protocol":
// "current"), as today's live service does: a buvid3 cookie on every API request, a valid
// WBI signature on the signed addresses, a danmaku key from getDanmuInfo in the join, and
// the live page as Referer of stream downloads. The signing keys are fixed, so that a test
// can sign on its own: img_key 7cd084941338484aae1ad9425b84077c, sub_key
// 4932caff0ff746eab6f01bf08b70ac45.
namespace currentform {

bool enforced(SimState& state);

// The API addresses that want the cookie, and those that also want a signature.
bool wantsCookie(const QString& path);
bool wantsSignature(const QString& path);

bool hasBuvid3(const HttpRequest& request);
// Whether the request carries both buvid3 and buvid4: a signed getDanmuInfo without both is
// answered -352, as the service has done since 2025-06.
bool hasBothBuvids(const HttpRequest& request);
// Whether the query ends in a w_rid that matches the sorted query before it and the fixed
// keys; why it does not, in why.
bool signatureValid(const HttpRequest& request, QString* why = nullptr);
bool streamRefererValid(const HttpRequest& request);

// {"code": -352, ...}: the service's answer to a request it takes for a robot's.
QByteArray riskAnswer();

// The nav answer with the signing keys: a guest's (-101), or a logged-in user's when user holds
// the account (mid, uname, face).
QByteArray navAnswer(const QString& httpBase, const Json& user = Json());
// finger/spi: data.b_3 (the buvid3 value) and data.b_4 (the buvid4 value), both fresh.
QByteArray spiAnswer();
// A fresh key for the room, remembered by the state as handed to uid (0: a guest), and the
// answer that carries it.
QByteArray danmuInfoAnswer(SimState& state, const QString& roomId, quint16 wsPort, qint64 uid = 0);

// The room a join body names, and whether its key was handed out for that room.
bool joinKeyValid(SimState& state, const QByteArray& joinBody);

// The access_id the live pages carry now: a JWT of the service's shape (three base64url parts,
// some 850 characters) that changes every "accessIdLifetimeMs" (default an hour). The hot
// lists want it as w_webid.
QString accessId(SimState& state);
// Whether the request's w_webid is the access_id in force.
bool webIdValid(SimState& state, const HttpRequest& request);
// A live area page (/room/p/eden/area-tags) with the access_id in its render data, as
// window._render_data_ = {…} ("areaPageForm": "assignment", the default), as the URL-encoded
// text of <script id="__RENDER_DATA__"> ("script"), or each in turn ("alternate").
QByteArray areaTagsPage(SimState& state, const QString& parentAreaId);

} // namespace currentform

} // namespace livesim
