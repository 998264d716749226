// The web engine's renderer, which every result page shares, is killed
// (as the system kills it for its memory) between two captures: the next
// capture comes up as usual, with every copy row, the rows of the "Data"
// tab and the rendered picture, and the log says once what happened.
#include "capturekit.h"
#include "metatypes.h"
#include "testmain.h"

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
};

VELQUOR_TEST_MAIN(TestCaptureRendererLost)
#include "tst_capturerendererlost.moc"
