/*
 * Turns one received message into comments, super chats, removed super chat ids and problem notes.
 * Packets are split off the buffer onto an explicit stack. Batches compressed with zlib or Brotli
 * are expanded into buffers held in a deque, and their inner packets go back on the stack one
 * level deeper, so nesting is limited by kMaxBatchNesting rather than by recursion. Expansion is
 * capped both per batch and per message. Message bodies lose their invalid UTF-8 before parsing,
 * and a RecentComments, when given, decides whether a parsed comment is kept.
 */
#include "danmaku/PacketDecoder.h"

#include "danmaku/BrotliDecoder.h"
#include "danmaku/CommentParser.h"
#include "danmaku/Inflater.h"
#include "danmaku/PacketCodec.h"
#include "danmaku/RecentComments.h"

#include <QtEndian>
#include <cstring>
#include <deque>
#include <vector>

namespace danmaku {

namespace {

struct PacketView
{
    const char* data;
    qsizetype size;
    int depth; // number of batches this packet was inflated from
};

// Splits a buffer into its packets, front to back, and pushes them so that the last
// one is handled first.
void pushPackets(const char* data, qsizetype size, int depth, std::vector<PacketView>& stack, QStringList& problems)
{
    qsizetype pos = 0;
    while (pos < size) {
        const qsizetype remaining = size - pos;
        if (remaining < kHeaderLength) {
            problems
                << QStringLiteral("danmaku: %1 trailing bytes shorter than a packet header dropped").arg(remaining);
            break;
        }
        const quint32 length = qFromBigEndian<quint32>(data + pos);
        // A length under 16 could not hold its own header, and a length of 0 would never advance
        // pos. The rest cannot be framed, so it is dropped.
        if (length < quint32(kHeaderLength)) {
            problems << QStringLiteral("danmaku: packet length %1 below the header length; rest of buffer dropped")
                            .arg(length);
            break;
        }
        // A length claiming more than remains is cut to the remainder: 100 bytes left with length
        // 300 gives a 100-byte view.
        const qsizetype packetSize = qsizetype(length) < remaining ? qsizetype(length) : remaining;
        stack.push_back({data + pos, packetSize, depth});
        pos += packetSize;
    }
}

bool isValidContinuation(unsigned char c)
{
    // Continuation bytes have the form 10xxxxxx.
    return (c & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at p (at most n bytes available), or 0.
int validSequenceLength(const unsigned char* p, qsizetype n)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    // 0xC0 and 0xC1 are excluded because they could only start overlong two-byte forms.
    if (c >= 0xC2 && c <= 0xDF)
        return n >= 2 && isValidContinuation(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (n < 3 || !isValidContinuation(p[1]) || !isValidContinuation(p[2]))
            return 0;
        if (c == 0xE0 && p[1] < 0xA0)
            return 0; // overlong
        if (c == 0xED && p[1] >= 0xA0)
            return 0; // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (n < 4 || !isValidContinuation(p[1]) || !isValidContinuation(p[2]) || !isValidContinuation(p[3]))
            return 0;
        if (c == 0xF0 && p[1] < 0x90)
            return 0; // overlong
        if (c == 0xF4 && p[1] >= 0x90)
            return 0; // beyond U+10FFFF
        return 4;
    }
    // Any other lead byte, whether a stray continuation byte or 0xF5 to 0xFF, is invalid.
    return 0;
}

} // namespace

namespace {

// Length of the valid UTF-8 prefix of data.
qsizetype validPrefix(const char* data, qsizetype size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    qsizetype pos = 0;
    while (pos < size) {
        // Most of a message body is ASCII: skip it eight bytes at a time.
        while (pos + 8 <= size) {
            quint64 word;
            std::memcpy(&word, p + pos, 8);
            // A byte with its high bit set ends the fast path, and checking goes on sequence by
            // sequence from that word's start.
            if (word & 0x8080808080808080ULL)
                break;
            pos += 8;
        }
        if (pos >= size)
            break;
        const int n = validSequenceLength(p + pos, size - pos);
        // The prefix ends at the first invalid sequence, including one cut short by the end of
        // data.
        if (n == 0)
            break;
        pos += n;
    }
    return pos;
}

// The outcome of expanding a batch, whichever compression it used.
enum class Expansion { Ok, Corrupt, TooLarge };

Expansion expansion(Inflater::Result result)
{
    // Both decoders' results map onto one outcome, so the batch branch treats zlib and Brotli
    // alike.
    return result == Inflater::Ok     ? Expansion::Ok
        : result == Inflater::Corrupt ? Expansion::Corrupt
                                      : Expansion::TooLarge;
}

Expansion expansion(BrotliDecoder::Result result)
{
    return result == BrotliDecoder::Ok     ? Expansion::Ok
        : result == BrotliDecoder::Corrupt ? Expansion::Corrupt
                                           : Expansion::TooLarge;
}

} // namespace

QByteArray dropInvalidUtf8(const char* data, qsizetype size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    qsizetype pos = validPrefix(data, size);
    // Fully valid input is copied whole without the slower loop.
    if (pos == size)
        return QByteArray(data, int(size));

    QByteArray clean(data, int(pos));
    while (pos < size) {
        const int n = validSequenceLength(p + pos, size - pos);
        // Only the one bad byte is skipped, and the next is tried as a fresh start: E4 41 keeps
        // the 41.
        if (n == 0) {
            ++pos;
            continue;
        }
        clean.append(data + pos, n);
        pos += n;
    }
    return clean;
}

DecodedMessage decodeMessage(const QByteArray& message, RecentComments* recent)
{
    DecodedMessage result;
    // Inflated batches stay alive until the whole message is handled; the views point into them.
    std::deque<QByteArray> inflated;
    qsizetype inflatedTotal = 0;
    std::vector<PacketView> stack;
    // Top-level packets start at depth 0.
    pushPackets(message.constData(), message.size(), 0, stack, result.problems);

    // One decoder of each kind is reused for every batch in this message.
    Inflater inflater;
    BrotliDecoder brotli;
    while (!stack.empty()) {
        const PacketView packet = stack.back();
        stack.pop_back();
        const auto* header = reinterpret_cast<const uchar*>(packet.data);
        const quint16 version = qFromBigEndian<quint16>(header + 6);
        const quint32 operation = qFromBigEndian<quint32>(header + 8);
        const char* body = packet.data + kHeaderLength;
        const qsizetype bodySize = packet.size - kHeaderLength;

        // The join reply is flagged whatever the version, before any batch handling.
        if (operation == JoinReplyOperation)
            result.joinReplied = true;
        if (version == ZlibBatchVersion || version == BrotliBatchVersion) {
            if (packet.depth >= kMaxBatchNesting) {
                result.problems
                    << QStringLiteral("danmaku: batch nested deeper than %1 levels dropped").arg(kMaxBatchNesting);
                continue;
            }
            // Budget is the smaller of the per-batch limit and what the message total still
            // allows. Once the message nears its total, budget falls below kMaxInflatedBody.
            const qsizetype budget = std::min(kMaxInflatedBody, kMaxInflatedPerMessage - inflatedTotal);
            QByteArray out;
            const Expansion status = version == ZlibBatchVersion
                ? expansion(inflater.inflate(body, bodySize, budget, out))
                : expansion(brotli.decode(body, bodySize, budget, out));
            if (status == Expansion::Corrupt) {
                result.problems << QStringLiteral("danmaku: batch does not inflate; rest of message dropped");
                // A corrupt batch ends the whole message, including packets still on the stack.
                break;
            }
            if (status == Expansion::TooLarge) {
                // A budget below the per-batch limit means the message total was hit, and later
                // batches could only hit it again. Otherwise only this batch was too large, and it
                // alone is skipped.
                if (budget < kMaxInflatedBody) {
                    result.problems << QStringLiteral("danmaku: message inflates past %1 bytes; rest dropped")
                                           .arg(kMaxInflatedPerMessage);
                    break;
                }
                result.problems
                    << QStringLiteral("danmaku: batch inflating past %1 bytes dropped").arg(kMaxInflatedBody);
                continue;
            }
            inflatedTotal += out.size();
            // Pushing onto a deque keeps references to earlier elements valid, so views into
            // earlier buffers remain usable.
            inflated.push_back(std::move(out));
            const QByteArray& buffer = inflated.back();
            pushPackets(buffer.constData(), buffer.size(), packet.depth + 1, stack, result.problems);
            continue;
        }
        // Heartbeat-version packets and any operation other than a message carry nothing to parse.
        if (version == HeartbeatVersion || operation != MessageOperation)
            continue;

        // Valid text, the usual case, is parsed where it lies.
        QByteArray cleaned;
        const char* text = body;
        qsizetype textSize = bodySize;
        // Only a body with invalid UTF-8 is copied; any other is parsed in place.
        if (validPrefix(body, bodySize) != bodySize) {
            cleaned = dropInvalidUtf8(body, bodySize);
            text = cleaned.constData();
            textSize = cleaned.size();
        }
        CommentParse parse = parseCommentBody(text, std::size_t(textSize));
        if (parse.status == CommentParse::Comment) {
            // Without a RecentComments every parsed comment is kept; with one, admit decides.
            if (!recent || recent->admit(parse))
                result.comments.push_back({std::move(parse.text), parse.sentMs, parse.senderUid});
        } else if (parse.status == CommentParse::Malformed) {
            result.problems << QStringLiteral("danmaku: message skipped: ") + parse.text;
        } else if (mayBeSuperChat(text, std::size_t(textSize))) {
            SuperChatEvent event = readSuperChatBody(text, std::size_t(textSize));
            if (event.kind == SuperChatEvent::Added)
                result.superChats.push_back(std::move(event.superChat));
            else if (event.kind == SuperChatEvent::Removed)
                result.removedSuperChats += event.removedIds;
            else if (event.kind == SuperChatEvent::Malformed)
                result.problems << QStringLiteral("danmaku: message skipped: ") + event.problem;
        }
    }
    return result;
}

QStringList DecodedMessage::texts() const
{
    QStringList out;
    out.reserve(comments.size());
    for (const Comment& comment : comments)
        out << comment.text;
    return out;
}

} // namespace danmaku
