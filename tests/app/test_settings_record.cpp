/*
 * Checks how SettingsRecord reads and writes the settings JSON: the exact bytes of a fresh record,
 * which shapes make fromJson reject the record, which damaged keys fall back to defaults in their
 * own place, and how key order and unknown keys survive a round trip. Most tests take currentForm,
 * change one key, call fromJson, and compare toJson or SettingsFile::text output with the edited
 * input. toJson adds a translator list when the input has none, so expected values gain that key
 * before the comparison. The last two tests show that assignKeepingRooms updates members in place
 * and leaves the existing room map as it was.
 */
#include "app/SettingsFile.h"
#include "app/SettingsRecord.h"

#include <QtTest>

using app::SettingsFile;
using app::SettingsRecord;
using Json = SettingsRecord::Json;

namespace {

// Gives the text of a record as SettingsFile writes it, so tests can compare byte strings.
QByteArray fileText(const SettingsRecord& record)
{
    return SettingsFile::text(record.toJson());
}

Json parse(const char* text)
{
    return Json::parse(text);
}

// A complete record of today's form, as a later test edits it.
Json currentForm()
{
    // Holds the fresh record's 14 keys in their written order, with no translator key, which later
    // round trips add.
    return SettingsRecord::fresh().toJson();
}

} // namespace

class TestSettingsRecord : public QObject
{
    Q_OBJECT
private slots:
    void freshRecordBytes()
    {
        // The exact text: one line, ", " and ": " as separators, keys in a fixed order, 22 room
        // entries with the first two set to true, four 1 x 1 tiles covering a 2 x 2 corner, and
        // nine entries in each list.
        const QByteArray expected = QByteArrayLiteral(
            "{\"roomid\": {\"21396545\": true, \"21320551\": true, \"22384516\": false, \"22603245\": false, "
            "\"21919321\": false, \"22625025\": false, \"22671795\": false, \"22333522\": false, \"21224291\": false, "
            "\"22347045\": false, \"21652717\": false, \"22389206\": false, \"21452505\": false, \"22911512\": false, "
            "\"21457197\": false, \"21672023\": false, \"22301377\": false, \"21692711\": false, \"23017343\": false, "
            "\"22195814\": false, \"21756924\": false, \"22637261\": false}, "
            "\"layout\": [[0, 0, 1, 1], [0, 1, 1, 1], [1, 0, 1, 1], [1, 1, 1, 1]], "
            "\"player\": [\"0\", \"0\", \"0\", \"0\", \"0\", \"0\", \"0\", \"0\", \"0\"], "
            "\"quality\": [80, 80, 80, 80, 80, 80, 80, 80, 80], "
            "\"audioChannel\": [0, 0, 0, 0, 0, 0, 0, 0, 0], "
            "\"muted\": [1, 1, 1, 1, 1, 1, 1, 1, 1], "
            "\"volume\": [50, 50, 50, 50, 50, 50, 50, 50, 50], "
            "\"danmu\": [[true, 50, 1, 7, 0, \"\xe3\x80\x90 [ {\"], [true, 50, 1, 7, 0, \"\xe3\x80\x90 [ {\"], "
            "[true, 50, 1, 7, 0, \"\xe3\x80\x90 [ {\"], [true, 50, 1, 7, 0, \"\xe3\x80\x90 [ {\"], "
            "[true, 50, 1, 7, 0, \"\xe3\x80\x90 [ {\"], [true, 50, 1, 7, 0, \"\xe3\x80\x90 [ {\"], "
            "[true, 50, 1, 7, 0, \"\xe3\x80\x90 [ {\"], [true, 50, 1, 7, 0, \"\xe3\x80\x90 [ {\"], "
            "[true, 50, 1, 7, 0, \"\xe3\x80\x90 [ {\"]], "
            "\"globalVolume\": 30, \"control\": true, \"hardwareDecode\": true, "
            "\"translationFeed\": {\"geometry\": [200, 200, 640, 480], \"hiddenRooms\": []}, "
            "\"danmuFilter\": [{\"words\": \"\", \"patterns\": \"\", \"cap\": 0}, "
            "{\"words\": \"\", \"patterns\": \"\", \"cap\": 0}, {\"words\": \"\", \"patterns\": \"\", \"cap\": 0}, "
            "{\"words\": \"\", \"patterns\": \"\", \"cap\": 0}, {\"words\": \"\", \"patterns\": \"\", \"cap\": 0}, "
            "{\"words\": \"\", \"patterns\": \"\", \"cap\": 0}, {\"words\": \"\", \"patterns\": \"\", \"cap\": 0}, "
            "{\"words\": \"\", \"patterns\": \"\", \"cap\": 0}, {\"words\": \"\", \"patterns\": \"\", \"cap\": 0}], "
            "\"liveReminders\": []}");
        // A byte-for-byte comparison catches any change in separators, key order or number
        // formatting.
        QCOMPARE(fileText(SettingsRecord::fresh()), expected);
        QCOMPARE(SettingsRecord::fresh().roomid.size(), 22);
    }

