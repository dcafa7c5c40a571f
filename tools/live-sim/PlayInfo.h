#pragma once

#include "SimState.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace livesim {

// The play addresses today's service hands out (getRoomPlayInfo): per room what its scenario
// offers ("offer": FLV, HLS in MPEG-TS or fragmented MP4, AVC or HEVC), at which qualities
// ("qualities"), from which hosts ("badFirstHost" puts one that refuses first,
// "hostsPerStream" lists more) and for how long ("streamTtl").
namespace playinfo {

// How long the room's stream addresses live, in seconds ("streamTtl", default 3600), and
// whether they are refused after it (only when the scenario names a ttl): an HLS address then
// carries its expiry in its folder, so that its segments expire with it, and an FLV address in
// its expires= query.
int streamTtl(const Json& room);
bool expiringAddresses(const Json& room);
// Whether an expires= value (Unix time, seconds) has come.
bool expired(const QString& expires);

// The quality codes the room accepts, as its scenario lists them (default 10000, 400, 250, 80).
QVector<int> roomQualities(const Json& room);
// The asked quality when accepted, else the best accepted below it, else the lowest accepted.
int chosenQuality(int asked, const QVector<int>& accepted);

// The whole answer to getRoomPlayInfo for the asked room (long or short id) and quality; with
// a cap above 0 (a guest's), no quality above it is chosen.
QByteArray answer(SimState& state, const QString& askedRoom, int asked, int cap = 0);

} // namespace playinfo

} // namespace livesim
