/*
 * Tests for service::Endpoints::load, which reads a JSON file of service addresses and a protocol
 * name into an Endpoints value. The rows cover defaults for a missing file, per-key fallback when
 * a value is not text, the protocol key's three accepted names, damaged files and the default
 * addresses of the project's own pages. For damage, expectedFrom reads the same bytes
 * independently with nlohmann::ordered_json, and each key's result is compared with what load
 * gives. kKeys ties each JSON key to the member pointer it sets, so localFile, expectedFrom and
 * the comparison loop all walk the same eleven keys.
 */
#include "service/Endpoints.h"
#include "support/FileDamage.h"

#include <QTemporaryDir>
#include <QtTest>
#include <nlohmann/json.hpp>

using service::Endpoints;

namespace {

using Json = nlohmann::ordered_json;

// Every key of the file and the field it sets.
const std::pair<const char*, QString Endpoints::*> kKeys[] = {
    {"liveApi", &Endpoints::liveApi},
    {"mainApi", &Endpoints::mainApi},
    {"roomPage", &Endpoints::roomPage},
    {"danmaku", &Endpoints::danmaku},
    {"vtbList", &Endpoints::vtbList},
    {"donorList", &Endpoints::donorList},
    {"paymentImage", &Endpoints::paymentImage},
    {"introVideo", &Endpoints::introVideo},
    {"sourceRepository", &Endpoints::sourceRepository},
    {"releasePage", &Endpoints::releasePage},
    {"protocol", &Endpoints::protocol},
};

// A file that points every address at a local stand-in, as the tests and the demo write it.
QByteArray localFile()
{
    Json file = Json::object();
    // Each key gets its own port in kKeys order: liveApi 8001 up to protocol 8011, which is then
    // overwritten below.
    int port = 8001;
    for (const auto& [key, field] : kKeys)
        file[key] = "http://127.0.0.1:" + std::to_string(port++) + "/" + key;
    // A valid protocol name, so the undamaged file keeps it instead of falling back to "auto".
    file["protocol"] = "classic";
    // An indent of one puts each key on its own line, giving the damage helpers whitespace and
    // line breaks to cut and flip as well as values.
    return QByteArray::fromStdString(file.dump(1));
}

// How deep the text's brackets nest, strings aside.
int nesting(const QByteArray& text)
{
    // Depth counts open brackets outside strings; a backslash in a string skips the next
    // character, so an escaped quote does not end it. For {"a":"[["} the deepest level is 1.
    // Surplus closing brackets only lower depth, never deepest.
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (escaped)
            escaped = false;
        else if (inString && c == '\\')
            escaped = true;
        else if (inString)
            inString = c != '"';
        else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// What the file's bytes should give: a key holding text gives that text, anything else its
// default; a protocol of another name is "auto". Text nested far deeper than any endpoints
// file is damage and gives the defaults.
Endpoints expectedFrom(const QByteArray& bytes)
{
    Endpoints endpoints;
    // Requiring defaults here means the test demands that load also gives every default for text
    // nested past 1000 levels.
    if (nesting(bytes) > 1000)
        return endpoints;
    // With exceptions off, a parse failure yields a discarded value, which is_object rejects, so
    // any unparsable text gives the defaults.
    const Json value = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!value.is_object())
        return endpoints;
    for (const auto& [key, field] : kKeys)
        if (value.contains(key) && value[key].is_string())
            endpoints.*field = QString::fromStdString(value[key].get<std::string>());
    // The check follows the loop, so a protocol that is absent or not text keeps the default, and
    // any other name becomes "auto".
    if (!QStringList {"auto", "classic", "current"}.contains(endpoints.protocol))
        endpoints.protocol = QStringLiteral("auto");
    return endpoints;
}

} // namespace

class TestEndpoints : public QObject
{
    Q_OBJECT
private slots:
    void missingFileGivesDefaults()
    {
        QTemporaryDir dir;
        const Endpoints endpoints = Endpoints::load(dir.filePath(QStringLiteral("endpoints.json")));
        // Only four addresses are checked against their defaults for a missing file.
        QCOMPARE(endpoints.liveApi, QStringLiteral("https://api.live.bilibili.com"));
        QCOMPARE(endpoints.mainApi, QStringLiteral("https://api.bilibili.com"));
        QCOMPARE(endpoints.roomPage, QStringLiteral("https://live.bilibili.com"));
        QCOMPARE(endpoints.danmaku, QStringLiteral("wss://broadcastlv.chat.bilibili.com:2245/sub"));
    }

