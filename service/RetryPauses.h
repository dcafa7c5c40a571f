#pragma once

namespace service {

// The pause before try number attempt (0 for the first) of something that keeps failing
// against the live service: 1, 2, 4, 8 and 16 s, then 30 s for every later one. Quick enough
// that a short outage costs seconds, and slow enough that a long one does not make the
// program hammer the service. A dropped danmaku connection and a recording whose stream
// cannot be had both wait these pauses.
int retryPauseMs(int attempt);

} // namespace service
