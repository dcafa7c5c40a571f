#pragma once

#include <QByteArray>
#include <optional>

namespace service {

// The token today's hot lists want as w_webid: the access_id of a live page's render data,
// as the live site's area page (areaPageUrl) carries it, in one of two forms:
//   <script>window._render_data_ = {"access_id":"<token>", …};</script>
//   <script id="__RENDER_DATA__" type="application/json">%7B%22access_id%22%3A%22<token>…</script>
// the second holding the same object URL-encoded. The service hands out a JWT (three base64url
// parts joined by dots, some 850 characters). It expires within hours; the service session
// keeps it and fetches it again.

constexpr qint64 kMaxAreaPageBytes = 4 * 1024 * 1024; // a larger page is not read
constexpr int kMaxAccessIdLength = 4096;

// Whether c may stand in a token: a base64url character or the dot between a JWT's parts.
// Nothing that could change what the hot list's address means ("&", "#", "%", "=", "+",
// blanks, quotes) gets through.
bool isAccessIdCharacter(char c);

// The first access_id inside a window._render_data_ assignment (from its "{" to the end of
// its script), or else inside the __RENDER_DATA__ script: nothing when there is none, or when
// its value is empty, longer than kMaxAccessIdLength or holds a character isAccessIdCharacter
// refuses. Each form is looked for in one pass over the page, whatever its size.
std::optional<QByteArray> readAccessId(const QByteArray& html);

} // namespace service
