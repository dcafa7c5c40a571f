/*
 * Keeps, for the whole run, what each room is known to offer, and picks and paces the automatic
 * quality from it. RoomQualities is one shared table of learned picture heights, accepted codes
 * and caps per room. chooseAutoQuality only reads that table to turn a surface height into a code.
 * AutoQualityPacer decides when a new choice may happen: its settle and gap timers both lead to
 * consider, which emits mayChoose only once the size has settled, the stream's first picture has
 * come and the minimum gap since moved has passed.
 */
#include "player/AutoQuality.h"

#include "service/Quality.h"

#include <algorithm>
#include <utility>

namespace player {

RoomQualities& RoomQualities::ofRun()
{
    static RoomQualities qualities;
    return qualities;
}

int RoomQualities::nominalHeight(int quality)
{
    const service::QualityRow* row = service::qualityRow(quality);
    // A code missing from the quality table has height 0, so it can never reach a positive surface
    // height.
    return row ? row->nominalHeight : 0;
}

int RoomQualities::height(const QString& room, int quality) const
{
    const auto known = heights.constFind(room);
    if (known != heights.constEnd()) {
        const auto found = known->constFind(quality);
        if (found != known->constEnd())
            return *found;
    }
    return nominalHeight(quality);
}

void RoomQualities::learnHeight(const QString& room, int quality, int height)
{
    // A height of 0 or less is ignored and never overwrites a learned one.
    if (height > 0)
        heights[room][quality] = height;
}

void RoomQualities::learnAccepted(const QString& room, const QList<int>& accepted)
{
    // An empty list keeps the codes learned before.
    if (!accepted.isEmpty())
        acceptedCodes[room] = accepted;
}

void RoomQualities::learnCap(const QString& room, int quality)
{
    if (quality > 0)
        caps[room] = quality;
    else
        caps.remove(room);
}

void RoomQualities::learnReceived(const QString& room, int asked, int received, const QList<int>& accepted)
{
    learnAccepted(room, accepted);
    if (received <= 0)
        return;
    // For example, asked 10000 and received 400: if the room's accepted codes hold 10000, the cap
    // becomes 400; if they do not, nothing is learned.
    if (received == asked)
        learnCap(room, 0);
    else if (received < asked && acceptedCodes.value(room).contains(asked))
        learnCap(room, received);
}

void RoomQualities::forgetAll()
{
    heights.clear();
    acceptedCodes.clear();
    caps.clear();
}

int chooseAutoQuality(const QString& room, int surfaceHeight, const RoomQualities& known)
{
    const QList<int> accepted = known.accepted(room);
    const int cap = known.cap(room);
    const QList<int> playable = service::playedCodes(); // lowest first
    QList<int> candidates;
    for (const int quality : playable) {
        if ((accepted.isEmpty() || accepted.contains(quality)) && (cap <= 0 || quality <= cap))
            candidates.append(quality);
    }
    // With no candidate left, the lowest played code is the answer.
    if (candidates.isEmpty())
        return playable.first();
    // A learned height may put a higher code below a lower one: the smallest picture that is
    // tall enough wins, the lower code between equals.
    int best = 0;
    int bestHeight = 0;
    int tallest = candidates.first();
    for (const int quality : candidates) {
        const int height = known.height(room, quality);
        // A tie keeps the earlier, lower code as the tallest.
        if (height > known.height(room, tallest))
            tallest = quality;
        // For example, with a surface 700 tall and candidate heights 480, 720 and 1080, 480 is too
        // short, 720 wins, and 1080 is not smaller.
        if (height >= surfaceHeight && (best == 0 || height < bestHeight)) {
            best = quality;
            bestHeight = height;
        }
    }
    // best stays 0 when no candidate reaches surfaceHeight.
    return best != 0 ? best : tallest;
}

AutoQualityPacer::AutoQualityPacer(QObject* parent)
    : QObject(parent)
{
    settle.setSingleShot(true);
    settle.setInterval(kSettleMs);
    gap.setSingleShot(true);
    connect(&settle, &QTimer::timeout, this, &AutoQualityPacer::consider);
    connect(&gap, &QTimer::timeout, this, &AutoQualityPacer::consider);
}

void AutoQualityPacer::setTimingForTest(int settleMs, int minGapMs)
{
    settle.setInterval(settleMs);
    this->minGapMs = minGapMs;
}

void AutoQualityPacer::sizeChanged()
{
    // Repeated changes keep pushing the moment back.
    settle.start(); // again from zero at every change
}

void AutoQualityPacer::streamStarted()
{
    pictureCame = false;
    // A gap still running must not reach consider before the new stream's picture.
    gap.stop();
}

void AutoQualityPacer::moved()
{
    sinceMove.start();
}

void AutoQualityPacer::firstPictureCame()
{
    // Only the first call after streamStarted counts.
    if (std::exchange(pictureCame, true))
        return;
    consider();
}

void AutoQualityPacer::consider()
{
    if (settle.isActive() || !pictureCame)
        return; // told again when the size settles or the picture comes
    // Before the first moved the clock is invalid and there is no gap; for example, with 10000 and
    // 3000 elapsed, the gap timer waits 7000 and then consider runs again.
    const qint64 left = sinceMove.isValid() ? minGapMs - sinceMove.elapsed() : 0;
    if (left > 0) {
        gap.start(int(left));
        return;
    }
    emit mayChoose();
}

} // namespace player
