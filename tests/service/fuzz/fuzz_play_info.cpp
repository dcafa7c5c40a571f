// libFuzzer entry point for the play info readers: whatever the service sends as a
// getRoomPlayInfo or playUrl answer is read without crashing, hanging or leaking, and what is
// read is a choice the stream road can follow: at least one stream, each with at least one
// http(s) address, a container that names the protocol, and qualities the choice can use.
#include "service/PlayInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkInfo(const service::PlayInfo& info, int mostStreams, int mostHosts)
{
    check(!info.streams.isEmpty() && info.streams.size() <= mostStreams);
    check(info.quality >= 0);
    for (const service::StreamOffer& offer : info.streams) {
        const bool flv = offer.container == QLatin1String("flv");
        check(flv || offer.container == QLatin1String("ts") || offer.container == QLatin1String("mp4"));
        check(flv == (offer.protocol == service::StreamProtocol::HttpStream));
        check(!offer.hosts.isEmpty() && offer.hosts.size() <= mostHosts);
        for (const QUrl& host : offer.hosts) {
            check(host.isValid() && !host.host().isEmpty());
            check(host.scheme() == QLatin1String("http") || host.scheme() == QLatin1String("https"));
        }
    }
    for (const int code : info.accepted)
        check(code > 0);
    for (const int wanted : {80, 400, 10000, 20000}) {
        const int chosen = service::chooseQuality(info.accepted, wanted);
        check(info.accepted.isEmpty() ? chosen == wanted : info.accepted.contains(chosen));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray answer = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    if (const auto info = service::readRoomPlayInfo(answer))
        checkInfo(*info, 4, 4);
    const auto classic = service::readPlayInfo(answer);
    if (classic)
        checkInfo(*classic, 1, 1);
    // An answer that lists no stream has none to read.
    if (service::listsNoStream(answer))
        check(!classic);
    return 0;
}
