#pragma once

#include "SimState.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace livesim {

// The play addresses today's service hands out (getRoomPlayInfo): per room what its scenario
// offers ("offer": FLV, HLS in MPEG-TS or fragmented MP4, AVC or HEVC), at which qualities
// ("qualities"), and from which hosts ("badFirstHost" puts one that refuses first).
namespace playinfo {

// The quality codes the room accepts, as its scenario lists them (default 10000, 400, 250, 80).
QVector<int> roomQualities(const Json& room);
// The asked quality when accepted, else the best accepted below it, else the lowest accepted.
int chosenQuality(int asked, const QVector<int>& accepted);

// The whole answer to getRoomPlayInfo for the asked room (long or short id) and quality; with
// a cap above 0 (a guest's), no quality above it is chosen.
QByteArray answer(SimState& state, const QString& askedRoom, int asked, int cap = 0);

} // namespace playinfo

} // namespace livesim
