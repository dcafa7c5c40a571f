// The play info readers: which streams of a getRoomPlayInfo answer this program can play, in
// which order and from which addresses; the qualities a playUrl answer tells; the quality a
// road asks for; and answers that are empty, damaged or lead elsewhere.
#include "service/PlayInfo.h"
#include "support/FileDamage.h"
#include "support/PlayInfoAnswer.h"

#include <QtTest>

using Json = nlohmann::ordered_json;
using playinfo::Codec;

// Registers QList<int> so accepted-quality lists can be QTest data columns.
Q_DECLARE_METATYPE(QList<int>)

namespace {

const char* const kA = "https://a.example";
// The port is here so the rows show it is kept in the addresses built from this host.
const char* const kB = "https://b.example:8443";

// "flv stream: address, address; ts hls: address" in the order of the streams.
QString described(const service::PlayInfo& info)
{
    // Each offer becomes "container kind: url, url". An Hls protocol shows as "hls" and any other
    // as "stream". Hosts are written FullyEncoded, so queries compare byte for byte.
    QStringList streams;
    for (const service::StreamOffer& offer : info.streams) {
        QStringList hosts;
        for (const QUrl& host : offer.hosts)
            hosts << host.toString(QUrl::FullyEncoded);
        const char* protocol = offer.protocol == service::StreamProtocol::Hls ? "hls" : "stream";
        streams << QStringLiteral("%1 %2: %3").arg(offer.container, QLatin1String(protocol), hosts.join(", "));
    }
    return streams.join("; ");
}

// Sets only baseUrl and one host. Protocol, format and codec keep Codec's defaults, which the
// reader treats as an AVC FLV stream.
Codec flv(const std::string& host = kA, const std::string& extra = "expires=1")
{
    Codec codec;
    codec.baseUrl = "/live/x.flv?";
    codec.hosts = {{host, extra}};
    return codec;
}

// The format ("ts" or "fmp4") is also put in the path, so the expected address shows which HLS
// entry was chosen.
Codec hls(const std::string& format, const std::string& host = kA)
{
    Codec codec;
    codec.protocol = "http_hls";
    codec.format = format;
    codec.baseUrl = "/live/" + format + "/index.m3u8?";
    codec.hosts = {{host, "expires=1"}};
    return codec;
}

// An HEVC codec is one readRoomPlayInfo leaves out, as the rows below show.
Codec hevc(Codec codec)
{
    codec.codec = "hevc";
    return codec;
}

// These builders change a copy and return it, so one row can nest several of them around flv() or
// hls().
Codec withQualities(Codec codec, int current, const std::vector<int>& accepted)
{
    codec.currentQn = current;
    codec.acceptQn = accepted;
    return codec;
}

Codec withBase(Codec codec, const std::string& baseUrl)
{
    codec.baseUrl = baseUrl;
    return codec;
}

Codec withHosts(Codec codec, const std::vector<std::pair<std::string, std::string>>& hosts)
{
    codec.hosts = hosts;
    return codec;
}

// The first codec entry of a built answer, to set a field the builder does not write.
Json& firstCodec(Json& answer)
{
    return answer["data"]["playurl_info"]["playurl"]["stream"][0]["format"][0]["codec"][0];
}

QByteArray text(const Json& json)
{
    return QByteArray::fromStdString(json.dump());
}

// A sample of what the live service sends, read as it is.
QByteArray sample(const char* name)
{
    // VISTOMAR_SOURCE_DIR comes from the build. qFatal ends the whole run when a sample cannot be
    // read, rather than failing one row.
    QFile file(QStringLiteral(VISTOMAR_SOURCE_DIR "/../shared/service-samples/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the sample %s", name);
    return file.readAll();
}

} // namespace

class TestPlayInfo : public QObject
{
    Q_OBJECT

private slots:
    void streamsInChoiceOrder_data();
    void streamsInChoiceOrder();
    void refusedAnswers_data();
    void refusedAnswers();
    void damagedAnswers();
    void chooseQuality_data();
    void chooseQuality();
    void playUrlQualities_data();
    void playUrlQualities();
};

void TestPlayInfo::streamsInChoiceOrder_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("streams");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QList<int>>("accepted");

