// The login's QR code, read back by a QR reader.
#include "login/QrCodeImage.h"
#include "support/QrReader.h"

#include <QtTest>

// Each test hands login::qrCodeImage some bytes and a module size, then checks the picture's shape
// and decodes it back.
class TestQrCodeImage : public QObject
{
    Q_OBJECT

private slots:
    void readBack_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("moduleSize");
        QTest::newRow("the login page") << QByteArray("https://account.bilibili.com/h5/account-pc/login/scan-web"
                                                      "?qrcode_key=8f1e2d3c4b5a69788f1e2d3c4b5a6978")
                                        << 5;
        QTest::newRow("one pixel a module") << QByteArray("http://127.0.0.1:41234/h5/login/scan?qrcode_key=ab12") << 2;
        QTest::newRow("not ASCII") << QStringLiteral("https://example.com/登录?a=1").toUtf8() << 4;
        // About 920 bytes in all, so the code needs a far larger version than the short rows do.
        QTest::newRow("a long address") << QByteArray("https://example.com/?k=" + QByteArray(900, 'x')) << 3;
    }

    void readBack()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, moduleSize);
        const QImage image = login::qrCodeImage(text, moduleSize);
        QVERIFY(!image.isNull());
        QCOMPARE(image.width(), image.height());
        // The side is a whole number of modules, each drawn as a square of moduleSize pixels.
        QCOMPARE(image.width() % moduleSize, 0);
        // The quiet zone around the code is white.
        for (int i = 0; i < image.width(); ++i) {
            QCOMPARE(image.pixel(i, 0), qRgb(255, 255, 255));
            QCOMPARE(image.pixel(0, i), qRgb(255, 255, 255));
        }
        // Comparing as UTF-8 bytes also shows that the non-ASCII row keeps its encoding through
        // the code.
        QCOMPARE(readQrCode(image).toUtf8(), text);
    }

    void nothingToDraw_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("more than a QR code holds") << QByteArray(4000, 'x');
    }

    void nothingToDraw()
    {
        QFETCH(QByteArray, text);
        // Too little or too much to encode gives a null image rather than a picture.
        QVERIFY(login::qrCodeImage(text, 4).isNull());
    }
};

QTEST_MAIN(TestQrCodeImage)
#include "test_qr_code_image.moc"
