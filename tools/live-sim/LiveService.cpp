/*
 * Answers every request the simulator receives. Paths under /_sim/ report or change the shared
 * SimState; every other request is logged, may be bent by a queued fault, and is then routed by
 * path to a JSON, HTML, image, FLV or HLS answer built from the scenario's rooms. handle is the
 * entry point and calls answer, either at once or from a fault's delayed callback; answer applies
 * the stricter checks the scenario switches on before picking one builder. Open streams are listed
 * in m_streams so a control request can cut them, and loaded FLV loops are cached by file name.
 */
#include "LiveService.h"

#include "CurrentForm.h"
#include "DanmakuServer.h"
#include "HttpConnection.h"
#include "LoginModel.h"
#include "PictureMaker.h"
#include "PlayInfo.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <utility>

namespace livesim {

namespace {

QByteArray dump(const Json& json)
{
    return QByteArray::fromStdString(json.dump());
}

// The last argument turns off exceptions, so a body that does not parse yields a value that is
// neither object nor array instead of throwing out of a handler.
Json parseBody(const QByteArray& body)
{
    return Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

// The numbers of a request body such as {"ids": [1, 2]}, as decimal text, in order.
QStringList numberList(const QByteArray& body, const char* key)
{
    // Empty when the body is not an object or the key does not hold an array; each item is turned
    // into text by idText, so {"ids": [1, 2]} gives "1" and "2".
    QStringList numbers;
    const Json json = parseBody(body);
    if (!json.is_object() || !json.contains(key) || !json[key].is_array())
        return numbers;
    for (const Json& item : json[key])
        numbers << idText(item);
    return numbers;
}

QString roomIdOf(const Json& room)
{
    return idText(room.value("roomId", Json()));
}

// Keeps an id numeric in the JSON when its text parses as a 64-bit integer, so "123" becomes 123,
// while text that does not parse, "" included, stays a string.
Json number(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? Json(value) : Json(text.toStdString());
}

std::string std8(const QString& text)
{
    return text.toStdString();
}

// Empty for a row that is not an array or is too short, so a row with two cells still renders
// three cells, the last one blank.
QString cellText(const Json& row, std::size_t index)
{
    return row.is_array() && index < row.size() ? idText(row[index]) : QString();
}

// Every room title, uname, key and table cell put into HTML goes through this, so the text cannot
// close a tag or an attribute.
QByteArray htmlEscaped(const QString& text)
{
    return text.toHtmlEscaped().toUtf8();
}

// The picture height of the stream files: every quality's, and a "ladder" room's per quality.
constexpr int kFixtureHeight = 360;

// The quality first goes through fixtureQuality, the same mapping fixture() uses to name the file,
// so the logged height follows the file actually sent; any other quality logs 360.
int ladderHeight(int quality)
{
    switch (fixtureQuality(quality)) {
    case 10000:
        return 1080;
    case 400:
        return 720;
    case 250:
        return 480;
    default:
        return 360;
    }
}

} // namespace

// The HLS publisher is parented to this service, so Qt deletes it with the service.
LiveService::LiveService(SimState& state, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_hls(new HlsPublisher(state, this))
{ }

void LiveService::handle(const HttpRequest& request, HttpConnection* connection)
{
    const QString path = request.decodedPath();
    // Control requests are neither logged nor subject to faults, so a test can always read the log
    // and reset faults.
    if (path.startsWith(QLatin1String("/_sim/"))) {
        control(request, connection);
        return;
    }

    // Logged before any fault is looked up, so hung, delayed and cut requests appear in the log
    // too.
    Json entry = Json::object();
    entry["kind"] = "http";
    entry["timeMs"] = m_state.nowMs();
    entry["method"] = request.method.toStdString();
    entry["target"] = request.target.toStdString();
    entry["path"] = request.path.toStdString();
    entry["query"] = request.query.toStdString();
    Json headers = Json::object();
    // Names are lower-cased into a JSON object, so of a header sent more than once only the last
    // value is kept in the log.
    for (const auto& pair : request.headers)
        headers[pair.first.toLower().toStdString()] = pair.second.toStdString();
    entry["headers"] = headers;
    // Whether it carried the login cookie, whatever its value: where it must not go is checked
    // against this (/_sim/login/leaks).
    entry["sessdata"] = login::carriesSessdata(request);
    entry["body"] = QString::fromUtf8(request.body).toStdString();
    // The body is logged twice: as UTF-8 text for reading and as base64 so binary bodies survive
    // intact.
    entry["bodyBase64"] = request.body.toBase64().toStdString();
    m_state.addLog(entry);

    // A bad line: every answer but a stream's trickles out at this rate, faulty or not.
    const bool streamPath = path.startsWith(QLatin1String("/stream/")) || path.startsWith(QLatin1String("/live-bvc/"))
        || path.startsWith(QLatin1String("/hls/"));
    // Set before the fault is applied, so a fault's own bytesPerSecond, applied later in respond,
    // takes precedence over this rate.
    if (const qint64 trickle = jsonInt(m_state.scenario(), "everyAnswerTrickles", 0); trickle > 0 && !streamPath)
        connection->paceAt(trickle);
    // A null result means no fault matches this path and subject; takeFault decides matching and
    // whether the fault is used up.
    const Json fault = m_state.takeFault(path, subject(request));
    if (fault.is_null()) {
        answer(request, connection);
        return;
    }
    if (fault.value("hang", false))
        return; // the connection stays open and is never answered
    // A delayed respond may run after the client has gone and the connection has deleted itself;
    // the QPointer turns that into a no-op. The request and fault are copied into the lambda
    // because they must outlive this call.
    QPointer<HttpConnection> guarded(connection);
    const auto respond = [this, guarded, request, fault] {
        if (!guarded)
            return;
        // Cut and pace are set before anything is written so they apply to whichever answer
        // follows. "cut": true without cutAfterBytes passes -1, the connection's default cut.
        if (fault.value("cut", false) || fault.contains("cutAfterBytes"))
            guarded->cutAfter(jsonInt(fault, "cutAfterBytes", -1));
        if (fault.contains("bytesPerSecond"))
            guarded->paceAt(jsonInt(fault, "bytesPerSecond"));
        // Any body-like key replaces the real answer; otherwise the real answer is sent with the
        // cut or pace above. Precedence is json, then body, then bodyBase64, then sizeBytes; a
        // lone status sends an empty body.
        if (fault.contains("status") || fault.contains("body") || fault.contains("json") || fault.contains("bodyBase64")
            || fault.contains("sizeBytes")) {
            const int status = int(jsonInt(fault, "status", 200));
            QByteArray body;
            if (fault.contains("json"))
                body = dump(fault["json"]);
            else if (fault.contains("body") && fault["body"].is_string())
                body = QByteArray::fromStdString(fault["body"].get<std::string>());
            else if (fault.contains("bodyBase64") && fault["bodyBase64"].is_string())
                body = QByteArray::fromBase64(QByteArray::fromStdString(fault["bodyBase64"].get<std::string>()));
            else if (fault.contains("sizeBytes"))
                body = QByteArray(int(qBound<qint64>(0, jsonInt(fault, "sizeBytes"), 64 << 20)), 'x');
            guarded->reply(status, fault.contains("json") ? "application/json" : "text/plain", body);
        } else {
            answer(request, guarded);
        }
    };
    // The timer's context is this service, so if the service is destroyed first the delayed answer
    // is dropped.
    const qint64 delay = jsonInt(fault, "delayMs", 0);
    if (delay > 0)
        QTimer::singleShot(int(delay), this, respond);
    else
        respond();
}

// The first non-empty query item among room_id, cid, vmid, id and uid wins, in that order.
// Otherwise the path decides: /room/7 and /hls/7/index.m3u8 give "7", a lone segment such as /7
// gives "7", and /images/face/1.png gives "".
QString LiveService::subject(const HttpRequest& request) const
{
    for (const char* key : {"room_id", "cid", "vmid", "id", "uid"}) {
        const QString value = request.queryItem(QLatin1String(key));
        if (!value.isEmpty())
            return value;
    }
    const QStringList parts = request.decodedPath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    static const QStringList withRoom
        = {QStringLiteral("room"), QStringLiteral("stream"), QStringLiteral("live-bvc"), QStringLiteral("hls")};
    if (parts.size() >= 2 && withRoom.contains(parts.at(0)))
        return parts.at(1);
    if (parts.size() == 1)
        return parts.at(0);
    return {};
}

void LiveService::answer(const HttpRequest& request, HttpConnection* connection)
{
    const QString path = request.decodedPath();
    const bool streamPath = path.startsWith(QLatin1String("/stream/")) || path.startsWith(QLatin1String("/live-bvc/"))
        || path.startsWith(QLatin1String("/hls/"));
    // Most builders fill result and fall through to the single reply at the end; stream and HLS
    // paths, and every refusal, answer the connection themselves and return.
    Answer result;
    // Checked before the enforced gate below, so this refusal holds whether or not the current
    // form is enforced.
    if (path == QLatin1String("/xlive/web-room/v1/index/getInfoByRoom")
        && jsonInt(m_state.scenario(), "strictRoomInfo") != 0) {
        // The service at its strictest: the room info is refused to every anonymous client.
        connection->reply(200, "application/json; charset=utf-8", currentform::riskAnswer());
        return;
    }
    if (path == QLatin1String("/xlive/web-room/v1/index/getDanmuInfo") && request.query.contains("w_rid=")
        && !currentform::hasBothBuvids(request)) {
        // Since 2025-06 a signed danmaku-info request wants both buvid cookies, in any form.
        connection->reply(200, "application/json; charset=utf-8", currentform::riskAnswer());
        return;
    }
    // Refusals are JSON with status 200, as riskAnswer builds them, while a stream without the
    // right referer gets a plain 403; both leave the request unrouted.
    if (currentform::enforced(m_state)) {
        // Today's service: refused as a robot's without the cookie or the signature (the hot
        // lists also want the live page's access_id), and a stream only for the live page.
        const bool hotList = path == QLatin1String("/xlive/web-interface/v1/second/getList");
        if ((currentform::wantsCookie(path) && !currentform::hasBuvid3(request))
            || (currentform::wantsSignature(path) && !currentform::signatureValid(request))
            || (hotList && (!currentform::signatureValid(request) || !currentform::webIdValid(m_state, request)))) {
            connection->reply(200, "application/json; charset=utf-8", currentform::riskAnswer());
            return;
        }
        if (streamPath && !currentform::streamRefererValid(request)) {
            connection->reply(403, "text/plain", "forbidden");
            return;
        }
    }
    LoginModel& login = m_state.login();
    if (path == QLatin1String("/x/web-interface/nav")) {
        // The account is passed only when the session cookie maps to a non-zero uid; otherwise a
        // null Json goes to navAnswer.
        result = {200, "application/json; charset=utf-8",
            currentform::navAnswer(m_state.httpBase, login.sessionUid(request) != 0 ? login.account() : Json())};
    } else if (path == QLatin1String("/x/passport-login/web/qrcode/generate")) {
        result = {200, "application/json; charset=utf-8", login.generate()};
    } else if (path == QLatin1String("/x/passport-login/web/qrcode/poll")) {
        QList<QByteArray> cookies;
        // poll fills cookies, each of which becomes its own Set-Cookie line in order; their domain
        // is derived from the Host header.
        result = {200, "application/json; charset=utf-8",
            login.poll(request.queryItem(QStringLiteral("qrcode_key")),
                LoginModel::cookieDomain(request.header("host")), &cookies)};
        for (const QByteArray& cookie : cookies)
            result.headers.append({"Set-Cookie", cookie});
    } else if (path == QLatin1String("/h5/login/scan")) {
        result = scanPage(request.queryItem(QStringLiteral("qrcode_key")));
    } else if (path == QLatin1String("/x/frontend/finger/spi")) {
        result = {200, "application/json; charset=utf-8", currentform::spiAnswer()};
    } else if (path == QLatin1String("/xlive/web-room/v1/index/getDanmuInfo")) {
        const QString asked = request.queryItem(QStringLiteral("id"));
        const Json* room = m_state.findRoom(asked);
        // The answer names the room's own roomId when the asked id finds a room, and the asked id
        // unchanged otherwise.
        result = {200, "application/json; charset=utf-8",
            currentform::danmuInfoAnswer(
                m_state, room ? roomIdOf(*room) : asked, m_state.wsPort, login.sessionUid(request))};
    } else if (path == QLatin1String("/xlive/web-room/v1/index/getInfoByRoom")) {
        result = roomInfo(request.queryItem(QStringLiteral("room_id")));
    } else if (path == QLatin1String("/xlive/web-room/v2/index/getRoomPlayInfo")) {
        // qn is parsed with toInt, so a missing or non-numeric qn arrives as 0.
        result = {200, "application/json; charset=utf-8",
            playinfo::answer(m_state, request.queryItem(QStringLiteral("room_id")),
                request.queryItem(QStringLiteral("qn")).toInt(), login.guestQualityCap(request))};
    } else if (path == QLatin1String("/room/v1/Room/playUrl")) {
        result = playUrl(request.queryItem(QStringLiteral("cid")), request.queryItem(QStringLiteral("qn")).toInt(),
            login.guestQualityCap(request));
    } else if (path == QLatin1String("/room/v1/Room/get_info")) {
        result = roomGetInfo(request.queryItem(QStringLiteral("room_id")));
    } else if (path == QLatin1String("/live_user/v1/Master/info")) {
        result = masterInfo(request.queryItem(QStringLiteral("uid")));
    } else if (path == QLatin1String("/room/p/eden/area-tags")) {
        result = {200, "text/html; charset=utf-8",
            currentform::areaTagsPage(m_state, request.queryItem(QStringLiteral("parentAreaId")))};
    } else if (path == QLatin1String("/room/v2/Room/get_by_ids")) {
        result = byIds(request.body);
    } else if (path == QLatin1String("/room/v1/Room/get_status_info_by_uids")) {
        result = statusByUids(request.body);
    } else if (path == QLatin1String("/xlive/web-interface/v1/second/getList")) {
        result
            = hotList(request.queryItem(QStringLiteral("parent_area_id")), request.queryItem(QStringLiteral("page")));
    } else if (path == QLatin1String("/x/relation/followings")) {
        result = followings(request.queryItem(QStringLiteral("vmid")), request.queryItem(QStringLiteral("pn")));
    } else if (path == QLatin1String("/pages/vtb")) {
        result = vtbPage();
    } else if (path == QLatin1String("/pages/donors")) {
        result = donorPage();
    } else if (path == QLatin1String("/images/pay.jpg")) {
        result = {200, "image/jpeg", PictureMaker::paymentCode()};
    } else if (path.startsWith(QLatin1String("/images/face/"))) {
        result
            = {200, "image/png", PictureMaker::face(path.section(QLatin1Char('/'), 3).section(QLatin1Char('.'), 0, 0))};
    } else if (path.startsWith(QLatin1String("/images/keyframe/"))) {
        const QString roomId = path.section(QLatin1Char('/'), 3).section(QLatin1Char('.'), 0, 0);
        const Json* room = m_state.findRoom(roomId);
        // An unknown room still gets a key frame, drawn with an empty title.
        const QString title = room ? jsonText(*room, "title") : QString();
        result = {200, "image/jpeg", PictureMaker::keyFrame(roomId, title, m_state.nowMs())};
    } else if (path.startsWith(QLatin1String("/stream/"))) {
        // Expects /stream/<room>/<quality>.flv; missing parts come through as empty strings, which
        // stream() then answers with 404 or an error.
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        stream(parts.value(1), parts.value(2).section(QLatin1Char('.'), 0, 0), connection);
        return;
    } else if (path.startsWith(QLatin1String("/live-bvc/"))) {
        // Today's FLV addresses, /live-bvc/<room>/live_<room>_<quality>[_hevc].flv: the same
        // loop as /stream/ (AVC, whatever the name says).
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QRegularExpressionMatch name
            = QRegularExpression(QStringLiteral("^live_(\\d+)_(\\d+)(_hevc)?\\.flv$")).match(parts.value(2));
        // Needs exactly three parts and the room in the file name to match the directory:
        // /live-bvc/7/live_7_400_hevc.flv streams quality 400, while /live-bvc/7/live_8_400.flv
        // gets 404.
        if (parts.size() != 3 || !name.hasMatch() || name.captured(1) != parts.at(1)) {
            connection->reply(404, "text/plain", "no such stream");
            return;
        }
        // An expired address is refused to a connection that begins after it; one that is
        // open goes on, as on the service.
        const Json* room = m_state.findRoom(parts.at(1));
        if (room && playinfo::expiringAddresses(*room)
            && playinfo::expired(request.queryItem(QStringLiteral("expires")))) {
            // The refusal is logged as its own "expired" entry so a test can tell it from other
            // 403s.
            m_state.addLog(Json::object(
                {{"kind", "expired"}, {"timeMs", m_state.nowMs()}, {"room", std8(parts.at(1))}, {"path", std8(path)}}));
            connection->reply(403, "text/plain", "the address expired");
            return;
        }
        stream(parts.at(1), name.captured(2), connection);
        return;
    } else if (path.startsWith(QLatin1String("/hls/"))) {
        m_hls->handle(path, connection, link());
        return;
    } else if (path.startsWith(QLatin1String("/room/"))) {
        // mid(6) drops "/room/", so /room/abc asks for room "abc"; only all-digit paths such as
        // /123 reach the branch after.
        result = roomPage(path.mid(6));
    } else if (QRegularExpression(QStringLiteral("^/[0-9]+$")).match(path).hasMatch()) {
        result = roomPage(path.mid(1));
    } else {
        result = {404, "text/plain", "no such page"};
    }
    connection->reply(result.status, result.contentType, result.body, result.headers);
}

LiveService::Answer LiveService::roomInfo(const QString& roomId)
{
    const Json* room = m_state.findRoom(roomId);
    Json json = Json::object();
    // Encryption is checked before existence, so a room flagged both encrypted and missing still
    // answers as encrypted here, unlike roomGetInfo.
    if (room && room->value("encrypted", false)) {
        json["code"] = 19002003;
        json["message"] = "房间已加密";
        json["ttl"] = 1;
        json["data"] = nullptr;
        return {200, "application/json; charset=utf-8", dump(json)};
    }
    json["code"] = 0;
    json["message"] = "0";
    json["ttl"] = 1;
    // An unknown or missing room is not an error here: code 0 with an empty data object.
    if (!room || room->value("missing", false)) {
        json["data"] = Json::object();
        return {200, "application/json; charset=utf-8", dump(json)};
    }
    const QString id = roomIdOf(*room);
    Json roomInfo = Json::object();
    roomInfo["uid"] = jsonInt(*room, "uid");
    roomInfo["room_id"] = number(id);
    roomInfo["short_id"] = jsonInt(*room, "shortId");
    roomInfo["title"] = std8(jsonText(*room, "title"));
    roomInfo["cover"] = std8(m_state.httpBase + QStringLiteral("/images/keyframe/%1.jpg").arg(id));
    roomInfo["live_status"] = m_state.liveStatus(*room);
    roomInfo["parent_area_id"] = jsonInt(*room, "parentAreaId", 9);
    // cover and keyframe carry the same address, the simulator's own key-frame image for the room.
    roomInfo["keyframe"] = roomInfo["cover"];
    Json baseInfo = Json::object();
    baseInfo["uname"] = std8(jsonText(*room, "uname"));
    baseInfo["face"] = std8(m_state.httpBase + QStringLiteral("/images/face/%1.png").arg(jsonInt(*room, "uid")));
    baseInfo["gender"] = "保密";
    Json data = Json::object();
    data["room_info"] = roomInfo;
    data["anchor_info"] = Json::object({{"base_info", baseInfo}});
    json["data"] = data;
    return {200, "application/json; charset=utf-8", dump(json)};
}

LiveService::Answer LiveService::playUrl(const QString& roomId, int asked, int cap)
{
    // Today's service hands out no more than 超清 (250) on this old address.
    const bool capped = currentform::enforced(m_state);
    // With the current form enforced, asked 400 becomes 250, asked 0 becomes 250 and asked 150
    // stays 150; otherwise the asked quality is kept, 0 included.
    int quality = capped ? (asked > 0 ? qMin(asked, 250) : 250) : asked;
    const Json* room = m_state.findRoom(roomId);
    // A guest gets no more than its cap: the best the room accepts up to it.
    if (room && cap > 0)
        quality = playinfo::chosenQuality(quality > 0 ? qMin(quality, cap) : cap, playinfo::roomQualities(*room));
    Json json = Json::object();
    if (!room || room->value("missing", false)) {
        json["code"] = 19002000;
        json["message"] = "房间不存在";
        json["data"] = nullptr;
        return {200, "application/json; charset=utf-8", dump(json)};
    }
    json["code"] = 0;
    json["message"] = "0";
    json["ttl"] = 1;
    Json data = Json::object();
    data["current_quality"] = quality;
    // current_qn appears only when a cap or the enforced form shaped the quality; current_quality
    // is always present.
    if (capped || cap > 0)
        data["current_qn"] = quality;
    Json accepted = Json::array();
    // Accepted qualities are listed as strings, not numbers.
    for (int qn : playinfo::roomQualities(*room))
        accepted.push_back(std::to_string(qn));
    data["accept_quality"] = accepted;
    Json durl = Json::array();
    // durl stays an empty array unless the room is live; the address then names the resolved
    // quality, such as /stream/<room>/250.flv.
    if (m_state.liveStatus(*room) == 1) {
        Json entry = Json::object();
        entry["url"] = std8(m_state.httpBase + QStringLiteral("/stream/%1/%2.flv").arg(roomIdOf(*room)).arg(quality));
        entry["length"] = 0;
        entry["order"] = 1;
        entry["stream_type"] = 0;
        durl.push_back(entry);
    }
    data["durl"] = durl;
    json["data"] = data;
    return {200, "application/json; charset=utf-8", dump(json)};
}

LiveService::Answer LiveService::scanPage(const QString& key)
{
    // What a phone would show after scanning; the program never asks for it.
    QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\">\n<title>扫码登录</title></head>\n";
    // The key is HTML-escaped so any key text stays inside its paragraph.
    page += "<body><p>扫码登录</p><p id=\"qrcode_key\">" + htmlEscaped(key) + "</p></body></html>\n";
    return {200, "text/html; charset=utf-8", page};
}

LiveService::Answer LiveService::roomGetInfo(const QString& roomId)
{
    const Json* room = m_state.findRoom(roomId);
    Json json = Json::object();
    // Encryption counts here only for a room that is not missing, unlike roomInfo; an unknown room
    // answers code 1.
    if (room && !room->value("missing", false) && room->value("encrypted", false)) {
        json["code"] = 19002003;
        json["msg"] = "房间已加密";
        json["message"] = "房间已加密";
        json["data"] = nullptr;
        return {200, "application/json; charset=utf-8", dump(json)};
    }
    if (!room || room->value("missing", false)) {
        json["code"] = 1;
        json["msg"] = "未找到该房间";
        json["message"] = "未找到该房间";
        json["data"] = nullptr;
        return {200, "application/json; charset=utf-8", dump(json)};
    }
    const QString id = roomIdOf(*room);
    Json data = Json::object();
    data["uid"] = jsonInt(*room, "uid");
    data["room_id"] = number(id);
    data["short_id"] = jsonInt(*room, "shortId");
    data["title"] = std8(jsonText(*room, "title"));
    data["live_status"] = m_state.liveStatus(*room);
    data["parent_area_id"] = jsonInt(*room, "parentAreaId", 9);
    data["online"] = 1000;
    data["user_cover"] = std8(m_state.httpBase + QStringLiteral("/images/keyframe/%1.jpg").arg(id));
    // The key frame carries the current second as ?t=, so its address changes each second while
    // user_cover stays fixed.
    data["keyframe"]
        = std8(m_state.httpBase + QStringLiteral("/images/keyframe/%1.jpg?t=%2").arg(id).arg(m_state.nowMs() / 1000));
    json["code"] = 0;
    json["msg"] = "ok";
    json["message"] = "ok";
    json["data"] = data;
    return {200, "application/json; charset=utf-8", dump(json)};
}

LiveService::Answer LiveService::masterInfo(const QString& uid)
{
    const Json* found = nullptr;
    for (const Json& room : m_state.rooms()) {
        // Takes the first non-missing room whose uid text equals the asked uid; an empty uid never
        // matches and answers code 1.
        if (room.is_object() && !room.value("missing", false) && !uid.isEmpty() && jsonText(room, "uid") == uid) {
            found = &room;
            break;
        }
    }
    Json json = Json::object();
    if (!found) {
        json["code"] = 1;
        json["msg"] = "用户不存在";
        json["message"] = "用户不存在";
        json["data"] = nullptr;
        return {200, "application/json; charset=utf-8", dump(json)};
    }
    Json info = Json::object();
    info["uid"] = jsonInt(*found, "uid");
    info["uname"] = std8(jsonText(*found, "uname"));
    info["face"] = std8(m_state.httpBase + QStringLiteral("/images/face/%1.png").arg(jsonInt(*found, "uid")));
    info["gender"] = -1;
    Json data = Json::object();
    data["info"] = info;
    data["follower_num"] = 1000;
    data["room_id"] = number(roomIdOf(*found));
    json["code"] = 0;
    json["msg"] = "success";
    json["message"] = "success";
    json["data"] = data;
    return {200, "application/json; charset=utf-8", dump(json)};
}

LiveService::Answer LiveService::byIds(const QByteArray& body)
{
    Json data = Json::object();
    // Unknown and missing rooms are skipped silently. Entries are keyed by each room's own roomId,
    // so two asked ids that find the same room give one entry.
    for (const QString& id : numberList(body, "ids")) {
        const Json* room = m_state.findRoom(id);
        if (!room || room->value("missing", false))
            continue;
        Json entry = Json::object();
        entry["roomid"] = number(roomIdOf(*room));
        entry["uid"] = jsonInt(*room, "uid");
        entry["short_id"] = jsonInt(*room, "shortId");
        data[std8(roomIdOf(*room))] = entry;
    }
    Json json = Json::object({{"code", 0}, {"msg", "ok"}, {"message", "ok"}});
    json["data"] = data;
    return {200, "application/json; charset=utf-8", dump(json)};
}

Json LiveService::statusEntry(const Json& room)
{
    const QString id = roomIdOf(room);
    Json entry = Json::object();
    entry["title"] = std8(jsonText(room, "title"));
    entry["room_id"] = number(id);
    entry["uid"] = jsonInt(room, "uid");
    entry["online"] = 1000;
    entry["live_status"] = m_state.liveStatus(room);
    entry["short_id"] = jsonInt(room, "shortId");
    entry["area_name"] = "虚拟主播";
    entry["uname"] = std8(jsonText(room, "uname"));
    entry["face"] = std8(m_state.httpBase + QStringLiteral("/images/face/%1.png").arg(jsonInt(room, "uid")));
    entry["cover_from_user"] = std8(m_state.httpBase + QStringLiteral("/images/keyframe/%1.jpg").arg(id));
    entry["keyframe"]
        = std8(m_state.httpBase + QStringLiteral("/images/keyframe/%1.jpg?t=%2").arg(id).arg(m_state.nowMs() / 1000));
    return entry;
}

LiveService::Answer LiveService::statusByUids(const QByteArray& body)
{
    Json data = Json::object();
    // Each uid takes the first non-missing room with that uid; uids with no room are left out, and
    // a repeated uid rewrites the same entry.
    for (const QString& uid : numberList(body, "uids")) {
        for (const Json& room : m_state.rooms()) {
            if (room.is_object() && !room.value("missing", false) && jsonText(room, "uid") == uid) {
                data[std8(uid)] = statusEntry(room);
                break;
            }
        }
    }
    Json json = Json::object({{"code", 0}, {"msg", "success"}, {"message", "success"}});
    json["data"] = data;
    return {200, "application/json; charset=utf-8", dump(json)};
}

LiveService::Answer LiveService::hotList(const QString& area, const QString& page)
{
    Json list = Json::array();
    const Json& lists = m_state.scenario()["hotLists"];
    // When the scenario sets hotLists it is the only source: hotLists[area][page] is sent verbatim
    // and any other area or page gives an empty list.
    if (lists.is_object()) {
        const Json& byArea = lists.value(std8(area), Json());
        if (byArea.is_object() && byArea.contains(std8(page)))
            list = byArea[std8(page)];
    } else if (page == QLatin1String("1")) {
        for (const Json& room : m_state.rooms()) {
            if (!room.is_object() || room.value("missing", false) || m_state.liveStatus(room) != 1)
                continue;
            if (QString::number(jsonInt(room, "parentAreaId", 9)) != area)
                continue;
            Json entry = Json::object();
            entry["roomid"] = number(roomIdOf(room));
            entry["uid"] = jsonInt(room, "uid");
            entry["title"] = std8(jsonText(room, "title"));
            entry["uname"] = std8(jsonText(room, "uname"));
            entry["online"] = 1000;
            list.push_back(entry);
        }
    }
    Json data = Json::object({{"list", list}, {"has_more", 0}});
    Json json = Json::object({{"code", 0}, {"message", "0"}, {"ttl", 1}});
    json["data"] = data;
    return {200, "application/json; charset=utf-8", dump(json)};
}

LiveService::Answer LiveService::followings(const QString& uid, const QString& page)
{
    Json mids = Json::array();
    const Json& all = m_state.scenario()["followings"];
    // A user's followings may be an array, served as page "1" only, or an object keyed by page
    // text; anything else gives an empty list.
    if (all.is_object() && all.contains(std8(uid))) {
        const Json& ofUser = all[std8(uid)];
        if (ofUser.is_array() && page == QLatin1String("1"))
            mids = ofUser;
        else if (ofUser.is_object() && ofUser.contains(std8(page)))
            mids = ofUser[std8(page)];
    }
    Json list = Json::array();
    for (const Json& mid : mids) {
        Json entry = Json::object({{"mid", mid}});
        // The loop does not stop at a match and does not skip missing rooms, so the uname comes
        // from the last room with that uid; a mid with no room gets no uname.
        for (const Json& room : m_state.rooms()) {
            if (room.is_object() && jsonText(room, "uid") == idText(mid))
                entry["uname"] = std8(jsonText(room, "uname"));
        }
        list.push_back(entry);
    }
    Json json = Json::object({{"code", 0}, {"message", "0"}, {"ttl", 1}});
    // total counts only the entries of this page.
    json["data"] = Json::object({{"list", list}, {"re_version", 0}, {"total", list.size()}});
    return {200, "application/json; charset=utf-8", dump(json)};
}

LiveService::Answer LiveService::roomPage(const QString& roomId)
{
    const Json* room = m_state.findRoom(roomId);
    QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\">\n<title>live</title>\n";
    page += "<script>window.__NEPTUNE_IS_MY_WAIFU__={\"baseInfoRes\":{\"code\":0,\n";
    // The room id text is written unquoted, so it reads as a JSON number when numeric; the title
    // is HTML-escaped inside the script. An unknown or missing room gives "room_info": null.
    if (room && !room->value("missing", false)) {
        page += "\"room_info\":{\"uid\":" + QByteArray::number(jsonInt(*room, "uid")) + ",\n";
        page += "\"roomid\":" + roomIdOf(*room).toUtf8() + ",\n";
        page += "\"short_id\":" + QByteArray::number(jsonInt(*room, "shortId")) + ",\n";
        page += "\"title\":\"" + htmlEscaped(jsonText(*room, "title")) + "\"}}}\n";
    } else {
        page += "\"room_info\":null}}\n";
    }
    page += "</script></head><body></body></html>\n";
    return {200, "text/html; charset=utf-8", page};
}

LiveService::Answer LiveService::vtbPage()
{
    Json rows = m_state.scenario().value("vtbList", Json());
    // A vtbList that is not an array falls back to one row per non-missing room: uname, roomId and
    // a fixed third cell.
    if (!rows.is_array()) {
        rows = Json::array();
        for (const Json& room : m_state.rooms()) {
            if (room.is_object() && !room.value("missing", false))
                rows.push_back(Json::array({std8(jsonText(room, "uname")), std8(roomIdOf(room)), "个人势"}));
        }
    }
    QByteArray page = "<!DOCTYPE html>\n<html><body>\n<table class=\"highlight tab-size js-file-line-container\">\n";
    int line = 1;
    for (const Json& row : rows) {
        page += "<tr>\n";
        // Each row opens with a numbered cell, id L1, L2 and on in row order, followed by exactly
        // three escaped cells taken from the row.
        page += "<td id=\"L" + QByteArray::number(line) + "\" class=\"blob-num js-line-number\" data-line-number=\""
            + QByteArray::number(line) + "\"></td>\n";
        for (int cell = 0; cell < 3; ++cell)
            page += "<td class=\"blob-code\">" + htmlEscaped(cellText(row, cell)) + "</td>\n";
        page += "</tr>\n";
        ++line;
    }
    page += "</table>\n</body></html>\n";
    return {200, "text/html; charset=utf-8", page};
}

LiveService::Answer LiveService::donorPage()
{
    Json rows = m_state.scenario().value("donors", Json());
    // Without a donors array two built-in rows are shown; each row's second cell is shown with "
    // RMB" appended.
    if (!rows.is_array())
        rows = Json::array({Json::array({"热心观众", "50"}), Json::array({"路人甲", "6.6"})});
    QByteArray page = "<!DOCTYPE html>\n<html><body>\n<table>\n<tr><th>名字</th><th>金额</th></tr>\n";
    for (const Json& row : rows) {
        page += "<tr>\n";
        page += "<td>" + htmlEscaped(cellText(row, 0)) + "</td>\n";
        page += "<td>" + htmlEscaped(cellText(row, 1)) + " RMB</td>\n";
        page += "</tr>\n";
    }
    page += "</table>\n</body></html>\n";
    return {200, "text/html; charset=utf-8", page};
}

std::shared_ptr<const FlvLoop> LiveService::fixture(int quality, bool ladder, QString* error)
{
    const int chosen = fixtureQuality(quality);
    // The file is "<ladder|stream>_<chosen>.flv" under the fixtures folder, chosen coming from
    // fixtureQuality; the same name serves every room and connection that asks for it.
    const QString name
        = QStringLiteral("%1_%2.flv").arg(ladder ? QStringLiteral("ladder") : QStringLiteral("stream")).arg(chosen);
    if (!m_fixtures.contains(name)) {
        auto loop = FlvLoop::load(m_state.fixtures + QLatin1Char('/') + name, error);
        // A load that fails is not cached, so the next request retries it; error is filled by
        // FlvLoop::load and returned to the client as a 500.
        if (!loop)
            return nullptr;
        m_fixtures.insert(name, loop);
    }
    return m_fixtures.value(name);
}

void LiveService::stream(const QString& roomId, const QString& quality, HttpConnection* connection)
{
    const Json* room = m_state.findRoom(roomId);
    // An unknown room and one not live both get 404 before any file is loaded.
    if (!room || m_state.liveStatus(*room) != 1) {
        connection->reply(404, "text/plain", "the room is not live");
        return;
    }
    QString error;
    const Json ladderValue = room->value("ladder", Json());
    // Only a boolean true selects the ladder files; a string "true" or 1 does not.
    const bool ladder = ladderValue.is_boolean() && ladderValue.get<bool>();
    const auto loop = fixture(quality.toInt(), ladder, &error);
    if (!loop) {
        connection->reply(500, "text/plain", error.toUtf8());
        return;
    }
    const Json settings = room->value("stream", Json::object());
    FlvStreamer::Options options;
    // Settings come from the room's "stream" object: speed only when numeric, burstMs keeps the
    // default when absent, and the stall and end limits fall back to -1. endAfterLoops feeds
    // endAfterRounds.
    if (settings.is_object()) {
        if (settings.contains("speed") && settings["speed"].is_number())
            options.speed = settings["speed"].get<double>();
        options.burstMs = jsonInt(settings, "burstMs", options.burstMs);
        options.stallAfterBytes = jsonInt(settings, "stallAfterBytes", -1);
        options.endAfterBytes = jsonInt(settings, "endAfterBytes", -1);
        options.endAfterRounds = jsonInt(settings, "endAfterLoops", -1);
    }
    options.link = link();
    // A ladder room logs the height of the quality it streams; any other room logs 360 for every
    // quality.
    options.over = streamLogger(roomIdOf(*room), quality, ladder ? ladderHeight(quality.toInt()) : kFixtureHeight);
    // Recorded before the stream starts so /_sim/streams/cut can reach it.
    m_streams.append({roomIdOf(*room), connection});
    connection->stream(loop, options);
}

std::function<void(const FlvStreamer::Sent&)> LiveService::streamLogger(
    const QString& roomId, const QString& quality, int height)
{
    // A stream may be over only when its connection is torn down, the simulator's own end
    // included: by then this service may be gone.
    QPointer<LiveService> service(this);
    // Each call writes one "stream" entry with the bytes, hash and manner of ending reported in
    // Sent.
    return [service, roomId, quality, height](const FlvStreamer::Sent& sent) {
        if (!service)
            return;
        Json entry = Json::object();
        entry["kind"] = "stream";
        entry["timeMs"] = service->m_state.nowMs();
        entry["room"] = roomId.toStdString();
        entry["quality"] = quality.toStdString();
        entry["height"] = height;
        entry["bytes"] = sent.bytes;
        entry["sha256"] = sent.sha256.toStdString();
        entry["how"] = sent.how.toStdString();
        service->m_state.addLog(entry);
    };
}

std::shared_ptr<LinkThrottle> LiveService::link()
{
    // The scenario is read again on every call, so a rate set through /_sim/set takes effect for
    // the next stream or segment.
    const Json link = m_state.scenario().value("link", Json::object());
    const qint64 rate = link.is_object() ? jsonInt(link, "bytesPerSecond", 0) : 0;
    // A rate of zero or less, or no link object, drops the bucket and hands out null; an unchanged
    // rate keeps the same bucket so every caller shares it, and a changed rate builds a fresh one.
    if (rate <= 0)
        m_link.reset();
    else if (!m_link || m_link->bytesPerSecond() != rate)
        m_link = std::make_shared<LinkThrottle>(rate);
    return m_link;
}

void LiveService::control(const HttpRequest& request, HttpConnection* connection)
{
    const QString path = request.decodedPath();
    const Json body = parseBody(request.body);
    // Every control reply is JSON: {"ok": true} on success, or {"ok": false} with 404 for an
    // unknown control path.
    const auto ok = [connection] { connection->reply(200, "application/json", "{\"ok\": true}"); };
    if (path == QLatin1String("/_sim/log")) {
        connection->reply(200, "application/json", dump(m_state.log()));
    } else if (path == QLatin1String("/_sim/log/clear")) {
        m_state.clearLog();
        ok();
    } else if (path == QLatin1String("/_sim/scenario")) {
        connection->reply(200, "application/json", dump(m_state.scenario()));
    } else if (path == QLatin1String("/_sim/room")) {
        // The parsed body goes to updateRoom as is, even when it did not parse.
        m_state.updateRoom(body);
        ok();
    } else if (path == QLatin1String("/_sim/fault")) {
        // A body that is not an object is ignored, yet the reply is still ok.
        if (body.is_object())
            m_state.scenario()["faults"].push_back(body);
        ok();
    } else if (path == QLatin1String("/_sim/faults/clear")) {
        m_state.scenario()["faults"] = Json::array();
        ok();
    } else if (path == QLatin1String("/_sim/set")) {
        // Top-level scenario keys such as hotLists, followings, vtbList, donors.
        if (body.is_object()) {
            // A shallow merge: each key replaces its whole top-level value, so setting hotLists
            // drops any earlier hotLists entirely.
            for (auto it = body.begin(); it != body.end(); ++it)
                m_state.scenario()[it.key()] = it.value();
        }
        ok();
    } else if (path == QLatin1String("/_sim/streams/cut")) {
        // As a stream server going away: the room's open streams (every one without roomId)
        // end mid-way, without their last chunk.
        const QString room = jsonText(body, "roomId");
        // The list is emptied first and only the streams left open are put back, so cut streams
        // and entries that no longer hold a connection drop out.
        const auto streams = std::exchange(m_streams, {});
        for (const auto& [streamRoom, stream] : streams) {
            if (stream && (room.isEmpty() || streamRoom == room))
                stream->cutNow();
            else if (stream)
                m_streams.append({streamRoom, stream});
        }
        ok();
    } else if (loginControl(path, request.body, connection)) {
        return;
    } else if (m_danmaku && path == QLatin1String("/_sim/comment")) {
        m_danmaku->pushComments(body);
        ok();
    } else if (m_danmaku && path == QLatin1String("/_sim/superchat")) {
        m_danmaku->pushSuperChat(body);
        ok();
    } else if (m_danmaku && path == QLatin1String("/_sim/superchat/delete")) {
        m_danmaku->removeSuperChats(body);
        ok();
    } else if (m_danmaku && path == QLatin1String("/_sim/raw")) {
        m_danmaku->pushRaw(body);
        ok();
    } else if (m_danmaku && path == QLatin1String("/_sim/danmaku/close")) {
        m_danmaku->closeRoom(jsonText(body, "roomId"));
        ok();
    } else if (m_danmaku && path == QLatin1String("/_sim/danmaku/connections")) {
        connection->reply(200, "application/json", dump(m_danmaku->connections()));
    } else {
        connection->reply(404, "application/json", "{\"ok\": false}");
    }
}

bool LiveService::loginControl(const QString& path, const QByteArray& body, HttpConnection* connection)
{
    LoginModel& login = m_state.login();
    // mark returns an HTTP status; 200 becomes {"ok": true} and any other status {"ok": false}
    // with that status.
    const auto marked = [connection](int status) {
        connection->reply(status, "application/json", status == 200 ? "{\"ok\": true}" : "{\"ok\": false}");
    };
    if (path == QLatin1String("/_sim/login")) {
        connection->reply(200, "application/json", dump(login.overview()));
    } else if (path == QLatin1String("/_sim/login/leaks")) {
        connection->reply(200, "application/json", dump(login::leaks(m_state.log())));
    } else if (path == QLatin1String("/_sim/login/scan")) {
        marked(login.mark(LoginModel::Mark::Scan, body));
    } else if (path == QLatin1String("/_sim/login/confirm")) {
        marked(login.mark(LoginModel::Mark::Confirm, body));
    } else if (path == QLatin1String("/_sim/login/expire")) {
        marked(login.mark(LoginModel::Mark::Expire, body));
    } else if (path == QLatin1String("/_sim/login/revoke")) {
        // Revoking always answers 200, whatever state the login was in.
        login.revoke();
        marked(200);
    } else {
        // false tells control the path is not a login path, so it goes on matching.
        return false;
    }
    return true;
}

} // namespace livesim
