/*
 * Checks the request-signing helpers against fixed keys and a fixed wts value: the mixin key drawn
 * from the two keys through a 64-entry table, the query sorted by key with wts added, cleaned and
 * percent-encoded, its 32-hex-digit signature, and the signed query that joins them. It also
 * checks that readWbiKeys takes the two keys from the file names in img_url and sub_url of a nav
 * answer, and refuses answers whose shape or names are wrong.
 */
#include "service/Wbi.h"

#include <QtTest>
#include <set>

using service::QueryItems;
using service::WbiKeys;

namespace {

const WbiKeys kKeys {"7cd084941338484aae1ad9425b84077c", "4932caff0ff746eab6f01bf08b70ac45"};
constexpr qint64 kWts = 1702204169;

} // namespace

class TestWbi : public QObject
{
    Q_OBJECT

private slots:
    // Sixty-four distinct values whose least is 0 and greatest is 63 means each index from 0 to 63
    // appears.
    void tableIsAPermutation()
    {
        const auto& table = service::wbiMixinTable();
        std::set<int> seen(table.begin(), table.end());
        QCOMPARE(int(seen.size()), 64);
        QCOMPARE(*seen.begin(), 0);
        QCOMPARE(*seen.rbegin(), 63);
    }

    void mixinKey() { QCOMPARE(service::wbiMixinKey(kKeys), QByteArray("ea1db124af3c7062474693fa704f4ff8")); }

    void signedQueries_data()
    {
        QTest::addColumn<QueryItems>("items");
        QTest::addColumn<QByteArray>("sorted");
        QTest::addColumn<QByteArray>("signature");
        // The added wts pair is sorted in with the rest, so the order is bar, foo, wts, zab.
        QTest::newRow("worked example") << QueryItems {{"foo", "114"}, {"bar", "514"}, {"zab", "1919810"}}
                                        << QByteArray("bar=514&foo=114&wts=1702204169&zab=1919810")
                                        << QByteArray("8f6f2b5b3d485fe1886cec6a0be8c5d4");
        QTest::newRow("danmaku info") << QueryItems {{"id", "21452505"}, {"type", "0"}, {"web_location", "444.8"}}
                                      << QByteArray("id=21452505&type=0&web_location=444.8&wts=1702204169")
                                      << QByteArray("cd414f638ea16f223c7c7c07bae14d08");
    }
    void signedQueries()
    {
        QFETCH(QueryItems, items);
        QFETCH(QByteArray, sorted);
        QFETCH(QByteArray, signature);
        QCOMPARE(service::wbiSortedQuery(items, kWts), sorted);
        QCOMPARE(service::wbiSignature(sorted, service::wbiMixinKey(kKeys)), signature);
        // The signed query is the sorted query with w_rid, the signature over it, appended last.
        QCOMPARE(service::wbiSignedQuery(items, kKeys, kWts), sorted + "&w_rid=" + signature);
    }

    void valuesAreCleanedAndEncoded_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("blank") << "a b" << QByteArray("a%20b");
        // The characters !, ', (, ) and * are dropped before encoding, so "(it's)*!" becomes its.
        QTest::newRow("removed characters") << "(it's)*!" << QByteArray("its");
        QTest::newRow("reserved characters") << "a&b=c/d" << QByteArray("a%26b%3Dc%2Fd");
        // Non-ASCII text is encoded as its UTF-8 bytes, each written with upper-case hex digits.
        QTest::newRow("non-ASCII, upper-case hex") << QStringLiteral("直播") << QByteArray("%E7%9B%B4%E6%92%AD");
        QTest::newRow("unreserved kept") << "A-z.0_9~" << QByteArray("A-z.0_9~");
    }
    void valuesAreCleanedAndEncoded()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, encoded);
        // A single pair with wts 5 places the encoded value between k= and &wts=5.
        QCOMPARE(service::wbiSortedQuery({{"k", value}}, 5), "k=" + encoded + "&wts=5");
    }

    void keysFromNav_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("valid");
        // A code of -101 does not make the answer invalid; only the names under wbi_img count.
        QTest::newRow("nav answer") << QByteArray(
            "{\"code\":-101,\"data\":{\"isLogin\":false,\"wbi_img\":{"
            "\"img_url\":\"https://i0.hdslb.com/bfs/wbi/7cd084941338484aae1ad9425b84077c.png\","
            "\"sub_url\":\"https://i0.hdslb.com/bfs/wbi/4932caff0ff746eab6f01bf08b70ac45.png\"}}}")
                                    << true;
        QTest::newRow("not JSON") << QByteArray("<html>") << false;
        QTest::newRow("no wbi_img") << QByteArray(R"({"data":{}})") << false;
        QTest::newRow("url not text") << QByteArray(R"({"data":{"wbi_img":{"img_url":1,"sub_url":2}}})") << false;
        // The name a%26b=c holds % and =, and is refused rather than used as a key.
        QTest::newRow("key with query characters")
            << QByteArray(R"({"data":{"wbi_img":{"img_url":"/a%26b=c.png","sub_url":"/d.png"}}})") << false;
        // The path /.png leaves an empty name before the extension, which is refused.
        QTest::newRow("empty name") << QByteArray(R"({"data":{"wbi_img":{"img_url":"/.png","sub_url":"/d.png"}}})")
                                    << false;
    }
    void keysFromNav()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, valid);
        const auto keys = service::readWbiKeys(answer);
        QCOMPARE(keys.has_value(), valid);
        if (valid) {
            QCOMPARE(keys->imgKey, kKeys.imgKey);
            QCOMPARE(keys->subKey, kKeys.subKey);
        }
    }
};

QTEST_MAIN(TestWbi)
#include "test_wbi.moc"
