#pragma once

#include "danmaku/CommentParser.h"

#include <array>
#include <cstddef>

namespace danmaku {

// The comments one danmaku connection handed on lately, so that a comment mirrored from a
// linked room is shown once. The service sends such a comment to the rooms it is linked
// with as DANMU_MSG_MIRROR or as a DANMU_MSG marked "is_mirror", with the fields of the
// original; a room may get both the original and a copy, or two copies. A comment is known
// by its sender's uid, its send time in ms and its text, and the memory holds the last
// kCapacity comments that have all three (a few seconds of the busiest room), in a table of
// fixed size: remembering allocates nothing.
class RecentComments
{
public:
    static constexpr std::size_t kCapacity = 1024;

    // Whether the comment is to be shown, and remembers it. Not shown: a mirrored comment
    // remembered here already, mirrored or not, and a plain one whose mirrored copy came
    // first. Plain comments alike are all shown, as the service sent them; so is a comment
    // without sender uid or send time.
    bool admit(const CommentParse& comment);

    // How many comments are remembered (at most kCapacity).
    std::size_t size() const { return count; }

private:
    static constexpr std::size_t kSlots = 2 * kCapacity; // a power of two: never more than half full
    static constexpr quint8 kPlain = 1;
    static constexpr quint8 kMirror = 2;

    struct Slot
    {
        quint64 identity = 0;
        quint8 seen = 0; // kPlain and kMirror as they came; 0 for an empty slot
    };

    std::size_t home(quint64 identity) const { return std::size_t(identity) & (kSlots - 1); }
    // The slot of identity, or the empty slot where it would go.
    std::size_t find(quint64 identity) const;
    void forget(quint64 identity);

    std::array<Slot, kSlots> table {}; // open addressing, linear probing
    std::array<quint64, kCapacity> order {}; // identities, oldest at index oldest
    std::size_t oldest = 0;
    std::size_t count = 0;
};

} // namespace danmaku
