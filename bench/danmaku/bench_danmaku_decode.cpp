// Decode throughput of realistic compressed batches, against zlib's own inflate of the same
// batches as the floor. Prints comments per second for both and their ratio.
#include "danmaku/PacketBuilder.h"
#include "danmaku/PacketCodec.h"
#include "danmaku/PacketDecoder.h"
#include "danmaku/RecentComments.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>
#include <zlib.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Batch
{
    QByteArray message; // the whole version-2 packet as the server sends it
    int comments;
};

// One DANMU_MSG body in the service's shape, with the fields that differ between viewers
// (ids, names, times, hashes, medals) filled at random so that zlib gets a fair job.
QByteArray realisticBody(QRandomGenerator& random, const QString& text)
{
    // Yields a value in [0, bound) as decimal text, so number(10) gives one of "0" to "9".
    const auto number = [&random](quint32 bound) { return QByteArray::number(random.bounded(bound)); };
    // Returns twice as many hex characters as random bytes, e.g. hex(16) gives a 32-character id.
    const auto hex = [&random](int bytes) {
        QByteArray raw(bytes, Qt::Uninitialized);
        for (char& c : raw)
            c = char(random.bounded(256));
        return raw.toHex();
    };
    // A millisecond time; the body's later "ts" field is ts / 1000, so both times in one comment
    // agree.
    const qint64 ts = 1690000000000LL + random.bounded(100000000);
    // The text goes in as UTF-8 with no JSON escaping, so the words used here hold no quote or
    // backslash.
    QByteArray escaped = text.toUtf8();
    // The text appears twice, once inside the doubly escaped "extra" string and once as the plain
    // second element of "info", as in the service's messages.
    return "{\"cmd\":\"DANMU_MSG\",\"info\":[[0,1,25," + number(16777216) + "," + QByteArray::number(ts) + ","
        + number(2000000000) + ",0,\"" + hex(4) + "\",0,0,0,\"\",0,\"{}\",\"{}\",{\"mode\":0,\"show_player_type\":0,"
        + "\"extra\":\"{\\\"send_from_me\\\":false,\\\"mode\\\":0,\\\"color\\\":" + number(16777216)
        + ",\\\"dm_type\\\":0,\\\"font_size\\\":25,\\\"player_mode\\\":1,\\\"show_player_type\\\":0,"
        + "\\\"content\\\":\\\"" + escaped + "\\\",\\\"user_hash\\\":\\\"" + number(4000000000u)
        + "\\\",\\\"emoticon_unique\\\":\\\"\\\",\\\"bulge_display\\\":0,\\\"recommend_score\\\":" + number(10)
        + ",\\\"main_state_dm_color\\\":\\\"\\\",\\\"objective_state_dm_color\\\":\\\"\\\",\\\"direction\\\":0,"
        + "\\\"pk_direction\\\":0,\\\"quartet_direction\\\":0,\\\"anniversary_crowd\\\":0,"
        + "\\\"yeah_space_type\\\":\\\"\\\",\\\"yeah_space_url\\\":\\\"\\\",\\\"jump_to_url\\\":\\\"\\\","
        + "\\\"space_type\\\":\\\"\\\",\\\"space_url\\\":\\\"\\\",\\\"animation\\\":{},\\\"emots\\\":null,"
        + "\\\"is_audited\\\":false,\\\"id_str\\\":\\\"" + hex(16) + "\\\"}\"},{\"activity_identity\":\"\","
        + "\"activity_source\":0,\"not_show\":0},0],\"" + escaped + "\",[" + number(2000000000) + ",\"user_" + hex(3)
        + "\",0,0,0,10000,1,\"\"],[" + number(30) + ",\"medal" + hex(2) + "\",\"streamer\"," + number(30000000) + ","
        + number(16777216) + ",\"\",0," + number(16777216) + "," + number(16777216) + "," + number(16777216) + ",0,1,"
        + number(700000000) + "],[" + number(60) + ",0," + number(16777216) + ",\"\\u003e50000\",0],[\"\",\"\"],0,"
        + number(4) + ",null,{\"ts\":" + QByteArray::number(ts / 1000) + ",\"ct\":\"" + hex(4).toUpper()
        + "\"},0,0,null,null,0," + number(200) + ",[" + number(30) + "],null],\"dm_v2\":\"\"}";
}

