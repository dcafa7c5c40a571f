// The pauses between tries of something that keeps failing against the live service.
#include "service/RetryPauses.h"

#include <QtTest>

class TestRetryPauses : public QObject
{
    Q_OBJECT

private slots:
    void pauses_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("pauseMs");
        // The pause doubles from one second at attempt 0 and stays at 30 s once doubling would
        // pass it, as 16000 doubled is 32000.
        const int expected[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
        for (int i = 0; i < 8; ++i)
            QTest::addRow("attempt %d", i) << i << expected[i];
        // A huge attempt still gets 30 s; the doubling must not overflow into a smaller or
        // negative pause.
        QTest::newRow("many") << 100000 << 30000;
    }
    void pauses()
    {
        QFETCH(int, attempt);
        QFETCH(int, pauseMs);
        QCOMPARE(service::retryPauseMs(attempt), pauseMs);
    }
};

QTEST_APPLESS_MAIN(TestRetryPauses)
#include "test_retry_pauses.moc"
