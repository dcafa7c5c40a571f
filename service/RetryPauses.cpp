/*
 * Maps a retry attempt number to its pause from a fixed table.
 */
#include "service/RetryPauses.h"

#include <iterator>

namespace service {

int retryPauseMs(int attempt)
{
    static constexpr int pauses[] = {1000, 2000, 4000, 8000, 16000};
    // Attempt 5 and later, and any negative attempt, wait 30000 ms.
    return attempt >= 0 && attempt < int(std::size(pauses)) ? pauses[attempt] : 30000;
}

} // namespace service