    const QString flvA = QStringLiteral("https://a.example/live/x.flv?expires=1");
    const QString tsA = QStringLiteral("https://a.example/live/ts/index.m3u8?expires=1");
    const QString mp4A = QStringLiteral("https://a.example/live/fmp4/index.m3u8?expires=1");
    // These are the qualities the builder writes when a codec sets none: current 10000 and this
    // accepted list.
    const QList<int> usual {10000, 400, 250, 150};

    // The answer lists fmp4, then ts, then FLV, but the result is FLV, ts HLS, then fmp4 HLS shown
    // as "mp4". The reader orders streams by its own preference, not the answer's.
    QTest::newRow("FLV and HLS, HLS listed first")
        << playinfo::answerText({hls("fmp4"), hls("ts"), flv()})
        << QStringLiteral("flv stream: %1; ts hls: %2; mp4 hls: %3").arg(flvA, tsA, mp4A) << 10000 << usual;
    QTest::newRow("HLS ts only") << playinfo::answerText({hls("ts")}) << QStringLiteral("ts hls: ") + tsA << 10000
                                 << usual;
    QTest::newRow("HLS fmp4 only") << playinfo::answerText({hls("fmp4")}) << QStringLiteral("mp4 hls: ") + mp4A << 10000
                                   << usual;
    // Each HEVC entry is dropped, so of four codecs only the AVC ts HLS one remains.
    QTest::newRow("HEVC-only FLV beside AVC HLS")
        << playinfo::answerText({hevc(flv()), hevc(hls("ts")), hls("ts"), hevc(hls("fmp4"))})
        << QStringLiteral("ts hls: ") + tsA << 10000 << usual;
    // Within one stream, hosts keep the answer's order, and a plain http host is accepted here.
    QTest::newRow("several hosts, order kept")
        << playinfo::answerText({withHosts(flv(), {{kB, "n=1"}, {kA, "n=2"}, {"http://c.example", "n=3"}})})
        << QStringLiteral("flv stream: https://b.example:8443/live/x.flv?n=1, https://a.example/live/x.flv?n=2, "
                          "http://c.example/live/x.flv?n=3")
        << 10000 << usual;
    // Only the last host is kept. The others have a wrong or missing scheme, no host name, a path,
    // user info, a query, or nothing at all. A lone trailing "/" is allowed.
    QTest::newRow("unusable hosts skipped")
        << playinfo::answerText({withHosts(flv(),
               {{"ftp://a.example", ""}, {"a.example", ""}, {"https://", ""}, {"https://a.example/path", ""},
                   {"https://user@a.example", ""}, {"", ""}, {"https://a.example?q=1", ""}, {"file:///tmp", ""},
                   {"https://b.example:8443/", "n=1"}})})
        << QStringLiteral("flv stream: https://b.example:8443/live/x.flv?n=1") << 10000 << usual;
    // An entry is used only if it is an object with a text host. A bare string, a missing, null,
    // numeric, object or array host is skipped without ending the list, so kB and then kA are
    // still found.
    Json oddHosts = playinfo::answer({flv()});
    firstCodec(oddHosts)["url_info"]
        = Json::array({Json {{"host", 1}, {"extra", "n=0"}}, Json {{"extra", "n=0"}}, Json {{"host", nullptr}},
            Json {{"host", Json::object()}}, Json {{"host", Json::array({kA})}}, "https://c.example",
            Json {{"host", kB}, {"extra", "n=1"}}, Json {{"host", 7}}, Json {{"host", kA}, {"extra", "n=2"}}});
    QTest::newRow("entries without a text host skipped, later hosts still tried in order")
        << text(oddHosts)
        << QStringLiteral("flv stream: https://b.example:8443/live/x.flv?n=1, https://a.example/live/x.flv?n=2")
        << 10000 << usual;
    // This is the live sample. Each expected query is the sample's extra text unchanged, its HEVC
    // streams are absent, and the FLV keeps both of its hosts.
    QTest::newRow("today's answer with several hosts per stream, HEVC left out")
        << sample("play-info-url-info.json")
        << QStringLiteral(
               "flv stream: https://cn-gdfs-ct-01-07.bilivideo.com/live-bvc/123456/live_501_1234567.flv?%1, "
               "https://d1--cn-gotcha208.bilivideo.com/live-bvc/123456/live_501_1234567.flv?%2; "
               "ts hls: https://cn-gdfs-ct-01-07.bilivideo.com/live-bvc/123456/live_501_1234567/index.m3u8?%3; "
               "mp4 hls: https://cn-gdfs-ct-01-07.bilivideo.com/live-bvc/123456/live_501_1234567/index.m3u8?%4")
               .arg(QStringLiteral(
                        "expires=1797503600&len=0&oi=0&pt=web&qn=10000&trid=1000a1b2c3d4e5f6&sigparams=cdn,expires,len,"
                        "oi,pt,qn,trid&cdn=cn-gotcha01&sign=0123456789abcdef0123456789abcdef&site=abcdef0123456789&"
                        "free_type=0&mid=0&sche=ban&sid=cn-gdfs-ct-01-07&chash=1&bmt=1&sg=lr&trace=0&isp=ct&rg=south&"
                        "pv=guangdong&p2p_type=-1&deploy_env=prod&pp=rtmp&score=1&suffix=origin&origin_bitrate=2500"),
                   QStringLiteral("expires=1797503600&len=0&oi=0&pt=web&qn=10000&trid=1000a1b2c3d4e5f6&sigparams=cdn,"
                                  "expires,len,oi,pt,qn,trid&cdn=cn-gotcha208&sign=fedcba9876543210fedcba9876543210&"
                                  "site=abcdef0123456789&free_type=0&mid=0&sche=ban&suffix=origin"),
                   QStringLiteral("expires=1797503600&len=0&oi=0&pt=web&qn=10000&trid=1003a1b2c3d4e5f6&sigparams=cdn,"
                                  "expires,len,oi,pt,qn,trid&cdn=cn-gotcha01&sign=00112233445566778899aabbccddeeff&"
                                  "site=abcdef0123456789&free_type=0&mid=0&sche=ban&suffix=origin"),
                   QStringLiteral("expires=1797503600&len=0&oi=0&pt=web&qn=10000&trid=1005a1b2c3d4e5f6&sigparams=cdn,"
                                  "expires,len,oi,pt,qn,trid&cdn=cn-gotcha01&sign=ffeeddccbbaa99887766554433221100&"
                                  "site=abcdef0123456789&free_type=0&mid=0&sche=ban&suffix=origin"))
        << 10000 << usual;
    // base_url must be a path on the given host. Protocol-relative, absolute, slash-less and "/\"
    // forms are each refused, leaving only the fmp4 stream.
    QTest::newRow("base_url leading elsewhere refused") << playinfo::answerText(
        {withBase(flv(), "//evil.example/x.flv?"), withBase(hls("ts"), "https://evil.example/x.m3u8?"),
            withBase(hls("ts"), "live/x.m3u8?"), withBase(hls("ts"), "/\\evil.example/x.m3u8?"), hls("fmp4")})
                                                        << QStringLiteral("mp4 hls: ") + mp4A << 10000 << usual;
    // extra goes after the base_url's "?", so "@evil.example/" and "#x" stay in the query and the
    // host stays a.example.
    QTest::newRow("extra cannot move the host")
        << playinfo::answerText({withHosts(flv(), {{kA, "@evil.example/"}, {kA, "#x"}})})
        << QStringLiteral("flv stream: https://a.example/live/x.flv?@evil.example/, https://a.example/live/x.flv?#x")
        << 10000 << usual;
    // quality and accepted come from the first stream after ordering. Here that is the FLV with
    // 400 and {10000, 400}, not the HLS listed first.
    QTest::newRow("qualities of the first stream in choice order")
        << playinfo::answerText({withQualities(hls("ts"), 250, {250, 80}), withQualities(flv(), 400, {10000, 400})})
        << QStringLiteral("flv stream: %1; ts hls: %2").arg(flvA, tsA) << 400 << QList<int> {10000, 400};

