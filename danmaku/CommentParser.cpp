#include "danmaku/CommentParser.h"

#include <QtAlgorithms>
#include <QtGlobal>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace danmaku {

namespace {

// A DANMU_MSG body is about a kilobyte, nearly all of it fields we throw away, and most of
// that inside one long string (the "extra" field, JSON of its own with escaped quotes). So
// the reader walks the body once, checking it as strictly as a JSON parser would, but keeps
// nothing except the top-level "cmd", "info"[1] and the few small fields that tell one
// comment from another: other strings are skipped eight bytes at a time and their escapes
// only checked, not decoded. The extra text is looked at only where it has an escape, which
// is where its keys begin: that is where the mirror mark is looked for.
//
// What counts as JSON is RFC 8259 as read by a strict parser: no trailing commas, comments,
// single quotes or other whitespace than space, tab, CR and LF; a UTF-8 byte order mark may
// lead; a number whose value overflows a double is refused; \u escapes must pair
// surrogates; a NUL byte after the value ends the text, as for a C string. The body must
// already be valid UTF-8 (the decoder drops invalid bytes first).

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// The high bit of every byte below n (n at most 0x80) is set, and some above such a byte
// may be: the lowest bit set is always a byte below n.
std::uint64_t bytesBelow(std::uint64_t word, std::uint64_t n)
{
    return (word - kOnes * n) & ~word & kHighBits;
}

// Marks the bytes of the eight that end a run of plain string characters: a quote, a
// backslash or a control character, all of which need a closer look. Zero when there is
// none; else the lowest bit set is the first of them in a little-endian word.
std::uint64_t stringSpecials(std::uint64_t word)
{
    return bytesBelow(word, 0x20) | bytesBelow(word ^ (kOnes * '"'), 1) | bytesBelow(word ^ (kOnes * '\\'), 1);
}

bool isStringSpecial(unsigned char c)
{
    return c == '"' || c == '\\' || c < 0x20;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Whether the open containers are objects or arrays, one bit per level. Bodies from the
// server nest a few levels; a hostile one may nest as deep as it is long, so this is a
// heap-backed stack, never recursion.
class ContainerStack
{
public:
    std::size_t size() const { return depth; }
    bool empty() const { return depth == 0; }
    bool topIsObject() const { return (word(depth - 1) >> ((depth - 1) % 64)) & 1; }
    void push(bool isObject)
    {
        const std::size_t index = depth / 64;
        if (index >= kInlineWords && index - kInlineWords >= more.size())
            more.push_back(0);
        std::uint64_t& w = index < kInlineWords ? inlineWords[index] : more[index - kInlineWords];
        const std::uint64_t bit = std::uint64_t(1) << (depth % 64);
        w = isObject ? (w | bit) : (w & ~bit);
        ++depth;
    }
    void pop() { --depth; }

private:
    static constexpr std::size_t kInlineWords = 4;
    std::uint64_t word(std::size_t level) const
    {
        const std::size_t index = level / 64;
        return index < kInlineWords ? inlineWords[index] : more[index - kInlineWords];
    }

    std::size_t depth = 0;
    std::uint64_t inlineWords[kInlineWords] = {};
    std::vector<std::uint64_t> more;
};

class CommentBodyReader
{
public:
    CommentBodyReader(const char* data, std::size_t size)
        : p(data)
        , end(data + size)
    { }

    // False when the body is not JSON; then none of the fields below mean anything.
    bool read();

    bool topIsObject = false;
    bool hasCmd = false;
    bool cmdIsComment = false;
    bool cmdIsMirror = false;
    bool hasInfo = false;
    bool hasInfoText = false;
    QString infoText;
    bool mirrorMark = false; // info[0][15].extra marks the comment mirrored
    std::optional<qint64> sentMs; // info[0][4]
    std::optional<qint64> senderUid; // info[2][0]

private:
    enum Kind { Object, Array, String, Number, Other };
    enum TopKey { OtherKey, CmdKey, InfoKey };
    enum Next { Failed, Finished, ValueNext };
    // The arrays of info whose members are read: info[0] (the comment's own fields) and
    // info[2] (the sender's).
    enum InfoPart { NoPart, MetaPart, SenderPart };

    void skipWhitespace()
    {
        while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }
    // While watchMirror is set (the extra text), mirrorSeen is set once the mark is found.
    bool readString(bool keep);
    bool readEscape(bool keep);
    bool atMirrorMark() const;
    std::optional<qint64> wholeNumber(Kind kind) const;
    bool readHexQuad(char32_t& value);
    bool readNumber();
    bool readLiteral(const char* word, std::size_t length);
    bool readKey();
    Next afterValue();
    bool wantsString(std::size_t depth) const
    {
        return (depth == 1 && topIsObject && topKey == CmdKey) || (depth == 2 && inInfo && infoIndex == 1);
    }
    // The value at this depth is the extra text of info[0][15].
    bool isExtraText(std::size_t depth) const { return depth == 4 && inMetaExtras && extraKey; }
    // Whether a value at this depth can be one that is kept: most are not, and are passed by
    // without a call.
    bool mayKeep(std::size_t depth) const
    {
        return depth <= 2 || (depth == 3 && infoPart != NoPart) || (depth == 4 && inMetaExtras);
    }
    void noteValue(std::size_t depth, Kind kind)
    {
        if (mayKeep(depth))
            keepValue(depth, kind);
    }
    void keepValue(std::size_t depth, Kind kind);
    void noteArrayEnd()
    {
        if (containers.size() == 1)
            inInfo = false;
    }

    const char* p;
    const char* const end;
    ContainerStack containers;
    TopKey topKey = OtherKey;
    bool inInfo = false;
    std::size_t infoIndex = 0;
    InfoPart infoPart = NoPart; // the member of info whose members are being read
    std::size_t partIndex = 0;
    bool inMetaExtras = false; // within the object info[0][15]
    bool extraKey = false; // the member being read there is "extra"
    bool watchMirror = false; // the string being read is the extra text
    bool mirrorSeen = false; // and it holds the mirror mark

    // Where the last number read begins; it ends at p while its value is noted.
    const char* numberStart = nullptr;

    // The last string read with keep: either in place in the body or, when it had escapes,
    // decoded into the buffer.
    const char* stringData = nullptr;
    std::size_t stringSize = 0;
    std::string decoded;
};

bool CommentBodyReader::read()
{
    // A byte order mark may come first; a byte that starts one must finish it.
    if (p != end && static_cast<unsigned char>(*p) == 0xEF) {
        if (end - p < 3 || static_cast<unsigned char>(p[1]) != 0xBB || static_cast<unsigned char>(p[2]) != 0xBF)
            return false;
        p += 3;
    }
    for (;;) {
        skipWhitespace();
        if (p == end)
            return false;
        const std::size_t depth = containers.size();
        switch (*p) {
        case '{':
            ++p;
            noteValue(depth, Object);
            containers.push(true);
            skipWhitespace();
            if (p != end && *p == '}') {
                ++p;
                containers.pop();
                break;
            }
            if (!readKey())
                return false;
            continue;
        case '[':
            ++p;
            noteValue(depth, Array);
            containers.push(false);
            skipWhitespace();
            if (p != end && *p == ']') {
                ++p;
                containers.pop();
                noteArrayEnd();
                break;
            }
            continue;
        case '"':
            watchMirror = isExtraText(depth);
            mirrorSeen = false;
            if (!readString(wantsString(depth)))
                return false;
            watchMirror = false;
            noteValue(depth, String);
            break;
        case 't':
            if (!readLiteral("true", 4))
                return false;
            noteValue(depth, Other);
            break;
        case 'f':
            if (!readLiteral("false", 5))
                return false;
            noteValue(depth, Other);
            break;
        case 'n':
            if (!readLiteral("null", 4))
                return false;
            noteValue(depth, Other);
            break;
        default:
            if (!readNumber())
                return false;
            noteValue(depth, Number);
            break;
        }
        const Next next = afterValue();
        if (next != ValueNext)
            return next == Finished;
    }
}

// After a value: closes the containers that end here and stops before the next value.
CommentBodyReader::Next CommentBodyReader::afterValue()
{
    for (;;) {
        skipWhitespace();
        if (containers.empty())
            return p == end || *p == '\0' ? Finished : Failed;
        if (p == end)
            return Failed;
        const char c = *p++;
        if (containers.topIsObject()) {
            if (c == '}') {
                containers.pop();
                continue;
            }
            if (c != ',')
                return Failed;
            skipWhitespace();
            return readKey() ? ValueNext : Failed;
        }
        if (c == ']') {
            containers.pop();
            noteArrayEnd();
            continue;
        }
        return c == ',' ? ValueNext : Failed;
    }
}

// A member's key and the colon after it.
bool CommentBodyReader::readKey()
{
    if (p == end || *p != '"')
        return false;
    const bool topLevel = containers.size() == 1;
    const bool inExtras = containers.size() == 4 && inMetaExtras;
    if (!readString(topLevel || inExtras))
        return false;
    const auto is = [this](const char* name, std::size_t length) {
        return stringSize == length && std::memcmp(stringData, name, length) == 0;
    };
    if (topLevel)
        topKey = is("cmd", 3) ? CmdKey : is("info", 4) ? InfoKey : OtherKey;
    else if (inExtras)
        extraKey = is("extra", 5);
    skipWhitespace();
    if (p == end || *p != ':')
        return false;
    ++p;
    return true;
}

// Mirrors what a document would hold once read: a repeated top-level key replaces the
// earlier value.
void CommentBodyReader::keepValue(std::size_t depth, Kind kind)
{
    if (depth == 0) {
        topIsObject = kind == Object;
    } else if (depth == 1 && topIsObject) {
        infoPart = NoPart;
        inMetaExtras = false;
        if (topKey == CmdKey) {
            hasCmd = true;
            const auto is = [this, kind](const char* name, std::size_t length) {
                return kind == String && stringSize == length && std::memcmp(stringData, name, length) == 0;
            };
            cmdIsMirror = is("DANMU_MSG_MIRROR", 16);
            cmdIsComment = cmdIsMirror || is("DANMU_MSG", 9);
        } else if (topKey == InfoKey) {
            hasInfo = true;
            inInfo = kind == Array;
            infoIndex = 0;
            hasInfoText = false;
            infoText.clear();
            mirrorMark = false;
            sentMs.reset();
            senderUid.reset();
        }
    } else if (depth == 2 && inInfo) {
        if (infoIndex == 1 && kind == String) {
            hasInfoText = true;
            infoText = QString::fromUtf8(stringData, int(stringSize));
        }
        infoPart = kind != Array ? NoPart : infoIndex == 0 ? MetaPart : infoIndex == 2 ? SenderPart : NoPart;
        partIndex = 0;
        inMetaExtras = false;
        ++infoIndex;
    } else if (depth == 3 && infoPart != NoPart) {
        // A member of info[0] or info[2]: the values before the next member of info (which
        // resets infoPart) are theirs.
        if (infoPart == MetaPart) {
            if (partIndex == 4)
                sentMs = wholeNumber(kind);
            inMetaExtras = partIndex == 15 && kind == Object;
        } else if (partIndex == 0) {
            senderUid = wholeNumber(kind);
        }
        ++partIndex;
    } else if (depth == 4 && inMetaExtras && extraKey) {
        mirrorMark = kind == String && mirrorSeen;
    }
}

std::optional<qint64> CommentBodyReader::wholeNumber(Kind kind) const
{
    constexpr std::size_t kMaxDigits = 18; // always within qint64
    if (kind != Number)
        return std::nullopt;
    const bool negative = *numberStart == '-';
    const char* digit = numberStart + (negative ? 1 : 0);
    if (std::size_t(p - digit) > kMaxDigits)
        return std::nullopt;
    qint64 value = 0;
    for (; digit != p; ++digit) {
        if (!isDigit(*digit))
            return std::nullopt; // a fraction or an exponent
        value = value * 10 + (*digit - '0');
    }
    return negative ? -value : value;
}

// p is on a backslash inside the extra text: whether the escaped quote there opens the key
// is_mirror with the value true (the service's own writing: \"is_mirror\":true).
bool CommentBodyReader::atMirrorMark() const
{
    static constexpr char kKey[] = "\\\"is_mirror\\\":";
    constexpr std::size_t kKeySize = sizeof kKey - 1;
    if (std::size_t(end - p) < kKeySize || std::memcmp(p, kKey, kKeySize) != 0)
        return false;
    const char* value = p + kKeySize;
    while (value != end && *value == ' ')
        ++value;
    if (end - value < 4 || std::memcmp(value, "true", 4) != 0)
        return false;
    value += 4;
    // true itself, not the start of a longer word.
    return value == end || !((*value >= 'a' && *value <= 'z') || (*value >= 'A' && *value <= 'Z') || isDigit(*value));
}

// p is on the opening quote. With keep, the unescaped text is left in stringData/stringSize.
bool CommentBodyReader::readString(bool keep)
{
    ++p;
    const char* run = p;
    bool escaped = false;
    if (keep)
        decoded.clear();
    for (;;) {
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (const std::uint64_t specials = stringSpecials(word)) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
                p += qCountTrailingZeroBits(specials) / 8; // straight to the first of them
#endif
                break;
            }
            p += 8;
        }
        while (p != end && !isStringSpecial(static_cast<unsigned char>(*p)))
            ++p;
        if (p == end)
            return false;
        if (*p == '"') {
            if (keep) {
                if (escaped) {
                    decoded.append(run, std::size_t(p - run));
                    stringData = decoded.data();
                    stringSize = decoded.size();
                } else {
                    stringData = run;
                    stringSize = std::size_t(p - run);
                }
            }
            ++p;
            return true;
        }
        if (*p != '\\')
            return false; // a raw control character
        if (keep)
            decoded.append(run, std::size_t(p - run));
        // Only an escaped quote before "is" is looked at more closely.
        if (watchMirror && end - p >= 4 && std::memcmp(p, "\\\"is", 4) == 0 && !mirrorSeen)
            mirrorSeen = atMirrorMark();
        escaped = true;
        if (!readEscape(keep))
            return false;
        run = p;
    }
}

