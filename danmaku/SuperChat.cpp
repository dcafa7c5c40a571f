/*
 * Turns the JSON body of one message packet into a SuperChatEvent. readSuperChatBody first looks
 * for the added command's name, which is also a prefix of the removal name, then bounds the size,
 * parses without exceptions and dispatches on "cmd"; any other body yields None. The field readers
 * each accept one shape and otherwise give nothing or an empty text. A bad optional field
 * therefore leaves only that field out, while a bad required one yields a Malformed event with the
 * reason.
 */
#include "danmaku/SuperChat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>

namespace danmaku {

namespace {

using Json = nlohmann::json;

// Every id and uid stays below this, so 18 decimal digits always fit in qint64.
constexpr qint64 kIdBound = 1000000000000000000LL; // 10^18
// kAdded is a prefix of kRemoved, so searching for kAdded alone finds both commands.
constexpr std::string_view kAdded = "SUPER_CHAT_MESSAGE";
constexpr std::string_view kRemoved = "SUPER_CHAT_MESSAGE_DELETE";

// Accepts a positive JSON integer, or a text of 1 to 18 decimal digits whose value is above 0.
// Fractions, zero, negatives, booleans and longer texts yield nothing. For example, "0042" gives
// 42, while "4.2" and "-1" give nothing.
std::optional<qint64> idOf(const Json& value)
{
    if (value.is_number_unsigned()) {
        const auto id = value.get<std::uint64_t>();
        if (id > 0 && id < std::uint64_t(kIdBound))
            return qint64(id);
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto id = value.get<std::int64_t>();
        if (id > 0 && id < kIdBound)
            return qint64(id);
        return std::nullopt;
    }
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        // Even the largest 18-digit text, all nines, is below kIdBound, so the loop below cannot
        // overflow.
        if (text.empty() || text.size() > 18)
            return std::nullopt;
        qint64 id = 0;
        for (const char c : text) {
            if (c < '0' || c > '9')
                return std::nullopt;
            id = id * 10 + (c - '0');
        }
        if (id > 0)
            return id;
    }
    return std::nullopt;
}

// Reads "#RRGGBB" in either letter case as 0xRRGGBB, so "#1a2B3c" gives 0x1A2B3C. A missing key, a
// value that is not a text, a wrong length or a non-hex digit gives nothing.
std::optional<quint32> colourOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    const std::string& text = it->get_ref<const std::string&>();
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    quint32 rgb = 0;
    for (std::size_t k = 1; k < text.size(); ++k) {
        const char c = text[k];
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // Each digit shifts the earlier ones up four bits; the six digits fill exactly 24 bits.
        rgb = rgb << 4 | quint32(digit);
    }
    return rgb;
}

QString textOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return QString();
    const std::string& text = it->get_ref<const std::string&>();
    return QString::fromUtf8(text.data(), int(text.size()));
}

SuperChatEvent malformed(const QString& why)
{
    SuperChatEvent event;
    event.kind = SuperChatEvent::Malformed;
    event.problem = why;
    return event;
}

SuperChatEvent readAdded(const Json& data)
{
    if (!data.is_object())
        return malformed(QStringLiteral("super chat without \"data\""));
    // operator[] on a const json is only defined for an existing key, hence the contains check
    // first.
    const auto id = data.contains("id") ? idOf(data["id"]) : std::nullopt;
    if (!id)
        return malformed(QStringLiteral("super chat without a usable \"id\""));
    const auto message = data.find("message");
    if (message == data.end() || !message->is_string())
        return malformed(QStringLiteral("super chat %1 without a \"message\" text").arg(*id));
    const auto price = data.find("price");
    // Both integer and fractional prices pass: 30 and 0.5 are kept, while -1 or a text is refused.
    if (price == data.end() || !price->is_number() || !std::isfinite(price->get<double>()) || price->get<double>() < 0)
        return malformed(QStringLiteral("super chat %1 without a usable \"price\"").arg(*id));
    const auto time = data.find("time");
    if (time == data.end() || !time->is_number() || !std::isfinite(time->get<double>()))
        return malformed(QStringLiteral("super chat %1 without a usable \"time\"").arg(*id));

    SuperChatEvent event;
    event.kind = SuperChatEvent::Added;
    SuperChat& chat = event.superChat;
    chat.id = *id;
    // A missing or unusable uid is kept as 0 rather than refusing the chat.
    chat.senderUid = data.contains("uid") ? idOf(data["uid"]).value_or(0) : 0;
    chat.message = textOf(data, "message");
    chat.priceYuan = price->get<double>();
    // Clamped before the cast so that any time lands in 0..kMaxSuperChatSeconds: 90.7 gives 90, -5
    // gives 0 and 100000 gives 7200.
    chat.seconds = int(std::clamp(time->get<double>(), 0.0, double(kMaxSuperChatSeconds)));
    const auto user = data.find("user_info");
    if (user != data.end() && user->is_object())
        chat.senderName = textOf(*user, "uname");
    // Each colour stands alone, so an unusable one leaves out only itself.
    chat.background = colourOf(data, "background_color");
    chat.backgroundBottom = colourOf(data, "background_bottom_color");
    chat.priceBackground = colourOf(data, "background_price_color");
    chat.messageColour = colourOf(data, "message_font_color");
    return event;
}

SuperChatEvent readRemoved(const Json& data)
{
    // find is only called on an object; for anything else ids stays data.end() and the check below
    // refuses it.
    const auto ids = data.is_object() ? data.find("ids") : data.end();
    if (!data.is_object() || ids == data.end() || !ids->is_array())
        return malformed(QStringLiteral("super chat removal without \"data\".\"ids\""));
    SuperChatEvent event;
    event.kind = SuperChatEvent::Removed;
    // Unusable entries are skipped silently, so an empty or all-bad list still gives a Removed
    // event with no ids.
    for (const Json& value : *ids) {
        if (const auto id = idOf(value))
            event.removedIds << *id;
    }
    return event;
}

} // namespace

bool mayBeSuperChat(const char* utf8, std::size_t size)
{
    return std::string_view(utf8, size).find(kAdded) != std::string_view::npos;
}

SuperChatEvent readSuperChatBody(const char* utf8, std::size_t size)
{
    // Only bodies holding kAdded reach the JSON parse, so ordinary comments skip it.
    if (!mayBeSuperChat(utf8, size))
        return {};
    // The size is checked after the substring test, so only an oversized body that names a super
    // chat is reported.
    if (size > kMaxSuperChatBody)
        return malformed(QStringLiteral("super chat body of %1 bytes left unread").arg(qulonglong(size)));
    // With exceptions off, bad JSON gives a discarded value, which is not an object and so yields
    // None.
    const Json body = Json::parse(utf8, utf8 + size, nullptr, false);
    if (!body.is_object())
        return {};
    const auto cmd = body.find("cmd");
    if (cmd == body.end() || !cmd->is_string())
        return {};
    const std::string& name = cmd->get_ref<const std::string&>();
    const auto data = body.find("data");
    // A shared null stands in for a missing "data", so that readAdded and readRemoved report it as
    // Malformed.
    static const Json kNoData;
    const Json& payload = data == body.end() ? kNoData : *data;
    // Names are compared exactly, so another cmd that merely contains kAdded is None.
    if (name == kAdded)
        return readAdded(payload);
    if (name == kRemoved)
        return readRemoved(payload);
    return {};
}

} // namespace danmaku
