#pragma once

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>

namespace service {

class StreamFile;
class StreamRoad;

// The one loop from an open stream road into a stream file, for a tile's cache as for a part
// of a recording: every piece the road hands out (its silences bounded by the road's silence
// bound) is written through at once, a sign of life is raised for the caller's watchdog, and
// the caller hears of each written piece; until the stream ends or breaks, the file takes no
// more, or the caller lowers keepGoing. What the file holds and whether it stays are the
// caller's: the pump neither removes nor reports.
//
// Blocking, on the caller's worker thread; each wait ends soon after keepGoing is found false.
class StreamPump
{
public:
    enum class End {
        StreamEnded, // the stream ended
        StreamFailed, // a read failed: the stream broke or was silent too long (errorString)
        WriteFailed, // the file took no more (errorString); the piece it refused is left out whole
        Stopped, // keepGoing was found false
    };

    // written: called after each written piece with the count of pieces this pump wrote.
    using Written = std::function<void(quint64 pieces)>;

    StreamPump(StreamRoad& road, StreamFile& file, const std::atomic<bool>& keepGoing, std::atomic<bool>& alive);
    StreamPump(const StreamPump&) = delete;
    StreamPump& operator=(const StreamPump&) = delete;

    End run(const Written& written = {});
    QString errorString() const { return m_error; }

private:
    StreamRoad& m_road;
    StreamFile& m_file;
    const std::atomic<bool>& m_keepGoing;
    std::atomic<bool>& m_alive;
    QString m_error;
};

} // namespace service
