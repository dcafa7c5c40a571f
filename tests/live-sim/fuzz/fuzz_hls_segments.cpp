// libFuzzer entry point for the simulator's HLS segment stamps: whatever bytes it is given as
// segments (MPEG-TS) or as an initialization segment and a media segment (fragmented MP4),
// measuring a round and moving a segment on by rounds must neither crash nor read beyond
// the bytes, and must give back a segment of the same size. MPEG-TS stamps wrap as the
// format says, so moving on by a rounds and then by b is moving on by a + b.
//
// Input: the first byte chooses the form (even: MPEG-TS, odd: fragmented MP4). MPEG-TS: the
// rest is cut in two segments at the packet boundary nearest its middle. Fragmented MP4: two
// bytes give the initialization segment's length (big-endian), then the initialization
// segment, then the media segment.
#include "tools/live-sim/SegmentStamps.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void fuzzTs(const QByteArray& rest)
{
    const int half = rest.size() / 2 / 188 * 188;
    const QVector<QByteArray> segments {rest.left(half), rest.mid(half)};
    const auto round = livesim::stamps::measureTs(segments);
    if (!round)
        return;
    check(round->ticks > 0);
    for (const QByteArray& segment : segments) {
        for (const auto& [a, b] : {std::pair<qint64, qint64> {1, 7}, {1000000, 3}}) {
            const QByteArray once = livesim::stamps::shiftedTs(segment, *round, a);
            check(once.size() == segment.size());
            check(livesim::stamps::shiftedTs(once, *round, b) == livesim::stamps::shiftedTs(segment, *round, a + b));
        }
    }
}

void fuzzFmp4(const QByteArray& rest)
{
    if (rest.size() < 2)
        return;
    const int initSize = uchar(rest.at(0)) << 8 | uchar(rest.at(1));
    const QByteArray init = rest.mid(2, initSize);
    const QByteArray segment = rest.mid(2 + initSize);
    const auto round = livesim::stamps::measureFmp4(init, {segment, segment});
    if (!round)
        return;
    check(round->fragments > 0);
    for (qint64 rounds : {1, 7, 1000000})
        check(livesim::stamps::shiftedFmp4(segment, *round, rounds).size() == segment.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    if (data[0] % 2 == 0)
        fuzzTs(rest);
    else
        fuzzFmp4(rest);
    return 0;
}
