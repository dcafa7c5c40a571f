#pragma once

#include <QByteArray>

namespace service {

// The User-Agent values the live service and the code-hosting pages are asked with.
extern const QByteArray kStreamAgent; // stream downloads and recordings
extern const QByteArray kPageAgent; // code-hosting pages and the payment image
extern const QByteArray kRoomPageAgent; // a room's web page (short room number lookup)

} // namespace service
