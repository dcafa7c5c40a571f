#pragma once

#include "danmaku/CommentParser.h"

#include <cstddef>
#include <deque>
#include <unordered_map>

namespace danmaku {

// The comments one danmaku connection handed on lately, so that a comment mirrored from a
// linked room is shown once. The service sends such a comment to the rooms it is linked
// with as DANMU_MSG_MIRROR or as a DANMU_MSG marked "is_mirror", with the fields of the
// original; a room may get both the original and a copy, or two copies. A comment is known
// by its sender's uid, its send time in ms and its text, and the memory holds the last
// kCapacity comments that have all three (a few seconds of the busiest room).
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
    std::size_t size() const { return order.size(); }

private:
    struct Seen
    {
        bool plain = false;
        bool mirror = false;
    };

    std::unordered_map<quint64, Seen> seen; // by identity
    std::deque<quint64> order; // identities, oldest first
};

} // namespace danmaku
