#include "app/StartUp.h"

#include <QDir>
#include <QFile>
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

namespace {

bool writableFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && info.isWritable();
}

// The program writes its cache beside itself and its settings into utils/. Only the
// permissions decide: a folder the program cannot use for another reason (a plain file
// named cache) stops the start as it always has.
bool portable(const QString& programFolder)
{
    const QFileInfo cache(programFolder + QStringLiteral("/cache"));
    const QFileInfo utils(programFolder + QStringLiteral("/utils"));
    return writableFolder(programFolder) && (!cache.isDir() || cache.isWritable())
        && (!utils.isDir() || utils.isWritable());
}

} // namespace

QString userDataHome()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString dataFolder(const QString& programFolder, const QString& dataHome, QString* error)
{
    if (portable(programFolder))
        return programFolder;
    const QString folder = dataHome + QStringLiteral("/vistomar");
    const QString utils = folder + QStringLiteral("/utils");
    if (!QDir().mkpath(utils)) {
        *error = QStringLiteral("cannot make the data folder %1").arg(utils);
        return QString();
    }
    const QDir shipped(programFolder + QStringLiteral("/utils"));
    for (const QFileInfo& file : shipped.entryInfoList(QDir::Files | QDir::Hidden)) {
        const QString copy = utils + QLatin1Char('/') + file.fileName();
        if (QFileInfo::exists(copy))
            continue;
        // Installed files are read-only; the copies are the user's, and the program may
        // write some of them (the streamer list).
        if (QFile::copy(file.absoluteFilePath(), copy))
            QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ReadOwner | QFile::WriteOwner);
    }
    return folder;
}

void chooseVideoPlatform()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
#endif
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
