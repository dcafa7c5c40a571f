#include "app/StartUp.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

namespace app {

QString applicationFolder(const char* argv0)
{
    // /proc/self/exe names the executable whatever the working folder or a symlink say.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists())
        return QFileInfo(self.canonicalFilePath()).absolutePath();
    return QFileInfo(QString::fromLocal8Bit(argv0)).absoluteDir().canonicalPath();
}

void cleanCacheFolder(const QString& cacheFolder)
{
    QDir cache(cacheFolder);
    const QFileInfoList entries
        = cache.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (!entry.isDir() || entry.isSymLink())
            return;
        if (!QDir(entry.absoluteFilePath()).removeRecursively())
            return;
    }
}

std::optional<QString> prepareRunCache(const QString& applicationFolder, qint64 secondsSinceEpoch, QString* error)
{
    const QString cacheFolder = applicationFolder + QStringLiteral("/cache");
    QDir app(applicationFolder);
    if (!QFileInfo(cacheFolder).isDir() && !app.mkdir(QStringLiteral("cache"))) {
        *error = QStringLiteral("cannot make the cache folder %1").arg(cacheFolder);
        return std::nullopt;
    }
    cleanCacheFolder(cacheFolder);

    const QString name = QString::number(secondsSinceEpoch);
    if (!QDir(cacheFolder).mkdir(name)) {
        *error = QStringLiteral("cannot make the run cache folder %1/%2").arg(cacheFolder, name);
        return std::nullopt;
    }
    return cacheFolder + QLatin1Char('/') + name;
}

void exitLeavingWorkers(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace app
