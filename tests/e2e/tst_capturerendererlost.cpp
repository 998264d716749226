// The web engine's renderer, which every result page shares, is killed
// (as the system kills it for its memory) between two captures: the next
// capture comes up as usual, with every copy row, the rows of the "Data"
// tab and the rendered picture, and the log says once what happened. Killed
// while the result on show has its picture drawn, "Copy PNG" copies it,
// also when the window came up before its result was drawn.
#include "capturekit.h"
#include "metatypes.h"
#include "rowmemory.h"
#include "testmain.h"

#include <QScopeGuard>

#include <csignal>

using capturekit::Picture;

class TestCaptureRendererLost : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { metatypes::registerValueTypes(); }

    void captureAfterTheRendererEnded()
    {
        const QList<Picture> pictures = capturekit::equationPictures();
        EndToEnd e2e({/*tray*/ true});
        capturekit::startWithPictures(e2e, pictures);
        if (QTest::currentTestFailed())
            return;
        // A first result loads every page the second will use.
        capturekit::captureAndCopyEverything(e2e, pictures.at(0));
        if (QTest::currentTestFailed())
            return;

        const QList<qint64> renderers = e2e.rendererPids();
        QVERIFY(!renderers.isEmpty());
        const int logBefore = e2e.log().size();
        for (qint64 pid : renderers)
            QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        e2e.screenshot(QStringLiteral("renderer-killed"));

        capturekit::captureAndCopyEverything(e2e, pictures.at(1));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(e2e.requests(QStringLiteral("POST"), QStringLiteral("/v1/vuzas-multipart")).size(), 2);
        // The pages run in a renderer of their own again.
        QVERIFY(!e2e.rendererPids().isEmpty());
        for (qint64 pid : e2e.rendererPids())
            QVERIFY(!renderers.contains(pid));

        const QByteArray told = e2e.log().mid(logBefore);
        QCOMPARE(told.count("[RendererRecovery] The web engine's renderer"), 1);
    }

    // The renderer is killed as the picture of the result on show is drawn
    // ahead of the copy auto-copy makes of it (the picture row was the last
    // chosen): "Copy PNG" puts the picture on the clipboard, drawn on the
    // page loaded anew, and so does a second click. On a machine too busy
    // to draw the result within the window's pop-up bound (the renderer
    // stopped over the capture), the window comes up first and takes the
    // result's size once it is drawn, moving the button.
    void copyPngAfterTheRendererEnded_data()
    {
        QTest::addColumn<bool>("windowUpFirst");
        QTest::newRow("result drawn before the window comes up") << false;
        QTest::newRow("window up before its result") << true;
    }

    void copyPngAfterTheRendererEnded()
    {
        QFETCH(bool, windowUpFirst);
        const QList<Picture> pictures = capturekit::equationPictures();
        EndToEnd e2e({/*tray*/ true});
        capturekit::startWithPictures(e2e, pictures);
        if (QTest::currentTestFailed())
            return;
        utils::ROW_MEMORY pictureRow;
        pictureRow.resultRow = 2;
        e2e.setSetting(QStringLiteral("LastSelectedRows"), QVariant::fromValue(pictureRow));
        const int logBefore = e2e.log().size();
        QList<qint64> stopped;
        const auto goOn = qScopeGuard([&stopped] {
            for (qint64 pid : qAsConst(stopped))
                ::kill(pid_t(pid), SIGCONT);
        });
        if (windowUpFirst) {
            stopped = e2e.rendererPids();
            QVERIFY(!stopped.isEmpty());
            for (qint64 pid : qAsConst(stopped))
                QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        }
        capturekit::capture(e2e, pictures.at(0), capturekit::chosenConfig());
        if (QTest::currentTestFailed())
            return;
        for (qint64 pid : qAsConst(stopped))
            QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        stopped.clear();
        // The window has taken the result's size (the button stays where
        // it is found), and the picture page has loaded.
        QVERIFY(e2e.waitForLog("[VuzaViewFrame] Result shown", 60000, logBefore));
        QVERIFY(e2e.waitForLog("Page of imageCreator ready"));

        const QList<qint64> renderers = e2e.rendererPids();
        QVERIFY(!renderers.isEmpty());
        for (qint64 pid : renderers)
            QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        capturekit::copyRenderedPicture(e2e);
        if (QTest::currentTestFailed())
            return;
        capturekit::copyRenderedPicture(e2e);
    }
};

VELQUOR_TEST_MAIN(TestCaptureRendererLost)
#include "tst_capturerendererlost.moc"