    // contents of the file; the liveApi and roomPage read from it
    void fallsBackForWhatIsWrong_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("liveApi");
        QTest::addColumn<QString>("roomPage");

        const QString live = QStringLiteral("https://api.live.bilibili.com");
        const QString page = QStringLiteral("https://live.bilibili.com");
        QTest::newRow("both set") << QByteArray(
            "{\"liveApi\": \"http://127.0.0.1:1\", \"roomPage\": \"http://h/room\"}")
                                  << "http://127.0.0.1:1"
                                  << "http://h/room";
        QTest::newRow("one set") << QByteArray("{\"roomPage\": \"http://h\"}") << live << "http://h";
        // A non-text liveApi falls back alone; roomPage from the same file is still read.
        QTest::newRow("not text") << QByteArray("{\"liveApi\": 5, \"roomPage\": \"http://h\"}") << live << "http://h";
        // A top-level value other than an object, or text that is not JSON, drops every key to its
        // default.
        QTest::newRow("not an object") << QByteArray("[\"http://x\"]") << live << page;
        QTest::newRow("not json") << QByteArray("liveApi=http://x") << live << page;
        QTest::newRow("unknown keys ignored") << QByteArray("{\"other\": \"x\"}") << live << page;
    }

    void fallsBackForWhatIsWrong()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, liveApi);
        QFETCH(QString, roomPage);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("endpoints.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        const Endpoints endpoints = Endpoints::load(path);
        QCOMPARE(endpoints.liveApi, liveApi);
        QCOMPARE(endpoints.roomPage, roomPage);
        // No row sets mainApi, so it must stay at its default in each of them.
        QCOMPARE(endpoints.mainApi, QStringLiteral("https://api.bilibili.com"));
    }

    void protocolKey_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("protocol");
        QTest::newRow("absent") << QByteArray("{}") << "auto";
        QTest::newRow("classic") << QByteArray("{\"protocol\": \"classic\"}") << "classic";
        QTest::newRow("current") << QByteArray("{\"protocol\": \"current\"}") << "current";
        QTest::newRow("auto") << QByteArray("{\"protocol\": \"auto\"}") << "auto";
        QTest::newRow("unknown text") << QByteArray("{\"protocol\": \"newest\"}") << "auto";
        QTest::newRow("not text") << QByteArray("{\"protocol\": 3}") << "auto";
    }
    void protocolKey()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, protocol);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("endpoints.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        QCOMPARE(Endpoints::load(path).protocol, protocol);
    }

    // Each row a kind of damage done to a file that sets every key; the loader reads each
    // key that still holds text and gives the default for the rest, and leaves the file alone.
    void damagedFileKeepsWhatIsReadable_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"truncated", "flipped", "wrong values", "deep nesting"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    void damagedFileKeepsWhatIsReadable()
    {
        QFETCH(QString, kind);
        const QByteArray good = localFile();
        // The row name picks which damage helper makes the variants of the good file.
        const QVector<damage::Variant> variants = kind == QLatin1String("truncated") ? damage::truncations(good)
            : kind == QLatin1String("flipped")                                       ? damage::flips(good, 2000)
            : kind == QLatin1String("wrong values")                                  ? damage::wrongValues(good)
                                                                                     : damage::deepNesting(good);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("endpoints.json"));
        for (const damage::Variant& variant : variants) {
            QFile file(path);
            // Truncate matters because variants differ in length; without it a shorter one would
            // keep the tail of the one written before.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(variant.bytes), variant.bytes.size());
            file.close();

            const Endpoints loaded = Endpoints::load(path);
            const Endpoints expected = expectedFrom(variant.bytes);
            for (const auto& [key, field] : kKeys)
                QVERIFY2(loaded.*field == expected.*field, qPrintable(variant.what + QStringLiteral(": ") + key));
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Reading the bytes back checks that load leaves a damaged file exactly as it found
            // it.
            QVERIFY2(file.readAll() == variant.bytes, qPrintable(variant.what));
        }
        // Guards against a helper returning so few variants that the loop above proves next to
        // nothing.
        QVERIFY(variants.size() > 3);
    }

    void defaultsPointAtNoOtherProgram()
    {
        const Endpoints endpoints;
        // Six default addresses must each contain the project's repository path checked below.
        for (const QString& address : {endpoints.vtbList, endpoints.donorList, endpoints.paymentImage,
                 endpoints.introVideo, endpoints.sourceRepository, endpoints.releasePage})
            QVERIFY2(address.contains(QStringLiteral("/vistomar/vistomar")), qPrintable(address));
    }
};

QTEST_APPLESS_MAIN(TestEndpoints)
#include "test_endpoints.moc"
