// Capture by the global hotkey over a table and a chemical structure on the
// screen: the stand-in answers by the picture's shape, so the test knows the
// answer, and the table's rows, TSV and CSV and the structure's SMILES, MOL
// and InChI rows give exactly what that answer implies.
#include "capturekit.h"
#include "metatypes.h"
#include "testmain.h"

using capturekit::Picture;

class TestCaptureTables : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { metatypes::registerValueTypes(); }

    void tableAndChemistryCopied()
    {
        // A square is a table, a portrait a molecule.
        const QList<Picture> pictures{
            {QStringLiteral("table"), QRect(40, 440, 240, 240), standin::RecognitionKind::Table},
            {QStringLiteral("chemistry"), QRect(340, 440, 180, 300), standin::RecognitionKind::Chemistry}};
        EndToEnd e2e({/*tray*/ false});
        capturekit::startWithPictures(e2e, pictures);
        if (QTest::currentTestFailed())
            return;
        for (int captured = 1; captured <= pictures.size(); ++captured) {
            capturekit::captureAndCopyEverything(e2e, pictures.at(captured - 1));
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(e2e.requests(QStringLiteral("POST"), QStringLiteral("/v1/vuzas-multipart")).size(), captured);
        }
    }
};

VELQUOR_TEST_MAIN(TestCaptureTables)
#include "tst_capturetables.moc"
