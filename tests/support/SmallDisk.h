#pragma once

#include <QString>
#include <QTemporaryDir>

// A file system of its own, a few KiB large, for tests of writers that meet a full disk and see
// it free again: a tmpfs mounted on a temporary folder while the object lives (unmounted when
// it goes) and a ballast file that fills it to the last byte and is taken away again. Mounting
// needs root; where it is refused, available() is false and whyNot() says why in one line.
class SmallDisk
{
public:
    explicit SmallDisk(int kibibytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool available() const { return m_mounted; }
    QString whyNot() const { return m_whyNot; }
    QString filePath(const QString& name) const;

    // Writes the ballast until the file system takes no more byte, then gives back about
    // leaveBytes of it.
    void fill(qint64 leaveBytes = 0);
    // Takes the ballast away: the room it held is free again.
    void free();

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_whyNot;
};
