/*
 * Implements the simulator's checks and answers for the service's current protocol, used when the
 * scenario's protocol is "current". The predicates say which paths need cookies or a signature and
 * whether a request's cookies, w_rid, Referer or w_webid pass, and the builders return the JSON or
 * HTML to send. SimState carries what they share: issued danmu tokens for joinKeyValid, the count
 * of area pages sent and the clock from which accessId derives the token that areaTagsPage hands
 * out and webIdValid checks.
 */
#include "CurrentForm.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QStringList>
#include <QUrl>

namespace livesim::currentform {

namespace {

// These two keys appear only as file names in navAnswer's image links, while signatures are
// checked against kMixinKey alone.
const char* const kImgKey = "7cd084941338484aae1ad9425b84077c";
const char* const kSubKey = "4932caff0ff746eab6f01bf08b70ac45";
// The mixin key of the two keys above.
const QByteArray kMixinKey = QByteArrayLiteral("ea1db124af3c7062474693fa704f4ff8");

QByteArray dump(const Json& json)
{
    return QByteArray::fromStdString(json.dump());
}

// One hour, unless the scenario sets accessIdLifetimeMs.
constexpr qint64 kAccessIdLifetimeMs = 3600 * 1000;

// Differs from one run of the simulator to the next, as the service's ids would.
const QByteArray& accessIdSalt()
{
    static const QByteArray salt = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    return salt;
}

} // namespace

bool enforced(SimState& state)
{
    return jsonText(state.scenario(), "protocol") == QLatin1String("current");
}

bool wantsCookie(const QString& path)
{
    return path.startsWith(QLatin1String("/xlive/")) || path.startsWith(QLatin1String("/room/v"))
        || path.startsWith(QLatin1String("/live_user/")) || path == QLatin1String("/x/relation/followings");
}

bool wantsSignature(const QString& path)
{
    return path == QLatin1String("/xlive/web-room/v1/index/getInfoByRoom")
        || path == QLatin1String("/xlive/web-room/v1/index/getDanmuInfo");
}

namespace {

bool hasCookie(const HttpRequest& request, const QByteArray& name)
{
    // A cookie counts only with a non-empty value, so "buvid3=" alone is not enough. Every Cookie
    // header is searched, each split at ';'.
    const QByteArray prefix = name + '=';
    for (const QByteArray& header : request.headerValues("Cookie")) {
        for (const QByteArray& cookie : header.split(';')) {
            const QByteArray trimmed = cookie.trimmed();
            if (trimmed.startsWith(prefix) && trimmed.size() > prefix.size())
                return true;
        }
    }
    return false;
}

} // namespace

bool hasBuvid3(const HttpRequest& request)
{
    return hasCookie(request, "buvid3");
}

bool hasBothBuvids(const HttpRequest& request)
{
    return hasCookie(request, "buvid3") && hasCookie(request, "buvid4");
}

bool signatureValid(const HttpRequest& request, QString* why)
{
    const auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    const QByteArray query = request.query;
    // The last "&w_rid=" marks the signature, so w_rid has to follow at least one other item and
    // runs to the end. For "a=1&wts=5&w_rid=ab", the signed text is "a=1&wts=5" and the signature
    // is "ab".
    const int at = query.lastIndexOf("&w_rid=");
    if (at < 0)
        return fail(QStringLiteral("no w_rid at the end"));
    const QByteArray signedText = query.left(at);
    const QByteArray signature = query.mid(at + 7);
    QStringList keys;
    bool hasWts = false;
    for (const QByteArray& item : signedText.split('&')) {
        const QByteArray key = item.left(item.indexOf('=') < 0 ? item.size() : item.indexOf('='));
        keys << QString::fromLatin1(key);
        hasWts = hasWts || key == "wts";
    }
    if (!hasWts)
        return fail(QStringLiteral("no wts"));
    QStringList sorted = keys;
    // The keys as sent must already be in sorted order. QStringList::sort compares
    // case-sensitively by default, so upper-case keys come before lower-case ones.
    sorted.sort();
    if (sorted != keys)
        return fail(QStringLiteral("query not sorted by key"));
    // The signature must be the lower-case hex MD5 of the signed text, exactly as sent, with
    // kMixinKey appended.
    const QByteArray expected = QCryptographicHash::hash(signedText + kMixinKey, QCryptographicHash::Md5).toHex();
    if (signature != expected)
        return fail(QStringLiteral("w_rid does not match"));
    return true;
}

bool streamRefererValid(const HttpRequest& request)
{
    return request.header("Referer").startsWith("https://live.bilibili.com");
}

QByteArray riskAnswer()
{
    return dump(Json::object({{"code", -352}, {"message", "-352"}, {"ttl", 1}, {"data", Json::object()}}));
}

QByteArray navAnswer(const QString& httpBase, const Json& user)
{
    Json img = Json::object();
    img["img_url"] = (httpBase + QStringLiteral("/bfs/wbi/%1.png").arg(QLatin1String(kImgKey))).toStdString();
    img["sub_url"] = (httpBase + QStringLiteral("/bfs/wbi/%1.png").arg(QLatin1String(kSubKey))).toStdString();
    // A user object means logged in. Its fields are copied after isLogin, so they can override it,
    // and wbi_img is set last so it always holds the simulator's links. Without a user object the
    // answer is code -101, and it still carries the links.
    if (user.is_object()) {
        Json data = Json::object({{"isLogin", true}});
        for (auto it = user.begin(); it != user.end(); ++it)
            data[it.key()] = it.value();
        data["wbi_img"] = img;
        return dump(Json::object({{"code", 0}, {"message", "0"}, {"ttl", 1}, {"data", data}}));
    }
    Json data = Json::object({{"isLogin", false}, {"wbi_img", img}});
    return dump(Json::object({{"code", -101}, {"message", "账号未登录"}, {"ttl", 1}, {"data", data}}));
}

QByteArray spiAnswer()
{
    // Both values in the shapes the service's are: b_3 an upper-case UUID, five digits and
    // "infoc"; b_4 an upper-case UUID, five digits, a nine-digit stamp and base64 text.
    QRandomGenerator* random = QRandomGenerator::global();
    const auto uuid = [random] {
        QByteArray hex;
        // Each generate() gives up to eight hex digits, padded on the left to eight, so four
        // rounds give the 32 the UUID needs: 0xABC becomes "00000ABC".
        while (hex.size() < 32)
            hex += QByteArray::number(random->generate(), 16).toUpper().rightJustified(8, '0');
        return hex.left(8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-' + hex.mid(20, 12);
    };
    const QByteArray b3 = uuid() + QByteArray::number(random->bounded(10000, 100000)) + "infoc";
    QByteArray noise(16, Qt::Uninitialized);
    for (char& c : noise)
        c = char(random->bounded(256));
    const QByteArray b4 = uuid() + QByteArray::number(random->bounded(10000, 100000)) + '-'
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("0yyMMddHH")).toLatin1() + '-' + noise.toBase64();
    return dump(Json::object({{"code", 0},
        {"data", Json::object({{"b_3", b3.toStdString()}, {"b_4", b4.toStdString()}})}, {"message", "ok"}}));
}

QByteArray danmuInfoAnswer(SimState& state, const QString& roomId, quint16 wsPort, qint64 uid)
{
    // The token is random base-36 text tagged with the room id. It is stored together with its
    // room, as "room token", and with its owner uid, so a join for another room fails.
    const QByteArray token
        = "sim" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + "_" + roomId.toLatin1();
    const QString issued = roomId + QLatin1Char(' ') + QString::fromLatin1(token);
    state.issuedKeys.insert(issued);
    state.keyOwners.insert(issued, uid);
    Json host = Json::object({{"host", "127.0.0.1"}, {"port", wsPort}, {"wss_port", wsPort}, {"ws_port", wsPort}});
    Json data = Json::object();
    data["group"] = "live";
    data["max_delay"] = 5000;
    data["token"] = token.toStdString();
    data["host_list"] = Json::array({host});
    return dump(Json::object({{"code", 0}, {"message", "0"}, {"ttl", 1}, {"data", data}}));
}

bool joinKeyValid(SimState& state, const QByteArray& joinBody)
{
    // The body is parsed without exceptions, so a body that is not JSON gives a discarded value,
    // which is no object and fails.
    const Json join = Json::parse(joinBody.constData(), joinBody.constData() + joinBody.size(), nullptr, false);
    if (!join.is_object() || !join.contains("key") || !join["key"].is_string() || !join.contains("roomid"))
        return false;
    const QString room = idText(join["roomid"]);
    const QString key = QString::fromStdString(join["key"].get<std::string>());
    return state.issuedKeys.contains(room + QLatin1Char(' ') + key);
}

QString accessId(SimState& state)
{
    // A JWT of the service's shape: an RS256 header, the payload the service's tokens carry,
    // and a 256-byte signature; all of it fixed by the era, so it holds until it expires.
    const qint64 lifetime = qMax<qint64>(1, jsonInt(state.scenario(), "accessIdLifetimeMs", kAccessIdLifetimeMs));
    // With 3600000 ms and nowMs 7500000 the era is 2, and the token changes only when the era
    // does.
    const qint64 era = state.nowMs() / lifetime;
    const QByteArray seed = accessIdSalt() + ' ' + QByteArray::number(lifetime) + ' ' + QByteArray::number(era);
    const auto base64url = [](const QByteArray& bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    const QByteArray digest = QCryptographicHash::hash(seed, QCryptographicHash::Md5).toHex().toUpper();
    // A UUID-shaped buvid is built from the upper-case MD5 hex of the seed, with a fixed suffix.
    const QByteArray buvid = digest.left(8) + '-' + digest.mid(8, 4) + '-' + digest.mid(12, 4) + '-' + digest.mid(16, 4)
        + '-' + digest.mid(20, 12) + "41231infoc";
    // Issued when its era began, so that the token stays the same all through the era.
    static const qint64 startedSecs = QDateTime::currentSecsSinceEpoch() - state.nowMs() / 1000;
    const qint64 issued = startedSecs + era * lifetime / 1000;
    Json payload = Json::object();
    payload["spm_id"] = "444.253";
    payload["buvid"] = buvid.toStdString();
    payload["user_agent"] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                            "Chrome/147.0.0.0 Safari/537.36";
    payload["created_at"] = issued;
    payload["ttl"] = 86400;
    payload["url"] = "live.bilibili.com/p/eden/area-tags?parentAreaId=2&areaId=0";
    payload["result"] = "normal";
    payload["iss"] = "gaia";
    payload["iat"] = issued;
    QByteArray signature;
    // Eight 32-byte SHA-256 blocks of the seed make the 256 bytes, and truncate keeps exactly that
    // many.
    for (int block = 0; signature.size() < 256; ++block)
        signature += QCryptographicHash::hash(seed + ' ' + QByteArray::number(block), QCryptographicHash::Sha256);
    signature.truncate(256);
    return QString::fromLatin1(
        base64url(R"({"alg":"RS256","typ":"JWT"})") + '.' + base64url(dump(payload)) + '.' + base64url(signature));
}

bool webIdValid(SimState& state, const HttpRequest& request)
{
    // A w_webid taken from a page sent in an earlier era no longer matches.
    return request.queryItem(QStringLiteral("w_webid")) == accessId(state);
}

QByteArray areaTagsPage(SimState& state, const QString& parentAreaId)
{
    Json area = Json::object();
    area["parent_area_id"] = parentAreaId.toLongLong();
    area["area_id"] = 0;
    Json render = Json::object();
    render["pageId"] = "live.area-tags";
    render["access_id"] = accessId(state).toStdString();
    render["area"] = area;
    render["renderTime"] = QDateTime::currentMSecsSinceEpoch();
    // The service's pages carry the render data in one of two forms; "alternate" takes turns.
    const QString form = jsonText(state.scenario(), "areaPageForm", QStringLiteral("assignment"));
    // "script" always gives the script form, and "alternate" gives it when an odd number of pages
    // has been sent before. Any other value gives the assignment form.
    const bool script
        = form == QLatin1String("script") || (form == QLatin1String("alternate") && state.areaPagesSent % 2 == 1);
    ++state.areaPagesSent;
    QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\">\n<title>live area</title>\n";
    if (script) {
        page += "</head><body><div id=\"area-tags\"></div>\n";
        // In the script form the JSON is percent-encoded, while in the assignment form it stands
        // as it is.
        page += "<script id=\"__RENDER_DATA__\" type=\"application/json\">"
            + QUrl::toPercentEncoding(QString::fromUtf8(dump(render))) + "</script>\n</body></html>\n";
    } else {
        page += "<script>window._render_data_ = " + dump(render) + ";</script>\n";
        page += "</head><body><div id=\"area-tags\"></div></body></html>\n";
    }
    return page;
}

} // namespace livesim::currentform