    Json textCodes = playinfo::answer({flv()});
    firstCodec(textCodes)["current_qn"] = "20000";
    // Qualities written as text are read as numbers. "abc", -5, 0, 1e12 and null are dropped, and
    // the second 400, given as text, is dropped as a repeat, leaving {20000, 10000, 400}.
    firstCodec(textCodes)["accept_qn"] = Json::array({"20000", 10000, "abc", -5, 0, 400, "400", 1e12, nullptr});
    QTest::newRow("qualities as text, junk left out")
        << text(textCodes) << QStringLiteral("flv stream: ") + flvA << 20000 << QList<int> {20000, 10000, 400};
    Json noCodes = playinfo::answer({flv()});
    // Without current_qn the quality is 0. An accept_qn that is text rather than an array gives an
    // empty list.
    firstCodec(noCodes).erase("current_qn");
    firstCodec(noCodes)["accept_qn"] = "10000";
    QTest::newRow("no qualities") << text(noCodes) << QStringLiteral("flv stream: ") + flvA << 0 << QList<int>();

    Json manyHosts = playinfo::answer({flv()});
    firstCodec(manyHosts)["url_info"] = Json::array();
    // 100000 hosts are listed, but only the first four, n=0 to n=3, are kept.
    for (int i = 0; i < 100000; ++i)
        firstCodec(manyHosts)["url_info"].push_back(Json {{"host", kA}, {"extra", "n=" + std::to_string(i)}});
    QTest::newRow("a huge host list read in part")
        << text(manyHosts)
        << QStringLiteral("flv stream: https://a.example/live/x.flv?n=0, https://a.example/live/x.flv?n=1, "
                          "https://a.example/live/x.flv?n=2, https://a.example/live/x.flv?n=3")
        << 10000 << usual;
    // Fifty equal FLV streams give only the first four, in the answer's order.
    std::vector<Codec> manyStreams(50, flv());
    for (int i = 0; i < 50; ++i)
        manyStreams[size_t(i)].hosts = {{kA, "n=" + std::to_string(i)}};
    QTest::newRow("many streams, four kept")
        << playinfo::answerText(manyStreams)
        << QStringLiteral("flv stream: https://a.example/live/x.flv?n=0; flv stream: https://a.example/live/x.flv?n=1; "
                          "flv stream: https://a.example/live/x.flv?n=2; flv stream: https://a.example/live/x.flv?n=3")
        << 10000 << usual;
}

