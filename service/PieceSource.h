#pragma once

#include <QByteArray>
#include <QString>

namespace service {

// Where the bytes of a stream come from, read piece by piece on a worker thread: the body of
// one HTTP answer today (StreamReader); a follower of a playlist, handing out the bytes of
// one segment after another, would be another.
class PieceSource
{
public:
    enum class Read { Piece, End, Failed };

    static constexpr int kPieceSize = 512;

    virtual ~PieceSource() = default;

    // The next piece into piece: Piece with at most kPieceSize bytes (possibly none, when
    // nothing came within a short wait, so that the caller can look at its stop flag), End
    // when the stream is over, Failed when it broke or fell silent for longer than its bound.
    virtual Read readPiece(QByteArray& piece) = 0;
    virtual QString errorString() const = 0;
};

} // namespace service