    void textIsEscapedLikeJson()
    {
        SettingsRecord record = SettingsRecord::fresh();
        // The text mixes a quote, a backslash, a newline, a tab, the control byte 0x01 and
        // non-ASCII characters.
        record.danmu[0].filterWords = QString::fromUtf8("a\"b\\c\nd\te\x01 同传");
        const QByteArray text = fileText(record);
        QVERIFY(text.contains(QByteArray("\"a\\\"b\\\\c\\nd\\te\\u0001 \xe5\x90\x8c\xe4\xbc\xa0\"")));
        // With the newline escaped, the whole file stays on one line.
        QVERIFY(!text.contains('\n'));
        // and it reads back the same
        const auto again = SettingsRecord::fromJson(Json::parse(text.toStdString()));
        QVERIFY(again);
        QCOMPARE(again->danmu[0].filterWords, record.danmu[0].filterWords);
    }

    void freshRoundTripAddsTranslatorAtTheEnd()
    {
        // fromJson gives an empty result on a rejected record, so it is checked before being
        // dereferenced.
        const auto loaded = SettingsRecord::fromJson(currentForm());
        QVERIFY(loaded);
        const Json json = loaded->toJson();
        // 15 keys: the fresh record's 14 plus the translator list.
        QCOMPARE(json.size(), size_t(15));
        auto last = std::prev(json.end());
        QCOMPARE(QString::fromStdString(last.key()), QStringLiteral("translator"));
        // The translator defaults to nine true values, one per grid position.
        QCOMPARE(last.value(), Json(std::vector<bool>(9, true)));
        // Position 10 still holds hardwareDecode, so the keys that were read keep their fresh
        // order ahead of the added one.
        QCOMPARE(QString::fromStdString(std::next(json.begin(), 10).key()), QStringLiteral("hardwareDecode"));
    }

    void playerIsFilledWithNumberZero()
    {
        Json old = currentForm();
        // A player list of four is accepted rather than rejected; the missing positions are filled
        // in.
        old["player"] = Json::array({"1", "2", "0", "4"});
        const auto record = SettingsRecord::fromJson(old);
        QVERIFY(record);
        const Json player = record->toJson()["player"];
        // The five filled positions are the number 0, while the four entries that were read keep
        // their text form.
        QCOMPARE(player, parse(R"(["1", "2", "0", "4", 0, 0, 0, 0, 0])"));
        // A filled position reads as no room.
        QVERIFY(record->player[6].isNone());
    }

    void playerEntriesAreWrittenBackAsRead_data()
    {
        QTest::addColumn<QByteArray>("entry"); // one position of `player`, as the file holds it
        QTest::addColumn<QByteArray>("written");
        // noRoom is what isNone reports; room is what text returns for that position.
        QTest::addColumn<bool>("noRoom");
        QTest::addColumn<QString>("room");

        QTest::newRow("the number 0 is no room and stays a number") << QByteArray("0") << QByteArray("0") << true << "";
        QTest::newRow("the text 0 is no room and stays text")
            << QByteArray(R"("0")") << QByteArray(R"("0")") << true << "";
        QTest::newRow("an empty text is no room and stays empty")
            << QByteArray(R"("")") << QByteArray(R"("")") << true << "";
        QTest::newRow("a room as text is kept") << QByteArray(R"("123")") << QByteArray(R"("123")") << false << "123";
        // A number other than 0 comes back as text, so 123 and "123" give the same bytes.
        QTest::newRow("a room as a number is written as text")
            << QByteArray("123") << QByteArray(R"("123")") << false << "123";
        QTest::newRow("a negative number is kept as text")
            << QByteArray("-5") << QByteArray(R"("-5")") << false << "-5";
        // 2^64 - 1 fits no signed 64-bit integer, yet it is kept digit for digit.
        QTest::newRow("a number past the signed range is kept as text")
            << QByteArray("18446744073709551615") << QByteArray(R"("18446744073709551615")") << false
            << "18446744073709551615";
        QTest::newRow("text the program does not understand is kept")
            << QByteArray(R"("abc")") << QByteArray(R"("abc")") << false << "abc";
        // Only an exact "0" means no room; leading spaces are not trimmed.
        QTest::newRow("a zero with spaces is kept as a room")
            << QByteArray(R"(" 0")") << QByteArray(R"(" 0")") << false << " 0";
    }

