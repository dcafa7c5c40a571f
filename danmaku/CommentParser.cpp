#include "danmaku/CommentParser.h"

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
// nothing except the top-level "cmd" and "info"[1]: other strings are skipped eight bytes
// at a time and their escapes only checked, not decoded.
//
// What counts as JSON is RFC 8259 as read by a strict parser: no trailing commas, comments,
// single quotes or other whitespace than space, tab, CR and LF; a UTF-8 byte order mark may
// lead; a number whose value overflows a double is refused; \u escapes must pair
// surrogates; a NUL byte after the value ends the text, as for a C string. The body must
// already be valid UTF-8 (the decoder drops invalid bytes first).

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

bool hasZeroByte(std::uint64_t word)
{
    return ((word - kOnes) & ~word & kHighBits) != 0;
}

// True when one of the eight bytes ends a run of plain string characters: a quote, a
// backslash or a control character, all of which need a closer look.
bool hasStringSpecial(std::uint64_t word)
{
    const bool control = ((word - kOnes * 0x20) & ~word & kHighBits) != 0;
    return control || hasZeroByte(word ^ (kOnes * '"')) || hasZeroByte(word ^ (kOnes * '\\'));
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
    bool hasInfo = false;
    bool hasInfoText = false;
    QString infoText;

private:
    enum Kind { Object, Array, String, Other };
    enum TopKey { OtherKey, CmdKey, InfoKey };
    enum Next { Failed, Finished, ValueNext };

    void skipWhitespace()
    {
        while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }
    bool readString(bool keep);
    bool readEscape(bool keep);
    bool readHexQuad(char32_t& value);
    bool readNumber();
    bool readLiteral(const char* word, std::size_t length);
    bool readKey();
    Next afterValue();
    bool wantsString(std::size_t depth) const
    {
        return (depth == 1 && topIsObject && topKey == CmdKey) || (depth == 2 && inInfo && infoIndex == 1);
    }
    void noteValue(std::size_t depth, Kind kind);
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
            if (!readString(wantsString(depth)))
                return false;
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
            noteValue(depth, Other);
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
    if (!readString(topLevel))
        return false;
    if (topLevel) {
        const auto is = [this](const char* name, std::size_t length) {
            return stringSize == length && std::memcmp(stringData, name, length) == 0;
        };
        topKey = is("cmd", 3) ? CmdKey : is("info", 4) ? InfoKey : OtherKey;
    }
    skipWhitespace();
    if (p == end || *p != ':')
        return false;
    ++p;
    return true;
}

// Mirrors what a document would hold once read: a repeated top-level key replaces the
// earlier value.
void CommentBodyReader::noteValue(std::size_t depth, Kind kind)
{
    if (depth == 0) {
        topIsObject = kind == Object;
    } else if (depth == 1 && topIsObject) {
        if (topKey == CmdKey) {
            hasCmd = true;
            cmdIsComment = kind == String && stringSize == 9 && std::memcmp(stringData, "DANMU_MSG", 9) == 0;
        } else if (topKey == InfoKey) {
            hasInfo = true;
            inInfo = kind == Array;
            infoIndex = 0;
            hasInfoText = false;
            infoText.clear();
        }
    } else if (depth == 2 && inInfo) {
        if (infoIndex == 1 && kind == String) {
            hasInfoText = true;
            infoText = QString::fromUtf8(stringData, int(stringSize));
        }
        ++infoIndex;
    }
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
            if (hasStringSpecial(word))
                break;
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
    }
    return result;
}

} // namespace danmaku
