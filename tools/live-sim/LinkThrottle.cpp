/*
 * Each take refills the bucket by the time elapsed since the last take, caps it, and hands out
 * whole tokens only.
 */
#include "LinkThrottle.h"

#include <algorithm>

namespace livesim {

LinkThrottle::LinkThrottle(qint64 bytesPerSecond)
    : m_rate(std::max<qint64>(1, bytesPerSecond))
    , m_capacity(std::max<qint64>(1, m_rate / 10))
{
    m_clock.start();
}

qint64 LinkThrottle::take(qint64 wanted)
{
    const qint64 now = m_clock.elapsed();
    // Example: at 1000 bytes a second, 50 ms since the last call adds 50 tokens, never beyond the
    // capacity of 100, a tenth of a second's worth.
    m_tokens = std::min(double(m_capacity), m_tokens + double(now - m_lastMs) * double(m_rate) / 1000.0);
    m_lastMs = now;
    const qint64 granted = std::clamp<qint64>(qint64(m_tokens), 0, wanted);
    m_tokens -= double(granted);
    return granted;
}

} // namespace livesim
