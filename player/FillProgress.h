#pragma once

#include <QElapsedTimer>
#include <QtGlobal>
#include <utility>

namespace player {

// Whether a tile that shows no picture yet is still being filled toward its start threshold.
// On a link that brings the stream little faster than it plays, the first few hundred
// kilobytes take longer than the playback watchdog's 3 s; reloading then would start the
// download from zero every time and the tile would never play. So a tile whose download
// brought data since the last look, and that has not handed a file to its player yet, is
// given time, for at most limitMs since its reload. A download that brought nothing is not.
// A file handed to the player since the last look gets until the next look to start playing,
// within the same limit: on a loaded machine the player may need more than what is left of
// the tick in which the threshold was reached. A player that still opens the file or fills
// its own buffer after that is starting, not stalled, and gets the same limit: with nine tiles
// starting at once a busy machine can take several looks before the first picture.
// GUI thread only.
class FillProgress
{
public:
    static constexpr qint64 kLimitMs = 20000;

    // A reload begins filling afresh; pieces is the fetcher's count of pieces written so far.
    void restart(quint64 pieces)
    {
        m_lastPieces = pieces;
        m_handedOver = false;
        m_handedSinceLook = false;
        m_clock.start();
    }

    // The download reached its start threshold and the file went to the player.
    void handedOver()
    {
        m_handedOver = true;
        m_handedSinceLook = true;
    }

    // One look: true while the tile should be left to fill or its player to start.
    // playerStarting: the player is opening its file or filling its buffer.
    bool stillFilling(quint64 pieces, bool playerStarting)
    {
        const bool arrived = pieces != m_lastPieces;
        m_lastPieces = pieces;
        const bool withinLimit = m_clock.isValid() && m_clock.elapsed() < m_limitMs;
        if (std::exchange(m_handedSinceLook, false))
            return withinLimit;
        if (m_handedOver)
            return playerStarting && withinLimit;
        return arrived && withinLimit;
    }

    void setLimitForTest(qint64 ms) { m_limitMs = ms; }

private:
    QElapsedTimer m_clock;
    quint64 m_lastPieces = 0;
    bool m_handedOver = false;
    bool m_handedSinceLook = false;
    qint64 m_limitMs = kLimitMs;
};

} // namespace player
