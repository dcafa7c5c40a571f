/*
 * Tests readMediaPlaylist, which takes playlist text and the address it was fetched from and
 * returns a MediaPlaylist, or an empty optional with a reason written to the error string. Three
 * pairs of data-driven slots share one flow: each _data slot builds rows, and its paired slot
 * fetches a row, reads it against a base (mostly kBase) and compares fields. readsPlaylists checks
 * what is taken from accepted text. refusesOddPlaylists checks the reason of each refusal and that
 * the reason never carries the base's query. boundsAreInclusive checks that each size and duration
 * limit lets its exact value through and refuses one step more.
 */
#include "service/HlsPlaylist.h"

#include <QtTest>

using service::MediaPlaylist;
using service::readMediaPlaylist;

namespace {

// Base that every relative URI resolves against. Its query holds token=t1 so that refusal reasons
// can be checked for leaking it. Resolving "s1234.ts" against it gives at("/live/room/s1234.ts"),
// since a relative reference does not keep the base's query.
const QUrl kBase(QStringLiteral("https://cdn.example.invalid/live/room/index.m3u8?token=t1"));

// A media playlist of count segments "s<n>.ts" from sequence on, each one second long.
QByteArray mediaPlaylist(qint64 sequence, int count, const QByteArray& extra = {})
{
    // The extra lines go after the header and before the first #EXTINF, so extra tags sit ahead of
    // every segment. For sequence 1234 and count 3, the text ends with s1234.ts, s1235.ts and
    // s1236.ts.
    QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:"
        + QByteArray::number(sequence) + "\n" + extra;
    for (int i = 0; i < count; ++i)
        text += "#EXTINF:1.000,\ns" + QByteArray::number(sequence + i) + ".ts\n";
    return text;
}

// Absolute address of a path on the test host, in the form resolved URLs print as.
QString at(const QString& path)
{
    return QStringLiteral("https://cdn.example.invalid") + path;
}

// A sample of what the live service sends, read as it is.
QByteArray sample(const char* name)
{
    // VISTOMAR_SOURCE_DIR is pasted as a literal before the relative folder, so samples are found
    // from the source tree whatever the working directory is.
    QFile file(QStringLiteral(VISTOMAR_SOURCE_DIR "/../shared/service-samples/") + QLatin1String(name));
    // A missing sample aborts the whole run instead of failing one row.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the sample %s", name);
    return file.readAll();
}

} // namespace

// The reader of HLS playlists: what it takes from the playlists servers write, and that
// it refuses whatever the follower could not follow safely.
class TestHlsPlaylist : public QObject
{
    Q_OBJECT

private slots:
    void readsPlaylists_data();
    void readsPlaylists();
    void refusesOddPlaylists_data();
    void refusesOddPlaylists();
    void boundsAreInclusive_data();
    void boundsAreInclusive();
};

