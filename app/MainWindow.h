#pragma once

#include "app/SettingsRecord.h"

#include <QMainWindow>
#include <QStringList>

class QGridLayout;

namespace app {

class DumpConfig;

// The main window: owns the settings record and its saver, and the central grid the
// tiles stand in. Built in a fixed order at construction; its close stops everything
// and saves the settings one last time.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // utilsFolder defaults to "utils" beside the executable.
    explicit MainWindow(const QString &cacheFolder, const QString &utilsFolder = QString(), QWidget *parent = nullptr);
    ~MainWindow() override;

    const SettingsRecord &settings() const { return config; }
    DumpConfig *saver() const { return dumpConfig; }
    QGridLayout *grid() const { return mainLayout; }
    QString runCacheFolder() const { return cacheFolder; }

    // Returns once no save is being written.
    void waitForSave();

public slots:
    void exportConfig();
    void importConfig();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void addLiverRoomList(const QStringList &roomIds);

    bool maximumToken = true;
    QString cacheFolder;
    QString utilsFolder;
    SettingsRecord config;
    DumpConfig *dumpConfig = nullptr;
    QGridLayout *mainLayout = nullptr;
};

} // namespace app
