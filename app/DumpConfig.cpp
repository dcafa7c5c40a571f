#include "app/DumpConfig.h"

#include "app/SettingsFile.h"
#include "service/Report.h"

#include <QTimer>

namespace app {

DumpConfig::DumpConfig(const SettingsRecord& config, QString utilsFolder, QObject* parent)
    : QThread(parent)
    , m_config(config)
    , m_utilsFolder(std::move(utilsFolder))
{
    // Queued: the end of a run is handled on the interface thread, where the record is
    // copied for the run it may owe.
    connect(this, &QThread::finished, this, &DumpConfig::saveEnded, Qt::QueuedConnection);
}

DumpConfig::~DumpConfig()
{
    wait();
}

void DumpConfig::requestSave()
{
    if (isRunning()) {
        m_saveOwed = true;
        return;
    }
    startSave();
}

void DumpConfig::saveAndWait()
{
    wait();
    startSave();
    wait();
}

void DumpConfig::startSave()
{
    m_saveOwed = false;
    m_snapshot = m_config;
    QThread::start();
}

void DumpConfig::saveEnded()
{
    if (!m_saveOwed)
        return;
    // The end of an earlier run may be handled only after a request has started the next
    // one, whose own end then brings the save owed. And the thread sends its end while it
    // is still winding down: a look a moment later finds it done, without holding the
    // interface in a wait.
    if (isRunning()) {
        QTimer::singleShot(kWindDownLookMs, this, &DumpConfig::saveEnded);
        return;
    }
    startSave();
}

void DumpConfig::run()
{
    const SettingsFile files(m_utilsFolder);
    const QByteArray text = SettingsFile::text(m_snapshot.toJson());
    QString error;
    if (!writeFile(files.mainPath(), text, &error))
        service::report(service::Severity::Handled, error);

    const int number = m_backupNumber;
    m_backupNumber = number % 3 + 1;
    if (!writeFile(files.backupPath(number), text, &error))
        service::report(service::Severity::Handled, error);
}

bool DumpConfig::writeFile(const QString& path, const QByteArray& text, QString* error)
{
    return SettingsFile::write(path, text, error);
}

} // namespace app