// p is on the backslash; leaves p after the escape.
bool CommentBodyReader::readEscape(bool keep)
{
    ++p;
    if (p == end)
        return false;
    char plain;
    switch (*p) {
    case '"':
    case '\\':
    case '/':
        plain = *p;
        break;
    case 'b':
        plain = '\b';
        break;
    case 'f':
        plain = '\f';
        break;
    case 'n':
        plain = '\n';
        break;
    case 'r':
        plain = '\r';
        break;
    case 't':
        plain = '\t';
        break;
    case 'u': {
        ++p;
        char32_t cp;
        if (!readHexQuad(cp))
            return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            return false; // a low surrogate must follow a high one
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            char32_t low;
            if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                return false;
            p += 2;
            if (!readHexQuad(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (keep)
            appendUtf8(decoded, cp);
        return true;
    }
    default:
        return false;
    }
    ++p;
    if (keep)
        decoded += plain;
    return true;
}

bool CommentBodyReader::readHexQuad(char32_t& value)
{
    if (end - p < 4)
        return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(p[i]);
        if (digit < 0)
            return false;
        value = (value << 4) | char32_t(digit);
    }
    p += 4;
    return true;
}

bool CommentBodyReader::readNumber()
{
    const char* start = p;
    if (*p == '-')
        ++p;
    if (p == end || !isDigit(*p))
        return false;
    if (*p == '0') {
        ++p;
    } else {
        while (p != end && isDigit(*p))
            ++p;
    }
    const std::size_t integerDigits = std::size_t(p - start) - (*start == '-' ? 1 : 0);
    numberStart = start;
    bool fraction = false;
    if (p != end && *p == '.') {
        fraction = true;
        ++p;
        if (p == end || !isDigit(*p))
            return false;
        while (p != end && isDigit(*p))
            ++p;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        fraction = true;
        ++p;
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        if (p == end || !isDigit(*p))
            return false;
        while (p != end && isDigit(*p))
            ++p;
    }
    // Whole numbers below 10^308 are finite as a double whatever the reader makes of them.
    if (!fraction && integerDigits <= 308)
        return true;
    // Otherwise the number is read as a double, and one that overflows is refused, as a
    // document reader would; strtod wants the locale's decimal point.
    std::string number(start, std::size_t(p - start));
    const lconv* locale = std::localeconv();
    const char point = locale && locale->decimal_point ? *locale->decimal_point : '.';
    for (char& c : number) {
        if (c == '.')
            c = point;
    }
    return std::isfinite(std::strtod(number.c_str(), nullptr));
}

bool CommentBodyReader::readLiteral(const char* word, std::size_t length)
{
    if (std::size_t(end - p) < length || std::memcmp(p, word, length) != 0)
        return false;
    p += length;
    return true;
}

} // namespace

CommentParse parseCommentBody(const char* utf8, std::size_t size)
{
    CommentBodyReader reader(utf8, size);
    CommentParse result;
    if (!reader.read()) {
        result.text = QStringLiteral("body is not JSON");
    } else if (!reader.topIsObject) {
        result.text = QStringLiteral("body is not a JSON object");
    } else if (!reader.hasCmd) {
        result.text = QStringLiteral("no \"cmd\"");
    } else if (!reader.cmdIsComment) {
        result.status = CommentParse::OtherCommand;
    } else if (!reader.hasInfo) {
        result.text = QStringLiteral("DANMU_MSG without \"info\"");
    } else if (!reader.hasInfoText) {
        result.text = QStringLiteral("DANMU_MSG whose \"info\" has no text at index 1");
    } else {
        result.status = CommentParse::Comment;
        result.text = std::move(reader.infoText);
        result.mirrored = reader.cmdIsMirror || reader.mirrorMark;
        result.sentMs = reader.sentMs;
        result.senderUid = reader.senderUid;
    }
    return result;
}

} // namespace danmaku
