#pragma once

#include <QByteArray>
#include <nlohmann/json.hpp>

namespace service {

// Reads JSON text whose values nest no deeper than maxDepth; deeper text gives a discarded
// value, as text that is not JSON does. Nothing the program reads nests more than a few
// levels, so far deeper nesting is damage, and it is refused while it is read: copying a
// value recurses once per level, and the ordered map copies its values whenever it grows,
// so a value nested a hundred thousand deep would overflow the stack before it is even
// handed back.
inline nlohmann::ordered_json parseBoundedJson(const QByteArray& text, int maxDepth = 64)
{
    using Json = nlohmann::ordered_json;
    bool tooDeep = false;
    const auto limit = [&tooDeep, maxDepth](int depth, Json::parse_event_t, Json&) {
        if (depth > maxDepth)
            tooDeep = true;
        return !tooDeep; // nothing more is kept once the limit was passed
    };
    Json value = Json::parse(text.constData(), text.constData() + text.size(), limit, false);
    if (tooDeep)
        return Json(Json::value_t::discarded);
    return value;
}

} // namespace service