void TestHlsPlaylist::readsPlaylists_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("variant"); // empty: a media playlist
    QTest::addColumn<int>("targetMs");
    QTest::addColumn<qint64>("sequence");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QList<int>>("durationsMs");
    QTest::addColumn<QStringList>("inits"); // each segment's init section, empty for none
    // The playlist-wide init section. In the changing-map row it is the last #EXT-X-MAP seen. It
    // is empty for none.
    QTest::addColumn<QString>("init");
    QTest::addColumn<bool>("endList");

    // Rows for the live sample are listed by hand: seven one-second segments numbered 48211 to
    // 48217, all under one init section.
    const QString todaysInit = at(QStringLiteral("/live/room/h1797500000.m4s"));
    QStringList todays;
    QList<int> todaysDurations;
    QStringList todaysInits;
    for (int n = 48211; n <= 48217; ++n) {
        todays << at(QStringLiteral("/live/room/%1.m4s").arg(n));
        todaysDurations << 1000;
        todaysInits << todaysInit;
    }
    // The titles in the sample carry a token, yet the expected URLs are plain, so titles never
    // reach the segment addresses.
    QTest::newRow("today's fMP4 playlist, with a token in every title")
        << sample("hls-fmp4-live.m3u8") << QString() << 1000 << qint64(48211) << todays << todaysDurations
        << todaysInits << todaysInit << false;
    QTest::newRow("live window") << mediaPlaylist(1234, 3) << QString() << 1000 << qint64(1234)
                                 << QStringList {at("/live/room/s1234.ts"), at("/live/room/s1235.ts"),
                                        at("/live/room/s1236.ts")}
                                 << QList<int> {1000, 1000, 1000} << QStringList {"", "", ""} << QString() << false;
    // Without #EXT-X-MEDIA-SEQUENCE the sequence starts at 0. Text after the comma is dropped, and
    // a duration may lack the comma. 5.005 s reads as 5005 ms and 0.4 as 400.
    QTest::newRow("ended, with titles and odd durations")
        << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:5.005,first part\na.ts\n#EXTINF:0.4\nb.ts\n"
                      "#EXT-X-ENDLIST\n")
        << QString() << 6000 << qint64(0) << QStringList {at("/live/room/a.ts"), at("/live/room/b.ts")}
        << QList<int> {5005, 400} << QStringList {"", ""} << QString() << true;
    // A live playlist with no segments is accepted; only its header values are read.
    QTest::newRow("empty live playlist") << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:7\n")
                                         << QString() << 2000 << qint64(7) << QStringList() << QList<int>()
                                         << QStringList() << QString() << false;
    // An #EXT-X-MAP before the segments applies to each one after it, and its URI resolves against
    // the base like a segment's.
    QTest::newRow("init section") << QByteArray(
        "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:40\n"
        "#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:1,\n40.m4s\n#EXTINF:1,\n41.m4s\n")
                                  << QString() << 1000 << qint64(40)
                                  << QStringList {at("/live/room/40.m4s"), at("/live/room/41.m4s")}
                                  << QList<int> {1000, 1000}
                                  << QStringList {at("/live/room/init.mp4"), at("/live/room/init.mp4")}
                                  << at("/live/room/init.mp4") << false;
    // A second map replaces the first for the segments after it. URI is found even when it is not
    // the first attribute and an earlier attribute holds a quoted comma. A leading slash resolves
    // from the host root.
    QTest::newRow("init section that changes, with other attributes")
        << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MAP:URI=\"i1.mp4\"\n#EXTINF:1,\n0.m4s\n"
                      "#EXT-X-DISCONTINUITY\n#EXT-X-MAP:X-OTHER=\"a,b\",URI=\"/v2/i2.mp4\"\n#EXTINF:1,\n1.m4s\n")
        << QString() << 1000 << qint64(0) << QStringList {at("/live/room/0.m4s"), at("/live/room/1.m4s")}
        << QList<int> {1000, 1000} << QStringList {at("/live/room/i1.mp4"), at("/v2/i2.mp4")} << at("/v2/i2.mp4")
        << false;
    // For a master playlist the first variant is taken, resolved with its own query kept. Target
    // duration, sequence and segments stay zero or empty.
    QTest::newRow("master playlist: its first variant")
        << QByteArray(
               "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720,CODECS=\"avc1.64001f,mp4a.40.2\"\n"
               "hd/index.m3u8?x=1\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nsd/index.m3u8\n")
        << at("/live/room/hd/index.m3u8?x=1") << 0 << qint64(0) << QStringList() << QList<int>() << QStringList()
        << QString() << false;
    // A byte order mark before #EXTM3U, CRLF endings, blank or space-only lines and spaces around
    // a URI are all tolerated.
    QTest::newRow("CRLF, blank lines, spaces and a byte order mark")
        << QByteArray("\xEF\xBB\xBF#EXTM3U\r\n\r\n#EXT-X-TARGETDURATION:4\r\n  \r\n#EXTINF:4.0,\r\n  x.ts  \r\n\r\n"
                      "#EXT-X-ENDLIST\r\n")
        << QString() << 4000 << qint64(0) << QStringList {at("/live/room/x.ts")} << QList<int> {4000}
        << QStringList {""} << QString() << true;
    // One row per resolution rule. ../ climbs above room. A leading slash starts at the host root.
    // A scheme-relative address takes the base's https. An absolute http address stays as written.
    // A segment's own query is kept.
    QTest::newRow("relative and absolute addresses")
        << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n../up.ts\n#EXTINF:1,\n/root.ts\n#EXTINF:1,\n"
                      "//other.example.invalid/host.ts\n#EXTINF:1,\nhttp://plain.example.invalid/p.ts?sig=1&e=2\n"
                      "#EXTINF:1,\nq.ts?a=b\n")
        << QString() << 1000 << qint64(0)
        << QStringList {at("/live/up.ts"), at("/root.ts"), "https://other.example.invalid/host.ts",
               "http://plain.example.invalid/p.ts?sig=1&e=2", at("/live/room/q.ts?a=b")}
        << QList<int> {1000, 1000, 1000, 1000, 1000} << QStringList {"", "", "", "", ""} << QString() << false;
    // Comments, unknown tags, a METHOD=NONE key and other tags that change nothing are skipped
    // around the single segment s5.ts.
    QTest::newRow("unknown tags, comments and unencrypted keys")
        << mediaPlaylist(5, 1,
               "# a comment\n#EXT-X-PROGRAM-DATE-TIME:2024-01-01T00:00:00Z\n#EXT-X-NEW-THING:1\n"
               "#EXT-X-KEY:METHOD=NONE\n#EXT-X-INDEPENDENT-SEGMENTS\n")
        << QString() << 1000 << qint64(5) << QStringList {at("/live/room/s5.ts")} << QList<int> {1000}
        << QStringList {""} << QString() << false;
    // A fractional target duration is kept in milliseconds, 0.5 giving 500, not rounded to whole
    // seconds.
    QTest::newRow("a target duration in parts of a second")
        << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:0.5\n#EXTINF:0.5,\na.ts\n") << QString() << 500 << qint64(0)
        << QStringList {at("/live/room/a.ts")} << QList<int> {500} << QStringList {""} << QString() << false;
}

