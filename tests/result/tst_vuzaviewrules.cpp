// The vuza view's small decisions: delimiter texts, free file names, the
// confidence bar, the size wanted after a render, data-row scrolling, tab
// stepping and the height of the rows' frame.
#include "filesizelimit.h"
#include "testmain.h"
#include "umaskscope.h"
#include "vuzaviewrules.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

// A picture whose PNG is far larger than the file-size limit.
static QImage noisyImage()
{
    // Noise hardly compresses: 400 x 400 pixels of three random bytes are about 480000 bytes, so
    // the PNG cannot fit into the 4096 bytes the child case allows.
    QImage image(400, 400, QImage::Format_RGB32);
    // The fixed seed makes every call give the same pixels, so a picture read back from disk can
    // be compared with the one saved.
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random.generate());
    return image;
}

// The parent test starts this case by its name, given as a string, so a rename here must be made
// in textFileIsWrittenWholeOrNotAtAll too.
VELQUOR_CHILD_CASE(textWriteFailsMidway)
{
    // The limit is set in the child, so the parent's own writes stay unaffected. The text below is
    // 100000 bytes in UTF-8, so writing it must fail at 4096.
    CHILD_VERIFY(limitFileSize(4096));
    CHILD_VERIFY(!vuzaview::writeTextFile(qEnvironmentVariable("TARGET"), QString(100000, QChar('x'))));
    return 0;
}

