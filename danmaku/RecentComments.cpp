#include "danmaku/RecentComments.h"

#include <functional>
#include <string_view>

namespace danmaku {

namespace {

// splitmix64's finaliser: spreads every bit of a number over the whole word.
quint64 mixed(quint64 value)
{
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

quint64 identityOf(qint64 senderUid, qint64 sentMs, const QString& text)
{
    const std::u16string_view characters(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
    const quint64 textHash = std::hash<std::u16string_view> {}(characters);
    return mixed(mixed(mixed(quint64(senderUid)) ^ quint64(sentMs)) ^ textHash);
}

} // namespace

std::size_t RecentComments::find(quint64 identity) const
{
    std::size_t slot = home(identity);
    while (table[slot].seen != 0 && table[slot].identity != identity)
        slot = (slot + 1) & (kSlots - 1);
    return slot;
}

void RecentComments::forget(quint64 identity)
{
    std::size_t hole = find(identity);
    if (table[hole].seen == 0)
        return;
    // Moves back every later entry of the run whose home does not lie after the hole, so
    // that each stays reachable from its home without gaps.
    for (std::size_t next = (hole + 1) & (kSlots - 1); table[next].seen != 0; next = (next + 1) & (kSlots - 1)) {
        const std::size_t wanted = home(table[next].identity);
        const bool between = hole <= next ? (hole < wanted && wanted <= next) : (hole < wanted || wanted <= next);
        if (between)
            continue;
        table[hole] = table[next];
        hole = next;
    }
    table[hole] = Slot {};
}

bool RecentComments::admit(const CommentParse& comment)
{
    if (!comment.senderUid || !comment.sentMs)
        return true;
    const quint64 identity = identityOf(*comment.senderUid, *comment.sentMs, comment.text);
    const quint8 kind = comment.mirrored ? kMirror : kPlain;
    Slot& known = table[find(identity)];
    if (known.seen != 0) {
        const bool copy = ((known.seen | kind) & kMirror) != 0;
        known.seen |= kind;
        return !copy;
    }
    if (count == kCapacity) {
        forget(order[oldest]);
        order[oldest] = identity;
        oldest = (oldest + 1) % kCapacity;
    } else {
        order[(oldest + count) % kCapacity] = identity;
        ++count;
    }
    Slot& fresh = table[find(identity)]; // the slot found above may have moved
    fresh.identity = identity;
    fresh.seen = kind;
    return true;
}

} // namespace danmaku
