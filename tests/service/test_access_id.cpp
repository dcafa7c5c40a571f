#include "service/AccessId.h"

#include <QtTest>

// The page token of today's hot lists, read from the render data of the live site's area page.
class TestAccessId : public QObject
{
    Q_OBJECT

private slots:
    void readAccessId_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QByteArray>("token"); // empty: nothing is read

        const QByteArray head = "<!DOCTYPE html><html><head><title>直播</title></head><body><div id=\"app\"></div>";
        const auto page = [&head](const QByteArray& script) { return head + script + "</body></html>"; };
        const QByteArray token = "b3f1c0de-9A_7e1f2a3b4c5d6e7f80912345";

        QTest::newRow("found") << page(
            "<script>window._render_data_ = {\"access_id\":\"" + token + "\",\"abtest\":{}};</script>")
                               << token;
        QTest::newRow("no blanks, key later")
            << page("<script>window._render_data_={\"area\":{\"id\":9},\"access_id\" : \"abc\"};</script>")
            << QByteArray("abc");
        QTest::newRow("another script first")
            << page("<script>var x = 1;</script><script>window._render_data_ = {\"access_id\":\"tok\"};</script>")
            << QByteArray("tok");
        QTest::newRow("named before it is assigned")
            << page("<script>if (window._render_data_) go();</script>"
                    "<script>window._render_data_ = {\"access_id\":\"second\"};</script>")
            << QByteArray("second");
        QTest::newRow("absent") << page("<script>window._render_data_ = {\"abtest\":{}};</script>") << QByteArray();
        QTest::newRow("no render data") << page("<script>var access_id = \"x\";</script>") << QByteArray();
        QTest::newRow("outside the render data, before")
            << page("<script>window.__data = {\"access_id\":\"elsewhere\"};</script>"
                    "<script>window._render_data_ = {\"abtest\":{}};</script>")
            << QByteArray();
        QTest::newRow("outside the render data, after")
            << page("<script>window._render_data_ = {\"abtest\":{}};</script>"
                    "<script>window.__data = {\"access_id\":\"elsewhere\"};</script>")
            << QByteArray();
        QTest::newRow("assigned something else") << page("<script>window._render_data_ = null; "
                                                         "var y = {\"access_id\":\"no\"};</script>")
                                                 << QByteArray();
        QTest::newRow("longest") << page("<script>window._render_data_ = {\"access_id\":\"" + QByteArray(128, 'a')
            + "\"};</script>") << QByteArray(128, 'a');
        QTest::newRow("too long") << page("<script>window._render_data_ = {\"access_id\":\"" + QByteArray(129, 'a')
            + "\"};</script>") << QByteArray();
        QTest::newRow("empty") << page("<script>window._render_data_ = {\"access_id\":\"\"};</script>") << QByteArray();
        QTest::newRow("a quote inside") << page("<script>window._render_data_ = {\"access_id\":\"ab\\\"cd\"};</script>")
                                        << QByteArray();
        QTest::newRow("a blank inside") << page("<script>window._render_data_ = {\"access_id\":\"ab cd\"};</script>")
                                        << QByteArray();
        QTest::newRow("markup inside") << page("<script>window._render_data_ = {\"access_id\":\"a<img>\"};</script>")
                                       << QByteArray();
        QTest::newRow("not text") << page("<script>window._render_data_ = {\"access_id\":12345};</script>")
                                  << QByteArray();
        QTest::newRow("never closed") << QByteArray("<script>window._render_data_ = {\"access_id\":\"abc")
                                      << QByteArray();
        QTest::newRow("script never closed")
            << QByteArray("<script>window._render_data_ = {\"access_id\":\"abc\"") << QByteArray("abc");
        QTest::newRow("empty page") << QByteArray() << QByteArray();
        QTest::newRow("huge page, token at the end")
            << QByteArray(3 * 1024 * 1024, 'x') + "<script>window._render_data_ = {\"access_id\":\"end\"};</script>"
            << QByteArray("end");
        QTest::newRow("huge page of near misses")
            << QByteArray("<script>window._render_data_ = {").repeated(100000) << QByteArray();
    }
    void readAccessId()
    {
        QFETCH(QByteArray, html);
        QFETCH(QByteArray, token);
        const std::optional<QByteArray> read = service::readAccessId(html);
        QCOMPARE(read.has_value(), !token.isEmpty());
        if (read)
            QCOMPARE(*read, token);
    }
};

QTEST_GUILESS_MAIN(TestAccessId)
#include "test_access_id.moc"
