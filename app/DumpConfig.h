#pragma once

#include "app/SettingsRecord.h"

#include <QString>
#include <QThread>
#include <atomic>

namespace app {

// The settings saver. Each run writes the record to the settings file and then to the
// next of the three backups (1, 2, 3, 1, ...). The record is copied on the interface
// thread when the save is requested, so the worker writes one consistent state while
// the interface goes on changing the record.
class DumpConfig : public QThread
{
    Q_OBJECT
public:
    DumpConfig(const SettingsRecord& config, QString utilsFolder, QObject* parent = nullptr);
    ~DumpConfig() override;

    int backupNumber() const { return m_backupNumber; }

public slots:
    // Requests a save. A request made while a save is being written is dropped.
    void requestSave();

    // The last save of a run: waits for a save that is being written, then writes the
    // record as it is now and waits for that too, so that nothing changed since the
    // running save began is lost and the process cannot end halfway through the file.
    void saveAndWait();

protected:
    void run() override;
    // Writes one file; tests replace it to hold a save halfway.
    virtual bool writeFile(const QString& path, const QByteArray& text, QString* error);

private:
    const SettingsRecord& m_config;
    QString m_utilsFolder;
    SettingsRecord m_snapshot;
    std::atomic<int> m_backupNumber {1};
};

} // namespace app
