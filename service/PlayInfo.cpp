#include "service/PlayInfo.h"

#include "service/LiveApi.h"

namespace service {

std::optional<PlayInfo> readPlayInfo(const QByteArray& answer, QString* error)
{
    const std::optional<QUrl> url = readStreamUrl(answer, error);
    if (!url)
        return std::nullopt;
    StreamOffer flv;
    flv.hosts << *url;
    return PlayInfo {{flv}};
}

} // namespace service
