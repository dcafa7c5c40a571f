/*
 * Holds the table of known service qualities and reads the Quality value against it. Lookups scan
 * the rows, a row is played when its startPieces is above 0, and the menus and settings get their
 * codes through these functions.
 */
#include "service/Quality.h"

namespace service {

const QList<QualityRow>& qualityRows()
{
    // A higher quality brings more bytes per second of picture: its player waits for more of
    // them before it opens the cache, or it would stall at once.
    static const QList<QualityRow> rows {
        {20000, QStringLiteral("4K"), 2160, 0},
        {15000, QStringLiteral("2K"), 1440, 0},
        {10000, QStringLiteral("原画"), 1080, 1500},
        {400, QStringLiteral("蓝光"), 720, 1000},
        {250, QStringLiteral("超清"), 480, 800},
        {150, QStringLiteral("高清"), 0, 0},
        {80, QStringLiteral("流畅"), 360, 500},
    };
    return rows;
}

const QualityRow* qualityRow(int code)
{
    // A linear scan of a function-local static table, so the returned pointer stays valid for the
    // rest of the run.
    for (const QualityRow& row : qualityRows()) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

QList<int> playedCodes()
{
    QList<int> codes;
    // Rows run highest first, so prepending reverses them: 80, 250, 400, 10000.
    for (const QualityRow& row : qualityRows()) {
        if (row.played())
            codes.prepend(row.code);
    }
    return codes;
}

Quality Quality::fromStored(int stored)
{
    // 0 is "自动"; a negative value goes through ofCode and comes back as none, as does the -1 that
    // toStored writes for none.
    return stored == 0 ? automatic() : ofCode(stored);
}

int Quality::toStored() const
{
    switch (m_kind) {
    case Kind::Automatic:
        return 0;
    case Kind::Code:
        return m_code;
    case Kind::None:
        break;
    }
    return -1;
}

bool Quality::isPlayed() const
{
    const QualityRow* row = isCode() ? qualityRow(m_code) : nullptr;
    return row && row->played();
}

QString Quality::name() const
{
    switch (m_kind) {
    case Kind::Automatic:
        return QStringLiteral("自动");
    case Kind::Code:
        // A code outside the table keeps its digits, so 30000 reads "30000".
        if (const QualityRow* row = qualityRow(m_code))
            return row->name;
        return QString::number(m_code);
    case Kind::None:
        break;
    }
    return QString();
}

QList<Quality> menuQualities()
{
    QList<Quality> entries {Quality::automatic()};
    for (const QualityRow& row : qualityRows()) {
        if (row.played())
            entries.append(Quality::ofCode(row.code));
    }
    return entries;
}

} // namespace service
