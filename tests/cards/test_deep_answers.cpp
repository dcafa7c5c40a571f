/*
 * Feeds nine readers of live-service answers with JSON nested far too deep and checks that each
 * returns an empty optional instead of a value. The data function builds three shapes per reader:
 * a 200000-level array as data ahead of code, a 50000-level object inside data beside empty list
 * and durl arrays, and 200000 brackets that never close. The test function maps each row's reader
 * name to a lambda that calls that reader and reports has_value.
 */
#include "cards/LiverRecord.h"
#include "cards/RoomListPages.h"
#include "service/LiveApi.h"
#include "service/RoomInfo.h"
#include "service/Wbi.h"

#include <QtTest>
#include <functional>

// Answers of the live service nested far deeper than any real answer: every reader of them
// refuses the answer as unreadable and goes on, instead of overflowing its stack while
// reading or copying it. Ordered objects copy their values when they grow, so a deep value
// placed before other keys is the hard case.
class TestDeepAnswers : public QObject
{
    Q_OBJECT
private slots:
    void deepAnswersAreUnreadable_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QByteArray>("answer");
        const int depth = 200000;
        // 200000 opening brackets followed by as many closing ones: well-formed, just deep.
        const QByteArray deepArray = QByteArray(depth, '[') + QByteArray(depth, ']');
        QByteArray deepObject;
        // depth / 4 gives 50000 levels of {"a":, each closed by one brace after the final 1.
        for (int k = 0; k < depth / 4; ++k)
            deepObject += "{\"a\":";
        deepObject += "1" + QByteArray(depth / 4, '}');
        const QStringList readers
            = {QStringLiteral("room info"), QStringLiteral("room get_info"), QStringLiteral("streamer name"),
                QStringLiteral("stream address"), QStringLiteral("signing keys"), QStringLiteral("room ids"),
                QStringLiteral("status records"), QStringLiteral("hot list page"), QStringLiteral("followings page")};
        for (const QString& reader : readers) {
            QTest::addRow("%s, deep data before code", qPrintable(reader))
                << reader << "{\"data\":" + deepArray + ",\"code\":0,\"message\":\"0\"}";
            QTest::addRow("%s, deep object inside data", qPrintable(reader))
                << reader << "{\"code\":0,\"data\":{\"x\":" + deepObject + ",\"list\":[],\"durl\":[]}}";
            QTest::addRow("%s, deep and never closed", qPrintable(reader)) << reader << QByteArray(depth, '[');
        }
    }

    void deepAnswersAreUnreadable()
    {
        QFETCH(QString, reader);
        QFETCH(QByteArray, answer);
        const std::map<QString, std::function<bool(const QByteArray&)>> read = {
            {QStringLiteral("room info"), [](const QByteArray& a) { return service::readRoomInfo(a).has_value(); }},
            {QStringLiteral("room get_info"),
                [](const QByteArray& a) { return service::readRoomGetInfo(a).has_value(); }},
            {QStringLiteral("streamer name"),
                [](const QByteArray& a) { return service::readMasterName(a).has_value(); }},
            {QStringLiteral("stream address"),
                [](const QByteArray& a) { return service::readStreamUrl(a).has_value(); }},
            {QStringLiteral("signing keys"), [](const QByteArray& a) { return service::readWbiKeys(a).has_value(); }},
            {QStringLiteral("room ids"), [](const QByteArray& a) { return cards::readUidList(a).has_value(); }},
            {QStringLiteral("status records"),
                [](const QByteArray& a) { return cards::readLiverRecords({1}, a).has_value(); }},
            {QStringLiteral("hot list page"),
                [](const QByteArray& a) { return cards::readHotListPage(a).has_value(); }},
            {QStringLiteral("followings page"),
                [](const QByteArray& a) { return cards::readFollowingsPage(a).has_value(); }},
        };
        // The inverted result holds only when the reader refuses the answer. An unknown row name
        // makes at throw std::out_of_range.
        QVERIFY(!read.at(reader)(answer));
    }
};

QTEST_GUILESS_MAIN(TestDeepAnswers)
#include "test_deep_answers.moc"
