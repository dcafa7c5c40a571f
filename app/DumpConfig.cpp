#include "app/DumpConfig.h"

#include "app/SettingsFile.h"
#include "service/Report.h"

#include <cstdio>

namespace app {

DumpConfig::DumpConfig(const SettingsRecord& config, QString utilsFolder, QObject* parent)
    : QThread(parent)
    , m_config(config)
    , m_utilsFolder(std::move(utilsFolder))
{ }

DumpConfig::~DumpConfig()
{
    wait();
}

void DumpConfig::requestSave()
{
    if (isRunning())
        return;
    m_snapshot = m_config;
    QThread::start();
}

void DumpConfig::saveAndWait()
{
    wait();
    requestSave();
    wait();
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

} // namespace app

namespace app {

bool DumpConfig::writeFile(const QString& path, const QByteArray& text, QString* error)
{
    return SettingsFile::write(path, text, error);
}

} // namespace app
