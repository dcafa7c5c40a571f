/*
 * Builds the request addresses and POST bodies for the live service and reads two of its answers:
 * the play address and the finger/spi device values. Every address builder looks up
 * Endpoints::current() at the moment it is called, so a change of endpoints shows up in the next
 * address built. Ids from outside go through encoded before they are joined to a path, and the
 * result is parsed strictly by build. Both readers parse through parseBoundedJson and walk the
 * answer by hand, checking the type of each member before it is read.
 */
#include "service/LiveApi.h"

#include "service/BoundedJson.h"
#include "service/Endpoints.h"

#include <QStringList>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace service {

namespace {

QString base(const QString& address)
{
    QString text = address;
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QString encoded(const QString& outsideText)
{
    // With no exclusions given, only unreserved characters survive, so "/", "&", "?", "=" and "#"
    // become %XX; a room id "1&qn=1" stays inside the room_id value as "1%26qn%3D1".
    return QString::fromLatin1(QUrl::toPercentEncoding(outsideText));
}

QUrl build(const QString& address, const QString& pathAndQuery)
{
    // StrictMode makes a malformed join come back as an invalid QUrl rather than a silently
    // repaired one, which callers can test with isValid().
    return QUrl(base(address) + pathAndQuery, QUrl::StrictMode);
}

QByteArray numberListBody(const char* key, const QList<qint64>& numbers)
{
    // The key is pasted in unquoted and unescaped, so only the fixed keys of idsBody and uidsBody
    // are passed; {7, 9} gives {"ids": [7, 9]}, and an empty list gives {"ids": []}.
    QByteArray body = QByteArray("{\"") + key + "\": [";
    for (int i = 0; i < numbers.size(); ++i) {
        if (i > 0)
            body += ", ";
        body += QByteArray::number(numbers.at(i));
    }
    body += "]}";
    return body;
}

} // namespace

QUrl getInfoByRoomUrl(const QString& roomId)
{
    return build(Endpoints::current().liveApi,
        QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom?room_id=") + encoded(roomId));
}

QUrl roomGetInfoUrl(const QString& roomId)
{
    return build(Endpoints::current().liveApi, QStringLiteral("/room/v1/Room/get_info?room_id=") + encoded(roomId));
}

QUrl masterInfoUrl(qint64 uid)
{
    // The uid is a number, so it needs no percent-encoding.
    return build(Endpoints::current().liveApi, QStringLiteral("/live_user/v1/Master/info?uid=") + QString::number(uid));
}

QUrl playUrl(const QString& roomId, int quality)
{
    return build(Endpoints::current().liveApi,
        QStringLiteral("/room/v1/Room/playUrl?cid=") + encoded(roomId) + QStringLiteral("&platform=web&qn=")
            + QString::number(quality));
}

QUrl getByIdsUrl()
{
    return build(Endpoints::current().liveApi, QStringLiteral("/room/v2/Room/get_by_ids"));
}

QUrl statusInfoByUidsUrl()
{
    return build(Endpoints::current().liveApi, QStringLiteral("/room/v1/Room/get_status_info_by_uids"));
}

QUrl hotListUrl(int parentAreaId, int page)
{
    return build(Endpoints::current().liveApi,
        QStringLiteral("/xlive/web-interface/v1/second/getList?platform=web&parent_area_id=%1&page=%2")
            .arg(parentAreaId)
            .arg(page));
}

QUrl followingsUrl(const QString& uid, int page)
{
    return build(Endpoints::current().mainApi,
        QStringLiteral("/x/relation/followings?vmid=") + encoded(uid) + QStringLiteral("&pn=") + QString::number(page));
}

QUrl roomPageUrl(const QString& roomId)
{
    // The encoded room id is the whole path, so a "/" in it cannot reach a deeper path.
    return build(Endpoints::current().roomPage, QLatin1Char('/') + encoded(roomId));
}

QUrl areaPageUrl(int parentAreaId)
{
    return build(
        Endpoints::current().roomPage, QStringLiteral("/p/eden/area-tags?parentAreaId=%1&areaId=0").arg(parentAreaId));
}

QUrl danmuInfoUrl(const QString& roomId)
{
    return build(Endpoints::current().liveApi,
        QStringLiteral("/xlive/web-room/v1/index/getDanmuInfo?id=") + encoded(roomId)
            + QStringLiteral("&type=0&web_location=444.8"));
}

QUrl roomPlayInfoUrl(const QString& roomId, int quality)
{
    return build(Endpoints::current().liveApi,
        QStringLiteral("/xlive/web-room/v2/index/getRoomPlayInfo?room_id=") + encoded(roomId)
            + QStringLiteral("&protocol=0,1&format=0,1,2&codec=0&qn=") + QString::number(quality)
            + QStringLiteral("&platform=web"));
}

QUrl navUrl()
{
    return build(Endpoints::current().mainApi, QStringLiteral("/x/web-interface/nav"));
}

QUrl qrGenerateUrl()
{
    return build(Endpoints::current().passport, QStringLiteral("/x/passport-login/web/qrcode/generate"));
}

QUrl qrPollUrl(const QByteArray& key)
{
    // The key is read as Latin-1 and then encoded, so any byte that is not unreserved is escaped.
    return build(Endpoints::current().passport,
        QStringLiteral("/x/passport-login/web/qrcode/poll?qrcode_key=") + encoded(QString::fromLatin1(key)));
}

QUrl fingerSpiUrl()
{
    return build(Endpoints::current().mainApi, QStringLiteral("/x/frontend/finger/spi"));
}

QByteArray idsBody(const QList<qint64>& roomIds)
{
    return numberListBody("ids", roomIds);
}

QByteArray uidsBody(const QList<qint64>& uids)
{
    return numberListBody("uids", uids);
}

std::optional<QUrl> readStreamUrl(const QByteArray& answer, QString* error)
{
    using Json = nlohmann::ordered_json;
    // The reason is written only when the caller passed an error pointer; each failing check
    // returns through here.
    const auto fail = [error](const char* why) -> std::optional<QUrl> {
        if (error)
            *error = QString::fromUtf8(why);
        return std::nullopt;
    };
    const Json json = parseBoundedJson(answer);
    if (json.is_discarded() || !json.is_object())
        return fail("play address: the answer is not a JSON object");
    const auto data = json.find("data");
    if (data == json.end() || !data->is_object())
        return fail("play address: the answer has no data");
    const auto durl = data->find("durl");
    if (durl == data->end() || !durl->is_array())
        return fail("play address: the answer has no durl");
    if (durl->empty())
        return fail("play address: the durl list is empty");
    // Only the first entry is used, even when durl lists more.
    const Json& first = durl->front();
    if (!first.is_object() || !first.contains("url") || !first["url"].is_string())
        return fail("play address: the first durl entry has no url");
    const QUrl url(QString::fromStdString(first["url"].get<std::string>()));
    // Only validity is checked here, so any scheme passes; the text is read as UTF-8.
    if (!url.isValid())
        return fail("play address: the stream address is not a valid address");
    return url;
}

namespace {

bool isBuvidCharacter(char c)
{
    // ASCII letters, digits and "-" only; any byte at or above 0x80 fails, since char comparisons
    // stay outside these ranges.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool isBuvid4Character(char c)
{
    return isBuvidCharacter(c) || c == '+' || c == '/' || c == '=';
}

QByteArray buvidAt(const nlohmann::ordered_json& data, const char* key, bool (*allowed)(char))
{
    constexpr int kMaxBuvidBytes = 128;
    const auto value = data.find(key);
    if (value == data.end() || !value->is_string())
        return {};
    const QByteArray text = QByteArray::fromStdString(value->get<std::string>());
    // A missing, non-string, empty, over-long or badly formed value all give an empty result,
    // never part of a value.
    if (text.isEmpty() || text.size() > kMaxBuvidBytes || !std::all_of(text.begin(), text.end(), allowed))
        return {};
    return text;
}

} // namespace

Buvids readFingerSpi(const QByteArray& answer)
{
    const nlohmann::ordered_json json = parseBoundedJson(answer);
    // A malformed answer or a missing data object leaves both values empty.
    if (!json.is_object() || !json.contains("data") || !json["data"].is_object())
        return {};
    const nlohmann::ordered_json& data = json["data"];
    // Each value is judged on its own, so b_3 can be kept while b_4 comes back empty.
    return {buvidAt(data, "b_3", isBuvidCharacter), buvidAt(data, "b_4", isBuvid4Character)};
}

} // namespace service
