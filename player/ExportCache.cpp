#include "player/ExportCache.h"

#include "service/Report.h"

#include <QFile>
#include <QSaveFile>

namespace player {

namespace {

constexpr qint64 kPieceSize = 1 << 20;

} // namespace

ExportCache::ExportCache(QObject* parent)
    : QThread(parent)
{ }

ExportCache::~ExportCache()
{
    keepGoing = false;
    wait();
}

void ExportCache::setArgs(const QString& ori, const QString& dst)
{
    if (isRunning())
        return;
    this->ori = ori;
    this->dst = dst;
}

void ExportCache::run()
{
    // Set before the start and left alone while the copy runs.
    const QString from = ori;
    const QString to = dst;
    auto fail = [this, &to](const QString& why) {
        service::report(service::Severity::Handled, QStringLiteral("cache export to %1: %2").arg(to, why));
        emit finish(false, to);
    };

    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return fail(source.errorString());
    // The stream fetcher goes on appending to the source: the copy takes what is there when
    // each piece is read and ends where the file ends at that moment.
    QSaveFile target(to);
    target.setDirectWriteFallback(false);
    if (!target.open(QIODevice::WriteOnly))
        return fail(target.errorString());
    QByteArray piece;
    while (keepGoing) {
        piece = source.read(kPieceSize);
        if (piece.isEmpty())
            break;
        if (target.write(piece) != piece.size())
            return fail(target.errorString());
    }
    if (source.error() != QFileDevice::NoError)
        return fail(source.errorString());
    if (!keepGoing)
        return; // the tile goes away; the unfinished copy is thrown away with target
    if (!target.commit())
        return fail(target.errorString());
    emit finish(true, to);
}

} // namespace player
