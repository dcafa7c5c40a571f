#include "service/StreamPump.h"

#include "service/StreamFile.h"
#include "service/StreamRoad.h"

namespace service {

StreamPump::StreamPump(StreamRoad& road, StreamFile& file, const std::atomic<bool>& keepGoing, std::atomic<bool>& alive)
    : m_road(road)
    , m_file(file)
    , m_keepGoing(keepGoing)
    , m_alive(alive)
{ }

StreamPump::End StreamPump::run(const Written& written)
{
    QByteArray piece;
    quint64 pieces = 0;
    for (;;) {
        if (!m_keepGoing)
            return End::Stopped;
        const StreamRoad::Read read = m_road.readPiece(piece);
        if (read == StreamRoad::Read::End)
            return End::StreamEnded;
        if (read == StreamRoad::Read::Failed) {
            m_error = m_road.errorString();
            return End::StreamFailed;
        }
        // A piece that came after the stop is not wanted any more.
        if (!m_keepGoing)
            return End::Stopped;
        if (piece.isEmpty())
            continue;
        // Written through at once, so that a file cut off by a crash or power loss keeps what
        // came, and a full disk is known at the piece it could not take.
        if (!m_file.append(piece)) {
            m_error = m_file.errorString();
            return End::WriteFailed;
        }
        // Only bytes are signs of life, whatever the stream's kind: a playlist that moves on
        // while its segments fail brings none, and the watchdog must hear it.
        m_alive = true;
        if (written)
            written(++pieces);
        else
            ++pieces;
    }
}

} // namespace service
