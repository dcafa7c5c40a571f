#pragma once

#include <QByteArray>
#include <optional>

namespace service {

// The token today's hot lists want as w_webid: the access_id of a live page's render data,
// as the live site's area page (areaPageUrl) carries it:
//   <script>window._render_data_ = {"access_id":"<token>", …};</script>
// It expires within hours; the service session keeps it and fetches it again.

constexpr qint64 kMaxAreaPageBytes = 4 * 1024 * 1024; // a larger page is not read
constexpr int kMaxAccessIdLength = 128;

// The first access_id inside a window._render_data_ assignment (from its "{" to the end of
// its script): nothing when there is none, or when its value is empty, longer than
// kMaxAccessIdLength or holds a character other than 0-9, A-Z, a-z, "_" and "-". One pass
// over the page, whatever its size.
std::optional<QByteArray> readAccessId(const QByteArray& html);

} // namespace service
