// libFuzzer entry point for the danmaku message decoder: every byte string a server could
// send must decode without crashing, hanging or leaking.
//
// The same bytes, made valid UTF-8, are also read as one message body, and the comment
// reader's verdict must be exactly what a complete JSON document parse says: the reader
// skips most of a body without keeping it, and this is what keeps that skipping honest.
// Of a comment, the send time and sender uid must be the document's too, and a mirror mark
// the reader finds must be in the document's extra text. The bytes are also decoded with a
// memory of recent comments, which hands on no more comments than the decoding without it.
#include "danmaku/CommentParser.h"
#include "danmaku/PacketDecoder.h"
#include "danmaku/RecentComments.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace {

using json = nlohmann::json;

// info[outer][inner] as the reader keeps it: a whole number of at most 18 digits.
std::optional<qint64> wholeField(const json& info, std::size_t outer, std::size_t inner)
{
    constexpr qint64 kBound = 1000000000000000000LL; // 10^18
    if (!info.is_array() || info.size() <= outer || !info[outer].is_array() || info[outer].size() <= inner)
        return std::nullopt;
    const json& value = info[outer][inner];
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number < std::uint64_t(kBound) ? std::optional<qint64>(qint64(number)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        return number > -kBound && number < kBound ? std::optional<qint64>(number) : std::nullopt;
    }
    return std::nullopt;
}

// Whether the extra text of info[0][15] holds "is_mirror": true (blanks allowed before true).
bool extraMarksMirror(const json& info)
{
    if (!info.is_array() || info.empty() || !info[0].is_array() || info[0].size() <= 15 || !info[0][15].is_object())
        return false;
    const auto extra = info[0][15].find("extra");
    if (extra == info[0][15].end() || !extra->is_string())
        return false;
    const std::string& text = extra->get_ref<const std::string&>();
    const std::string key = "\"is_mirror\":";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        std::size_t value = at + key.size();
        while (value < text.size() && text[value] == ' ')
            ++value;
        if (text.compare(value, 4, "true") == 0)
            return true;
    }
    return false;
}

danmaku::CommentParse parseWithDocument(const QByteArray& body)
{
    danmaku::CommentParse result;
    const json document = json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (document.is_discarded()) {
        result.text = QStringLiteral("body is not JSON");
        return result;
    }
    if (!document.is_object()) {
        result.text = QStringLiteral("body is not a JSON object");
        return result;
    }
    const auto cmd = document.find("cmd");
    if (cmd == document.end()) {
        result.text = QStringLiteral("no \"cmd\"");
        return result;
    }
    const bool mirrorCmd = cmd->is_string() && cmd->get_ref<const std::string&>() == "DANMU_MSG_MIRROR";
    if (!mirrorCmd && (!cmd->is_string() || cmd->get_ref<const std::string&>() != "DANMU_MSG")) {
        result.status = danmaku::CommentParse::OtherCommand;
        return result;
    }
    const auto info = document.find("info");
    if (info == document.end()) {
        result.text = QStringLiteral("DANMU_MSG without \"info\"");
        return result;
    }
    if (!info->is_array() || info->size() < 2 || !(*info)[1].is_string()) {
        result.text = QStringLiteral("DANMU_MSG whose \"info\" has no text at index 1");
        return result;
    }
    const std::string& text = (*info)[1].get_ref<const std::string&>();
    result.status = danmaku::CommentParse::Comment;
    result.text = QString::fromUtf8(text.data(), int(text.size()));
    // Set when the document says the comment is mirrored; the reader may see a mark that
    // is written with other escapes as not there, but never one that is not there.
    result.mirrored = mirrorCmd || extraMarksMirror(*info);
    result.sentMs = wholeField(*info, 0, 4);
    result.senderUid = wholeField(*info, 2, 0);
    return result;
}

void compareWithDocument(const char* data, std::size_t size)
{
    const QByteArray body = danmaku::dropInvalidUtf8(data, qsizetype(size));
    const danmaku::CommentParse read = danmaku::parseCommentBody(body.constData(), std::size_t(body.size()));
    const danmaku::CommentParse expected = parseWithDocument(body);
    if (read.status != expected.status || read.text != expected.text) {
        std::fprintf(stderr, "comment reader disagrees with the document parse: status %d \"%s\", expected %d \"%s\"\n",
            int(read.status), read.text.toUtf8().constData(), int(expected.status), expected.text.toUtf8().constData());
        std::abort();
    }
    if (read.status != danmaku::CommentParse::Comment)
        return;
    if (read.sentMs != expected.sentMs || read.senderUid != expected.senderUid) {
        std::fprintf(stderr, "comment reader disagrees with the document parse on the send time or the sender\n");
        std::abort();
    }
    if (read.mirrored && !expected.mirrored) {
        std::fprintf(stderr, "comment reader sees a mirror mark the document does not hold\n");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray message = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const danmaku::DecodedMessage decoded = danmaku::decodeMessage(message);
    // Touch the results so that nothing is optimised away.
    volatile qsizetype total = 0;
    for (const QString& comment : decoded.texts())
        total = total + comment.size();
    danmaku::RecentComments recent;
    const danmaku::DecodedMessage once = danmaku::decodeMessage(message, &recent);
    if (once.texts().size() > decoded.texts().size() || recent.size() > danmaku::RecentComments::kCapacity)
        std::abort();

    compareWithDocument(reinterpret_cast<const char*>(data), size);
    return 0;
}
