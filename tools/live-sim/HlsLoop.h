#pragma once

#include "SegmentStamps.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <memory>

namespace livesim {

// One fixture's HLS segments, in one of the two forms (MPEG-TS or fragmented MP4), made for
// endless serving: segment slot n is the fixture's segment n modulo their count, with its
// time stamps moved on by the rounds of the loop before it, so that a reader playing the
// segments one after the other sees time go on across the loop's seam. Read once from the
// playlist that the build wrote beside the segments; shared by every request afterwards.
class HlsLoop
{
public:
    enum class Format { Ts, Fmp4 };

    // Nothing when the folder holds no playlist, a segment is missing or the segments carry
    // no time stamps.
    static std::shared_ptr<const HlsLoop> load(const QString& folder, Format format, QString* error);

    // "ts" or "fmp4", as in the addresses; the format a name means, when it means one.
    static QString formatName(Format format);
    static bool formatNamed(const QString& name, Format* format);

    Format format() const { return m_format; }
    int count() const { return m_segments.size(); }
    // The initialization segment (fragmented MP4 only; empty for MPEG-TS).
    const QByteArray& init() const { return m_init; }
    // The duration its playlist line gives slot's segment, in seconds.
    double seconds(qint64 slot) const;
    // Slot's segment as sent.
    QByteArray segment(qint64 slot) const;
    // The name slot's segment has in the live playlist ("seg-12.ts", "seg-12.m4s"), and the
    // slot a name stands for (false for any other name).
    QString segmentName(qint64 slot) const;
    bool slotNamed(const QString& name, qint64* slot) const;

private:
    Format m_format = Format::Ts;
    QByteArray m_init;
    QVector<QByteArray> m_segments;
    QVector<double> m_seconds;
    stamps::TsRound m_tsRound;
    stamps::Fmp4Round m_fmp4Round;
};

} // namespace livesim
