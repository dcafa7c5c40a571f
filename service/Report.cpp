#include "service/Report.h"

#include <QMutex>
#include <QMutexLocker>
#include <cstdio>

namespace service {

void report(Severity severity, const QString& line)
{
    FILE* stream = standardErrorFor(severity) ? stderr : stdout;
    // Workers report from their own threads; one lock keeps their lines whole.
    static QMutex mutex;
    const QByteArray bytes = line.toUtf8();
    QMutexLocker lock(&mutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace service
