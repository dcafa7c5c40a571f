#include "X11Screen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {

constexpr QFile::Permissions kOpenToAll = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
constexpr QFile::Permissions kReadOnly
    = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

bool makeFolderOpenToAll(const QString& path)
{
    return QDir().mkpath(path) && QFile::setPermissions(path, kOpenToAll);
}

// Every folder on the way, made for the user the program runs as (nobody, when the test runs
// as root, whom no permission bit stops).
bool makeTreeOpenToAll(const QString& root, const QString& relative)
{
    QString path = root;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        if (!makeFolderOpenToAll(path))
            return false;
    }
    return true;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}

} // namespace

// The program installed like a desktop program: cmake --install into a prefix, then the
// installed launcher started with a program folder it may not write.
class TestInstall : public QObject
{
    Q_OBJECT
private slots:
    void installedProgramKeepsItsDataInTheUserDataFolder()
    {
        QTemporaryDir prefixDir;
        QVERIFY(prefixDir.isValid());
        QVERIFY(QFile::setPermissions(prefixDir.path(), kOpenToAll));
        const QString prefix = prefixDir.path();

        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(CMAKE_COMMAND_PATH),
            {QStringLiteral("--install"), QStringLiteral(VISTOMAR_PROGRAM_DIR), QStringLiteral("--prefix"), prefix});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());

        const QString program = prefix + QStringLiteral("/lib/vistomar");
        QVERIFY(QFileInfo(program + QStringLiteral("/vistomar")).isExecutable());
        QVERIFY(QFileInfo::exists(program + QStringLiteral("/utils/qdark.qss")));
        QVERIFY(QFileInfo(prefix + QStringLiteral("/bin/vistomar")).isExecutable());
        QVERIFY(QFileInfo::exists(prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/vistomar.svg")));
        QVERIFY(QFileInfo::exists(prefix + QStringLiteral("/share/icons/hicolor/256x256/apps/vistomar.png")));
        QFile entry(prefix + QStringLiteral("/share/applications/vistomar.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray desktop = entry.readAll();
        QVERIFY(desktop.contains("\nExec=vistomar"));
        QVERIFY(desktop.contains("\nIcon=vistomar"));

        // The program folder as a system install leaves it: not writable.
        QVERIFY(QFile::setPermissions(program + QStringLiteral("/utils"), kReadOnly));
        QVERIFY(QFile::setPermissions(program, kReadOnly));

        QTemporaryDir homeDir;
        QVERIFY(homeDir.isValid());
        QVERIFY(QFile::setPermissions(homeDir.path(), kOpenToAll));
        const QString dataHome = homeDir.path() + QStringLiteral("/data");
        const QString data = dataHome + QStringLiteral("/vistomar");
        // Every address on loopback, where nothing answers: no test reaches the internet.
        QVERIFY(makeTreeOpenToAll(homeDir.path(), QStringLiteral("data/vistomar/utils")));
        QFile endpoints(data + QStringLiteral("/utils/endpoints.json"));
        QVERIFY(endpoints.open(QIODevice::WriteOnly));
        QByteArray json = "{";
        for (const char* key : {"liveApi", "mainApi", "roomPage", "vtbList", "donorList", "paymentImage"})
            json += QByteArray("\"") + key + "\": \"http://127.0.0.1:1\", ";
        json += "\"danmaku\": \"ws://127.0.0.1:1/sub\"}";
        endpoints.write(json);
        endpoints.close();
        QVERIFY(QFile::setPermissions(endpoints.fileName(), kOpenToAll));

        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), homeDir.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        const QString launcher = prefix + QStringLiteral("/bin/vistomar");
        if (geteuid() == 0)
            run.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                    QStringLiteral("--"), launcher});
        else
            run.start(launcher, QStringList());
        QVERIFY(run.waitForStarted(10000));

        // Shipped data copied and a run cache folder made, all in the user's data folder.
        X11Screen screen;
        QVERIFY(screen.isOpen());
        unsigned long window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = screen.findWindow(QStringLiteral("Vistomar"))) != 0, 60000);
        QVERIFY(QFileInfo::exists(data + QStringLiteral("/utils/qdark.qss")));
        QVERIFY(QFileInfo::exists(data + QStringLiteral("/utils/vtb.csv")));
        QTRY_COMPARE_WITH_TIMEOUT(entries(data + QStringLiteral("/cache")).size(), 1, 10000);
        QCOMPARE(run.state(), QProcess::Running);

        // Closed as a user closes it, the program saves its settings there too, and nothing
        // in the program folder.
        screen.requestClose(window);
        QVERIFY2(run.waitForFinished(60000), run.readAll().right(2000).constData());
        QVERIFY(QFileInfo(data + QStringLiteral("/utils/config.json")).size() > 0);
        QCOMPARE(entries(program), (QStringList {QStringLiteral("utils"), QStringLiteral("vistomar")}));
        QVERIFY(!QFileInfo::exists(program + QStringLiteral("/utils/config.json")));

        // The temporary folders must go again.
        QFile::setPermissions(program, kOpenToAll);
        QFile::setPermissions(program + QStringLiteral("/utils"), kOpenToAll);
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
