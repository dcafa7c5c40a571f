#pragma once

#include "app/SettingsRecord.h"

#include <QString>
#include <QThread>
#include <atomic>

namespace app {

// The settings saver. It lives on the interface thread, beside the record it saves; each
// run writes a copy of the record to the settings file and then to the next of the three
// backups (1, 2, 3, 1, ...) on the saver's own thread. The copy is taken on the interface
// thread when a run begins, so the worker writes one consistent state while the interface
// goes on changing the record.
//
// Requests coalesce: one made while a save is being written makes exactly one more run
// right after it, however many came meanwhile, and that run copies the record as it is
// then. So the latest state reaches the file without waiting for some later request.
class DumpConfig : public QThread
{
    Q_OBJECT
public:
    DumpConfig(const SettingsRecord& config, QString utilsFolder, QObject* parent = nullptr);
    ~DumpConfig() override;

    int backupNumber() const { return m_backupNumber; }

public slots:
    // Requests a save: at once when none is being written, else right after the one that is.
    void requestSave();

    // The last save of a run: waits for a save that is being written, then writes the
    // record as it is now and waits for that too, so that nothing changed since the
    // running save began is lost and the process cannot end halfway through the file.
    // A save still owed to an earlier request is this one.
    void saveAndWait();

protected:
    void run() override;
    // Writes one file; tests replace it to hold a save halfway.
    virtual bool writeFile(const QString& path, const QByteArray& text, QString* error);

private:
    static constexpr int kWindDownLookMs = 10;

    void startSave();
    void saveEnded();

    const SettingsRecord& m_config;
    QString m_utilsFolder;
    SettingsRecord m_snapshot;
    std::atomic<int> m_backupNumber {1};
    // A request came while a save was being written. Interface thread only.
    bool m_saveOwed = false;
};

} // namespace app
