#include "service/AccessId.h"

#include <algorithm>

namespace service {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

const char* skipBlanks(const char* p, const char* end)
{
    while (p != end && isBlank(*p))
        ++p;
    return p;
}

const char* find(const char* from, const char* end, const char* needle, std::size_t size)
{
    return std::search(from, end, needle, needle + size);
}

// The access_id value at p, just after its key, up to end.
std::optional<QByteArray> valueAt(const char* p, const char* end)
{
    p = skipBlanks(p, end);
    if (p == end || *p != ':')
        return std::nullopt;
    p = skipBlanks(p + 1, end);
    if (p == end || *p != '"')
        return std::nullopt;
    const char* start = ++p;
    while (p != end && p - start <= kMaxAccessIdLength && isAccessIdCharacter(*p))
        ++p;
    if (p == end || *p != '"' || p == start || p - start > kMaxAccessIdLength)
        return std::nullopt;
    return QByteArray(start, int(p - start));
}

// The access_id of a window._render_data_ assignment.
std::optional<QByteArray> readAssignedRenderData(const QByteArray& html)
{
    static constexpr char kAssigned[] = "window._render_data_";
    static constexpr char kScriptEnd[] = "</script";
    static constexpr char kKey[] = "\"access_id\"";
    const char* p = html.constData();
    const char* const end = p + html.size();
    for (;;) {
        const char* name = find(p, end, kAssigned, sizeof kAssigned - 1);
        if (name == end)
            return std::nullopt;
        p = skipBlanks(name + sizeof kAssigned - 1, end);
        if (p == end || *p != '=')
            continue; // named, not assigned
        p = skipBlanks(p + 1, end);
        if (p == end || *p != '{')
            continue;
        // The render data reaches to the end of its script: the key is looked for within it
        // only, and the next assignment after it, so the page is walked about twice at most.
        const char* scriptEnd = find(p, end, kScriptEnd, sizeof kScriptEnd - 1);
        const char* key = find(p, scriptEnd, kKey, sizeof kKey - 1);
        if (key != scriptEnd)
            return valueAt(key + sizeof kKey - 1, scriptEnd);
        if (scriptEnd == end)
            return std::nullopt; // any later assignment lies within what was just searched
        p = scriptEnd;
    }
}

// The access_id of the __RENDER_DATA__ script: its text is the render data URL-encoded.
std::optional<QByteArray> readRenderDataScript(const QByteArray& html)
{
    static constexpr char kId[] = "id=\"__RENDER_DATA__\"";
    static constexpr char kScriptStart[] = "<script";
    static constexpr char kScriptEnd[] = "</script";
    static constexpr char kKey[] = "\"access_id\"";
    const char* p = html.constData();
    const char* const end = p + html.size();
    for (;;) {
        const char* searchedFrom = p;
        const char* id = find(p, end, kId, sizeof kId - 1);
        if (id == end)
            return std::nullopt;
        p = id + sizeof kId - 1;
        // Only as an attribute of a script's own tag: the tag's "<" is the last one before it.
        // The walk back stops where this search began, so the page is walked about twice.
        const char* tagStart = id;
        while (tagStart != searchedFrom && *tagStart != '<' && *tagStart != '>')
            --tagStart;
        if (*tagStart != '<' || end - tagStart < qint64(sizeof kScriptStart - 1)
            || !std::equal(kScriptStart, kScriptStart + sizeof kScriptStart - 1, tagStart))
            continue;
        const char* tagEnd = std::find(p, end, '>');
        if (tagEnd == end)
            return std::nullopt;
        const char* scriptEnd = find(tagEnd, end, kScriptEnd, sizeof kScriptEnd - 1);
        const QByteArray decoded
            = QByteArray::fromPercentEncoding(QByteArray::fromRawData(tagEnd + 1, int(scriptEnd - tagEnd - 1)));
        const char* text = decoded.constData();
        const char* textEnd = text + decoded.size();
        const char* key = find(text, textEnd, kKey, sizeof kKey - 1);
        if (key != textEnd)
            return valueAt(key + sizeof kKey - 1, textEnd);
        if (scriptEnd == end)
            return std::nullopt;
        p = scriptEnd;
    }
}

} // namespace

bool isAccessIdCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-'
        || c == '.';
}

std::optional<QByteArray> readAccessId(const QByteArray& html)
{
    if (std::optional<QByteArray> token = readAssignedRenderData(html))
        return token;
    return readRenderDataScript(html);
}

} // namespace service