void TestHlsPlaylist::readsPlaylists()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, variant);
    QFETCH(int, targetMs);
    QFETCH(qint64, sequence);
    QFETCH(QStringList, urls);
    QFETCH(QList<int>, durationsMs);
    QFETCH(QStringList, inits);
    QFETCH(QString, init);
    QFETCH(bool, endList);

    QString error;
    // error matters only on refusal, so it is printed only when the optional is empty.
    const std::optional<MediaPlaylist> playlist = readMediaPlaylist(text, kBase, &error);
    QVERIFY2(playlist, qPrintable(error));
    // Media rows pass an empty variant, so a playlist must count as master exactly when a variant
    // was expected.
    QCOMPARE(playlist->isMaster(), !variant.isEmpty());
    if (playlist->isMaster())
        QCOMPARE(playlist->variant->toString(), variant);
    QCOMPARE(playlist->targetDurationMs, targetMs);
    QCOMPARE(playlist->mediaSequence, sequence);
    QCOMPARE(playlist->segments.size(), urls.size());
    for (int i = 0; i < urls.size(); ++i) {
        const service::MediaSegment& segment = playlist->segments.at(i);
        QCOMPARE(segment.url.toString(), urls.at(i));
        QCOMPARE(segment.durationMs, durationsMs.at(i));
        // Each segment's sequence is the media sequence plus its index, e.g. 1234, 1235, 1236.
        QCOMPARE(segment.sequence, sequence + i);
        // A segment without an init section compares as an empty string.
        QCOMPARE(segment.initSection ? segment.initSection->toString() : QString(), inits.at(i));
    }
    QCOMPARE(playlist->initSection ? playlist->initSection->toString() : QString(), init);
    QCOMPARE(playlist->endList, endList);
}

