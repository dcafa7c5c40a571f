// What an overlay's comment filter keeps off the screen: blocked words, blocked patterns
// (an invalid one named and ignored) and the cap of comments shown per second.
#include "danmaku/CommentFilter.h"

#include <QtTest>

using danmaku::CommentFilter;

class TestCommentFilter : public QObject
{
    Q_OBJECT

private slots:
    void blocked_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("patterns");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("no rules") << ""
                                  << ""
                                  << "anything" << false;
        QTest::newRow("word inside") << "广告"
                                     << ""
                                     << "加群看广告啦" << true;
        QTest::newRow("word in another case") << "spam"
                                              << ""
                                              << "SPAM here" << true;
        QTest::newRow("second word") << "foo  bar"
                                     << ""
                                     << "a bar b" << true;
        QTest::newRow("no word") << "foo bar"
                                 << ""
                                 << "hello" << false;
        QTest::newRow("blanks only") << "   "
                                     << ""
                                     << "hello" << false;
        QTest::newRow("pattern") << ""
                                 << "^\\d{5,}$"
                                 << "1234567" << true;
        QTest::newRow("pattern not matching") << ""
                                              << "^\\d{5,}$"
                                              << "12a34567" << false;
        QTest::newRow("pattern is case-sensitive as written") << ""
                                                              << "abc"
                                                              << "ABC" << false;
        QTest::newRow("pattern with its own flag") << ""
                                                   << "(?i)abc"
                                                   << "xABCx" << true;
        QTest::newRow("second pattern") << ""
                                        << "x+y z{3}"
                                        << "zzz" << true;
        QTest::newRow("invalid pattern ignored") << ""
                                                 << "( 草"
                                                 << "草草" << true;
        QTest::newRow("invalid pattern matches nothing") << ""
                                                         << "("
                                                         << "(" << false;
        QTest::newRow("word and pattern") << "ad"
                                          << "\\bwww\\."
                                          << "see www.example" << true;
    }
    void blocked()
    {
        QFETCH(QString, words);
        QFETCH(QString, patterns);
        QFETCH(QString, comment);
        QFETCH(bool, blocked);
        CommentFilter filter;
        filter.setBlockedWords(words);
        filter.setBlockedPatterns(patterns);
        QCOMPARE(filter.isBlocked(comment), blocked);
    }

    void invalidPatternsAreNamed()
    {
        CommentFilter filter;
        filter.setBlockedPatterns(QStringLiteral("ok [ a(b (?<"));
        QCOMPARE(filter.invalidPatterns(), (QStringList {"[", "a(b", "(?<"}));
        QVERIFY(filter.isBlocked(QStringLiteral("look")));
        filter.setBlockedPatterns(QStringLiteral("ok"));
        QVERIFY(filter.invalidPatterns().isEmpty());
    }

    // A cap of 3: the first three comments of a second are shown, the rest of that second
    // dropped; the second ends 1000 ms after its first comment.
    void capAtTheBoundary()
    {
        CommentFilter filter;
        filter.setCap(3);
        QList<bool> reached;
        for (qint64 at : {100, 100, 200, 300, 1099}) {
            const bool full = filter.capReached(at);
            reached << full;
            if (!full)
                filter.countShown();
        }
        QCOMPARE(reached, (QList<bool> {false, false, false, true, true}));
        QVERIFY(!filter.capReached(1100)); // a new second
        filter.countShown();
        QVERIFY(!filter.capReached(1100));
    }

    // Comments that were not shown (blocked ones) take no place under the cap.
    void onlyShownCommentsCount()
    {
        CommentFilter filter;
        filter.setCap(1);
        QVERIFY(!filter.capReached(0));
        QVERIFY(!filter.capReached(10)); // nothing was counted as shown
        filter.countShown();
        QVERIFY(filter.capReached(20));
    }

    void noCap()
    {
        CommentFilter filter;
        filter.setCap(0);
        for (int i = 0; i < 10000; ++i) {
            QVERIFY(!filter.capReached(5));
            filter.countShown();
        }
        filter.setCap(-4);
        QVERIFY(!filter.capReached(6));
    }
};

QTEST_APPLESS_MAIN(TestCommentFilter)
#include "test_comment_filter.moc"
