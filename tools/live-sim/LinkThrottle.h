#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

namespace livesim {

// One shared link that every stream of the simulator goes through, as the streams of several
// tiles share the user's connection: a token bucket filled at bytesPerSecond and holding at
// most a tenth of a second of it. Lives on the simulator's one thread.
class LinkThrottle
{
public:
    explicit LinkThrottle(qint64 bytesPerSecond);

    qint64 bytesPerSecond() const { return m_rate; }

    // How many of wanted bytes may go out now; those are taken from the bucket.
    qint64 take(qint64 wanted);

private:
    qint64 m_rate;
    qint64 m_capacity;
    double m_tokens = 0;
    QElapsedTimer m_clock;
    qint64 m_lastMs = 0;
};

} // namespace livesim