void TestHlsPlaylist::refusesOddPlaylists_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QUrl>("base");
    QTest::addColumn<QString>("reason"); // a part of the error

    // Valid header shared by rows that break only a later line.
    const QByteArray head = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    // Empty input, a missing header, a blank line before it and an HTML page all fail on the
    // first-line check.
    QTest::newRow("empty") << QByteArray() << kBase << "#EXTM3U";
    QTest::newRow("no #EXTM3U") << QByteArray("#EXT-X-TARGETDURATION:1\n#EXTINF:1,\na.ts\n") << kBase << "#EXTM3U";
    QTest::newRow("#EXTM3U not first") << QByteArray("\n#EXTM3U\n#EXT-X-TARGETDURATION:1\n") << kBase << "#EXTM3U";
    QTest::newRow("HTML") << QByteArray("<html><body>403</body></html>") << kBase << "#EXTM3U";
    // A URI whose resolved scheme is not http or https, or that has no host, is refused with the
    // same reason. This holds for segments, variants and init sections alike.
    QTest::newRow("file address") << head + "#EXTINF:1,\nfile:///etc/passwd\n" << kBase << "http(s)";
    QTest::newRow("other scheme") << head + "#EXTINF:1,\nrtmp://host/a\n" << kBase << "http(s)";
    // Relative URIs are refused when the base is not http(s) or is empty, since no http address
    // can come out.
    QTest::newRow("relative to a base that is not http") << head + "#EXTINF:1,\na.ts\n"
                                                         << QUrl(QStringLiteral("file:///tmp/x.m3u8")) << "http(s)";
    QTest::newRow("relative without a base") << head + "#EXTINF:1,\na.ts\n" << QUrl() << "http(s)";
    QTest::newRow("no host") << head + "#EXTINF:1,\nhttp:///a.ts\n" << kBase << "http(s)";
    QTest::newRow("variant not http") << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nftp://h/v.m3u8\n") << kBase
                                      << "http(s)";
    QTest::newRow("init section not http") << head + "#EXT-X-MAP:URI=\"data:,x\"\n#EXTINF:1,\na.m4s\n"
                                           << kBase << "http(s)";
    // Durations must be finite, non-negative, have digits and stay within the bound tried in
    // boundsAreInclusive; 7200 and 1e300 both exceed it.
    QTest::newRow("negative duration") << head + "#EXTINF:-1,\na.ts\n" << kBase << "duration";
    QTest::newRow("duration not a number") << head + "#EXTINF:nan,\na.ts\n" << kBase << "duration";
    QTest::newRow("infinite duration") << head + "#EXTINF:inf,\na.ts\n" << kBase << "duration";
    QTest::newRow("duration without digits") << head + "#EXTINF:,\na.ts\n" << kBase << "duration";
    QTest::newRow("duration of hours") << head + "#EXTINF:7200,\na.ts\n" << kBase << "duration";
    QTest::newRow("huge duration") << head + "#EXTINF:1e300,\na.ts\n" << kBase << "duration";
    // The target duration must appear exactly once, be above zero and stay within the bound; 36000
    // s is ten hours.
    QTest::newRow("no target duration") << QByteArray("#EXTM3U\n#EXTINF:1,\na.ts\n") << kBase << "target duration";
    QTest::newRow("zero target duration")
        << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:0\n#EXTINF:1,\na.ts\n") << kBase << "target duration";
    QTest::newRow("target duration of hours")
        << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:36000\n") << kBase << "target duration";
    QTest::newRow("two target durations") << head + "#EXT-X-TARGETDURATION:2\n" << kBase << "target duration";
    // The media sequence must be all digits, non-negative, fit in a qint64 and come before any
    // segment. 18446744073709551615 is the largest unsigned 64-bit value, past what a qint64
    // holds.
    QTest::newRow("negative media sequence") << head + "#EXT-X-MEDIA-SEQUENCE:-3\n" << kBase << "media sequence";
    QTest::newRow("media sequence not a number") << head + "#EXT-X-MEDIA-SEQUENCE:12abc\n" << kBase << "media sequence";
    QTest::newRow("media sequence beyond counting") << head + "#EXT-X-MEDIA-SEQUENCE:18446744073709551615\n"
                                                    << kBase << "media sequence";
    QTest::newRow("media sequence after a segment") << head + "#EXTINF:1,\na.ts\n#EXT-X-MEDIA-SEQUENCE:4\n"
                                                    << kBase << "media sequence";
    // Each URI needs exactly one #EXTINF before it, and a closing #EXTINF needs a URI after it.
    QTest::newRow("address without #EXTINF") << head + "a.ts\n" << kBase << "without #EXTINF";
    QTest::newRow("two #EXTINF for one address") << head + "#EXTINF:1,\n#EXTINF:1,\na.ts\n" << kBase << "two";
    QTest::newRow("#EXTINF without its address") << head + "#EXTINF:1,\n" << kBase << "without its segment";
    // A map needs a closed, quoted URI. Byte ranges on a map or on a segment are refused.
    QTest::newRow("init section without URI") << head + "#EXT-X-MAP:BYTERANGE=\"10@0\"\n" << kBase << "URI";
    QTest::newRow("init section with an open quote") << head + "#EXT-X-MAP:URI=\"init.mp4\n" << kBase << "URI";
    QTest::newRow("init section byte range") << head + "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"720@0\"\n"
                                             << kBase << "byte ranges";
    QTest::newRow("segment byte range") << head + "#EXTINF:1,\n#EXT-X-BYTERANGE:1000@0\nall.ts\n"
                                        << kBase << "byte ranges";
    // An AES-128 key refuses the playlist, while METHOD=NONE was accepted in readsPlaylists.
    QTest::newRow("encrypted segments") << head + "#EXT-X-KEY:METHOD=AES-128,URI=\"k.key\"\n#EXTINF:1,\na.ts\n"
                                        << kBase << "encrypted";
    // Mixing a variant with segments is refused, as is a #EXT-X-STREAM-INF with no address after
    // it.
    QTest::newRow("master and media tags") << head + "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n#EXTINF:1,\na.ts\n"
                                           << kBase << "master and media";
    QTest::newRow("master without a variant")
        << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n") << kBase << "without a variant";
}

