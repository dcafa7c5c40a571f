/*
 * Loads one fixture folder of HLS segments. It parses index.m3u8, reads every listed segment and,
 * for fMP4, the init section. It keeps each segment's stated duration. It then has the stamps
 * helpers measure how far one pass of the loop advances the time stamps. Slot n is served as
 * segment n modulo the count, shifted by n divided by the count rounds. Slot numbers map to the
 * names "seg-N.ts" or "seg-N.m4s" and back.
 */
#include "HlsLoop.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace livesim {

namespace {

// This caps each fixture file at 64 MiB; a larger file fails the load.
constexpr qint64 kMaxFixtureBytes = 64 << 20;

bool readFile(const QString& path, QByteArray* bytes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFixtureBytes) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *bytes = file.readAll();
    return true;
}

// Example: slot 13 with 5 segments is in round 2.
qint64 roundOf(qint64 slot, int count)
{
    return slot / count;
}

} // namespace

QString HlsLoop::formatName(Format format)
{
    return format == Format::Ts ? QStringLiteral("ts") : QStringLiteral("fmp4");
}

bool HlsLoop::formatNamed(const QString& name, Format* format)
{
    if (name == QLatin1String("ts"))
        *format = Format::Ts;
    else if (name == QLatin1String("fmp4"))
        *format = Format::Fmp4;
    else
        return false;
    return true;
}

std::shared_ptr<const HlsLoop> HlsLoop::load(const QString& folder, Format format, QString* error)
{
    QByteArray playlist;
    if (!readFile(QDir(folder).filePath(QStringLiteral("index.m3u8")), &playlist, error))
        return nullptr;
    auto loop = std::make_shared<HlsLoop>();
    loop->m_format = format;
    double seconds = 0;
    for (const QByteArray& raw : playlist.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1String("#EXTINF:"))) {
            // "#EXTINF:1.984,title" gives 1.984. The value is not reset, so it carries over to
            // later URI lines until the next #EXTINF.
            seconds = line.mid(8).section(QLatin1Char(','), 0, 0).toDouble();
        } else if (line.startsWith(QLatin1String("#EXT-X-MAP:"))) {
            // Only the URI attribute is used; an #EXT-X-MAP line without one ends the load.
            const QRegularExpressionMatch uri = QRegularExpression(QStringLiteral("URI=\"([^\"]+)\"")).match(line);
            if (!uri.hasMatch() || !readFile(QDir(folder).filePath(uri.captured(1)), &loop->m_init, error))
                return nullptr;
        } else if (!line.isEmpty() && !line.startsWith(QLatin1Char('#'))) {
            QByteArray segment;
            // Only the last path component is kept, so every segment is looked up directly in the
            // folder.
            if (!readFile(QDir(folder).filePath(line.section(QLatin1Char('/'), -1)), &segment, error))
                return nullptr;
            loop->m_segments.append(segment);
            // A missing, zero or unparsable duration falls back to 2 seconds.
            loop->m_seconds.append(seconds > 0 ? seconds : 2.0);
        }
    }
    if (loop->m_segments.isEmpty()) {
        *error = QStringLiteral("%1 lists no segments").arg(folder);
        return nullptr;
    }
    // Only the round for the chosen format is measured; the other one stays default.
    if (format == Format::Ts) {
        const auto round = stamps::measureTs(loop->m_segments);
        if (!round) {
            *error = QStringLiteral("%1: no time stamps in the MPEG-TS segments").arg(folder);
            return nullptr;
        }
        loop->m_tsRound = *round;
    } else {
        const auto round = stamps::measureFmp4(loop->m_init, loop->m_segments);
        if (!round) {
            *error = QStringLiteral("%1: no tracks or fragments in the MP4 segments").arg(folder);
            return nullptr;
        }
        loop->m_fmp4Round = *round;
    }
    return loop;
}

double HlsLoop::seconds(qint64 slot) const
{
    // Negative slots are clamped to slot 0.
    return m_seconds.at(int(qMax<qint64>(0, slot) % count()));
}

QByteArray HlsLoop::segment(qint64 slot) const
{
    slot = qMax<qint64>(0, slot);
    // Example: with 5 segments, slot 12 is segment 2, shifted by 2 rounds.
    const QByteArray& made = m_segments.at(int(slot % count()));
    const qint64 rounds = roundOf(slot, count());
    return m_format == Format::Ts ? stamps::shiftedTs(made, m_tsRound, rounds)
                                  : stamps::shiftedFmp4(made, m_fmp4Round, rounds);
}

QString HlsLoop::segmentName(qint64 slot) const
{
    return QStringLiteral("seg-%1.%2")
        .arg(slot)
        .arg(m_format == Format::Ts ? QLatin1String("ts") : QLatin1String("m4s"));
}

bool HlsLoop::slotNamed(const QString& name, qint64* slot) const
{
    const QString suffix = m_format == Format::Ts ? QStringLiteral(".ts") : QStringLiteral(".m4s");
    if (!name.startsWith(QLatin1String("seg-")) || !name.endsWith(suffix))
        return false;
    bool ok = false;
    const qint64 number = name.mid(4, name.size() - 4 - suffix.size()).toLongLong(&ok);
    // The round trip through segmentName rejects forms that toLongLong would accept, such as
    // "seg-007.ts" or "seg-+7.ts".
    if (!ok || number < 0 || segmentName(number) != name)
        return false;
    *slot = number;
    return true;
}

} // namespace livesim
