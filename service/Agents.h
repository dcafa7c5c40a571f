#pragma once

#include <QByteArray>

namespace service {

// The User-Agent values the live service and the code-hosting pages are asked with.
extern const QByteArray kStreamAgent; // stream downloads and recordings
extern const QByteArray kPageAgent; // code-hosting pages and the payment image
extern const QByteArray kRoomPageAgent; // a room's web page (short room number lookup)
// A current desktop browser: every request of today's form (API, pages, cookie and keys,
// streams). The service refuses requests from agents it takes for outdated; keep it current.
extern const QByteArray kBrowserAgent;

} // namespace service