void TestHlsPlaylist::refusesOddPlaylists()
{
    QFETCH(QByteArray, text);
    QFETCH(QUrl, base);
    QFETCH(QString, reason);
    QString error;
    QVERIFY(!readMediaPlaylist(text, base, &error));
    // Only a part of the message is matched, so the wording around the reason may change.
    QVERIFY2(error.contains(reason), qPrintable(error));
    // The reason never carries an address's query, where stream hosts keep their tokens.
    QVERIFY2(!error.contains(QStringLiteral("token")), qPrintable(error));
}

void TestHlsPlaylist::boundsAreInclusive_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");

    // kMaxPlaylistSegments one-second segments must stay under the byte cap, or the row would be
    // refused for size rather than count.
    const QByteArray segments = mediaPlaylist(0, service::kMaxPlaylistSegments);
    QVERIFY(segments.size() < service::kMaxPlaylistBytes);
    QTest::newRow("as many segments as allowed") << segments << true;
    QTest::newRow("one segment more") << segments + "#EXTINF:1,\nlast.ts\n" << false;

    const QByteArray small = mediaPlaylist(0, 2);
    // Pads with one comment line of x's so the text is exactly kMaxPlaylistBytes long; the leading
    // # takes one of the bytes, hence the -1.
    const QByteArray padded = small + "#" + QByteArray(service::kMaxPlaylistBytes - small.size() - 1, 'x');
    QCOMPARE(padded.size(), service::kMaxPlaylistBytes);
    QTest::newRow("as long as allowed") << padded << true;
    // One byte past the cap must be refused.
    QTest::newRow("one byte longer") << padded + "x" << false;

    // 120 s is accepted both as target and segment duration; 120.5 s is refused.
    QTest::newRow("two minutes") << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:120\n#EXTINF:120,\na.ts\n") << true;
    QTest::newRow("two minutes and a bit")
        << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:120\n#EXTINF:120.5,\na.ts\n") << false;
}

void TestHlsPlaylist::boundsAreInclusive()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    QString error;
    const std::optional<MediaPlaylist> playlist = readMediaPlaylist(text, kBase, &error);
    QVERIFY2(bool(playlist) == accepted, qPrintable(error));
    // Every refusal must leave a reason.
    if (!accepted)
        QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestHlsPlaylist)
#include "test_hls_playlist.moc"
