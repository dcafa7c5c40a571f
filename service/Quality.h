#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace service {

// One quality the live service offers, as the program knows it.
struct QualityRow
{
    int code; // the service's qn
    QString name; // as the menus and the labels show it
    int nominalHeight; // the usual picture rows; 0 when the program has no usual height for it
    int startPieces; // pieces a tile's cache holds before the player opens it; 0: not played

    // The program plays the quality: a tile asks for it, its menus offer it.
    bool played() const { return startPieces > 0; }
};

// Every quality the program knows, highest first: the order the menus list them in.
const QList<QualityRow>& qualityRows();
// The row of a service code; nullptr for a code the program does not know.
const QualityRow* qualityRow(int code);
// The codes the program plays, lowest first.
QList<int> playedCodes();

// A quality as a tile, a menu or the settings record holds it: a service code, "自动" (the
// tile chooses a code for each run from its size on screen), or none at all (nothing known,
// nothing chosen). A code keeps its number even when the program does not know it, so that
// what the service or a file said is neither lost nor mistaken for another quality.
class Quality
{
public:
    enum class Kind { None, Automatic, Code };

    constexpr Quality() = default;
    static constexpr Quality automatic() { return Quality(Kind::Automatic, 0); }
    // A service code; none for a code that cannot be one (zero or less).
    static constexpr Quality ofCode(int code) { return code > 0 ? Quality(Kind::Code, code) : Quality(); }

    // The settings file's form: 0 for "自动", the code itself for a code. A value below zero
    // says nothing, and reads as none.
    static Quality fromStored(int stored);
    // The inverse of fromStored; none is written as -1.
    int toStored() const;

    Kind kind() const { return m_kind; }
    bool isAutomatic() const { return m_kind == Kind::Automatic; }
    bool isCode() const { return m_kind == Kind::Code; }
    bool isNone() const { return m_kind == Kind::None; }
    // The service code; 0 for "自动" and for none.
    int code() const { return m_code; }
    // The program knows the code and plays it.
    bool isPlayed() const;
    // "自动", the row's name, the code in digits for a code the program does not know, and
    // an empty text for none.
    QString name() const;

    friend constexpr bool operator==(const Quality& a, const Quality& b)
    {
        return a.m_kind == b.m_kind && a.m_code == b.m_code;
    }
    friend constexpr bool operator!=(const Quality& a, const Quality& b) { return !(a == b); }

private:
    constexpr Quality(Kind kind, int code)
        : m_kind(kind)
        , m_code(code)
    { }

    Kind m_kind = Kind::None;
    int m_code = 0;
};

// The quality of a tile nobody chose one for, and of every position in a fresh settings record.
constexpr Quality kDefaultQuality = Quality::ofCode(80);

// What the quality menus offer, in their order: "自动", then the played codes highest first.
QList<Quality> menuQualities();

} // namespace service

Q_DECLARE_METATYPE(service::Quality)
