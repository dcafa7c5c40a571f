// Names made of the live service's texts, safe as file names.
#include "service/FileNames.h"

#include <QtTest>

class TestFileNames : public QObject
{
    Q_OBJECT

private slots:
    void safeFileName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "星野ミナ_2024-01-02-03-04-05"
                               << "星野ミナ_2024-01-02-03-04-05";
        QTest::newRow("folders") << "a/b\\c"
                                 << "a_b_c";
        QTest::newRow("reserved") << "x:*?\"<>|y"
                                  << "x_______y";
        QTest::newRow("control characters") << QString("a\tb\nc") + QChar(0) + QChar(0x7f) + "d"
                                            << "a_b_c__d";
        QTest::newRow("leading dot") << ".hidden"
                                     << "_.hidden";
        QTest::newRow("way up") << "../x"
                                << "_.._x";
        QTest::newRow("dot inside stays") << "a.b"
                                          << "a.b";
        QTest::newRow("empty") << ""
                               << "";
    }
    void safeFileName()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QCOMPARE(service::safeFileName(text), name);
    }
};

QTEST_APPLESS_MAIN(TestFileNames)
#include "test_file_names.moc"
