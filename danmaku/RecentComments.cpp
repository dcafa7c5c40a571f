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

quint64 identity(qint64 senderUid, qint64 sentMs, const QString& text)
{
    const std::u16string_view characters(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
    const quint64 textHash = std::hash<std::u16string_view> {}(characters);
    return mixed(mixed(mixed(quint64(senderUid)) ^ quint64(sentMs)) ^ textHash);
}

} // namespace

bool RecentComments::admit(const CommentParse& comment)
{
    if (!comment.senderUid || !comment.sentMs)
        return true;
    const quint64 key = identity(*comment.senderUid, *comment.sentMs, comment.text);
    const auto found = seen.find(key);
    if (found != seen.end()) {
        Seen& known = found->second;
        const bool copy = comment.mirrored || known.mirror;
        (comment.mirrored ? known.mirror : known.plain) = true;
        return !copy;
    }
    if (order.size() >= kCapacity) {
        seen.erase(order.front());
        order.pop_front();
    }
    order.push_back(key);
    Seen fresh;
    (comment.mirrored ? fresh.mirror : fresh.plain) = true;
    seen.emplace(key, fresh);
    return true;
}

} // namespace danmaku
