// Pictures from outside: one that claims more pixels than the bound is
// refused from its header, in words that say why; one within it is read
// whole, or as a copy at the size wanted.
#include "testmain.h"

#include "claimedpicture.h"
#include "imageutils.h"
#include "picturereader.h"

#include <QBuffer>
#include <QTemporaryDir>

namespace {

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage grey(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    image.fill(Qt::gray);
    return image;
}

} // namespace

class TestPictureReader : public QObject
{
    Q_OBJECT

private slots:
    void pastTheBoundIsRefusedFromItsHeader_data()
    {
        QTest::addColumn<int>("side");
        // 50 million pixels and one more are the bound's two sides.
        QTest::newRow("40000 x 40000") << 40000;
        QTest::newRow("20000 x 20000") << 20000;
        QTest::newRow("7072 x 7072") << 7072;
    }

    void pastTheBoundIsRefusedFromItsHeader()
    {
        QFETCH(int, side);
        const QByteArray bytes = claimedpicture::png(side);
        QVERIFY(qint64(side) * side > PictureReader::kMaxPixels);
        const QString refusal =
            QStringLiteral("A picture of %1 bytes is refused: it is %2 x %2 pixels, more than "
                           "the 50 million pixels a picture may have.")
                .arg(bytes.size())
                .arg(side);
        for (const bool scaled : {false, true}) {
            PictureReader reader(bytes);
            QCOMPARE(reader.size(), QSize(side, side));
            const QImage read = scaled ? reader.readScaled(QSize(200, 300)) : reader.read();
            QVERIFY(read.isNull());
            QVERIFY(reader.tooLarge());
            QCOMPARE(reader.errorText(), refusal);
        }

        QTemporaryDir folder;
        const QString path = folder.filePath("claims.png");
        QVERIFY(claimedpicture::writePng(path, side));
        PictureReader file(path);
        QVERIFY(file.read().isNull());
        QVERIFY(file.tooLarge());
        QVERIFY2(file.errorText().startsWith(path + " is refused: it is"), qPrintable(file.errorText()));
    }

    void withinTheBoundIsRead()
    {
        // 7071 x 7071 is just within 50 million pixels; the rows the file
        // lacks are left as Qt leaves them.
        PictureReader claimed(claimedpicture::png(7071));
        QCOMPARE(claimed.size(), QSize(7071, 7071));
        QVERIFY(!claimed.tooLarge());

        const QImage picture = grey(640, 480);
        PictureReader reader(encoded(picture, "PNG"));
        const QImage read = reader.read();
        QCOMPARE(read.convertToFormat(QImage::Format_RGB32), picture);
        QVERIFY(reader.errorText().isEmpty());
    }

    void notAPicture()
    {
        PictureReader reader(QByteArray("these bytes are no picture"));
        QVERIFY(reader.read().isNull());
        QVERIFY(!reader.tooLarge());
        QVERIFY2(reader.errorText().startsWith("A picture of 26 bytes cannot be read as a picture"),
                 qPrintable(reader.errorText()));
    }

    // The copy fits the box with the picture's shape, at least a pixel a
    // side, and is never larger than the picture.
    void readScaled_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("png, wide") << QByteArray("PNG") << QSize(4000, 1000) << QSize(200, 300)
                                   << QSize(200, 50);
        QTest::newRow("png, small") << QByteArray("PNG") << QSize(100, 50) << QSize(200, 300)
                                    << QSize(100, 50);
        QTest::newRow("jpeg, tall") << QByteArray("JPEG") << QSize(1200, 4800) << QSize(200, 300)
                                    << QSize(75, 300);
        QTest::newRow("bmp, a pixel wide")
            << QByteArray("BMP") << QSize(1, 5000) << QSize(200, 300) << QSize(1, 300);
    }

    void readScaled()
    {
        QFETCH(QByteArray, format);
        QFETCH(QSize, source);
        QFETCH(QSize, box);
        QFETCH(QSize, expected);
        PictureReader reader(encoded(grey(source.width(), source.height()), format.constData()));
        const QImage copy = reader.readScaled(box);
        QCOMPARE(copy.size(), expected);
        QCOMPARE(QColor(copy.pixel(copy.width() / 2, copy.height() / 2)).lightness(),
                 QColor(Qt::gray).lightness());
    }

    // The program's picture files are read through the reader too.
    void pixmapFromFileRefusesTheClaim()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("claims.png");
        QVERIFY(claimedpicture::writePng(path, 40000));
        QString failure;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is refused: it is 40000 x 40000 pixels"));
        QVERIFY(utils::pixmapFromFile(path, &failure).isNull());
        QVERIFY2(failure.contains("is refused: it is 40000 x 40000 pixels"), qPrintable(failure));
    }
};

VELQUOR_TEST_MAIN(TestPictureReader)
#include "tst_picturereader.moc"