void TestPlayInfo::streamsInChoiceOrder()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, streams);
    QFETCH(int, quality);
    QFETCH(QList<int>, accepted);
    QString error;
    const std::optional<service::PlayInfo> info = service::readRoomPlayInfo(answer, &error);
    // QVERIFY2 prints the reader's reason when a good answer is refused.
    QVERIFY2(info, qPrintable(error));
    QCOMPARE(described(*info), streams);
    QCOMPARE(info->quality, quality);
    QCOMPARE(info->accepted, accepted);
}

void TestPlayInfo::refusedAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    // Each reason row needs only to appear inside the error text.
    QTest::addColumn<QString>("error"); // a part of the reason

    QTest::newRow("empty") << QByteArray() << "not a JSON object";
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << "not a JSON object";
    QTest::newRow("an array") << QByteArray("[0]") << "not a JSON object";
    QTest::newRow("nested far too deep") << QByteArray(100000, '[') << "not a JSON object";
    QTest::newRow("risk control") << QByteArray(R"({"code":-352,"message":"-352","data":{}})") << "code -352";
    QTest::newRow("no code") << QByteArray(R"({"data":{}})") << "no code";
    // code must be a JSON number; "0" as text counts as no code.
    QTest::newRow("code as text") << QByteArray(R"({"code":"0","data":{}})") << "no code";
    QTest::newRow("not live") << QByteArray(R"({"code":0,"data":{"live_status":0,"playurl_info":null}})") << "not live";
    // A null data is reported like live_status 0, as not live.
    QTest::newRow("no data") << QByteArray(R"({"code":0,"data":null})") << "not live";

    // In each of these five rows one part of the only stream has the wrong type, so no stream is
    // left.
    Json notArray = playinfo::answer({flv()});
    notArray["data"]["playurl_info"]["playurl"]["stream"] = Json::object();
    QTest::newRow("stream not an array") << text(notArray) << "no stream";
    Json formatNotArray = playinfo::answer({flv()});
    formatNotArray["data"]["playurl_info"]["playurl"]["stream"][0]["format"] = "flv";
    QTest::newRow("format not an array") << text(formatNotArray) << "no stream";
    Json wrongTypes = playinfo::answer({flv()});
    firstCodec(wrongTypes)["base_url"] = 7;
    QTest::newRow("base_url a number") << text(wrongTypes) << "no stream";
    Json urlInfoText = playinfo::answer({flv()});
    firstCodec(urlInfoText)["url_info"] = "https://a.example";
    QTest::newRow("url_info as text") << text(urlInfoText) << "no stream";
    Json hostNumber = playinfo::answer({flv()});
    firstCodec(hostNumber)["url_info"][0]["host"] = 1;
    QTest::newRow("host a number") << text(hostNumber) << "no stream";

    QTest::newRow("HEVC only") << playinfo::answerText({hevc(flv()), hevc(hls("ts")), hevc(hls("fmp4"))})
                               << "no stream";
    // Kind and protocol must match: FLV is refused over http_hls, ts over http_stream, and rtmp is
    // not played at all.
    Codec flvOverHls = flv();
    flvOverHls.protocol = "http_hls";
    Codec tsOverHttp = hls("ts");
    tsOverHttp.protocol = "http_stream";
    Codec rtmp = flv();
    rtmp.protocol = "rtmp";
    QTest::newRow("kinds this program does not play")
        << playinfo::answerText({flvOverHls, tsOverHttp, rtmp}) << "no stream";
    QTest::newRow("no usable host") << playinfo::answerText({withHosts(flv(), {{"ftp://a.example", ""}})})
                                    << "no stream";
    QTest::newRow("no host at all") << playinfo::answerText({withHosts(flv(), {})}) << "no stream";
    QTest::newRow("base_url with another host")
        << playinfo::answerText({withBase(flv(), "//evil.example/x.flv?")}) << "no stream";

    // 100000 unusable rtmp entries come before one good FLV. The reader looks at only a bounded
    // number of stream entries, so the FLV placed last is never reached.
    Json pastHugeList = playinfo::answer({});
    Json& streams = pastHugeList["data"]["playurl_info"]["playurl"]["stream"];
    for (int i = 0; i < 100000; ++i)
        streams.push_back(Json {{"protocol_name", "rtmp"}, {"format", Json::array()}});
    streams.push_back(playinfo::answer({flv()})["data"]["playurl_info"]["playurl"]["stream"][0]);
    QTest::newRow("a stream past a huge list") << text(pastHugeList) << "no stream";
}

