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
        // Each reserved character becomes its own underscore, so seven of them give seven
        // underscores.
        QTest::newRow("reserved") << "x:*?\"<>|y"
                                  << "x_______y";
        // Tab, newline, NUL and DEL each become an underscore, which is why two underscores stand
        // between c and d.
        QTest::newRow("control characters") << QString("a\tb\nc") + QChar(0) + QChar(0x7f) + "d"
                                            << "a_b_c__d";
        // A leading dot is not replaced but gets an underscore in front, so the name cannot be
        // hidden.
        QTest::newRow("leading dot") << ".hidden"
                                     << "_.hidden";
        // The slash becomes an underscore and the leading dot gets one in front, giving "_.._x".
        QTest::newRow("way up") << "../x"
                                << "_.._x";
        QTest::newRow("dot inside stays") << "a.b"
                                          << "a.b";
        // Empty text stays empty rather than getting a placeholder name.
        QTest::newRow("empty") << ""
                               << "";
    }
    void safeFileName()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QCOMPARE(service::safeFileName(text), name);
    }

    // Only an flv, ts or mp4 ending, in any case, is removed, and only from the last path segment.
    void withoutStreamExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("stem");
        QTest::newRow("flv goes") << "/r/a.flv"
                                  << "/r/a";
        QTest::newRow("upper-case ts goes") << "/r/a.TS"
                                            << "/r/a";
        QTest::newRow("mp4 goes") << "/r/a.mp4"
                                  << "/r/a";
        // A dot followed by something other than a stream extension is part of the name and stays.
        QTest::newRow("a version number stays") << "/r/v1.5 更新直播"
                                                << "/r/v1.5 更新直播";
        QTest::newRow("a number with a dot stays") << "/r/2.5周年纪念"
                                                   << "/r/2.5周年纪念";
        QTest::newRow("only the stream extension of a dotted name goes") << "/r/v1.6 杂谈.flv"
                                                                         << "/r/v1.6 杂谈";
        QTest::newRow("another extension stays") << "/r/a.video"
                                                 << "/r/a.video";
        // A name with nothing before its dot is kept whole, even when what follows is a stream
        // extension.
        QTest::newRow("a name that is only an extension stays") << "/r/.flv"
                                                                << "/r/.flv";
        QTest::newRow("a dot in the folder is no extension") << "/r.flv.d/name"
                                                             << "/r.flv.d/name";
    }

    void withoutStreamExtension()
    {
        QFETCH(QString, path);
        QFETCH(QString, stem);
        QCOMPARE(service::withoutStreamExtension(path), stem);
    }

    // flv keeps any path as given; ts and mp4 replace an flv ending, keep their own ending in
    // whatever case it has, and otherwise are appended.
    void streamFilePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("expected");
        QTest::newRow("flv kept") << "/r/a.flv"
                                  << "flv"
                                  << "/r/a.flv";
        QTest::newRow("flv without suffix kept") << "/r/a"
                                                 << "flv"
                                                 << "/r/a";
        // For flv the path is left alone even when it already ends in another stream extension.
        QTest::newRow("flv after another ending kept") << "/r/a.mp4"
                                                       << "flv"
                                                       << "/r/a.mp4";
        QTest::newRow("ts replaces flv") << "/r/a.flv"
                                         << "ts"
                                         << "/r/a.ts";
        QTest::newRow("ts replaces upper-case flv") << "/r/a.FLV"
                                                    << "ts"
                                                    << "/r/a.ts";
        // An existing ending that matches the container is kept, upper case included.
        QTest::newRow("ts already") << "/r/a.TS"
                                    << "ts"
                                    << "/r/a.TS";
        QTest::newRow("ts without suffix") << "/r/a"
                                           << "ts"
                                           << "/r/a.ts";
        // An ending that is not flv is appended to, not replaced.
        QTest::newRow("ts after another ending") << "/r/a.video"
                                                 << "ts"
                                                 << "/r/a.video.ts";
        QTest::newRow("mp4 replaces flv") << "/r/b.c.flv"
                                          << "mp4"
                                          << "/r/b.c.mp4";
        // A folder whose name looks like a stream file does not count; only the last segment's
        // ending is looked at.
        QTest::newRow("folder named like flv") << "/r/x.flv/a"
                                               << "mp4"
                                               << "/r/x.flv/a.mp4";
    }

    void streamFilePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, container);
        QFETCH(QString, expected);
        QCOMPARE(service::streamFilePath(path, container), expected);
    }
};

QTEST_APPLESS_MAIN(TestFileNames)
#include "test_file_names.moc"
