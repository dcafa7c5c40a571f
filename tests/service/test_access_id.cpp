/*
 * Table-driven QtTest cases for service::readAccessId, which pulls the access_id token out of a
 * live area page. readAccessId_data pairs each page with the token it should give, or an empty
 * array when nothing may be read, and readAccessId checks both that a value comes back exactly
 * when one is expected and that it matches. Rows cover both page forms the reader accepts (a
 * window._render_data_ assignment and a script with id __RENDER_DATA__), the length bound,
 * characters that refuse a token, and large pages that only pass if the call returns.
 */
#include "service/AccessId.h"
#include "support/ServiceSamples.h"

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
        // Most rows go through this wrapper so the reader always sees markup before and after the
        // script; the unclosed and huge rows skip it on purpose.
        const auto page = [&head](const QByteArray& script) { return head + script + "</body></html>"; };
        const QByteArray token = "b3f1c0de-9A_7e1f2a3b4c5d6e7f80912345";

        QTest::newRow("found") << page(
            "<script>window._render_data_ = {\"access_id\":\"" + token + "\",\"abtest\":{}};</script>")
                               << token;
        // Spacing around the colon and other keys ahead of access_id must not stop the read.
        QTest::newRow("no blanks, key later")
            << page("<script>window._render_data_={\"area\":{\"id\":9},\"access_id\" : \"abc\"};</script>")
            << QByteArray("abc");
        QTest::newRow("another script first")
            << page("<script>var x = 1;</script><script>window._render_data_ = {\"access_id\":\"tok\"};</script>")
            << QByteArray("tok");
        // A script that only mentions _render_data_ is passed over, and the search goes on to the
        // script that assigns it.
        QTest::newRow("named before it is assigned")
            << page("<script>if (window._render_data_) go();</script>"
                    "<script>window._render_data_ = {\"access_id\":\"second\"};</script>")
            << QByteArray("second");
        QTest::newRow("absent") << page("<script>window._render_data_ = {\"abtest\":{}};</script>") << QByteArray();
        QTest::newRow("no render data") << page("<script>var access_id = \"x\";</script>") << QByteArray();
        // A token outside the render data object is not read, whether it stands before it here or
        // after it in the next row.
        QTest::newRow("outside the render data, before")
            << page("<script>window.__data = {\"access_id\":\"elsewhere\"};</script>"
                    "<script>window._render_data_ = {\"abtest\":{}};</script>")
            << QByteArray();
        QTest::newRow("outside the render data, after")
            << page("<script>window._render_data_ = {\"abtest\":{}};</script>"
                    "<script>window.__data = {\"access_id\":\"elsewhere\"};</script>")
            << QByteArray();
        // Once _render_data_ is assigned something other than an object, an access_id later in the
        // same script is not taken.
        QTest::newRow("assigned something else") << page("<script>window._render_data_ = null; "
                                                         "var y = {\"access_id\":\"no\"};</script>")
                                                 << QByteArray();
        // The bound is inclusive: kMaxAccessIdLength characters are read, and one more refuses the
        // whole token instead of cutting it short.
        const QByteArray longest(service::kMaxAccessIdLength, 'a');
        QTest::newRow("longest") << page("<script>window._render_data_ = {\"access_id\":\"" + longest + "\"};</script>")
                                 << longest;
        QTest::newRow("too long") << page("<script>window._render_data_ = {\"access_id\":\"" + longest
            + "a\"};</script>") << QByteArray();
        QTest::newRow("empty") << page("<script>window._render_data_ = {\"access_id\":\"\"};</script>") << QByteArray();
        // Each of these rows puts one character the token may not hold into the value, and the
        // whole token is refused.
        QTest::newRow("a quote inside") << page("<script>window._render_data_ = {\"access_id\":\"ab\\\"cd\"};</script>")
                                        << QByteArray();
        QTest::newRow("a blank inside") << page("<script>window._render_data_ = {\"access_id\":\"ab cd\"};</script>")
                                        << QByteArray();
        QTest::newRow("markup inside") << page("<script>window._render_data_ = {\"access_id\":\"a<img>\"};</script>")
                                       << QByteArray();
        QTest::newRow("not text") << page("<script>window._render_data_ = {\"access_id\":12345};</script>")
                                  << QByteArray();
        // Left unwrapped: a value whose closing quote never comes gives nothing, while the next
        // row shows a closed value is still read when no closing script tag follows.
        QTest::newRow("never closed") << QByteArray("<script>window._render_data_ = {\"access_id\":\"abc")
                                      << QByteArray();
        QTest::newRow("script never closed")
            << QByteArray("<script>window._render_data_ = {\"access_id\":\"abc\"") << QByteArray("abc");
        // The service's own token: a JWT of three base64url parts, in either form of the page.
        const QByteArray jwt = serviceSample("w_webid.txt").trimmed();
        // Both samples must give the same token as the sample file, whitespace trimmed, whichever
        // of the two page forms carries it.
        QTest::newRow("the service's token in the render data assignment")
            << serviceSample("area-page-window-render-data.html") << jwt;
        QTest::newRow("the service's token in the render data script")
            << serviceSample("area-page-render-data-script.html") << jwt;
        const QByteArray script = "<script id=\"__RENDER_DATA__\" type=\"application/json\">";
        QTest::newRow("render data script, plain JSON")
            << page(script + "{\"access_id\":\"a.b-c_d\"}</script>") << QByteArray("a.b-c_d");
        // Text that merely names the id attribute inside another script is not the render data
        // script; the reader must keep looking for a tag that carries the id.
        QTest::newRow("render data script, another script first") << page(
            "<script>var s = 'id=\"__RENDER_DATA__\"';</script>" + script
            + "%7B%22access_id%22%3A%22tok.en%22%7D</script>") << QByteArray("tok.en");
        // The id only counts on a script tag, so a div with the same id and body gives nothing.
        QTest::newRow("render data id on something other than a script")
            << page("<div id=\"__RENDER_DATA__\">%7B%22access_id%22%3A%22no%22%7D</div>") << QByteArray();
        QTest::newRow("render data script without the token")
            << page(script + "%7B%22abtest%22%3A%7B%7D%7D</script>") << QByteArray();
        QTest::newRow("render data script, an encoded ampersand inside")
            << page(script + "%7B%22access_id%22%3A%22ab%26cd%22%7D</script>") << QByteArray();
        // Encoding the forbidden character a second time must not get it through either.
        QTest::newRow("render data script, a twice-encoded ampersand inside")
            << page(script + "%7B%22access_id%22%3A%22ab%2526cd%22%7D</script>") << QByteArray();
        QTest::newRow("render data script, a blank inside")
            << page(script + "%7B%22access_id%22%3A%22ab%20cd%22%7D</script>") << QByteArray();
        // Dots are allowed, as the three-part service token needs them.
        QTest::newRow("a dotted token") << page(
            "<script>window._render_data_ = {\"access_id\":\"e30.e30.c2ln\"};</script>")
                                        << QByteArray("e30.e30.c2ln");
        QTest::newRow("an ampersand inside")
            << page("<script>window._render_data_ = {\"access_id\":\"a&b=c\"};</script>") << QByteArray();
        QTest::newRow("a hash inside") << page("<script>window._render_data_ = {\"access_id\":\"a#b\"};</script>")
                                       << QByteArray();
        QTest::newRow("a percent sign inside")
            << page("<script>window._render_data_ = {\"access_id\":\"a%26b\"};</script>") << QByteArray();
        QTest::newRow("padding inside") << page("<script>window._render_data_ = {\"access_id\":\"YQ==\"};</script>")
                                        << QByteArray();
        // This row and the last two check run time: 200000 ids with no script, 3 MiB of filler
        // before a real token, and 100000 assignments that never close.
        QTest::newRow("huge page of render data ids")
            << QByteArray("id=\"__RENDER_DATA__\"").repeated(200000) << QByteArray();
        QTest::newRow("empty page") << QByteArray() << QByteArray();
        // The token at the end is still read, so any size limit the reader keeps must allow more
        // than 3 MiB.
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
        // Because an empty expected token means "nothing read", no row can expect an empty token
        // to be returned, which is why the "empty" row expects refusal.
        QCOMPARE(read.has_value(), !token.isEmpty());
        if (read)
            QCOMPARE(*read, token);
    }
};

QTEST_GUILESS_MAIN(TestAccessId)
#include "test_access_id.moc"
