// The one quality table and the quality type: the codes the service knows, the names the menus
// and labels show, what the program plays, and the settings file's numbers.
#include "service/Quality.h"

#include <QtTest>

using service::Quality;

class TestQuality : public QObject
{
    Q_OBJECT

private slots:
    void rows_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("startPieces");
        QTest::newRow("原画 is 10000, 1080 rows, played after 1500 pieces")
            << 10000 << QStringLiteral("原画") << 1080 << 1500;
        QTest::newRow("蓝光 is 400, 720 rows, played after 1000 pieces")
            << 400 << QStringLiteral("蓝光") << 720 << 1000;
        QTest::newRow("超清 is 250, 480 rows, played after 800 pieces") << 250 << QStringLiteral("超清") << 480 << 800;
        QTest::newRow("流畅 is 80, 360 rows, played after 500 pieces") << 80 << QStringLiteral("流畅") << 360 << 500;
        QTest::newRow("高清 is 150 and not played") << 150 << QStringLiteral("高清") << 0 << 0;
        QTest::newRow("2K is 15000 and not played") << 15000 << QStringLiteral("2K") << 1440 << 0;
        QTest::newRow("4K is 20000 and not played") << 20000 << QStringLiteral("4K") << 2160 << 0;
    }

    void rows()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        QFETCH(int, height);
        QFETCH(int, startPieces);
        const service::QualityRow* row = service::qualityRow(code);
        QVERIFY(row);
        QCOMPARE(row->code, code);
        QCOMPARE(row->name, name);
        QCOMPARE(row->nominalHeight, height);
        QCOMPARE(row->startPieces, startPieces);
        QCOMPARE(row->played(), startPieces > 0);
        QCOMPARE(Quality::ofCode(code).name(), name);
        QCOMPARE(Quality::ofCode(code).isPlayed(), startPieces > 0);
    }

    void playedCodesLowestFirst() { QCOMPARE(service::playedCodes(), (QList<int> {80, 250, 400, 10000})); }

    // Both quality menus list these, in this order, under these names.
    void menus()
    {
        QStringList names;
        for (const Quality& quality : service::menuQualities())
            names << quality.name();
        QCOMPARE(names, (QStringList {"自动", "原画", "蓝光", "超清", "流畅"}));
        QVERIFY(service::menuQualities().first().isAutomatic());
    }

    // What the service says: any positive code is a code, known or not; anything else says
    // nothing, and is never "自动".
    void serviceCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("isCode");
        QTest::addColumn<QString>("name");
        QTest::newRow("a known code") << 250 << true << QStringLiteral("超清");
        QTest::newRow("a code the program does not know keeps its number") << 30000 << true << QStringLiteral("30000");
        QTest::newRow("zero, the service saying nothing, is none") << 0 << false << QString();
        QTest::newRow("a negative number is none") << -1 << false << QString();
    }

    void serviceCodes()
    {
        QFETCH(int, code);
        QFETCH(bool, isCode);
        QFETCH(QString, name);
        const Quality quality = Quality::ofCode(code);
        QCOMPARE(quality.isCode(), isCode);
        QCOMPARE(quality.isNone(), !isCode);
        QVERIFY(!quality.isAutomatic());
        QVERIFY(quality != Quality::automatic());
        QCOMPARE(quality.code(), isCode ? code : 0);
        QCOMPARE(quality.name(), name);
        QVERIFY(!Quality::ofCode(30000).isPlayed());
    }

    // The settings file keeps its numbers: 0 for "自动", the code for a code.
    void storedForm_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<Quality>("quality");
        QTest::addColumn<int>("writtenBack");
        QTest::newRow("0 is 自动") << 0 << Quality::automatic() << 0;
        QTest::newRow("80 is 流畅") << 80 << Quality::ofCode(80) << 80;
        QTest::newRow("10000 is 原画") << 10000 << Quality::ofCode(10000) << 10000;
        QTest::newRow("a code not in the table stays as it was") << 123 << Quality::ofCode(123) << 123;
        QTest::newRow("a negative number is none, not 自动") << -7 << Quality() << -1;
    }

    void storedForm()
    {
        QFETCH(int, stored);
        QFETCH(Quality, quality);
        QFETCH(int, writtenBack);
        QCOMPARE(Quality::fromStored(stored), quality);
        QCOMPARE(quality.toStored(), writtenBack);
        QCOMPARE(Quality::fromStored(writtenBack), quality);
    }

    // A fresh settings record holds 80 for every position; a tile nobody set starts there too.
    void defaultIsTheFreshRecords() { QCOMPARE(service::kDefaultQuality.toStored(), 80); }

    void noneAndAutomaticDiffer()
    {
        QVERIFY(Quality() != Quality::automatic());
        QVERIFY(Quality().isNone());
        QCOMPARE(Quality::automatic().code(), 0);
        QCOMPARE(Quality::automatic().name(), QStringLiteral("自动"));
        QCOMPARE(Quality().name(), QString());
    }
};

QTEST_GUILESS_MAIN(TestQuality)
#include "test_quality.moc"
