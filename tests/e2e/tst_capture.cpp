// Capture by the global hotkey over equations on the screen, an inline and
// a display one. The stand-in answers by the picture's shape, so the test
// knows the answer: the stand-in gets one JPEG of the dragged size with the
// options, the main window shows the result, and every copy row, the
// rendered picture and the rows of the "Data" tab put on the clipboard
// exactly what that answer implies under the user's delimiters. Escape
// during the selection sends nothing, and the overlay, made ahead and kept,
// comes back clean for the next capture.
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
        const QList<Picture> pictures = capturekit::equationPictures();
        EndToEnd e2e({/*tray*/ true});
        capturekit::startWithPictures(e2e, pictures);
        if (QTest::currentTestFailed())
            return;

        // The overlay is made once start-up is done, before any hotkey, and
        // waits unmapped: the first capture is as quick as any other.
        const QRect screen(QPoint(0, 0), e2e.screenSize());
        QVERIFY(e2e.waitFor(
            [&] {
                QByteArray out;
                e2e.run(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
                         QString::number(e2e.programPid()), QStringLiteral("--name"), QStringLiteral(".*")},
                        &out);
                const QList<qulonglong> shown = e2e.windows(QStringLiteral(".*"));
                for (const QByteArray& line : out.split('\n')) {
                    const qulonglong window = line.trimmed().toULongLong();
                    if (window && !shown.contains(window) && e2e.windowGeometry(window) == screen)
                        return true;
                }
                return false;
            },
            15000, QStringLiteral("the overlay made ahead")));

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
