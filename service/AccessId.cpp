#include "service/AccessId.h"

#include <algorithm>

namespace service {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isTokenCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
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
    while (p != end && p - start <= kMaxAccessIdLength && isTokenCharacter(*p))
        ++p;
    if (p == end || *p != '"' || p == start || p - start > kMaxAccessIdLength)
        return std::nullopt;
    return QByteArray(start, int(p - start));
}

} // namespace

std::optional<QByteArray> readAccessId(const QByteArray& html)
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

} // namespace service
