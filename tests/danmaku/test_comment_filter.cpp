// What an overlay's comment filter keeps off the screen: blocked words, blocked patterns
// (an invalid or refused one named and ignored, one out of budget named and its comment
// blocked) and the cap of comments shown per second.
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
        QTest::newRow("a pattern looks no further than the first 256 characters of a comment")
            << ""
            << "spam$" << QString(CommentFilter::kMaxSubjectLength, QLatin1Char('x')) + "spam" << false;
        QTest::newRow("a pattern sees the whole of a comment of 256 characters")
            << ""
            << "spam$" << QString(CommentFilter::kMaxSubjectLength - 4, QLatin1Char('x')) + "spam" << true;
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

    // Patterns that backtrack without end on a comment of their own shape (as a pattern in a
    // preset may): the pattern gives up within its budget, the comment is blocked, and the
    // pattern is named as out of budget. The same pattern still decides the comments it can.
    void exhaustedPatternBlocksAndIsNamed_data()
    {
        QTest::addColumn<QString>("patterns");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QStringList>("exhausted");
        QTest::newRow("alternatives of one and two letters before the end")
            << "(a|aa)+$" << QString(40, QLatin1Char('a')) + "b" << QStringList {"(a|aa)+$"};
        // Under PCRE2's own limit this one ends (no match); under the budget it does not.
        QTest::newRow("a pattern that would end, but only past its budget")
            << "(a|aa)+$" << QString(24, QLatin1Char('a')) + "b" << QStringList {"(a|aa)+$"};
        QTest::newRow("nested repeats of digits")
            << "^(\\d+)+$" << QString(30, QLatin1Char('1')) + "x" << QStringList {"^(\\d+)+$"};
        QTest::newRow("only the pattern that ran out is named")
            << "ok (a|aa)+$ \\d{5,}" << QString(40, QLatin1Char('a')) + "b" << QStringList {"(a|aa)+$"};
    }
    void exhaustedPatternBlocksAndIsNamed()
    {
        QFETCH(QString, patterns);
        QFETCH(QString, comment);
        QFETCH(QStringList, exhausted);
        CommentFilter filter;
        filter.setBlockedPatterns(patterns);
        QVERIFY(filter.invalidPatterns().isEmpty());
        QVERIFY(filter.exhaustedPatterns().isEmpty());
        QVERIFY(filter.isBlocked(comment));
        QCOMPARE(filter.exhaustedPatterns(), exhausted);
        QVERIFY(!filter.isBlocked(QStringLiteral("b"))); // decided within budget: shown
        // New patterns start with a clean slate.
        filter.setBlockedPatterns(patterns);
        QVERIFY(filter.exhaustedPatterns().isEmpty());
    }

    // What a preset may carry that the filter refuses: a pattern that sets its own limits or
    // other start-of-pattern verbs (the budget would no longer hold), one too long, and those
    // beyond the number kept. Refused patterns are named with the ones that do not compile.
    void refusedPatternsAreNamed_data()
    {
        QTest::addColumn<QString>("patterns");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QString>("comment");
        QTest::newRow("a pattern raising its own match limit")
            << "(*LIMIT_MATCH=100000000)(a|aa)+$" << QStringList {"(*LIMIT_MATCH=100000000)(a|aa)+$"}
            << QString(40, QLatin1Char('a')) + "b";
        QTest::newRow("a pattern raising its own depth limit")
            << "(*LIMIT_DEPTH=100000000)spam" << QStringList {"(*LIMIT_DEPTH=100000000)spam"} << "spam";
        QTest::newRow("a pattern turning off the machine-code compiler")
            << "(*NO_JIT)spam" << QStringList {"(*NO_JIT)spam"} << "spam";
        const QString tooLong = QString(CommentFilter::kMaxPatternLength + 1, QLatin1Char('x'));
        QTest::newRow("a pattern longer than 256 characters") << tooLong << QStringList {tooLong} << tooLong;
        QStringList many;
        for (int i = 0; i <= CommentFilter::kMaxPatterns; ++i)
            many << QStringLiteral("p%1x").arg(i);
        QTest::newRow("the patterns beyond the 32nd")
            << many.join(QLatin1Char(' ')) << QStringList {many.last()} << many.last();
    }
    void refusedPatternsAreNamed()
    {
        QFETCH(QString, patterns);
        QFETCH(QStringList, refused);
        QFETCH(QString, comment);
        CommentFilter filter;
        filter.setBlockedPatterns(patterns);
        QCOMPARE(filter.invalidPatterns(), refused);
        QVERIFY(!filter.isBlocked(comment));
    }

    // New patterns replace the old ones: "a" then "abc" leaves a comment of only "a" shown.
    void newPatternsReplaceTheOldOnes()
    {
        CommentFilter filter;
        filter.setBlockedPatterns(QStringLiteral("a"));
        QVERIFY(filter.isBlocked(QStringLiteral("a")));
        filter.setBlockedPatterns(QStringLiteral("abc"));
        QVERIFY(!filter.isBlocked(QStringLiteral("a")));
        QVERIFY(filter.isBlocked(QStringLiteral("xabcx")));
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
