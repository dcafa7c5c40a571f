/*
 * Builds the JSON body of a getRoomPlayInfo answer from the room's scenario entry in SimState.
 * answer returns an error body for a room that is not found, is marked missing, or is encrypted.
 * Otherwise it fills the room data, and only a live room (status 1) gets playurl_info. For that
 * room, the quality is chosen from the room's list, offerOf decides which protocols and formats
 * appear, and codecEntry builds each address with its hosts and expiry query.
 */
#include "PlayInfo.h"

#include "HlsPublisher.h"

#include <QDateTime>
#include <algorithm>

namespace livesim::playinfo {

namespace {

// A host that takes no connection: nothing listens on port 1.
const char* const kRefusingHost = "http://127.0.0.1:1";

// The defaults are the "flv+hls" offer: AVC FLV plus HLS in both TS and fMP4. Any offer text that
// is not recognised keeps them.
struct Offer
{
    bool flv = true;
    bool flvHevc = false;
    bool hlsTs = true;
    bool hlsFmp4 = true;
};

Offer offerOf(const Json& room)
{
    const QString text = jsonText(room, "offer", QStringLiteral("flv+hls"));
    Offer offer;
    if (text == QLatin1String("hls-ts")) {
        offer.flv = false;
        offer.hlsFmp4 = false;
    } else if (text == QLatin1String("hls-fmp4")) {
        offer.flv = false;
        offer.hlsTs = false;
    } else if (text == QLatin1String("hevc-flv")) {
        offer.flvHevc = true;
        offer.hlsFmp4 = false;
    }
    return offer;
}

Json qualityNames()
{
    Json names = Json::array();
    // The g_qn_desc table is fixed and is listed whole whatever qualities the room accepts.
    const std::pair<int, const char*> known[]
        = {{10000, "原画"}, {400, "蓝光"}, {250, "超清"}, {150, "高清"}, {80, "流畅"}};
    for (const auto& [qn, desc] : known)
        names.push_back(Json::object({{"qn", qn}, {"desc", desc}}));
    return names;
}

// When an address handed out now expires (Unix time, seconds).
qint64 expiresAt(const Json& room)
{
    // Example: a current time of 1000 s with a ttl of 3600 gives 4600.
    return QDateTime::currentSecsSinceEpoch() + streamTtl(room);
}

// One codec entry: where the stream of this quality is, as a path and the hosts that serve it.
Json codecEntry(SimState& state, const Json& room, const char* codec, int current, const QVector<int>& accepted,
    const QString& path)
{
    const int ttl = streamTtl(room);
    // trid is the simulator clock in milliseconds as 16 zero-padded hex digits. The same extra
    // goes to every host, and the other-name hosts add their own sid.
    const QString extra = QStringLiteral("expires=%1&len=0&pt=web&qn=%2&trid=%3&sign=%4")
                              .arg(expiresAt(room))
                              .arg(current)
                              .arg(state.nowMs(), 16, 16, QLatin1Char('0'))
                              .arg(QStringLiteral("0123456789abcdef0123456789abcdef"));
    Json hosts = Json::array();
    // With badFirstHost the refusing host comes first, so a client has to move on to the next host
    // to get the stream.
    if (jsonInt(room, "badFirstHost") != 0)
        hosts.push_back(Json::object({{"host", kRefusingHost}, {"extra", extra.toStdString()}, {"stream_ttl", ttl}}));
    hosts.push_back(
        Json::object({{"host", state.httpBase.toStdString()}, {"extra", extra.toStdString()}, {"stream_ttl", ttl}}));
    // Today's answers list a stream's other hosts after the first: here the same server by
    // another name.
    QString other = state.httpBase;
    other.replace(QLatin1String("127.0.0.1"), QLatin1String("localhost"));
    // The extra hosts number hostsPerStream minus one, capped at three. For example, 1 adds none,
    // 3 adds two (sid=1, sid=2) and 10 adds three.
    for (qint64 n = 1; n < jsonInt(room, "hostsPerStream", 1) && n < 4; ++n)
        hosts.push_back(Json::object({{"host", other.toStdString()},
            {"extra", (extra + QStringLiteral("&sid=%1").arg(n)).toStdString()}, {"stream_ttl", ttl}}));
    Json acceptQn = Json::array();
    for (int qn : accepted)
        acceptQn.push_back(qn);
    Json entry = Json::object();
    entry["codec_name"] = codec;
    entry["current_qn"] = current;
    entry["accept_qn"] = acceptQn;
    // base_url ends in '?' so that extra, which has no '?' of its own, can follow it directly as
    // the query.
    entry["base_url"] = (path + QLatin1Char('?')).toStdString();
    entry["url_info"] = hosts;
    entry["hdr_qn"] = nullptr;
    entry["dolby_type"] = 0;
    entry["attr_name"] = "";
    return entry;
}

Json format(const char* name, Json codecs)
{
    return Json::object({{"format_name", name}, {"codec", std::move(codecs)}});
}

} // namespace

int streamTtl(const Json& room)
{
    // Example: an absent value gives 3600, 0 becomes 1 and 100000 becomes 86400.
    return int(std::clamp<qint64>(jsonInt(room, "streamTtl", 3600), 1, 86400));
}

bool expiringAddresses(const Json& room)
{
    // Only the key's presence counts. A scenario that names streamTtl 3600 gets expiring
    // addresses, and one that omits it does not, though both have a ttl of 3600.
    return room.contains("streamTtl");
}

bool expired(const QString& expires)
{
    bool ok = false;
    const qint64 at = expires.toLongLong(&ok);
    // Text that is not a number never counts as expired, and the expiry second itself already
    // counts as expired.
    return ok && at <= QDateTime::currentSecsSinceEpoch();
}

QVector<int> roomQualities(const Json& room)
{
    QVector<int> qualities;
    const auto list = room.find("qualities");
    if (list != room.end() && list->is_array()) {
        for (const Json& qn : *list) {
            // Entries that are not integers, or are 0 or less, are dropped. If none remain, the
            // default list is used, so the result is never empty.
            if (qn.is_number_integer() && qn.get<qint64>() > 0)
                qualities.append(int(qn.get<qint64>()));
        }
    }
    if (qualities.isEmpty())
        qualities = {10000, 400, 250, 80};
    return qualities;
}

int chosenQuality(int asked, const QVector<int>& accepted)
{
    if (accepted.contains(asked))
        return asked;
    int below = -1;
    for (int qn : accepted) {
        if (qn < asked)
            below = std::max(below, qn);
    }
    // Example with accepted {10000, 400, 250, 80}: asking 400 gives 400, asking 300 gives 250, and
    // asking 50 finds nothing below, so it gives the lowest, 80. min_element relies on accepted
    // being non-empty.
    return below > 0 ? below : *std::min_element(accepted.begin(), accepted.end());
}

QByteArray answer(SimState& state, const QString& askedRoom, int asked, int cap)
{
    const Json* room = state.findRoom(askedRoom);
    Json json = Json::object();
    if (!room || room->value("missing", false)) {
        json["code"] = 19002000;
        json["message"] = "房间不存在";
        json["ttl"] = 1;
        json["data"] = nullptr;
        return QByteArray::fromStdString(json.dump());
    }
    if (room->value("encrypted", false)) {
        json["code"] = 19002003;
        json["message"] = "房间已加密";
        json["ttl"] = 1;
        json["data"] = nullptr;
        return QByteArray::fromStdString(json.dump());
    }
    const QString roomId = idText(room->value("roomId", Json()));
    const int status = state.liveStatus(*room);
    Json data = Json::object();
    data["room_id"] = roomId.toLongLong();
    data["short_id"] = jsonInt(*room, "shortId");
    data["uid"] = jsonInt(*room, "uid");
    data["is_hidden"] = false;
    data["is_locked"] = false;
    data["encrypted"] = false;
    data["live_status"] = status;
    data["live_time"]
        = status == 1 ? QDateTime::currentSecsSinceEpoch() - (state.nowMs() - state.streamBeganMs(*room)) / 1000 : 0;
    if (status != 1) {
        data["playurl_info"] = nullptr;
    } else {
        const QVector<int> accepted = roomQualities(*room);
        // The cap applies before the choice. Asking 10000 with a cap of 250 chooses as if 250 was
        // asked.
        const int current = chosenQuality(cap > 0 ? std::min(asked, cap) : asked, accepted);
        const Offer offer = offerOf(*room);
        Json streams = Json::array();
        if (offer.flv) {
            const QString path = offer.flvHevc
                ? QStringLiteral("/live-bvc/%1/live_%1_%2_hevc.flv").arg(roomId).arg(current)
                : QStringLiteral("/live-bvc/%1/live_%1_%2.flv").arg(roomId).arg(current);
            Json codecs
                = Json::array({codecEntry(state, *room, offer.flvHevc ? "hevc" : "avc", current, accepted, path)});
            streams.push_back(Json::object(
                {{"protocol_name", "http_stream"}, {"format", Json::array({format("flv", std::move(codecs))})}}));
        }
        if (offer.hlsTs || offer.hlsFmp4) {
            Json formats = Json::array();
            if (offer.hlsTs) {
                const QString path = HlsPublisher::playlistPath(
                    roomId, current, HlsLoop::Format::Ts, expiringAddresses(*room) ? expiresAt(*room) : 0);
                formats.push_back(
                    format("ts", Json::array({codecEntry(state, *room, "avc", current, accepted, path)})));
            }
            if (offer.hlsFmp4) {
                const QString path = HlsPublisher::playlistPath(
                    roomId, current, HlsLoop::Format::Fmp4, expiringAddresses(*room) ? expiresAt(*room) : 0);
                formats.push_back(
                    format("fmp4", Json::array({codecEntry(state, *room, "avc", current, accepted, path)})));
            }
            // Both HLS formats share one http_hls stream entry, each with its own path.
            streams.push_back(Json::object({{"protocol_name", "http_hls"}, {"format", formats}}));
        }
        Json playurl = Json::object();
        playurl["cid"] = roomId.toLongLong();
        playurl["g_qn_desc"] = qualityNames();
        playurl["stream"] = streams;
        data["playurl_info"] = Json::object({{"conf_json", "{}"}, {"playurl", playurl}});
    }
    json["code"] = 0;
    json["message"] = "0";
    json["ttl"] = 1;
    json["data"] = data;
    return QByteArray::fromStdString(json.dump());
}

} // namespace livesim::playinfo
