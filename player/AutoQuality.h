#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

namespace player {

// What the run knows of each room's qualities: which codes it accepts, the picture height of
// each (the service names qualities, not sizes: a height starts as the usual one for its name
// and is corrected once a tile has played it), and the highest it gives this viewer when that
// is less than asked (the service caps viewers who are not logged in). GUI thread only.
class RoomQualities
{
public:
    // The one table of the run.
    static RoomQualities& ofRun();

    // The picture height of room's quality: as learned, else the usual one for the quality.
    int height(const QString& room, int quality) const;
    void learnHeight(const QString& room, int quality, int height);
    QList<int> accepted(const QString& room) const { return acceptedCodes.value(room); }
    void learnAccepted(const QString& room, const QList<int>& accepted);
    // 0 when the room gave what was asked.
    int cap(const QString& room) const { return caps.value(room); }
    void learnCap(const QString& room, int quality);
    // A run asked room for asked and the service gave received, the room accepting accepted
    // (empty: as learned before). Only less than a quality the room offers is a cap: a room that
    // does not offer the asked code gives another one to everyone. The asked code given lifts it.
    void learnReceived(const QString& room, int asked, int received, const QList<int>& accepted);
    // The viewer changed (logged in or out): what the service gave before says nothing now.
    void forgetCaps() { caps.clear(); }
    void forgetAll(); // for tests

    // The usual picture height of a quality code, as the quality table gives it (0 for none).
    static int nominalHeight(int quality);

private:
    QHash<QString, QHash<int, int>> heights;
    QHash<QString, QList<int>> acceptedCodes;
    QHash<QString, int> caps;
};

// The quality code a tile on "自动" asks for: among the codes the program plays, those the room accepts (all of them
// while that is not known) and none above the room's cap, the lowest whose picture is at least surfaceHeight tall; the
// tallest of them when none is that tall.
int chooseAutoQuality(const QString& room, int surfaceHeight, const RoomQualities& known);

// When a tile on "自动" may move to another quality: once its size has been stable for
// settleMs, once the first picture of its stream has come, and no sooner than minGapMs after
// the last move. mayChoose() tells each moment all three hold; the tile then asks again only
// when its choice differs, so the same choice never reloads anything.
class AutoQualityPacer : public QObject
{
    Q_OBJECT
public:
    explicit AutoQualityPacer(QObject* parent = nullptr);

    void sizeChanged();
    // A stream was asked for: its first picture is awaited.
    void streamStarted();
    void firstPictureCame();
    // The tile moved to another quality: the gap counts from now.
    void moved();

    void setTimingForTest(int settleMs, int minGapMs);

    static constexpr int kSettleMs = 1000;
    static constexpr int kMinGapMs = 10000;

signals:
    void mayChoose();

private:
    void consider();

    QTimer settle;
    QTimer gap;
    QElapsedTimer sinceMove;
    bool pictureCame = false;
    int minGapMs = kMinGapMs;
};

} // namespace player
