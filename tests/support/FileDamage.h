#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Damaged forms of a file the program reads, made from a good one: the ways a disk, a
// crash halfway through a copy or a careless hand edit leave a file. Each variant says
// what was done, so that a failing check names it.
namespace damage {

struct Variant
{
    QString what;
    QByteArray bytes;
};

// The file cut short at every length from 0 to one byte short of whole.
QVector<Variant> truncations(const QByteArray& good);

// One byte changed at every position (up to about maxVariants of them, spread evenly over
// the file): one bit, the high bit or all bits, in turn.
QVector<Variant> flips(const QByteArray& good, int maxVariants = 4000);

// For JSON: every value in the tree (each key's value and each array element, at every
// level) replaced in turn by values of every other type and by numbers too large for the
// program's integers.
QVector<Variant> wrongValues(const QByteArray& goodJson);

// For JSON: nesting far deeper than any record, alone, unclosed, and as the value of
// every key of the good object (and of a key the program does not know).
QVector<Variant> deepNesting(const QByteArray& goodJson, int depth = 100000);

// For text read line by line: bytes that are not UTF-8, NULs, carriage returns, lines
// without commas or with a great many, a very long line.
QVector<Variant> oddText(const QByteArray& goodText);

} // namespace damage
