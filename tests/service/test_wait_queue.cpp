#include "service/WaitQueue.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <memory>

using service::WaitQueue;

// Turns taken one at a time, each held until its answer is handled, without ever holding the
// event loop.
class TestWaitQueue : public QObject
{
    Q_OBJECT
private slots:
    void init() { QTRY_VERIFY(WaitQueue::gui().idle()); }

    void runsAtOnceWhenIdle()
    {
        bool ran = false;
        WaitQueue::Done done;
        WaitQueue::gui().runHeld(this, [&](WaitQueue::Done end) {
            ran = true;
            done = std::move(end);
        });
        QVERIFY(ran);
        done();
        QTRY_VERIFY(WaitQueue::gui().idle());
    }

    // Turns asked for while one is held (by a timer, or right behind it by a loop) start one
    // after another, in the order asked, each once the one before has been handed back; the
    // event loop turns all the while.
    void turnsAreTakenInOrderOneAtATime()
    {
        QStringList order;
        int held = 0;
        int mostHeld = 0;
        const auto job = [&](const QString& name) {
            return [&, name](WaitQueue::Done done) {
                order << name;
                mostHeld = qMax(mostHeld, ++held);
                // The answer comes later, from the event loop.
                QTimer::singleShot(100, this, [&held, done] {
                    --held;
                    done();
                });
            };
        };
        QTimer::singleShot(20, this, [&] { WaitQueue::gui().runHeld(this, job(QStringLiteral("timer"))); });
        WaitQueue::gui().runHeld(this, job(QStringLiteral("first")));
        for (const char* name : {"second", "third"})
            WaitQueue::gui().runHeld(this, job(QString::fromLatin1(name)));
        QCOMPARE(order, QStringList {QStringLiteral("first")});
        QTRY_COMPARE(order.size(), 4);
        QCOMPARE(order, (QStringList {"first", "second", "third", "timer"}));
        QCOMPARE(mostHeld, 1);
        QTRY_VERIFY(WaitQueue::gui().idle());
    }

    void jobOfAGoneOwnerIsDropped()
    {
        auto owner = std::make_unique<QObject>();
        bool ran = false;
        WaitQueue::Done first;
        QSignalSpy finished(&WaitQueue::gui(), &WaitQueue::finished);
        WaitQueue::gui().runHeld(this, [&](WaitQueue::Done done) { first = std::move(done); });
        WaitQueue::gui().runHeld(owner.get(), [&](WaitQueue::Done done) {
            ran = true;
            done();
        });
        QCOMPARE(WaitQueue::gui().queued(), 1);
        owner.reset();
        first();
        QTRY_VERIFY(WaitQueue::gui().idle());
        QVERIFY(!ran);
        QCOMPARE(finished.count(), 1);
    }

    // A turn whose owner dies without handing it back ends with it: the line goes on.
    void aHeldTurnEndsWithItsOwner()
    {
        auto owner = std::make_unique<QObject>();
        bool nextRan = false;
        WaitQueue::gui().runHeld(owner.get(), [](WaitQueue::Done) {});
        WaitQueue::gui().runHeld(this, [&](WaitQueue::Done done) {
            nextRan = true;
            done();
        });
        QVERIFY(WaitQueue::gui().busy());
        owner.reset();
        QTRY_VERIFY(nextRan);
        QTRY_VERIFY(WaitQueue::gui().idle());
    }
};

QTEST_MAIN(TestWaitQueue)
#include "test_wait_queue.moc"
