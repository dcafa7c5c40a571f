#include "service/Endpoints.h"

#include <QTemporaryDir>
#include <QtTest>

using service::Endpoints;

class TestEndpoints : public QObject
{
    Q_OBJECT
private slots:
    void missingFileGivesDefaults()
    {
        QTemporaryDir dir;
        const Endpoints endpoints = Endpoints::load(dir.filePath(QStringLiteral("endpoints.json")));
        QCOMPARE(endpoints.liveApi, QStringLiteral("https://api.live.bilibili.com"));
        QCOMPARE(endpoints.mainApi, QStringLiteral("https://api.bilibili.com"));
        QCOMPARE(endpoints.roomPage, QStringLiteral("https://live.bilibili.com"));
        QCOMPARE(endpoints.danmaku, QStringLiteral("wss://broadcastlv.chat.bilibili.com:2245/sub"));
    }

    // contents of the file; the liveApi and roomPage read from it
    void fallsBackForWhatIsWrong_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("liveApi");
        QTest::addColumn<QString>("roomPage");

        const QString live = QStringLiteral("https://api.live.bilibili.com");
        const QString page = QStringLiteral("https://live.bilibili.com");
        QTest::newRow("both set") << QByteArray(
            "{\"liveApi\": \"http://127.0.0.1:1\", \"roomPage\": \"http://h/room\"}")
                                  << "http://127.0.0.1:1"
                                  << "http://h/room";
        QTest::newRow("one set") << QByteArray("{\"roomPage\": \"http://h\"}") << live << "http://h";
        QTest::newRow("not text") << QByteArray("{\"liveApi\": 5, \"roomPage\": \"http://h\"}") << live << "http://h";
        QTest::newRow("not an object") << QByteArray("[\"http://x\"]") << live << page;
        QTest::newRow("not json") << QByteArray("liveApi=http://x") << live << page;
        QTest::newRow("unknown keys ignored") << QByteArray("{\"other\": \"x\"}") << live << page;
    }

    void fallsBackForWhatIsWrong()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, liveApi);
        QFETCH(QString, roomPage);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("endpoints.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        const Endpoints endpoints = Endpoints::load(path);
        QCOMPARE(endpoints.liveApi, liveApi);
        QCOMPARE(endpoints.roomPage, roomPage);
        QCOMPARE(endpoints.mainApi, QStringLiteral("https://api.bilibili.com"));
    }

    void protocolKey_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("protocol");
        QTest::newRow("absent") << QByteArray("{}") << "auto";
        QTest::newRow("classic") << QByteArray("{\"protocol\": \"classic\"}") << "classic";
        QTest::newRow("current") << QByteArray("{\"protocol\": \"current\"}") << "current";
        QTest::newRow("auto") << QByteArray("{\"protocol\": \"auto\"}") << "auto";
        QTest::newRow("unknown text") << QByteArray("{\"protocol\": \"newest\"}") << "auto";
        QTest::newRow("not text") << QByteArray("{\"protocol\": 3}") << "auto";
    }
    void protocolKey()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, protocol);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("endpoints.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        QCOMPARE(Endpoints::load(path).protocol, protocol);
    }

    void defaultsPointAtNoOtherProgram()
    {
        const Endpoints endpoints;
        for (const QString& address : {endpoints.vtbList, endpoints.donorList, endpoints.paymentImage,
                 endpoints.introVideo, endpoints.sourceRepository, endpoints.releasePage})
            QVERIFY2(address.contains(QStringLiteral("/vistomar/vistomar")), qPrintable(address));
    }
};

QTEST_APPLESS_MAIN(TestEndpoints)
#include "test_endpoints.moc"
