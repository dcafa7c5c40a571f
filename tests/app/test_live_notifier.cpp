// The desktop notification of a room going live, against a notification service on a bus of
// the test's own: what it asks the service to show, and a click bringing the window.
#include "app/LiveNotifier.h"
#include "support/NotificationService.h"
#include "support/PrivateBus.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

using app::LiveNotifier;

class TestLiveNotifier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(bus.started(), qPrintable(bus.error()));
        // Read by the program's session bus at its first use, which is still to come.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        service = std::make_unique<NotificationService>(bus.address());
        QVERIFY(service->registered());
    }

    void cleanupTestCase() { service.reset(); }

    void titleIsOnlyEverText_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::newRow("plain") << "深夜电台"
                               << "深夜电台";
        QTest::newRow("markup") << "<b>big</b> & <a href=\"x\">link</a>"
                                << "&lt;b&gt;big&lt;/b&gt; &amp; &lt;a href=&quot;x&quot;&gt;link&lt;/a&gt;";
        QTest::newRow("entity") << "&amp;"
                                << "&amp;amp;";
    }
    void titleIsOnlyEverText()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        LiveNotifier notifier;
        const int before = service->shown().size();
        notifier.notify(QStringLiteral("主播"), title);
        QTRY_COMPARE(service->shown().size(), before + 1);
        const NotificationService::Shown shown = service->shown().last();
        QCOMPARE(shown.appName, QStringLiteral("Vistomar"));
        QCOMPARE(shown.summary, QStringLiteral("主播 开播了"));
        QCOMPARE(shown.body, body);
        QVERIFY(shown.actions.contains(QStringLiteral("default")));
    }

    void clickRaisesOnlyForOurs()
    {
        LiveNotifier notifier;
        QSignalSpy activated(&notifier, &LiveNotifier::activated);
        notifier.notify(QStringLiteral("A"), QStringLiteral("t"));
        QTRY_VERIFY(!service->shown().isEmpty() && service->shown().last().summary == QStringLiteral("A 开播了"));
        const uint id = service->shown().last().id;
        // The notifier learns the id from the answer, which may still be on its way: the user
        // clicks until the window comes.
        QTRY_VERIFY((service->click(id), activated.count() >= 1));
        QTest::qWait(300); // the clicks still on their way
        const int count = activated.count();
        service->click(id + 1000); // another program's notification
        QTest::qWait(300);
        QCOMPARE(activated.count(), count);
    }

private:
    PrivateBus bus;
    std::unique_ptr<NotificationService> service;
};

QTEST_MAIN(TestLiveNotifier)
#include "test_live_notifier.moc"
