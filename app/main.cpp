#include "app/GuiHoldLog.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "login/Account.h"
#include "service/Endpoints.h"
#include "service/Report.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QSplashScreen>
#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    QString error;
    const QString folder = app::dataFolder(app::applicationFolder(argv[0]), app::userDataHome(), &error);
    if (folder.isEmpty()) {
        service::report(service::Severity::Unhandled, QStringLiteral("vistomar: ") + error);
        return 1;
    }

    const auto runCache = app::prepareRunCache(folder, QDateTime::currentSecsSinceEpoch(), &error);
    if (!runCache) {
        service::report(service::Severity::Unhandled, QStringLiteral("vistomar: ") + error);
        return 1;
    }

    app::chooseVideoPlatform();
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication application(argc, argv);
    // For the program's tests: how long the window ever stops answering.
    std::unique_ptr<app::GuiHoldLog> holdLog;
    if (const QString holdFile = app::GuiHoldLog::fileFromEnvironment(); !holdFile.isEmpty())
        holdLog = std::make_unique<app::GuiHoldLog>(holdFile);

    // The style sheet is required; read it before any window shows so that a missing
    // one stops the start cleanly.
    QFile styleSheet(folder + QStringLiteral("/utils/qdark.qss"));
    if (!styleSheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
        service::report(service::Severity::Unhandled,
            QStringLiteral("vistomar: cannot read the style sheet %1: %2")
                .arg(styleSheet.fileName(), styleSheet.errorString()));
        return 1;
    }
    const QString style = QString::fromLocal8Bit(styleSheet.readAll());

    QSplashScreen splash(QPixmap(folder + QStringLiteral("/utils/splash.jpg")));
    splash.show();
    application.setStyleSheet(style);
    application.setFont(QFont(QStringLiteral("微软雅黑"), 9));
    service::Endpoints::setCurrent(service::Endpoints::load(folder + QStringLiteral("/utils/endpoints.json")));

    // The kept login is in place before the first tile asks for its room: the window is made
    // once the keyring has answered (or kept silent too long), from the running event loop.
    login::Account account;
    app::MainWindow* window = nullptr;
    QObject::connect(&account, &login::Account::restoreSettled, &application, [&] {
        if (window)
            return;
        window = new app::MainWindow(*runCache, folder + QStringLiteral("/utils"), &account);
        window->showMaximized();
        window->show();
        splash.hide();
    });
    account.restore(login::Account::kRestoreWaitMs);

    const int status = application.exec();
    if (window)
        window->waitForSave();
    app::exitLeavingWorkers(status);
}
