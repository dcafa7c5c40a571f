// libFuzzer entry point for the HLS playlist reader: any answer a stream host may give must be
// read without crashing, and what is accepted must be within the follower's bounds: http(s)
// addresses only, a bounded number of segments with bounded durations, sequence numbers that
// count on from the media sequence, and a master playlist that says nothing but its variant.
#include "service/HlsPlaylist.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void expect(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "hls playlist: %s\n", what);
        std::abort();
    }
}

bool followable(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        && !url.host().isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    static const QUrl base(QStringLiteral("https://cdn.example.invalid/live/1/index.m3u8?token=x"));
    QString error;
    const std::optional<service::MediaPlaylist> playlist = service::readMediaPlaylist(text, base, &error);
    if (!playlist) {
        expect(!error.isEmpty(), "refused without a reason");
        return 0;
    }
    expect(text.size() <= service::kMaxPlaylistBytes, "a playlist over the size bound");
    expect(text.contains("#EXTM3U"), "a playlist without #EXTM3U");
    if (playlist->isMaster()) {
        expect(followable(*playlist->variant), "a variant that is not an http(s) address");
        expect(playlist->segments.isEmpty() && !playlist->initSection && !playlist->endList,
            "a master playlist with media playlist parts");
        return 0;
    }
    expect(playlist->targetDurationMs > 0 && playlist->targetDurationMs <= service::kMaxSegmentDurationMs,
        "a target duration out of bounds");
    expect(playlist->mediaSequence >= 0, "a negative media sequence");
    expect(playlist->segments.size() <= service::kMaxPlaylistSegments, "too many segments");
    if (playlist->initSection)
        expect(followable(*playlist->initSection), "an init section that is not an http(s) address");
    for (int i = 0; i < playlist->segments.size(); ++i) {
        const service::MediaSegment& segment = playlist->segments.at(i);
        expect(followable(segment.url), "a segment that is not an http(s) address");
        expect(segment.durationMs >= 0 && segment.durationMs <= service::kMaxSegmentDurationMs,
            "a segment duration out of bounds");
        expect(segment.sequence == playlist->mediaSequence + i, "sequence numbers that do not count on");
        if (segment.initSection)
            expect(followable(*segment.initSection), "a segment's init section that is not an http(s) address");
    }
    return 0;
}