void TestPlayInfo::refusedAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, error);
    QString why;
    const std::optional<service::PlayInfo> info = service::readRoomPlayInfo(answer, &why);
    // When an answer is wrongly accepted, what was read is printed.
    QVERIFY2(!info, info ? qPrintable(described(*info)) : "");
    QVERIFY2(why.contains(error), qPrintable(why));
}

// Every value of a good answer replaced by every other type, the answer cut at every length,
// and nested far too deep: nothing crashes, and whatever is read is still a choice the road
// can follow, from the answer's own hosts only.
void TestPlayInfo::damagedAnswers()
{
    // All four streams use only kA or kB over https. Whatever a damaged variant still yields can
    // therefore be checked against those two hosts.
    const QByteArray good
        = playinfo::answerText({hls("ts", kB), flv(kA), withHosts(flv(), {{kB, "n=1"}, {kA, "n=2"}}), hls("fmp4")});
    QVERIFY(service::readRoomPlayInfo(good));
    QVector<damage::Variant> variants = damage::wrongValues(good);
    variants += damage::truncations(good);
    variants += damage::deepNesting(good, 20000);
    QVERIFY(variants.size() > 500);
    int read = 0;
    for (const damage::Variant& variant : variants) {
        // readPlayInfo runs on each variant only to show it survives the damage; its result is not
        // checked.
        service::readPlayInfo(variant.bytes);
        const std::optional<service::PlayInfo> info = service::readRoomPlayInfo(variant.bytes);
        if (!info)
            continue;
        ++read;
        // At most four streams and four hosts per stream, the same caps the huge-list rows show.
        QVERIFY2(!info->streams.isEmpty() && info->streams.size() <= 4, qPrintable(variant.what));
        QVERIFY2(info->quality >= 0, qPrintable(variant.what));
        for (const service::StreamOffer& offer : info->streams) {
            // Every container other than flv must come with the Hls protocol, and flv never does.
            const bool hlsKind = offer.container != QLatin1String("flv");
            QVERIFY2(QStringList({"flv", "ts", "mp4"}).contains(offer.container), qPrintable(variant.what));
            QCOMPARE(offer.protocol == service::StreamProtocol::Hls, hlsKind);
            QVERIFY2(!offer.hosts.isEmpty() && offer.hosts.size() <= 4, qPrintable(variant.what));
            for (const QUrl& host : offer.hosts) {
                QVERIFY2(host.scheme() == QLatin1String("https"), qPrintable(variant.what));
                QVERIFY2(QStringList({"a.example", "b.example"}).contains(host.host()), qPrintable(variant.what));
            }
        }
    }
    // Most damage touches one stream only: the others are still read.
    QVERIFY2(read > variants.size() / 10, qPrintable(QString::number(read)));
}

