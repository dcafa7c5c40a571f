#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace service {

// How a stream's bytes are carried: one long HTTP answer, or an HLS playlist of segments.
enum class StreamProtocol { HttpStream, Hls };

// One stream of a room as the service offers it: the container its bytes come in, which is
// also the extension of a file that holds them ("flv", "ts", or "mp4" for fragmented MP4),
// how they are carried, and the full addresses that serve it, best first.
struct StreamOffer
{
    QString container = QStringLiteral("flv");
    StreamProtocol protocol = StreamProtocol::HttpStream;
    QList<QUrl> hosts;
    // How long its addresses live, in seconds (url_info[].stream_ttl, the shortest); 0 when the
    // answer does not say.
    int ttlSeconds = 0;
};

// How the service says a room is to be played: the streams it offers in the order they are
// to be tried, never empty, and no stream without a host; the quality code they carry (0
// when the answer does not say) and the codes the room can be asked for (possibly none).
struct PlayInfo
{
    QList<StreamOffer> streams;
    int quality = 0;
    QList<int> accepted;
};

// A playUrl answer read as play info: one FLV stream, served by data.durl[0].url, with
// data.current_qn (or data.current_quality) and data.accept_quality when the answer has
// them. Nothing, and the reason in error, for an answer readStreamUrl refuses.
std::optional<PlayInfo> readPlayInfo(const QByteArray& answer, QString* error = nullptr);

// Whether a playUrl answer is whole and lists no stream at all (code 0, data.durl empty): the
// service has no FLV stream of the room at that address, which a damaged or refusing answer
// does not tell.
bool listsNoStream(const QByteArray& playUrlAnswer);

// A getRoomPlayInfo answer (data.playurl_info.playurl.stream[].format[].codec[]): its AVC
// streams only (libVLC cannot play HEVC in FLV), FLV over http_stream first, then HLS with
// TS segments, then HLS with fragmented MP4; everything else is left out. A stream's
// addresses are url_info[].host + base_url + extra, in url_info order, and only those whose
// host is an http(s) origin and keep its scheme, host and port. At most four streams of
// four addresses each are kept. The quality and the accepted codes are those of the first
// stream. Nothing, and the reason in error, for an answer that
// is not JSON, has a code other than 0, has no playurl_info (the room is not live) or offers
// no usable AVC stream.
std::optional<PlayInfo> readRoomPlayInfo(const QByteArray& answer, QString* error = nullptr);

// The quality code to ask for: wanted when the room accepts it, else the best accepted one
// below it, else the lowest accepted one; wanted when accepted is empty.
int chooseQuality(const QList<int>& accepted, int wanted);

} // namespace service
