#pragma once

#include <QByteArray>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

// getRoomPlayInfo answers shaped as today's live service writes them, built from the few
// facts a test cares about: each codec entry with its protocol and format, its qualities and
// its hosts. Entries of one protocol, and of one format within it, are nested together in
// the order they first appear, as the service nests them.
namespace playinfo {

struct Codec
{
    std::string protocol = "http_stream"; // "http_stream" or "http_hls"
    std::string format = "flv"; // "flv", "ts" or "fmp4"
    std::string codec = "avc"; // "avc" or "hevc"
    int currentQn = 10000;
    std::vector<int> acceptQn {10000, 400, 250, 150};
    std::string baseUrl = "/live-bvc/123/live_9_abc.flv?";
    std::vector<std::pair<std::string, std::string>> hosts; // {host, extra}, in url_info order
};

inline nlohmann::ordered_json answer(const std::vector<Codec>& codecs)
{
    using Json = nlohmann::ordered_json;
    Json streams = Json::array();
    const auto findOrAdd = [](Json& list, const char* key, const std::string& name, const char* childKey) -> Json& {
        for (Json& entry : list) {
            if (entry[key] == name)
                return entry;
        }
        list.push_back(Json {{key, name}, {childKey, Json::array()}});
        return list.back();
    };
    for (const Codec& codec : codecs) {
        Json& stream = findOrAdd(streams, "protocol_name", codec.protocol, "format");
        Json& format = findOrAdd(stream["format"], "format_name", codec.format, "codec");
        Json urlInfo = Json::array();
        for (const auto& [host, extra] : codec.hosts)
            urlInfo.push_back(Json {{"host", host}, {"extra", extra}, {"stream_ttl", 3600}});
        format["codec"].push_back(Json {{"codec_name", codec.codec}, {"current_qn", codec.currentQn},
            {"accept_qn", codec.acceptQn}, {"base_url", codec.baseUrl}, {"url_info", urlInfo}, {"hdr_qn", nullptr},
            {"dolby_type", 0}, {"attr_name", ""}});
    }
    const Json descriptions = Json::array({Json {{"qn", 30000}, {"desc", "杜比"}}, Json {{"qn", 20000}, {"desc", "4K"}},
        Json {{"qn", 10000}, {"desc", "原画"}}, Json {{"qn", 400}, {"desc", "蓝光"}},
        Json {{"qn", 250}, {"desc", "超清"}}, Json {{"qn", 150}, {"desc", "高清"}},
        Json {{"qn", 80}, {"desc", "流畅"}}});
    Json playurl {{"cid", 9100}, {"g_qn_desc", descriptions}, {"stream", streams}, {"p2p_data", nullptr}};
    Json data {{"room_id", 9100}, {"short_id", 0}, {"uid", 91}, {"live_status", 1},
        {"playurl_info", Json {{"conf_json", "{}"}, {"playurl", playurl}}}};
    return Json {{"code", 0}, {"message", "0"}, {"ttl", 1}, {"data", data}};
}

inline QByteArray answerText(const std::vector<Codec>& codecs)
{
    return QByteArray::fromStdString(answer(codecs).dump());
}

constexpr const char* kPath = "/xlive/web-room/v2/index/getRoomPlayInfo";

// A simulator fault (POST /_sim/fault) that answers getRoomPlayInfo with answerJson, the next
// times requests only (0: every one).
inline QByteArray fault(const nlohmann::ordered_json& answerJson, int times = 0)
{
    nlohmann::ordered_json fault {{"path", kPath}, {"json", answerJson}};
    if (times > 0)
        fault["times"] = times;
    return QByteArray::fromStdString(fault.dump());
}

} // namespace playinfo
