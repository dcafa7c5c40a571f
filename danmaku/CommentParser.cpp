#include "danmaku/CommentParser.h"

#include <nlohmann/json.hpp>

namespace danmaku {

namespace {

// SAX handler: the parser itself is iterative, so a deeply nested body costs memory
// in proportion to its size but never stack.
class CommentSax
{
public:
    using json = nlohmann::json;

    bool null() { return value(Other, nullptr); }
    bool boolean(bool) { return value(Other, nullptr); }
    bool number_integer(json::number_integer_t) { return value(Other, nullptr); }
    bool number_unsigned(json::number_unsigned_t) { return value(Other, nullptr); }
    bool number_float(json::number_float_t, const json::string_t&) { return value(Other, nullptr); }
    bool string(json::string_t& s) { return value(String, &s); }
    bool binary(json::binary_t&) { return value(Other, nullptr); }
    bool start_object(std::size_t)
    {
        value(Object, nullptr);
        ++depth;
        return true;
    }
    bool key(json::string_t& k)
    {
        if (depth == 1)
            topKey = k == "cmd" ? CmdKey : k == "info" ? InfoKey : OtherKey;
        return true;
    }
    bool end_object()
    {
        --depth;
        return true;
    }
    bool start_array(std::size_t)
    {
        value(Array, nullptr);
        ++depth;
        return true;
    }
    bool end_array()
    {
        --depth;
        if (depth == 1)
            inInfo = false;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool topIsObject = false;
    bool hasCmd = false;
    bool cmdIsComment = false;
    bool hasInfo = false;
    bool infoIsArray = false;
    bool hasInfoText = false;
    std::string infoText;

private:
    enum Kind { Object, Array, String, Other };
    enum TopKey { OtherKey, CmdKey, InfoKey };

    bool value(Kind kind, json::string_t* s)
    {
        if (depth == 0) {
            topIsObject = kind == Object;
        } else if (depth == 1 && topIsObject) {
            // A repeated key replaces the earlier value, as in a parsed document.
            if (topKey == CmdKey) {
                hasCmd = true;
                cmdIsComment = kind == String && *s == "DANMU_MSG";
            } else if (topKey == InfoKey) {
                hasInfo = true;
                infoIsArray = kind == Array;
                inInfo = infoIsArray;
                infoIndex = 0;
                hasInfoText = false;
                infoText.clear();
            }
        } else if (depth == 2 && inInfo) {
            if (infoIndex == 1 && kind == String) {
                hasInfoText = true;
                infoText = std::move(*s);
            }
            ++infoIndex;
        }
        return true;
    }

    int depth = 0;
    TopKey topKey = OtherKey;
    bool inInfo = false;
    std::size_t infoIndex = 0;
};

} // namespace

CommentParse parseCommentBody(const char* utf8, std::size_t size)
{
    CommentSax sax;
    CommentParse result;
    const bool parsed = nlohmann::json::sax_parse(utf8, utf8 + size, &sax);
    if (!parsed) {
        result.text = QStringLiteral("body is not JSON");
    } else if (!sax.topIsObject) {
        result.text = QStringLiteral("body is not a JSON object");
    } else if (!sax.hasCmd) {
        result.text = QStringLiteral("no \"cmd\"");
    } else if (!sax.cmdIsComment) {
        result.status = CommentParse::OtherCommand;
    } else if (!sax.hasInfo) {
        result.text = QStringLiteral("DANMU_MSG without \"info\"");
    } else if (!sax.hasInfoText) {
        result.text = QStringLiteral("DANMU_MSG whose \"info\" has no text at index 1");
    } else {
        result.status = CommentParse::Comment;
        result.text = QString::fromUtf8(sax.infoText.data(), int(sax.infoText.size()));
    }
    return result;
}

} // namespace danmaku