VELQUOR_CHILD_CASE(pictureWriteFailsMidway)
{
    CHILD_VERIFY(limitFileSize(4096));
    // The parent has made no file at TARGET, so the refusal comes from the size limit and not from
    // an existing file.
    CHILD_VERIFY(!vuzaview::saveImageExclusive(noisyImage(), qEnvironmentVariable("TARGET"), "png"));
    return 0;
}

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row.
class TestVuzaViewRules : public QObject
{
    Q_OBJECT

private slots:
    void delimiterTexts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("inline $") << 1 << 0 << "$";
        QTest::newRow("inline paren") << 1 << 1 << "\\(";
        QTest::newRow("inline unknown") << 1 << 2 << "";
        QTest::newRow("display $$") << 2 << 0 << "$$";
        QTest::newRow("display bracket") << 2 << 1 << "\\[";
        QTest::newRow("display equation*") << 2 << 2 << "equation*";
        QTest::newRow("display align*") << 2 << 3 << "align*";
        QTest::newRow("display unknown") << 2 << 4 << "";
        QTest::newRow("numbered equation") << 3 << 0 << "equation";
        QTest::newRow("numbered align") << 3 << 1 << "align";
        // A mode below the range must give an empty text, just as one past its end does.
        QTest::newRow("numbered unknown") << 3 << -1 << "";
        QTest::newRow("latex as stored") << 0 << 0 << "";
        QTest::newRow("other kind") << 5 << 0 << "";
    }

    void delimiterTexts()
    {
        QFETCH(int, kind);
        QFETCH(int, mode);
        QFETCH(QString, text);
        utils::ResultFormat format;
        // All three fields get the row's mode, so one column serves whichever field the kind
        // reads.
        format.inlineDelim = format.blockDelim = format.numberedDelim = mode;
        QCOMPARE(vuzaview::delimiterText(kind, format), text);
    }

    void customDelimiters()
    {
        utils::ResultFormat format;
        // The delimiters hold placeholders themselves. With chained arg() calls, the %2 brought in
        // by the start text would be replaced by the end text; both must come out as typed.
        format.customStart = QStringLiteral("%2<<");
        format.customEnd = QStringLiteral(">>%1");
        QCOMPARE(vuzaview::delimiterText(4, format), QStringLiteral("Start: %2<<, End: >>%1"));
    }

    void uniquePaths()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.png");
        QCOMPARE(vuzaview::uniqueFilePath(path), path);
        auto touch = [](const QString& p) {
            QFile f(p);
            f.open(QIODevice::WriteOnly);
        };
        touch(path);
        QCOMPARE(vuzaview::uniqueFilePath(path), dir.filePath("a-(1).png"));
        touch(dir.filePath("a-(1).png"));
        // The number is appended to the last name tried, not to the first one: a.png, a-(1).png,
        // then a-(1)-(2).png rather than a-(2).png.
        QCOMPARE(vuzaview::uniqueFilePath(path), dir.filePath("a-(1)-(2).png"));
    }

    void confidence_data()
    {
        QTest::addColumn<double>("confidence");
        QTest::addColumn<int>("percent");
        QTest::newRow("-1") << -1.0 << 100;
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 100;
        QTest::newRow("0.37") << 0.37 << 37;
        QTest::newRow("0") << 0.0 << 0;
        QTest::newRow("1") << 1.0 << 100;
        // The percentage is cut, not rounded: 99.9 gives 99, so 100 is not shown for a confidence
        // just short of 1.
        QTest::newRow("0.999") << 0.999 << 99;
    }

    void confidence()
    {
        QFETCH(double, confidence);
        QFETCH(int, percent);
        QCOMPARE(vuzaview::confidencePercent(confidence), percent);
    }

    void sameConfidence()
    {
        QVERIFY(vuzaview::sameConfidence(0.37, 0.37));
        QVERIFY(vuzaview::sameConfidence(0.0, 0.0));
        QVERIFY(vuzaview::sameConfidence(0.37, 0.37 + 1e-14));
        QVERIFY(!vuzaview::sameConfidence(0.37, 0.38));
        // The tolerance does not reach zero: 1e-20 counts as different from 0, although the larger
        // gap of 1e-14 beside 0.37 is ignored.
        QVERIFY(!vuzaview::sameConfidence(0.0, 1e-20));
    }

    void sizing_data()
    {
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QSize>("content");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("padding");
        // A failed result has no content size. It keeps the width passed in, 940, and its height
        // of 80 may lie below the 100 that the other rows get at least.
        QTest::newRow("failed") << true << QSize() << QSize(940, 80) << 0;
        QTest::newRow("small") << false << QSize(100, 20) << QSize(142, 100) << 25;
        // The margins add 42 to the width and 26 to the height: 100 + 42 = 142 and 74 + 26 = 100,
        // just reaching the least height without padding.
        QTest::newRow("exactly 100 high") << false << QSize(100, 74) << QSize(142, 100) << 0;
        // Both limits apply: the width stops at 1820, 100 less than the 1920 passed in, and the
        // height at 500.
        QTest::newRow("tall and wide") << false << QSize(5000, 900) << QSize(1820, 500) << 0;
        QTest::newRow("just below 100") << false << QSize(10, 70) << QSize(52, 100) << 0;
    }

    void sizing()
    {
        QFETCH(bool, failed);
        QFETCH(QSize, content);
        QFETCH(QSize, size);
        QFETCH(int, padding);
        ContentInfo info;
        info.failed = failed;
        info.size = content;
        const vuzaview::ResultSizing sizing = vuzaview::resultSizing(info, 940, 1920);
        QCOMPARE(sizing.size, size);
        QCOMPARE(sizing.padding, padding);
    }

    void dataScroll_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::newRow("one row") << 0 << 1 << 300 << 0;
        // With one row or none there is no distance between first and last row to divide by, so
        // the value must be 0.
        QTest::newRow("no rows") << 0 << 0 << 300 << 0;
        QTest::newRow("two rows, second") << 1 << 2 << 300 << 300;
        // Row 2 of 4 is two thirds of the way: 2 * 100 / 3 = 66.7, cut to 66.
        QTest::newRow("truncated step") << 2 << 4 << 100 << 66;
    }

    void dataScroll()
    {
        QFETCH(int, row);
        QFETCH(int, count);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QCOMPARE(vuzaview::dataScrollValue(row, count, maximum), value);
    }

    void tabSteps()
    {
        QCOMPARE(vuzaview::nextTabIndex(0, 3), 1);
        QCOMPARE(vuzaview::nextTabIndex(2, 3), 0);
        QCOMPARE(vuzaview::prevTabIndex(0, 3), 2);
        QCOMPARE(vuzaview::prevTabIndex(1, 3), 0);
        // Without tabs there is no index to wrap to, and a remainder by zero must not be reached;
        // -1 stands for none.
        QCOMPARE(vuzaview::nextTabIndex(0, 0), -1);
        QCOMPARE(vuzaview::prevTabIndex(0, 0), -1);
    }

    void textFileIsWrittenWholeOrNotAtAll()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("kept.csv");
        {
            // An export into the user's folder has the mode the umask gives.
            UmaskScope umask(0027);
            QVERIFY(vuzaview::writeTextFile(path, QStringLiteral("old,\u00e9")));
        }
        // New files start from 0666, and the umask 0027 takes away group write and all rights of
        // others, leaving 0640.
        QCOMPARE(UmaskScope::modeOf(path), 0640);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QStringLiteral("old,\u00e9").toUtf8());
        // The same QFile is opened again after the child has run, and opening a file that is
        // already open fails.
        file.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TARGET", path);
        const ChildResult result = ChildProcess::run("textWriteFailsMidway", environment);
        QVERIFY2(result.exitCode == 0, result.output.constData());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QStringLiteral("old,\u00e9").toUtf8());
        // Hidden files are listed too, so a partly written temporary file left behind under a dot
        // name would show.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.csv"});
    }

    void pictureIsMovedIntoPlaceOnlyWhenComplete()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("picture.png");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TARGET", path);
        const ChildResult result = ChildProcess::run("pictureWriteFailsMidway", environment);
        QVERIFY2(result.exitCode == 0, result.output.constData());
        // The target did not exist before, so after the failed save the folder must hold neither a
        // cut-off picture nor a temporary file.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

        const QImage image = noisyImage();
        {
            UmaskScope umask(0027);
            QVERIFY(vuzaview::saveImageExclusive(image, path, "png"));
        }
        QCOMPARE(UmaskScope::modeOf(path), 0640);
        // QImage's comparison also looks at the format, and the PNG reader may choose another one,
        // so the picture is converted first.
        QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB32), image);
        // Never over an existing file.
        QVERIFY(!vuzaview::saveImageExclusive(QImage(2, 2, QImage::Format_RGB32), path, "png"));
        QCOMPARE(QImage(path).size(), image.size());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"picture.png"});
    }

    void frameHeight()
    {
        QCOMPARE(vuzaview::resultFrameHeight(10, 10, 0, 2, 39, 6), 10 + 10 + 2 + 78 + 6);
        // The third argument, 2, adds 58 here, and three rows add 3 * 39 = 117. The last 6 is
        // added once, not per gap: 203 in all.
        QCOMPARE(vuzaview::resultFrameHeight(10, 10, 2, 3, 39, 6), 10 + 10 + 58 + 2 + 117 + 6);
        // A single row does not get the extra 6: 10 + 10 + 2 + 39 = 61.
        QCOMPARE(vuzaview::resultFrameHeight(10, 10, 0, 1, 39, 6), 10 + 10 + 2 + 39);
        QCOMPARE(vuzaview::resultFrameHeight(10, 10, 0, 0, 39, 6), 22);
        // Twenty rows alone would need 20 * 39 = 780, so the height stops at 300.
        QCOMPARE(vuzaview::resultFrameHeight(10, 10, 0, 20, 39, 6), 300);
    }
};

VELQUOR_TEST_MAIN(TestVuzaViewRules)
#include "tst_vuzaviewrules.moc"
