// libFuzzer entry point for the danmaku message decoder: every byte string a server could
// send must decode without crashing, hanging or leaking.
//
// The same bytes, made valid UTF-8, are also read as one message body, and the comment
// reader's verdict must be exactly what a complete JSON document parse says: the reader
// skips most of a body without keeping it, and this is what keeps that skipping honest.
#include "danmaku/CommentParser.h"
#include "danmaku/PacketDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace {

danmaku::CommentParse parseWithDocument(const QByteArray& body)
{
    using json = nlohmann::json;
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
    if (!cmd->is_string() || cmd->get_ref<const std::string&>() != "DANMU_MSG") {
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
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray message = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const danmaku::DecodedMessage decoded = danmaku::decodeMessage(message);
    // Touch the results so that nothing is optimised away.
    volatile qsizetype total = 0;
    for (const QString& comment : decoded.comments)
        total = total + comment.size();

    compareWithDocument(reinterpret_cast<const char*>(data), size);
    return 0;
}
