#pragma once

#include <QString>
#include <QVector>

// One minute's figures of the soak run.
struct SoakSample
{
    double minute = 0;
    double residentMiB = 0;
    int threads = 0;
    int descriptors = 0;
    double delayP99Ms = 0; // of the event-loop pings answered during that minute
};

// Draws the run's figures as four small charts, one above the other, into a PNG file.
bool writeSoakPlot(const QVector<SoakSample>& samples, const QString& path);
