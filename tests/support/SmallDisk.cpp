/*
 * Gives a test a tmpfs of a set size, mounted on a temporary folder, and a ballast file that fills
 * it and can be removed again. The constructor either mounts and sets m_mounted or leaves the
 * reason in m_whyNot. fill() and free() work on the same ballast name in that folder, and the
 * destructor unmounts only what was mounted.
 */
#include "support/SmallDisk.h"

#include <QByteArray>
#include <QFile>
#include <QtGlobal>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const char* const kBallast = ".ballast";

} // namespace

SmallDisk::SmallDisk(int kibibytes)
{
    if (!m_dir.isValid()) {
        m_whyNot = QStringLiteral("no temporary folder to mount on");
        return;
    }
    // For 16 KiB the mount options read size=16k.
    const QByteArray options = "size=" + QByteArray::number(kibibytes) + "k";
    if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) != 0) {
        m_whyNot = QStringLiteral("a small tmpfs cannot be mounted here (needs root): %1")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk()
{
    // MNT_DETACH lets the unmount succeed even while files in it are still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

QString SmallDisk::filePath(const QString& name) const
{
    return m_dir.filePath(name);
}

void SmallDisk::fill(qint64 leaveBytes)
{
    // O_APPEND lets a second fill add to the ballast left by the first.
    const int fd = ::open(QFile::encodeName(filePath(kBallast)).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return;
    // Page by page, then byte by byte: a tmpfs gives room in whole pages.
    const QByteArray page(4096, 'b');
    while (::write(fd, page.constData(), size_t(page.size())) > 0) { }
    while (::write(fd, "b", 1) > 0) { }
    if (leaveBytes > 0) {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        // For example, a 16384-byte ballast with leaveBytes 100 is cut to 16284, and a ballast
        // smaller than leaveBytes is cut to nothing.
        const int cut = ::ftruncate(fd, size > leaveBytes ? size - leaveBytes : 0);
        Q_UNUSED(cut)
    }
    ::close(fd);
}

void SmallDisk::free()
{
    QFile::remove(filePath(kBallast));
}