// Each row gives the accepted list, the wanted quality and the expected choice.
void TestPlayInfo::chooseQuality_data()
{
    QTest::addColumn<QList<int>>("accepted");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<int>("chosen");
    const QList<int> usual {10000, 400, 250, 80};
    QTest::newRow("accepted") << usual << 400 << 400;
    QTest::newRow("above all: the best") << usual << 20000 << 10000;
    // 300 is not accepted, so the best quality below it, 250, is chosen.
    QTest::newRow("between: the best below") << usual << 300 << 250;
    // When everything accepted is above the wanted 80, the lowest accepted, 400, is chosen.
    QTest::newRow("below all: the lowest") << QList<int> {10000, 400} << 80 << 400;
    // The list's order does not matter: for 1000 the highest accepted quality not above it is 400,
    // even though 10000 comes earlier.
    QTest::newRow("in no order") << QList<int> {250, 10000, 80, 400} << 1000 << 400;
    // With an empty list the wanted quality comes back unchanged.
    QTest::newRow("nothing accepted: as wanted") << QList<int>() << 400 << 400;
}

void TestPlayInfo::chooseQuality()
{
    QFETCH(QList<int>, accepted);
    QFETCH(int, wanted);
    QFETCH(int, chosen);
    QCOMPARE(service::chooseQuality(accepted, wanted), chosen);
}

void TestPlayInfo::playUrlQualities_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("address"); // empty: refused
    QTest::addColumn<int>("quality");
    QTest::addColumn<QList<int>>("accepted");
    // The quality texts in accept_quality are read as numbers. An http durl address is accepted.
    QTest::newRow("as the classic service says")
        << QByteArray(R"({"code":0,"data":{"current_quality":400,"accept_quality":["10000","400","250","80"],)"
                      R"("durl":[{"url":"http://a.example/s.flv"}]}})")
        << "http://a.example/s.flv" << 400 << QList<int> {10000, 400, 250, 80};
    // current_qn is preferred over current_quality when both are present.
    QTest::newRow("current_qn first") << QByteArray(
        R"({"code":0,"data":{"current_qn":250,"current_quality":10000,"accept_quality":[10000,250],)"
        R"("durl":[{"url":"https://a.example/s.flv"}]}})")
                                      << "https://a.example/s.flv" << 250 << QList<int> {10000, 250};
    QTest::newRow("no qualities") << QByteArray(R"({"code":0,"data":{"durl":[{"url":"http://a.example/s.flv"}]}})")
                                  << "http://a.example/s.flv" << 0 << QList<int>();
    // A text current_qn gives 0. Of accept_quality only 80 survives: the array, empty text, object
    // and out-of-range number are dropped.
    QTest::newRow("junk qualities") << QByteArray(
        R"({"code":0,"data":{"current_qn":"x","accept_quality":[[1],"",{"a":1},99999999999,80],)"
        R"("durl":[{"url":"http://a.example/s.flv"}]}})")
                                    << "http://a.example/s.flv" << 0 << QList<int> {80};
    // Only web addresses are taken from durl; a file: URL is refused.
    QTest::newRow("a local file") << QByteArray(R"({"code":0,"data":{"durl":[{"url":"file:///etc/passwd"}]}})") << ""
                                  << 0 << QList<int>();
    QTest::newRow("no host") << QByteArray(R"({"code":0,"data":{"durl":[{"url":"http:///s.flv"}]}})") << "" << 0
                             << QList<int>();
}

void TestPlayInfo::playUrlQualities()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, address);
    QFETCH(int, quality);
    QFETCH(QList<int>, accepted);
    QString error;
    const std::optional<service::PlayInfo> info = service::readPlayInfo(answer, &error);
    // A result is expected exactly when an address is; a refusal must also set the error text.
    QCOMPARE(bool(info), !address.isEmpty());
    if (!info) {
        QVERIFY(!error.isEmpty());
        return;
    }
    // A playUrl answer always reads as a single FLV stream at the durl address.
    QCOMPARE(described(*info), QStringLiteral("flv stream: ") + address);
    QCOMPARE(info->quality, quality);
    QCOMPARE(info->accepted, accepted);
}

QTEST_GUILESS_MAIN(TestPlayInfo)
#include "test_play_info.moc"