std::vector<Batch> makeBatches(int count)
{
    // A fixed seed, so every run builds the same batches and figures from different runs compare.
    QRandomGenerator random(20240601);
    const QStringList words
        = {QStringLiteral("草"), QStringLiteral("【同传】今天的配信开始了"), QStringLiteral("hello"),
            QStringLiteral("哈哈哈哈哈"), QStringLiteral("888888"), QStringLiteral("可爱"), QStringLiteral("awsl"),
            QStringLiteral("这个游戏好难啊"), QStringLiteral("おつかれさまでした"), QStringLiteral("?????")};
    std::vector<Batch> batches;
    for (int b = 0; b < count; ++b) {
        // bounded(41) gives 0 to 40, so each batch holds 10 to 50 comments.
        const int n = 10 + int(random.bounded(41));
        QByteArray packets;
        for (int i = 0; i < n; ++i) {
            QString text = words.at(int(random.bounded(words.size())));
            text += QString::number(random.bounded(100000));
            // Each comment becomes its own plain-JSON message packet; the packets are concatenated
            // in order.
            packets += danmaku::encodePacket(
                danmaku::MessageOperation, danmaku::PlainJsonVersion, realisticBody(random, text));
        }
        // The concatenated packets become the body of one batch packet, kept with their count as
        // the expected number of decoded texts.
        batches.push_back({testpackets::batchPacket(packets), n});
    }
    return batches;
}

// zlib alone: inflate each batch's body, no parsing.
qint64 inflateAll(const std::vector<Batch>& batches, std::vector<unsigned char>& scratch)
{
    qint64 total = 0;
    for (const Batch& batch : batches) {
        // In, the scratch capacity; out, the inflated length. A batch that would inflate past the
        // capacity fails and aborts.
        uLongf size = uLongf(scratch.size());
        // The compressed body starts right after the fixed header of the outer packet.
        const auto* body = reinterpret_cast<const Bytef*>(batch.message.constData() + danmaku::kHeaderLength);
        // Any failure aborts, as a floor timed on failed inflates would mean nothing.
        if (uncompress(scratch.data(), &size, body, uLong(batch.message.size() - danmaku::kHeaderLength)) != Z_OK)
            std::abort();
        total += qint64(size);
    }
    return total;
}

// Decodes each batch with no memory between batches, counting the texts it yields.
qint64 decodeAll(const std::vector<Batch>& batches)
{
    qint64 comments = 0;
    for (const Batch& batch : batches)
        comments += danmaku::decodeMessage(batch.message).texts().size();
    return comments;
}

// As a connection decodes: with its memory of recent comments, which shows mirrored copies once.
qint64 decodeAllRemembering(const std::vector<Batch>& batches)
{
    qint64 comments = 0;
    // One memory shared by all batches in order, as a single connection keeps it over its life.
    danmaku::RecentComments recent;
    for (const Batch& batch : batches)
        comments += danmaku::decodeMessage(batch.message, &recent).texts().size();
    return comments;
}

// Keeps the shortest round: other work on the machine can only lengthen one.
template <typename F> double bestSeconds(F&& work, int rounds)
{
    // A start far above any real round, so the first round always replaces it.
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

} // namespace

int main()
{
    // 400 batches of 10 to 50 comments each, about 12000 comments in all.
    const std::vector<Batch> batches = makeBatches(400);
    qint64 comments = 0;
    qint64 compressed = 0;
    for (const Batch& batch : batches) {
        comments += batch.comments;
        compressed += batch.message.size();
    }
    // 1 MiB of scratch, reused by every inflate.
    std::vector<unsigned char> scratch(1 << 20);
    // Adding each result to a volatile keeps the timed work from being dropped as unused.
    volatile qint64 sink = 0;

    // Both decoders must return every comment before any timing, or the speeds would be of wrong
    // work.
    if (decodeAll(batches) != comments || decodeAllRemembering(batches) != comments) {
        std::fprintf(stderr, "decoder lost comments\n");
        return 1;
    }
    // One untimed inflate for the inflated byte total, which also warms caches before the timed
    // rounds.
    const qint64 inflated = inflateAll(batches, scratch);
    const int rounds = 15;
    const double inflateSeconds = bestSeconds([&] { sink = sink + inflateAll(batches, scratch); }, rounds);
    const double decodeSeconds = bestSeconds([&] { sink = sink + decodeAll(batches); }, rounds);
    const double rememberingSeconds = bestSeconds([&] { sink = sink + decodeAllRemembering(batches); }, rounds);

    std::printf("batches: %zu, comments: %lld, compressed %lld bytes, inflated %lld bytes (%.0f bytes per comment)\n",
        batches.size(), static_cast<long long>(comments), static_cast<long long>(compressed),
        static_cast<long long>(inflated), double(inflated) / double(comments));
    std::printf("zlib inflate alone: %.0f comments/s (%.1f MB/s inflated)\n", double(comments) / inflateSeconds,
        double(inflated) / inflateSeconds / 1e6);
    std::printf("full decode:        %.0f comments/s\n", double(comments) / decodeSeconds);
    std::printf("as a connection:    %.0f comments/s (with the memory of recent comments)\n",
        double(comments) / rememberingSeconds);
    // Above 1 means decoding costs more than inflating alone; e.g. 0.3 s against 0.2 s prints
    // 1.50.
    std::printf("decode / inflate time ratio: %.2f (goal: at most 2)\n", decodeSeconds / inflateSeconds);
    return 0;
}
