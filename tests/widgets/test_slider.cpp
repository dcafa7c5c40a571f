/*
 * Checks widgets::Slider: its fixed 100-pixel horizontal size and its start value. It also checks
 * that a left-button press and drag report the position under the pointer through the value
 * signal, while moves without a button and the wheel change nothing.
 */
#include "widgets/Slider.h"

#include <QSignalSpy>
#include <QtTest>

class TestSlider : public QObject
{
    Q_OBJECT

private slots:
    void construction()
    {
        widgets::Slider slider;
        QCOMPARE(slider.orientation(), Qt::Horizontal);
        QCOMPARE(slider.minimumWidth(), 100);
        QCOMPARE(slider.maximumWidth(), 100);
        // The range stays at 0..99, so 100 shows as 99.
        QCOMPARE(slider.sliderPosition(), 99);
        widgets::Slider thirty(30);
        QCOMPARE(thirty.sliderPosition(), 30);
    }

    void pressAndDrag_data()
    {
        QTest::addColumn<int>("pressX");
        QTest::addColumn<int>("dragX");
        QTest::addColumn<int>("pressValue");
        QTest::addColumn<int>("dragValue");
        QTest::newRow("inside") << 40 << 60 << 40 << 60;
        // On a 100-pixel slider the value is the pointer's x clamped to 0..100, so x 130 gives 100
        // and x -5 gives 0.
        QTest::newRow("past the right end") << 40 << 130 << 40 << 100;
        QTest::newRow("past the left end") << 70 << -5 << 70 << 0;
    }
    void pressAndDrag()
    {
        QFETCH(int, pressX);
        QFETCH(int, dragX);
        QFETCH(int, pressValue);
        QFETCH(int, dragValue);
        widgets::Slider slider(10);
        // At 100 pixels wide, one pixel is one unit of value.
        slider.resize(100, 20);
        QSignalSpy spy(&slider, &widgets::Slider::value);

        QMouseEvent press(QEvent::MouseButtonPress, QPointF(pressX, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&slider, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(dragX, 5), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&slider, &move);

        // One signal comes from the press and one from the move, so the press alone already sets
        // the value.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toInt(), pressValue);
        QCOMPARE(spy.at(1).at(0).toInt(), dragValue);
        // The signal may carry 100, but the shown position stops at the range's 99.
        QCOMPARE(slider.sliderPosition(), std::min(dragValue, 99));
    }

    void moveWithoutButtonDoesNothing()
    {
        widgets::Slider slider(10);
        QSignalSpy spy(&slider, &widgets::Slider::value);
        // No button is held, so the move is not a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(70, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&slider, &move);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(slider.sliderPosition(), 10);
    }

    void wheelDoesNothing()
    {
        widgets::Slider slider(50);
        QSignalSpy spy(&slider, &widgets::Slider::value);
        // One wheel notch upward leaves both the position and the signal untouched.
        QWheelEvent wheel(QPointF(50, 5), QPointF(50, 5), QPoint(0, 120), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(&slider, &wheel);
        QCOMPARE(slider.sliderPosition(), 50);
        QCOMPARE(spy.count(), 0);
    }
};

QTEST_MAIN(TestSlider)
#include "test_slider.moc"
