#include "service/WaitQueue.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <memory>

using service::WaitQueue;

namespace {

// A wait like the program's: a local event loop for ms, in which timers run.
void localWait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

class TestWaitQueue : public QObject
{
    Q_OBJECT
private slots:
    void runsAtOnceWhenIdle()
    {
        QTRY_VERIFY(!WaitQueue::gui().busy() && WaitQueue::gui().queued() == 0);
        QTest::qWait(50);
        bool ran = false;
        WaitQueue::gui().run(this, [&] { ran = true; });
        QVERIFY(ran);
    }

    // Waits asked for from inside a wait (by a timer) or right behind one (by a loop) run
    // one after another, in the order asked, never one inside another.
    void waitsAreQueuedNotNested()
    {
        QTest::qWait(50);
        QStringList order;
        int depth = 0;
        int deepest = 0;
        const auto job = [&](const QString& name) {
            return [&, name] {
                deepest = qMax(deepest, ++depth);
                order << name;
                localWait(100);
                --depth;
            };
        };
        QTimer::singleShot(20, this, [&] { WaitQueue::gui().run(this, job(QStringLiteral("timer"))); });
        WaitQueue::gui().run(this, job(QStringLiteral("first")));
        for (const char* name : {"second", "third"})
            WaitQueue::gui().run(this, job(QString::fromLatin1(name)));
        QCOMPARE(order, QStringList {QStringLiteral("first")});
        QTRY_COMPARE(order.size(), 4);
        QCOMPARE(order, (QStringList {"first", "timer", "second", "third"}));
        QCOMPARE(deepest, 1);
    }

    // Between two waits in line the event loop gets its turn: what was posted during the
    // first is handled before the second begins.
    void eventsGetInBetween()
    {
        QTest::qWait(50);
        bool handled = false;
        bool handledBeforeSecond = false;
        WaitQueue::gui().run(this, [&] {
            QMetaObject::invokeMethod(
                this, [&] { handled = true; }, Qt::QueuedConnection);
            localWait(50);
        });
        WaitQueue::gui().run(this, [&] { handledBeforeSecond = handled; });
        QTRY_VERIFY(handled);
        QTRY_VERIFY(handledBeforeSecond);
    }

    void jobOfAGoneOwnerIsDropped()
    {
        QTest::qWait(50);
        auto owner = std::make_unique<QObject>();
        bool ran = false;
        QSignalSpy finished(&WaitQueue::gui(), &WaitQueue::finished);
        WaitQueue::gui().run(this, [&] { localWait(50); });
        WaitQueue::gui().run(owner.get(), [&] { ran = true; });
        QCOMPARE(WaitQueue::gui().queued(), 1);
        owner.reset();
        QTRY_COMPARE(WaitQueue::gui().queued(), 0);
        QTest::qWait(100);
        QVERIFY(!ran);
        QCOMPARE(finished.count(), 1);
    }
};

QTEST_MAIN(TestWaitQueue)
#include "test_wait_queue.moc"
