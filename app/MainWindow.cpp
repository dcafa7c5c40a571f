#include "app/MainWindow.h"

#include "app/DumpConfig.h"
#include "app/Prompts.h"
#include "app/SettingsFile.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <cstdio>

namespace app {

MainWindow::MainWindow(const QString &cacheFolder, const QString &utilsFolder, QWidget *parent)
    : QMainWindow(parent)
    , cacheFolder(cacheFolder)
    , utilsFolder(utilsFolder.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/utils")
                                        : utilsFolder)
{
    setWindowTitle(QStringLiteral("Vistomar"));
    resize(1600, 900);
    maximumToken = true;

    config = SettingsFile(this->utilsFolder).load();
    dumpConfig = new DumpConfig(config, this->utilsFolder, this);

    auto *central = new QWidget(this);
    mainLayout = new QGridLayout(central);
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(central);
}

MainWindow::~MainWindow()
{
    waitForSave();
}

void MainWindow::waitForSave()
{
    dumpConfig->wait();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    hide();
    dumpConfig->saveAndWait();
    event->accept();
}

void MainWindow::exportConfig()
{
    const QString path = Prompts::saveFileName(
        this, QStringLiteral("选择保存路径"), QStringLiteral("Vistomar预设"), QStringLiteral("*.json"));
    if (path.isEmpty())
        return;
    QString error;
    if (!SettingsFile::write(path, SettingsFile::text(config.toJson()), &error)) {
        std::printf("%s\n", qUtf8Printable(error));
        std::fflush(stdout);
        return;
    }
    Prompts::information(this, QStringLiteral("导出预设"), QStringLiteral("导出完成"));
}

void MainWindow::importConfig()
{
    const QString path = Prompts::openFileName(this, QStringLiteral("选择预设"), QString(), QStringLiteral("*.json"));
    if (path.isEmpty())
        return;
    const auto imported = SettingsFile::read(path);
    if (!imported)
        return;

    // The imported record becomes the one that is saved and exported from now on; its
    // members are assigned in place so that everyone holding a part of it keeps it.
    config.assignKeepingRooms(*imported);
    addLiverRoomList(imported->roomid.roomIds());
    Prompts::information(this, QStringLiteral("导入预设"), QStringLiteral("导入完成"));
}

void MainWindow::addLiverRoomList(const QStringList &roomIds)
{
    for (const QString &roomId : roomIds)
        config.roomid.insert(roomId);
    dumpConfig->start();
}

} // namespace app
