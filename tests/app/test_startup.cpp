/*
 * Tests the start-up step that makes a per-run folder, named after a given time, under the app
 * folder's `cache`, removing older entries first. It also checks that the program refuses to start
 * without its style sheet or when the cache folder cannot be made. The helper tests call
 * `prepareRunCache` and `cleanCacheFolder` directly. The last test copies the built executable
 * into a temporary folder, runs it offscreen, and expects exit status 1, a message on standard
 * error and no `config.json`.
 */
#include "app/StartUp.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A failed `QVERIFY` here returns only from this helper, so the calling test goes on, though it is
// marked failed.
void makeFile(const QString& path, const QByteArray& bytes = "x")
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A program folder holding a copy of the built executable and of the data it needs.
struct ProgramFolder
{
    // Removing the temporary folder with the struct also removes the copied program and data.
    QTemporaryDir dir;
    QString executable;

    explicit ProgramFolder(bool withStyleSheet)
    {
        executable = dir.filePath(QStringLiteral("vistomar"));
        QFile::copy(QStringLiteral(VISTOMAR_PROGRAM_DIR "/vistomar"), executable);
        QDir(dir.path()).mkdir(QStringLiteral("utils"));
        // Leaving the style sheet out lets a test make the program stop at start-up.
        if (withStyleSheet)
            QFile::copy(QStringLiteral(VISTOMAR_SOURCE_DIR "/utils/qdark.qss"), dir.filePath("utils/qdark.qss"));
    }

    // Starts the program; returns its exit status if it ends within the time given.
    std::optional<int> run(QString* errorOutput, int waitMs = 20000)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Runs on Qt's offscreen platform, so no display is needed.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(executable, QStringList());
        // A program still running after `waitMs` is killed, and the call returns no status, so a
        // hang shows up as "did not stop".
        if (!process.waitForFinished(waitMs)) {
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        *errorOutput = QString::fromLocal8Bit(process.readAllStandardError());
        return process.exitCode();
    }
};

} // namespace

class TestStartUp : public QObject
{
    Q_OBJECT
private slots:
    // The run folder is named by the time passed in, and it is the only entry left in `cache`.
    void firstStartMakesCacheAndRunFolder()
    {
        QTemporaryDir app;
        QString error;
        const auto runCache = app::prepareRunCache(app.path(), 1700000000, &error);
        QVERIFY(runCache);
        QCOMPARE(*runCache, app.path() + QStringLiteral("/cache/1700000000"));
        QCOMPARE(
            QDir(app.filePath("cache")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {"1700000000"});
    }

    // The old run folders hold files and a nested folder, and they must still go completely.
    void oldRunFoldersAreRemoved()
    {
        QTemporaryDir app;
        QDir(app.path()).mkpath(QStringLiteral("cache/100/deeper"));
        makeFile(app.filePath("cache/100/deeper/7.flv"));
        makeFile(app.filePath("cache/100/3.flv"));
        QDir(app.path()).mkpath(QStringLiteral("cache/200"));
        QString error;
        QVERIFY(app::prepareRunCache(app.path(), 300, &error));
        QCOMPARE(QDir(app.filePath("cache")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {"300"});
    }

    void plainFileStopsTheCleanUp()
    {
        QTemporaryDir app;
        const QString cache = app.filePath(QStringLiteral("cache"));
        for (const char* name : {"a", "b", "c", "d", "e", "f"})
            QDir(app.path()).mkpath(QStringLiteral("cache/") + QLatin1String(name));
        makeFile(cache + QStringLiteral("/plain"));
        // The listing is taken unsorted, in directory order, which is the order the clean-up is
        // expected to follow.
        const QStringList listed = QDir(cache).entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
        const int plainAt = listed.indexOf(QStringLiteral("plain"));

        app::cleanCacheFolder(cache);

        const QStringList left = QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted);
        // Everything listed before the plain file is removed, and the plain file and everything
        // after it stay. For example, if the listing is `[a, b, plain, c]`, then `plainAt` is 2: a
        // and b are gone, and plain and c remain.
        for (int k = 0; k < listed.size(); ++k)
            QCOMPARE(left.contains(listed[k]), k >= plainAt);
    }

    void secondStartInTheSameSecondFails()
    {
        QTemporaryDir app;
        QString error;
        QVERIFY(app::prepareRunCache(app.path(), 500, &error));
        makeFile(app.filePath(QStringLiteral("cache/500/1.flv")));
        // The first start's folder stays when the clean-up stops at a plain file listed before it.
        const QString cache = app.filePath(QStringLiteral("cache"));
        // Adds plain files, up to 500 of them, until the unsorted listing no longer starts with
        // "500". The clean-up then stops before the first run's folder, so making it again fails.
        for (int k = 0; k < 500; ++k) {
            const QStringList listed = QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted);
            if (listed.first() != QStringLiteral("500"))
                break;
            makeFile(cache + QStringLiteral("/plain%1").arg(k));
        }
        QVERIFY(!app::prepareRunCache(app.path(), 500, &error));
        QVERIFY(error.contains(QStringLiteral("500")));
        QVERIFY(QFile::exists(app.filePath(QStringLiteral("cache/500/1.flv"))));
    }

    void cacheThatIsAFileStopsTheStart()
    {
        QTemporaryDir app;
        // A plain file named `cache` leaves nowhere to make the run folder.
        makeFile(app.filePath(QStringLiteral("cache")));
        QString error;
        QVERIFY(!app::prepareRunCache(app.path(), 1, &error));
        QVERIFY(!error.isEmpty());
    }

    void programFailsToStart_data()
    {
        QTest::addColumn<bool>("styleSheet");
        QTest::addColumn<bool>("cacheIsFile");
        QTest::addColumn<QString>("message");
        QTest::newRow("style sheet missing") << false << false << "style sheet";
        QTest::newRow("cache cannot be made") << true << true << "cache folder";
    }

    void programFailsToStart()
    {
        QFETCH(bool, styleSheet);
        QFETCH(bool, cacheIsFile);
        QFETCH(QString, message);
        ProgramFolder folder(styleSheet);
        if (cacheIsFile)
            makeFile(folder.dir.filePath(QStringLiteral("cache")));
        QString errorOutput;
        const auto status = folder.run(&errorOutput);
        QVERIFY2(status, "the program did not stop");
        // Exit status 1 marks a refused start.
        QCOMPARE(*status, 1);
        QVERIFY2(errorOutput.contains(message), qPrintable(errorOutput));
        // No `config.json` shows that the program stopped before writing any settings.
        QVERIFY(!QFile::exists(folder.dir.filePath(QStringLiteral("utils/config.json"))));
    }
};

// Runs with a `QCoreApplication`, since none of these tests needs widgets.
QTEST_GUILESS_MAIN(TestStartUp)
#include "test_startup.moc"
