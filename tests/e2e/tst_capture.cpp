// Capture by the global hotkey over equations on the screen, an inline and
// a display one. The stand-in answers by the picture's shape, so the test
// knows the answer: the stand-in gets one JPEG of the dragged size with the
// options, the main window shows the result, and every copy row, the
// rendered picture and the rows of the "Data" tab put on the clipboard
// exactly what that answer implies under the user's delimiters. Escape
// during the selection sends nothing.
#include "capturekit.h"
#include "metatypes.h"
#include "testmain.h"

using capturekit::Picture;

class TestCapture : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { metatypes::registerValueTypes(); }

    void equationsCopied()
    {
        // A thin strip is an inline equation, a wide band a display one.
        const QList<Picture> pictures{
            {QStringLiteral("inline"), QRect(40, 120, 560, 80), standin::RecognitionKind::InlineLatex},
            {QStringLiteral("display"), QRect(40, 260, 480, 120), standin::RecognitionKind::DisplayLatex}};
        EndToEnd e2e({/*tray*/ true});
        capturekit::startWithPictures(e2e, pictures);
        if (QTest::currentTestFailed())
            return;

        // Escape during the selection: the overlay goes and nothing is sent
        // (the next capture is the service's first).
        QVERIFY(e2e.key(QStringLiteral("ctrl+alt+m")));
        QVERIFY(e2e.waitForSelectionOverlay());
        e2e.screenshot(QStringLiteral("overlay"));
        QVERIFY(e2e.key(QStringLiteral("Escape")));
        QVERIFY(e2e.waitFor(
            [&] {
                for (qulonglong window : e2e.windows(QStringLiteral(".*")))
                    if (e2e.windowGeometry(window) == QRect(QPoint(0, 0), e2e.screenSize()))
                        return false;
                return true;
            },
            15000, QStringLiteral("the overlay to go")));

        for (int captured = 1; captured <= pictures.size(); ++captured) {
            capturekit::captureAndCopyEverything(e2e, pictures.at(captured - 1));
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(e2e.requests(QStringLiteral("POST"), QStringLiteral("/v1/vuzas-multipart")).size(), captured);
        }
    }
};

VELQUOR_TEST_MAIN(TestCapture)
#include "tst_capture.moc"
