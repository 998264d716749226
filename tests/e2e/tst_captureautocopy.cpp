// Captures of mixed kinds one after another with auto-copy on, as a person
// meets them over a day: after each result the clipboard, as another
// program reads it, holds that result in the form the remembered row gives,
// or in the nearest form the result has. A formula copies its MS-Word
// MathML (the remembered TSV row is a table's), a molecule its picture, a
// table its TSV, and the formula after the molecule its MathML again: what
// auto-copy fell back to is never remembered.
#include "capturekit.h"
#include "metatypes.h"
#include "rowmemory.h"
#include "testmain.h"

using capturekit::Picture;

class TestCaptureAutocopy : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { metatypes::registerValueTypes(); }

    void eachCaptureCopiesItsOwnResult()
    {
        const Picture formula{QStringLiteral("formula"), QRect(40, 120, 560, 80),
                              standin::RecognitionKind::InlineLatex};
        const Picture molecule{QStringLiteral("molecule"), QRect(340, 440, 180, 300),
                               standin::RecognitionKind::Chemistry};
        const Picture table{QStringLiteral("table"), QRect(40, 440, 240, 240), standin::RecognitionKind::Table};
        EndToEnd e2e({/*tray*/ true});
        capturekit::startWithPictures(e2e, {formula, molecule, table});
        if (QTest::currentTestFailed())
            return;

        const capturekit::Expected wordMathml = capturekit::mathml(
            QStringLiteral("MS Word MathML"), {"e", "i", "π", "+", "1", "=", "0"});
        const QString tsv = capturekit::joinedRows(
            capturekit::tabularCells(standin::recognitionAnswer(standin::RecognitionKind::Table).text), QString(),
            QStringLiteral("\t"), QString(), QStringLiteral("\n"));
        const auto textIs = [&](const std::function<bool(const QString&)>& matches) {
            return [&e2e, matches] { return matches(QString::fromUtf8(e2e.clipboard())); };
        };
        const auto picture = [&e2e] { return e2e.clipboard(QStringLiteral("image/png")).startsWith("\x89PNG\r\n"); };
        const QList<QPair<Picture, std::function<bool()>>> day{
            {formula, textIs(wordMathml.matches)},
            {molecule, picture},
            {formula, textIs(wordMathml.matches)},
            {table, textIs([tsv](const QString& text) { return text == tsv; })},
            {formula, textIs(wordMathml.matches)}};
        int captured = 0;
        for (const auto& step : day) {
            const QString name = QStringLiteral("%1 %2").arg(++captured).arg(step.first.name);
            QVERIFY(e2e.setClipboard("before " + name.toUtf8()));
            capturekit::capture(e2e, step.first, capturekit::chosenConfig());
            if (QTest::currentTestFailed())
                return;
            QVERIFY(e2e.waitFor(step.second, 60000, QStringLiteral("the copy of the ") + name));
            e2e.screenshot(QString(name).replace(QLatin1Char(' '), QLatin1Char('-')));
        }
        // Nothing was the user's choice: nothing was remembered.
        QVERIFY(e2e.setting(QStringLiteral("LastSelectedRows")).value<utils::ROW_MEMORY>() == utils::ROW_MEMORY());
    }

    // Molecules captured one after another, the window in the tray at each
    // capture: the picture auto-copy puts on the clipboard is drawn while
    // the window is still hidden, and must be the whole structure all the
    // same, each time (the picture renderer's view keeps the size of the last
    // piece it drew): the picture the window's "Copy PNG" gives once it is on
    // show.
    void picturesCopiedFromTheTrayAreWhole()
    {
        const Picture molecule{QStringLiteral("molecule"), QRect(340, 440, 180, 300),
                               standin::RecognitionKind::Chemistry};
        EndToEnd e2e({/*tray*/ true});
        capturekit::startWithPictures(e2e, {molecule});
        if (QTest::currentTestFailed())
            return;
        const auto copiedPicture = [&e2e] {
            return QImage::fromData(e2e.clipboard(QStringLiteral("image/png")), "PNG");
        };
        QList<QImage> autoCopied;
        for (int capture = 1; capture <= 2; ++capture) {
            QVERIFY(e2e.setClipboard("before the molecule"));
            capturekit::capture(e2e, molecule, capturekit::chosenConfig());
            if (QTest::currentTestFailed())
                return;
            QVERIFY(e2e.waitFor([&] { return !copiedPicture().isNull(); }, 60000,
                                QStringLiteral("the auto-copied picture")));
            autoCopied << copiedPicture();
        }

        QVERIFY(e2e.setClipboard("before the button"));
        QVERIFY(e2e.clickSettledWidget(QStringLiteral("push button"), QStringLiteral("^Copy PNG$")));
        QVERIFY(e2e.waitFor([&] { return !copiedPicture().isNull(); }, 60000, QStringLiteral("the button's picture")));
        const QImage fromTheButton = copiedPicture().convertToFormat(QImage::Format_ARGB32);
        for (const QImage& picture : autoCopied) {
            QVERIFY2(picture.size() == fromTheButton.size(),
                     qPrintable(QStringLiteral("auto-copied %1x%2, from the button %3x%4")
                                    .arg(picture.width())
                                    .arg(picture.height())
                                    .arg(fromTheButton.width())
                                    .arg(fromTheButton.height())));
            QCOMPARE(picture.convertToFormat(QImage::Format_ARGB32), fromTheButton);
        }
    }
};

VELQUOR_TEST_MAIN(TestCaptureAutocopy)
#include "tst_captureautocopy.moc"
