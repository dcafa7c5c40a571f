#include "service/PlayInfo.h"

#include "service/BoundedJson.h"
#include "service/LiveApi.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace service {

namespace {

using Json = nlohmann::ordered_json;

// No answer lists more than a handful of streams, formats, codecs, hosts or qualities; only
// this many entries of any list are looked at, the rest of an absurd list is left unread.
constexpr int kMostEntries = 32;
// Quality codes are small positive numbers (80 … 30000).
constexpr qint64 kHighestQuality = 1000000;
// What a reader keeps of an answer: each try of a host that does not answer may take a
// request's whole time-out, so an absurd answer must not make for hours of tries. Today's
// answers offer at most one AVC stream of each kind, with one to three hosts.
constexpr int kMostStreams = 4;
constexpr int kMostHosts = 4;
// An address that says it lives longer than a day says nothing we would act on.
constexpr qint64 kLongestTtlSeconds = 86400;
// A stream address is a few hundred characters; far longer text is not an address.
constexpr size_t kLongestPart = 4096;

// The choice order of the streams this program can play; any other pair is left out.
struct Kind
{
    const char* protocolName;
    const char* formatName;
    StreamProtocol protocol;
    const char* container;
};
constexpr Kind kKinds[] = {
    {"http_stream", "flv", StreamProtocol::HttpStream, "flv"},
    {"http_hls", "ts", StreamProtocol::Hls, "ts"},
    {"http_hls", "fmp4", StreamProtocol::Hls, "mp4"},
};

const Json* member(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const Json* objectMember(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    return value && value->is_object() ? value : nullptr;
}

// The first kMostEntries entries of the array at key; none when there is no array.
std::vector<const Json*> entries(const Json& object, const char* key)
{
    std::vector<const Json*> found;
    const Json* list = member(object, key);
    if (!list || !list->is_array())
        return found;
    for (const Json& entry : *list) {
        if (int(found.size()) == kMostEntries)
            break;
        found.push_back(&entry);
    }
    return found;
}

std::optional<std::string> text(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// A quality code given as a number or as numeric text; 0 for anything else.
int qualityCode(const Json& value)
{
    qint64 number = 0;
    if (value.is_number_unsigned()) {
        number = value.get<quint64>() > quint64(kHighestQuality) ? 0 : qint64(value.get<quint64>());
    } else if (value.is_number_integer()) {
        number = value.get<qint64>();
    } else if (value.is_string()) {
        const std::string digits = value.get<std::string>();
        bool ok = digits.size() <= 9;
        number = ok ? QByteArray::fromStdString(digits).toLongLong(&ok) : 0;
        if (!ok)
            number = 0;
    }
    return number > 0 && number <= kHighestQuality ? int(number) : 0;
}

int qualityAt(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    return value ? qualityCode(*value) : 0;
}

QList<int> qualityList(const Json& object, const char* key)
{
    QList<int> codes;
    for (const Json* entry : entries(object, key)) {
        const int code = qualityCode(*entry);
        if (code > 0 && !codes.contains(code))
            codes << code;
    }
    return codes;
}

bool isWebScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// host + baseUrl + extra, when host is an http(s) origin and the whole keeps its scheme, host
// and port: a base_url beginning with "//" or a scheme, or anything else that would lead
// elsewhere, gives nothing.
std::optional<QUrl> streamAddress(const std::string& host, const std::string& baseUrl, const std::string& extra)
{
    if (host.size() > kLongestPart || baseUrl.size() > kLongestPart || extra.size() > kLongestPart)
        return std::nullopt;
    QString originText = QString::fromStdString(host);
    if (originText.endsWith(QLatin1Char('/')))
        originText.chop(1);
    const QUrl origin(originText, QUrl::StrictMode);
    if (!origin.isValid() || !isWebScheme(origin.scheme()) || origin.host().isEmpty() || !origin.userInfo().isEmpty()
        || !origin.path().isEmpty() || origin.hasQuery() || origin.hasFragment())
        return std::nullopt;
    const QString path = QString::fromStdString(baseUrl);
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//")) || path.contains(QLatin1Char('\\')))
        return std::nullopt;
    const QUrl address(originText + path + QString::fromStdString(extra), QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != origin.scheme() || address.host() != origin.host()
        || address.port() != origin.port() || !address.userInfo().isEmpty())
        return std::nullopt;
    return address;
}

// One usable codec entry: its stream and what it says of the quality.
struct Candidate
{
    int rank = 0; // index in kKinds
    StreamOffer offer;
    int quality = 0;
    QList<int> accepted;
};

std::optional<Candidate> readCodec(const Json& codec, int rank)
{
    if (text(codec, "codec_name") != std::optional<std::string>("avc"))
        return std::nullopt;
    const std::optional<std::string> baseUrl = text(codec, "base_url");
    if (!baseUrl)
        return std::nullopt;
    Candidate candidate;
    candidate.rank = rank;
    candidate.offer.container = QString::fromLatin1(kKinds[rank].container);
    candidate.offer.protocol = kKinds[rank].protocol;
    for (const Json* info : entries(codec, "url_info")) {
        const std::optional<std::string> host = text(*info, "host");
        if (!host)
            continue;
        const std::optional<QUrl> address = streamAddress(*host, *baseUrl, text(*info, "extra").value_or(""));
        if (address && !candidate.offer.hosts.contains(*address)) {
            candidate.offer.hosts << *address;
            const Json* ttl = member(*info, "stream_ttl");
            if (ttl && ttl->is_number_integer() && ttl->get<qint64>() > 0 && ttl->get<qint64>() <= kLongestTtlSeconds) {
                const int seconds = int(ttl->get<qint64>());
                int& kept = candidate.offer.ttlSeconds;
                kept = kept == 0 ? seconds : std::min(kept, seconds);
            }
        }
        if (candidate.offer.hosts.size() == kMostHosts)
            break;
    }
    if (candidate.offer.hosts.isEmpty())
        return std::nullopt;
    candidate.quality = qualityAt(codec, "current_qn");
    candidate.accepted = qualityList(codec, "accept_qn");
    return candidate;
}

std::optional<PlayInfo> failed(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

std::optional<PlayInfo> readPlayInfo(const QByteArray& answer, QString* error)
{
    const std::optional<QUrl> url = readStreamUrl(answer, error);
    if (!url)
        return std::nullopt;
    // The stream is asked with the program's own requests: an address of another kind (a
    // local file, …) is no stream.
    if (!isWebScheme(url->scheme()) || url->host().isEmpty())
        return failed(error, QStringLiteral("play address: the stream address is not an http(s) address"));
    StreamOffer flv;
    flv.hosts << *url;
    PlayInfo info {{flv}};
    const Json json = parseBoundedJson(answer);
    if (const Json* data = objectMember(json, "data")) {
        info.quality = qualityAt(*data, "current_qn");
        if (info.quality == 0)
            info.quality = qualityAt(*data, "current_quality");
        info.accepted = qualityList(*data, "accept_quality");
    }
    return info;
}

bool listsNoStream(const QByteArray& playUrlAnswer)
{
    const Json json = parseBoundedJson(playUrlAnswer);
    const Json* code = member(json, "code");
    const Json* data = objectMember(json, "data");
    const Json* durl = data ? member(*data, "durl") : nullptr;
    return code && code->is_number_integer() && code->get<qint64>() == 0 && durl && durl->is_array() && durl->empty();
}

std::optional<PlayInfo> readRoomPlayInfo(const QByteArray& answer, QString* error)
{
    const Json json = parseBoundedJson(answer);
    if (json.is_discarded() || !json.is_object())
        return failed(error, QStringLiteral("play info: the answer is not a JSON object"));
    const Json* code = member(json, "code");
    if (!code || !code->is_number_integer())
        return failed(error, QStringLiteral("play info: the answer has no code"));
    if (code->get<qint64>() != 0)
        return failed(error, QStringLiteral("play info: the service answered code %1").arg(code->get<qint64>()));
    const Json* data = objectMember(json, "data");
    const Json* playUrlInfo = data ? objectMember(*data, "playurl_info") : nullptr;
    if (!playUrlInfo)
        return failed(error, QStringLiteral("play info: the room is not live (no playurl_info)"));
    const Json* playUrl = objectMember(*playUrlInfo, "playurl");

    std::vector<Candidate> candidates;
    for (const Json* stream : playUrl ? entries(*playUrl, "stream") : std::vector<const Json*>()) {
        const std::optional<std::string> protocolName = text(*stream, "protocol_name");
        for (const Json* format : entries(*stream, "format")) {
            const std::optional<std::string> formatName = text(*format, "format_name");
            const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const Kind& k) {
                return protocolName == std::optional<std::string>(k.protocolName)
                    && formatName == std::optional<std::string>(k.formatName);
            });
            if (kind == std::end(kKinds))
                continue;
            for (const Json* codec : entries(*format, "codec")) {
                if (std::optional<Candidate> candidate = readCodec(*codec, int(kind - std::begin(kKinds))))
                    candidates.push_back(std::move(*candidate));
            }
        }
    }
    if (candidates.empty())
        return failed(error, QStringLiteral("play info: no stream this program can play (AVC in FLV or HLS)"));
    std::stable_sort(
        candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });

    PlayInfo info;
    info.quality = candidates.front().quality;
    info.accepted = candidates.front().accepted;
    for (const Candidate& candidate : candidates) {
        if (info.streams.size() == kMostStreams)
            break;
        info.streams << candidate.offer;
    }
    return info;
}

int chooseQuality(const QList<int>& accepted, int wanted)
{
    if (accepted.isEmpty() || accepted.contains(wanted))
        return wanted;
    std::optional<int> below;
    int lowest = accepted.front();
    for (const int code : accepted) {
        if (code < wanted && (!below || code > *below))
            below = code;
        lowest = std::min(lowest, code);
    }
    return below.value_or(lowest);
}

} // namespace service