    // Whatever the file holds at a position is written back the same way, byte for byte, and
    // only "0" (a number or text) and the empty text name no room.
    void playerEntriesAreWrittenBackAsRead()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, written);
        QFETCH(bool, noRoom);
        QFETCH(QString, room);

        Json file = currentForm();
        // Only position 3 changes; the other eight keep their fresh "0" text.
        file["player"][3] = Json::parse(entry.toStdString());
        const auto record = SettingsRecord::fromJson(file);
        QVERIFY(record);
        QCOMPARE(record->player[3].isNone(), noRoom);
        QCOMPARE(record->player[3].text(), room);

        // The expected file is the input with position 3 as written and the translator added,
        // because the input had none.
        Json expected = file;
        expected["player"][3] = Json::parse(written.toStdString());
        expected["translator"] = Json(std::vector<bool>(9, true));
        // Comparing whole texts also shows that no other key moved or changed.
        QCOMPARE(fileText(*record), SettingsFile::text(expected));
    }

    void roomListBecomesUnpinnedMap()
    {
        Json old = currentForm();
        // The older form lists room ids in an array instead of a map.
        old["roomid"] = Json::array({"555", "222"});
        const auto record = SettingsRecord::fromJson(old);
        QVERIFY(record);
        // The ids keep the list's order.
        QCOMPARE(record->roomid.roomIds(), QStringList({"555", "222"}));
        // Each id becomes a map key set to false, in list order.
        QCOMPARE(record->toJson()["roomid"], parse(R"({"555": false, "222": false})"));
    }

    void missingKeysAreAppendedInOrder()
    {
        Json old = currentForm();
        old.erase("quality");
        old.erase("audioChannel");
        old.erase("hardwareDecode");
        old.erase("translationFeed");
        const auto record = SettingsRecord::fromJson(old);
        QVERIFY(record);
        const Json json = record->toJson();
        std::vector<std::string> keys;
        for (const auto& item : json.items())
            keys.push_back(item.key());
        // Keys that were read come first in their file order. Missing ones follow in a fixed
        // order, with translator placed between audioChannel and hardwareDecode, not at the very
        // end.
        const std::vector<std::string> expected
            = {"roomid", "layout", "player", "muted", "volume", "danmu", "globalVolume", "control", "danmuFilter",
                "liveReminders", "quality", "audioChannel", "translator", "hardwareDecode", "translationFeed"};
        QCOMPARE(keys, expected);
        // The filled-in values match those of a fresh record: 80, 0 and true.
        QCOMPARE(json["quality"], Json(std::vector<int>(9, 80)));
        QCOMPARE(json["audioChannel"], Json(std::vector<int>(9, 0)));
        QCOMPARE(json["hardwareDecode"], Json(true));
    }

    // An overlay that starts without an entry of its own looks as a fresh settings file
    // says, and so does a file that lacks the comment filter.
    void aFreshOverlayIsTheOverlaysDefault()
    {
        const SettingsRecord fresh = SettingsRecord::fresh();
        // Every grid position of a fresh record equals a default-built TextSetting.
        for (int k = 0; k < app::kGridSize; ++k)
            QCOMPARE(fresh.danmu[size_t(k)], danmaku::TextSetting());
        Json file = currentForm();
        // Without danmuFilter, each entry's filter part takes its default while the overlay values
        // from danmu are kept.
        file.erase("danmuFilter");
        const auto record = SettingsRecord::fromJson(file);
        QVERIFY(record);
        QCOMPARE(record->danmu[3], danmaku::TextSetting());
    }

    void booleanOverlayEntriesAreWidened()
    {
        Json old = currentForm();
        // The older form stores a whole overlay entry as a single boolean.
        old["danmu"][2] = false;
        old["danmu"][5] = true;
        const auto record = SettingsRecord::fromJson(old);
        QVERIFY(record);
        const Json danmu = record->toJson()["danmu"];
        // (moc cannot read raw strings holding an open brace, hence the plain strings)
        QCOMPARE(danmu[2], parse("[false, 20, 1, 7, 0, \"【 [ {\"]"));
        QCOMPARE(danmu[5], parse("[true, 20, 1, 7, 0, \"【 [ {\"]"));
        // Entries that were already lists are untouched.
        QCOMPARE(danmu[0], parse("[true, 50, 1, 7, 0, \"【 [ {\"]"));
    }

    void unknownKeysAndOrderAreKept()
    {
        // The file starts with three keys in its own order, including an unknown nested key. The
        // missing current keys are then appended after them.
        Json file = parse(R"({"control": false, "extra": {"b": 1, "a": [2]}, "globalVolume": 7})");
        const Json current = currentForm();
        for (const auto& item : current.items())
            if (!file.contains(item.key()))
                file[item.key()] = item.value();
        const auto record = SettingsRecord::fromJson(file);
        QVERIFY(record);
        QCOMPARE(record->control, false);
        QCOMPARE(record->globalVolume, 7);
        Json expected = file;
        expected["translator"] = Json(std::vector<bool>(9, true));
        // The texts match, so the unknown key, its inner key order and the file's own key order
        // all survive.
        QCOMPARE(SettingsFile::text(record->toJson()), SettingsFile::text(expected));
    }

    void translationFeedRoundTrip()
    {
        SettingsRecord record = SettingsRecord::fresh();
        // A negative x position is allowed in the geometry.
        record.translationFeed.geometry = QRect(-30, 40, 700, 500);
        record.translationFeed.hiddenRooms = QStringList {QStringLiteral("1000002"), QStringLiteral("22")};
        const QByteArray text = fileText(record);
        // Geometry is written as four numbers and hiddenRooms as a list of texts. The trailing ",
        // " shows that more keys follow.
        QVERIFY(text.contains(
            "\"translationFeed\": {\"geometry\": [-30, 40, 700, 500], \"hiddenRooms\": [\"1000002\", \"22\"]}, "));
        const auto again = SettingsRecord::fromJson(Json::parse(text.toStdString()));
        QVERIFY(again);
        QCOMPARE(again->translationFeed, record.translationFeed);
        // written back unchanged, the translator list brought in at the end
        Json expected = Json::parse(text.toStdString());
        expected["translator"] = Json(std::vector<bool>(9, true));
        QCOMPARE(fileText(*again), SettingsFile::text(expected));
    }

    void olderFileGetsTranslationFeedLast()
    {
        // A file of an earlier version: everything but the feed entry, translator included.
        Json old = currentForm();
        old.erase("translationFeed");
        old["translator"] = Json(std::vector<bool>(9, false));
        old["fromLater"] = "kept";
        const auto record = SettingsRecord::fromJson(old);
        QVERIFY(record);
        QCOMPARE(record->translationFeed, app::TranslationFeedSetting());
        const Json json = record->toJson();
        // The missing feed goes after every key that was read, including the unknown one.
        QCOMPARE(std::prev(json.end()).key(), std::string("translationFeed"));
        // The default geometry is 200, 200, 640, 480 with no hidden rooms.
        QCOMPARE(json["translationFeed"], parse(R"({"geometry": [200, 200, 640, 480], "hiddenRooms": []})"));
        // everything else as it was, in its order
        Json rest = json;
        rest.erase("translationFeed");
        // Without the feed, the output equals the input, so translator values and the unknown key
        // stay in place.
        QCOMPARE(SettingsFile::text(rest), SettingsFile::text(old));
    }

    void unusableTranslationFeedGetsDefaultInPlace_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("number") << "5";
        QTest::newRow("null") << "null";
        QTest::newRow("empty object") << "{}";
        // Geometry must hold exactly four integers; a short list, a text or a fraction gives the
        // default feed.
        QTest::newRow("geometry of three") << R"({"geometry": [1, 2, 3], "hiddenRooms": []})";
        QTest::newRow("geometry text") << R"({"geometry": [1, 2, 3, "4"], "hiddenRooms": []})";
        QTest::newRow("geometry fraction") << R"({"geometry": [1, 2, 3, 4.5], "hiddenRooms": []})";
        // hiddenRooms must be a list of texts.
        QTest::newRow("hidden not list") << R"({"geometry": [1, 2, 3, 4], "hiddenRooms": "1"})";
        QTest::newRow("hidden room null") << R"({"geometry": [1, 2, 3, 4], "hiddenRooms": [null]})";
    }
    void unusableTranslationFeedGetsDefaultInPlace()
    {
        QFETCH(QString, value);
        Json file = currentForm();
        file["translationFeed"] = Json::parse(value.toStdString());
        // control is written into the file so the test can check a key other than the feed is
        // still read.
        file["control"] = false; // a key after it keeps its place
        const auto record = SettingsRecord::fromJson(file);
        QVERIFY(record);
        QCOMPARE(record->translationFeed, app::TranslationFeedSetting());
        QCOMPARE(record->control, false);
        const Json json = record->toJson();
        // Position 11 is the feed's place in fresh order, so an unusable feed is replaced where it
        // stands, not moved to the end.
        QCOMPARE(std::next(json.begin(), 11).key(), std::string("translationFeed"));
    }

    void wrongShapesAreRejected_data()
    {
        QTest::addColumn<QString>("key");
        // An empty key as well replaces the whole record with an empty object.
        QTest::addColumn<QString>("value"); // empty: the key is removed

        QTest::newRow("empty object") << QString() << QString();
        QTest::newRow("roomid missing") << "roomid" << QString();
        QTest::newRow("roomid a number") << "roomid"
                                         << "5";
        QTest::newRow("roomid pinned not boolean") << "roomid"
                                                   << R"({"1": 1})";
        QTest::newRow("layout missing") << "layout" << QString();
        QTest::newRow("layout empty") << "layout"
                                      << "[]";
        // Ten tiles are more than the nine grid positions allow.
        QTest::newRow("layout ten entries") << "layout"
                                            << "[[0,0,1,1],[0,0,1,1],[0,0,1,1],[0,0,1,1],[0,0,1,1],"
                                               "[0,0,1,1],[0,0,1,1],[0,0,1,1],[0,0,1,1],[0,0,1,1]]";
        QTest::newRow("layout entry of three") << "layout"
                                               << "[[0,0,1]]";
        QTest::newRow("layout entry text") << "layout"
                                           << R"([[0,0,1,"1"]])";
        // A layout places tiles in a 9 x 9 grid: a cell or span outside it is a damaged file.
        QTest::newRow("layout huge row") << "layout"
                                         << "[[2000000000,0,1,1]]";
        QTest::newRow("layout negative cell") << "layout"
                                              << "[[-5,-3,1,1]]";
        QTest::newRow("layout row 9") << "layout"
                                      << "[[0,0,1,1],[9,0,1,1]]";
        QTest::newRow("layout column 9") << "layout"
                                         << "[[0,9,1,1]]";
        QTest::newRow("layout zero span") << "layout"
                                          << "[[0,0,0,1]]";
        QTest::newRow("layout negative span") << "layout"
                                              << "[[0,0,1,-1]]";
        QTest::newRow("layout span ten") << "layout"
                                         << "[[0,0,10,1]]";
        // Row values are row, column, row span, column span: row 4 with a span of 6 ends at 10,
        // past the 9-cell edge.
        QTest::newRow("layout span past the edge") << "layout"
                                                   << "[[4,0,6,1]]";
        QTest::newRow("layout column span past the edge") << "layout"
                                                          << "[[0,8,1,2]]";
        // 2^32 + 1 would become 1 if cut to 32 bits, so the range check must see the full value.
        QTest::newRow("layout row that wraps to 1 as an int") << "layout"
                                                              << "[[4294967297,0,1,1]]";
        QTest::newRow("layout span that wraps to 1 as an int") << "layout"
                                                               << "[[0,0,1,4294967297]]";
        // A value past the signed 64-bit range is rejected rather than wrapped.
        QTest::newRow("layout beyond 64 bits signed") << "layout"
                                                      << "[[0,0,1,18446744073709551615]]";
        QTest::newRow("player not array") << "player"
                                          << R"("0")";
        QTest::newRow("player ten") << "player"
                                    << R"(["0","0","0","0","0","0","0","0","0","0"])";
        QTest::newRow("player null") << "player"
                                     << "[null]";
        QTest::newRow("player missing") << "player" << QString();
        QTest::newRow("muted missing") << "muted" << QString();
        QTest::newRow("volume missing") << "volume" << QString();
        QTest::newRow("danmu missing") << "danmu" << QString();
        QTest::newRow("globalVolume missing") << "globalVolume" << QString();
        QTest::newRow("volume eight") << "volume"
                                      << "[1,1,1,1,1,1,1,1]";
        // A text in quality rejects the whole record, unlike player, which keeps texts.
        QTest::newRow("quality text") << "quality"
                                      << R"(["80",80,80,80,80,80,80,80,80])";
        QTest::newRow("danmu eight") << "danmu"
                                     << "[true,true,true,true,true,true,true,true]";
        // A list entry needs six values; five is too few.
        QTest::newRow("danmu entry short") << "danmu"
                                           << "[[true,1,1,1,1],true,true,true,true,true,true,true,true]";
        // An overlay entry must be a boolean or a list; a number is neither.
        QTest::newRow("danmu entry number") << "danmu"
                                            << "[1,true,true,true,true,true,true,true,true]";
        QTest::newRow("globalVolume text") << "globalVolume"
                                           << R"("30")";
        QTest::newRow("control missing") << "control" << QString();
        QTest::newRow("hardwareDecode number") << "hardwareDecode"
                                               << "1";
    }

    void wrongShapesAreRejected()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        Json record = currentForm();
        // An empty key means the test starts from an empty object.
        if (key.isEmpty())
            record = Json::object();
        else if (value.isEmpty())
            record.erase(key.toStdString());
        else
            record[key.toStdString()] = Json::parse(value.toStdString());
        // A rejected record shows as an empty fromJson result.
        QVERIFY(!SettingsRecord::fromJson(record));
    }

    void layoutsInsideTheGridAreKept_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("last cell") << "[[8,8,1,1]]";
        QTest::newRow("whole grid") << "[[0,0,9,9]]";
        // Each span ends exactly at 9, for example row 7 with a span of 2, which is allowed.
        QTest::newRow("spans up to the edge") << "[[0,0,2,2],[7,2,2,7],[0,8,7,1]]";
        // Tiles may overlap.
        QTest::newRow("overlapping cells") << "[[0,0,2,2],[1,1,1,1]]";
    }

    void layoutsInsideTheGridAreKept()
    {
        QFETCH(QString, layout);
        Json record = currentForm();
        record["layout"] = Json::parse(layout.toStdString());
        const auto read = SettingsRecord::fromJson(record);
        QVERIFY(read);
        // An accepted layout is written back exactly as it was given.
        QCOMPARE(read->toJson()["layout"], record["layout"]);
    }

    void translatorIsStoredWhereItStands()
    {
        SettingsRecord record = SettingsRecord::fresh();
        // Position 3 of the translator list is set to false; the other eight stay true.
        record.setTranslator(3, false);
        Json json = record.toJson();
        // A fresh record has no translator key, so toJson places it last.
        QCOMPARE(std::prev(json.end()).key(), std::string("translator"));
        QCOMPARE(json["translator"][3], Json(false));
        QCOMPARE(json["translator"][2], Json(true));

        Json file = currentForm();
        // operator[] adds translator after liveReminders. control already exists, so its
        // assignment changes only its value and it keeps its place.
        file["translator"] = Json(std::vector<bool>(9, true));
        file["control"] = false; // keys after translator keep their place
        auto loaded = SettingsRecord::fromJson(file);
        QVERIFY(loaded);
        loaded->setTranslator(0, false);
        // The first "translator" in the text already carries the new value, so the update was
        // written where the key stands and no second key was added.
        QCOMPARE(SettingsFile::text(loaded->toJson()).indexOf("\"translator\": [false, true"),
            SettingsFile::text(loaded->toJson()).indexOf("\"translator\""));
    }

    void filtersAndRemindersRoundTrip()
    {
        SettingsRecord record = SettingsRecord::fresh();
        record.danmu[2].blockedWords = QStringLiteral("广告 \"spam\"");
        record.danmu[2].blockedPatterns = QStringLiteral("^\\d+$ [");
        record.danmu[2].capPerSecond = 20;
        record.liveReminders = QStringList {QStringLiteral("1000002"), QStringLiteral("22")};
        const QByteArray text = fileText(record);
        // Filter values go into a separate danmuFilter object with words, patterns and cap, with
        // quote and backslash escaped.
        const QByteArray entry = "{\"words\": \"广告 \\\"spam\\\"\", \"patterns\": \"^\\\\d+$ [\", \"cap\": 20}";
        QVERIFY2(text.contains(entry), text.constData());
        // liveReminders is the last key, written as a list of texts.
        QVERIFY(text.endsWith("\"liveReminders\": [\"1000002\", \"22\"]}"));
        const auto again = SettingsRecord::fromJson(Json::parse(text.toStdString()));
        QVERIFY(again);
        // The edited entry and an untouched one both read back equal, filter fields included.
        QCOMPARE(again->danmu[2], record.danmu[2]);
        QCOMPARE(again->danmu[3], record.danmu[3]);
        QCOMPARE(again->liveReminders, record.liveReminders);
        Json expected = Json::parse(text.toStdString());
        expected["translator"] = Json(std::vector<bool>(9, true));
        QCOMPARE(fileText(*again), SettingsFile::text(expected));
    }

    // The filter's key may come before `danmu` in a file edited by hand: neither wipes the other.
    void filterKeyBeforeOverlayKey()
    {
        Json file = currentForm();
        // The filter list is taken out and put back just before danmu, with position 1 changed.
        const Json filters = file["danmuFilter"];
        file.erase("danmuFilter");
        Json reordered = Json::object();
        for (const auto& item : file.items()) {
            if (item.key() == "danmu") {
                reordered["danmuFilter"] = filters;
                reordered["danmuFilter"][1] = parse(R"({"words": "w", "patterns": "p", "cap": 3})");
            }
            reordered[item.key()] = item.value();
        }
        // The second value of an overlay entry is its opacity, as the checks below read it.
        reordered["danmu"][1][1] = 77;
        const auto record = SettingsRecord::fromJson(reordered);
        QVERIFY(record);
        // The opacity comes from danmu and the filter from danmuFilter, so reading either key does
        // not reset the other.
        QCOMPARE(record->danmu[1].opacity, 77);
        QCOMPARE(record->danmu[1].blockedWords, QStringLiteral("w"));
        QCOMPARE(record->danmu[1].capPerSecond, 3);
    }

    void olderFileGetsFiltersAndRemindersLast()
    {
        Json old = currentForm();
        old.erase("danmuFilter");
        old.erase("liveReminders");
        old["translator"] = Json(std::vector<bool>(9, false));
        const auto record = SettingsRecord::fromJson(old);
        QVERIFY(record);
        QCOMPARE(record->danmu[0].blockedWords, QString());
        QCOMPARE(record->danmu[0].capPerSecond, 0);
        QVERIFY(record->liveReminders.isEmpty());
        const Json json = record->toJson();
        // Missing filters and reminders are added last, in that order, after the translator that
        // was read.
        QCOMPARE(std::prev(json.end(), 2).key(), std::string("danmuFilter"));
        QCOMPARE(std::prev(json.end(), 1).key(), std::string("liveReminders"));
        Json rest = json;
        rest.erase("danmuFilter");
        rest.erase("liveReminders");
        // Removing the two added keys gives back the input exactly.
        QCOMPARE(SettingsFile::text(rest), SettingsFile::text(old));
    }

    // A damaged filter entry costs that entry alone: it gets the default in its place, the
    // other positions and the rest of the file are kept.
    void damagedFilterEntryFallsBack_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("number") << "5";
        QTest::newRow("null") << "null";
        QTest::newRow("list") << R"(["a", "b", 1])";
        QTest::newRow("no words") << R"({"patterns": "", "cap": 0})";
        QTest::newRow("words not text") << R"({"words": 1, "patterns": "", "cap": 0})";
        QTest::newRow("patterns not text") << R"({"words": "", "patterns": [], "cap": 0})";
        QTest::newRow("no cap") << R"({"words": "", "patterns": ""})";
        QTest::newRow("negative cap") << R"({"words": "", "patterns": "", "cap": -1})";
        // cap must be a whole number from 0 to 1000, so 1001, -1, 2.5 and text all count as
        // damage.
        QTest::newRow("cap too high") << R"({"words": "", "patterns": "", "cap": 1001})";
        // 2^64 + 1 is past any 64-bit integer and must not wrap to a small cap.
        QTest::newRow("cap past 64 bits") << R"({"words": "", "patterns": "", "cap": 18446744073709551617})";
        QTest::newRow("cap fraction") << R"({"words": "", "patterns": "", "cap": 2.5})";
        QTest::newRow("cap text") << R"({"words": "", "patterns": "", "cap": "20"})";
    }
    void damagedFilterEntryFallsBack()
    {
        QFETCH(QString, value);
        Json file = currentForm();
        // Position 0 uses the upper bound 1000, which is kept.
        file["danmuFilter"][0] = parse(R"({"words": "kept", "patterns": "k+", "cap": 1000})");
        file["danmuFilter"][5] = Json::parse(value.toStdString());
        file["liveReminders"] = parse(R"(["7"])");
        const auto record = SettingsRecord::fromJson(file);
        QVERIFY(record);
        QCOMPARE(record->danmu[0].blockedWords, QStringLiteral("kept"));
        QCOMPARE(record->danmu[0].blockedPatterns, QStringLiteral("k+"));
        QCOMPARE(record->danmu[0].capPerSecond, 1000);
        // Position 5 equals its fresh entry: only the filter part fell back, and the overlay
        // values come from danmu as before.
        QCOMPARE(record->danmu[5], danmaku::TextSetting(SettingsRecord::fresh().danmu[5]));
        QCOMPARE(record->liveReminders, QStringList {QStringLiteral("7")});
        // The damaged filter is written back as the default object.
        QCOMPARE(record->toJson()["danmuFilter"][5], parse(R"({"words": "", "patterns": "", "cap": 0})"));
    }

    void damagedListsFallBack_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written");
        const QString noFilter = R"({"words": "", "patterns": "", "cap": 0})";
        // defaults(n) builds the JSON text of a list of n default filter objects.
        const auto defaults = [&noFilter](int n) {
            QStringList entries;
            for (int k = 0; k < n; ++k)
                entries << noFilter;
            return "[" + entries.join(", ") + "]";
        };
        const QString nineDefaults = defaults(9);
        QTest::newRow("filters not a list") << "danmuFilter"
                                            << R"({"a": 1})" << nineDefaults;
        // A list of eight filters is replaced by nine defaults.
        QTest::newRow("eight filters") << "danmuFilter" << defaults(8) << nineDefaults;
        QTest::newRow("reminders not a list") << "liveReminders"
                                              << R"("1000002")"
                                              << "[]";
        // Values that are not texts, and empty texts, are dropped; the remaining texts keep their
        // order.
        QTest::newRow("reminders with other values") << "liveReminders"
                                                     << R"(["1", 2, null, "", "3", {}])"
                                                     << R"(["1", "3"])";
        // A repeated reminder is kept once.
        QTest::newRow("reminder twice") << "liveReminders"
                                        << R"(["1", "1"])"
                                        << R"(["1"])";
    }
    void damagedListsFallBack()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, written);
        Json file = currentForm();
        file[key.toStdString()] = Json::parse(value.toStdString());
        // This unrelated change is still read, so a damaged list does not cost the rest of the
        // file.
        file["volume"][3] = 11;
        const auto record = SettingsRecord::fromJson(file);
        QVERIFY(record);
        QCOMPARE(record->volume[3], 11);
        QCOMPARE(record->toJson()[key.toStdString()], Json::parse(written.toStdString()));
    }

    void importMergesRemindersAndTakesFilters()
    {
        SettingsRecord record = SettingsRecord::fresh();
        record.liveReminders = QStringList {QStringLiteral("1"), QStringLiteral("2")};
        const danmaku::TextSetting* entry = &record.danmu[4];
        Json other = currentForm();
        other["liveReminders"] = parse(R"(["2", "3"])");
        other["danmuFilter"][4] = parse(R"({"words": "x", "patterns": "y", "cap": 9})");
        // Reminders are merged with the existing ones first and then new ones: 1, 2 with 2, 3
        // gives 1, 2, 3.
        record.assignKeepingRooms(*SettingsRecord::fromJson(other));
        QCOMPARE(record.liveReminders, (QStringList {"1", "2", "3"}));
        // The entry keeps its address, so pointers held elsewhere still see the new filter values.
        QCOMPARE(&record.danmu[4], entry);
        QCOMPARE(entry->blockedWords, QStringLiteral("x"));
        QCOMPARE(entry->capPerSecond, 9);
    }

    void importKeepsMembersInPlace()
    {
        SettingsRecord record = SettingsRecord::fresh();
        const danmaku::TextSetting* entry = &record.danmu[4];
        const cards::RoomMap* rooms = &record.roomid;

        Json other = currentForm();
        // The last value of an overlay entry lands in filterWords, as the check below shows.
        other["danmu"][4] = parse(R"([false, 90, 3, 3, 2, "x"])");
        other["volume"] = Json(std::vector<int>(9, 12));
        other["roomid"] = parse(R"({"9": true})");
        record.assignKeepingRooms(*SettingsRecord::fromJson(other));

        QCOMPARE(&record.danmu[4], entry);
        QCOMPARE(entry->opacity, 90);
        QCOMPARE(entry->filterWords, QStringLiteral("x"));
        QCOMPARE(record.volume[8], 12);
        QCOMPARE(&record.roomid, rooms);
        // The 22 fresh rooms stay, and the other record's room 9 is not applied here.
        QCOMPARE(record.roomid.size(), 22); // rooms are merged by the card panel
        // After the import, toJson still writes the translator key.
        QVERIFY(record.toJson().contains("translator"));

        const app::TranslationFeedSetting* feed = &record.translationFeed;
        Json withFeed = currentForm();
        withFeed["translationFeed"] = parse(R"({"geometry": [5, 6, 700, 800], "hiddenRooms": ["3"]})");
        record.assignKeepingRooms(*SettingsRecord::fromJson(withFeed));
        // The feed is also assigned in place, so its address is unchanged while geometry and
        // hiddenRooms take the new values.
        QCOMPARE(&record.translationFeed, feed);
        QCOMPARE(feed->geometry, QRect(5, 6, 700, 800));
        QCOMPARE(feed->hiddenRooms, QStringList {QStringLiteral("3")});
    }
};

// No application object is created, since these tests only build and compare JSON.
QTEST_APPLESS_MAIN(TestSettingsRecord)
#include "test_settings_record.moc"
