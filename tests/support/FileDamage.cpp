/*
 * Builds damaged copies of a good file, each a Variant naming what was done and holding the bytes:
 * every truncation, bit flips spread over the file, JSON with each value swapped for values of
 * other types or huge numbers, very deep nesting, and line-oriented text with odd bytes and
 * shapes. The JSON builders parse the good input as ordered JSON, so keys keep their order when
 * written back; a good input that does not parse makes that parse throw. Values the JSON library
 * cannot hold as written go in as a quoted marker, which is then swapped for raw text in the
 * dumped string.
 */
#include "support/FileDamage.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

namespace damage {

namespace {

using Json = nlohmann::ordered_json;

// Values of every JSON type, numbers at and past the edges of 32- and 64-bit integers,
// and a float too large for a double (read as infinity).
const char* const kReplacements[] = {"null", "true", "false", "0", "-1", "1.5", "\"\"", "\"50\"", "[]", "{}",
    "[[[[[[1]]]]]]", "2147483648", "-2147483649", "4294967346", "9223372036854775807", "-9223372036854775808",
    "18446744073709551615", "18446744073709551616", "99999999999999999999999999", "1e308", "1e400", "-1e400"};

// Every value of the tree, by the path of keys and indexes that leads to it.
void visit(Json& node, const QString& path, const std::function<void(Json&, const QString&)>& each)
{
    // Each node is handed over before its children, so a node the callback replaces is walked in
    // its new form.
    each(node, path);
    if (node.is_object()) {
        for (auto& [key, item] : node.items())
            visit(item, path + QLatin1Char('/') + QString::fromStdString(key), each);
    } else if (node.is_array()) {
        for (size_t i = 0; i < node.size(); ++i)
            visit(node[i], path + QLatin1Char('/') + QString::number(i), each);
    }
}

// For example, nested(3) gives [[[1]]].
QByteArray nested(int depth, const QByteArray& inner = QByteArray("1"))
{
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

} // namespace

// A 5-byte file gives 5 variants, of lengths 0 to 4; an empty file gives none.
QVector<Variant> truncations(const QByteArray& good)
{
    QVector<Variant> out;
    for (int length = 0; length < good.size(); ++length)
        out.append({QStringLiteral("cut to %1 of %2 bytes").arg(length).arg(good.size()), good.left(length)});
    return out;
}

QVector<Variant> flips(const QByteArray& good, int maxVariants)
{
    static const unsigned char kMasks[] = {0x01, 0x80, 0xff, 0x20, 0x02, 0x40, 0x04, 0x10, 0x08};
    QVector<Variant> out;
    const int masks = int(sizeof(kMasks));
    const int total = good.size() * masks;
    // Every byte-and-mask pair is numbered n = position * 9 + mask index, and every step-th pair
    // is taken: a 1000-byte file has 9000 pairs, and with maxVariants 4000 the step is 2, giving
    // 4500 variants. A maxVariants of 0 or less still gives a step of at least 1, and an empty
    // file gives none.
    const int step = std::max(1, total / std::max(1, maxVariants));
    for (int n = 0; n < total; n += step) {
        const int position = n / masks;
        const unsigned char mask = kMasks[n % masks];
        QByteArray bytes = good;
        bytes[position] = char(bytes[position] ^ mask);
        out.append({QStringLiteral("byte %1 xor 0x%2").arg(position).arg(mask, 2, 16, QLatin1Char('0')), bytes});
    }
    return out;
}

QVector<Variant> wrongValues(const QByteArray& goodJson)
{
    Json good = Json::parse(goodJson.toStdString());
    QVector<QString> paths;
    // The root has the empty path and is left out, so only values below it are replaced.
    visit(good, QString(), [&paths](Json&, const QString& path) {
        if (!path.isEmpty())
            paths.append(path);
    });

    QVector<Variant> out;
    // One variant is made for each value and each of the 22 replacements: a tree with 10 values
    // below the root gives 220.
    for (const QString& path : paths) {
        for (const char* replacement : kReplacements) {
            Json copy = good;
            // replaced stops a second match; the walk goes on into the new node's children, whose
            // longer paths never equal path.
            bool replaced = false;
            visit(copy, QString(), [&](Json& node, const QString& at) {
                if (at == path && !replaced) {
                    // A float too large becomes infinity, which the library writes as null:
                    // splice such numbers in as text instead.
                    node = Json::parse(replacement, nullptr, false);
                    // Parsing without exceptions marks text the library rejects as discarded; that
                    // case and an infinite float both become the marker.
                    if (node.is_discarded() || (node.is_number_float() && std::isinf(node.get<double>())))
                        node = Json("@@HUGE@@");
                    replaced = true;
                }
            });
            std::string text = copy.dump();
            const auto marker = text.find("\"@@HUGE@@\"");
            // Ten is the length of the quoted marker, so the marker and its quotes give way to the
            // replacement exactly as written, for example 1e400.
            if (marker != std::string::npos)
                text.replace(marker, 10, replacement);
            out.append({QStringLiteral("%1 = %2").arg(path, QString::fromLatin1(replacement)),
                QByteArray::fromStdString(text)});
        }
    }
    return out;
}

QVector<Variant> deepNesting(const QByteArray& goodJson, int depth)
{
    QVector<Variant> out;
    // These four variants stand alone rather than being built from the good file: brackets or
    // objects opened depth times, either left open or closed.
    out.append({QStringLiteral("%1 open brackets").arg(depth), QByteArray(depth, '[')});
    out.append({QStringLiteral("%1 closed brackets").arg(depth), nested(depth)});
    out.append({QStringLiteral("%1 open objects").arg(depth), QByteArray("{\"a\": ").repeated(depth)});
    out.append({QStringLiteral("%1 closed objects").arg(depth),
        QByteArray("{\"a\": ").repeated(depth) + "1" + QByteArray(depth, '}')});

    const Json good = Json::parse(goodJson.toStdString());
    // A good file that is not an object gets only those four.
    if (!good.is_object())
        return out;
    std::vector<std::string> keys;
    for (const auto& [key, item] : good.items())
        keys.push_back(key);
    // Assigning this key on the copy adds it as a new member, so the deep value also appears under
    // a name the reader does not expect.
    keys.push_back("notAKeyOfOurs");
    // Each key yields two variants, so an object with 3 keys gives 4 + 2 * 4 = 12.
    for (const std::string& key : keys) {
        Json copy = good;
        copy[key] = "@@DEEP@@";
        std::string text = copy.dump();
        const auto marker = text.find("\"@@DEEP@@\"");
        // The marker's 10 characters, quotes included, become depth levels of brackets around 1.
        text.replace(marker, 10, nested(depth).toStdString());
        out.append({QStringLiteral("%1 nested %2 deep").arg(QString::fromStdString(key)).arg(depth),
            QByteArray::fromStdString(text)});
        // The same nesting left open at the end of the file.
        out.append({QStringLiteral("%1 nested %2 deep, unclosed").arg(QString::fromStdString(key)).arg(depth),
            QByteArray::fromStdString(text.substr(0, marker)) + QByteArray(depth, '[')});
    }
    return out;
}

QVector<Variant> oddText(const QByteArray& goodText)
{
    QVector<Variant> out;
    QByteArray notUtf8 = goodText;
    // Every seventh byte is overwritten with 0xc3, 0xe0 or 0xfd in turn: index 0 gets 0xc3, 7 gets
    // 0xe0, 14 gets 0xfd, and 21 gets 0xc3 again.
    for (int i = 0; i < notUtf8.size(); i += 7)
        notUtf8[i] = char(0xc3 + (i % 3) * 0x1d);
    out.append({QStringLiteral("bytes that are not UTF-8"), notUtf8});
    // A NUL byte goes before each comma.
    out.append({QStringLiteral("NUL bytes"), QByteArray(goodText).replace(',', QByteArray("\0,", 2))});
    out.append({QStringLiteral("only NUL bytes"), QByteArray(4096, '\0')});
    out.append({QStringLiteral("carriage returns for line ends"), QByteArray(goodText).replace('\n', '\r')});
    out.append({QStringLiteral("no commas"), QByteArray(goodText).replace(',', ' ')});
    out.append({QStringLiteral("a great many commas"), QByteArray(goodText).replace(',', QByteArray(1000, ','))});
    // The long line has three fields, x repeated, 1 and g, and comes ahead of the good text.
    out.append({QStringLiteral("one line of a million bytes"), QByteArray(1000000, 'x') + ",1,g\n" + goodText});
    out.append({QStringLiteral("blank lines only"), QByteArray("\n \n\t\n\n")});
    out.append({QStringLiteral("a byte order mark"), QByteArray("\xef\xbb\xbf") + goodText});
    // Trimming drops the trailing line end, so the last line of the first copy runs into the first
    // line of the second.
    out.append({QStringLiteral("the file twice without line end"), goodText.trimmed() + goodText});
    return out;
}

} // namespace damage
