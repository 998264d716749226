// A start signed out, without a tray host: the login dialog comes up, the
// demo user signs in with the password, and then a capture by the hotkey
// works: the upload carries the new sign-in's token, and the inline LaTeX
// row's copy button puts the answer's LaTeX on the real clipboard.
#include "capturekit.h"
#include "metatypes.h"
#include "testmain.h"

class TestCaptureSignedOut : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { metatypes::registerValueTypes(); }

    void signInThenCapture()
    {
        const capturekit::Picture inlineEquation{QStringLiteral("inline"), QRect(60, 200, 600, 80),
                                                 standin::RecognitionKind::InlineLatex};
        EndToEnd e2e({/*tray*/ false});
        QVERIFY(e2e.isUp());
        QVERIFY(e2e.showOnDesktop(capturekit::drawPicture(inlineEquation), inlineEquation.place.topLeft()));
        QVERIFY(e2e.start());

        QVERIFY(e2e.waitForWindow(QStringLiteral("^%1$").arg(EndToEnd::kWindowTitle)));
        e2e.screenshot(QStringLiteral("login-dialog"));
        QVERIFY(e2e.signInThroughDialog(EndToEnd::kDemoEmail, EndToEnd::kDemoPassword));
        const QString token = e2e.waitForSignIn(EndToEnd::kDemoEmail);
        QVERIFY(!token.isEmpty());
        QVERIFY(token != EndToEnd::kDemoToken); // a sign-in of its own

        const standin::RecordedRequest upload = e2e.captureByHotkey(inlineEquation.place);
        QCOMPARE(upload.method, QStringLiteral("POST"));
        QCOMPARE(upload.header("Authorization"), "Bearer " + token.toUtf8());
        const standin::RecordedPart* file = upload.part(QStringLiteral("file"));
        QVERIFY(file);
        QCOMPARE(file->fileName, QStringLiteral("image.jpg"));
        QCOMPARE(QImage::fromData(file->data, "JPEG").size(), inlineEquation.place.size());
        QVERIFY(upload.part(QStringLiteral("options_json")));
        QVERIFY(e2e.waitForActiveWindow(QStringLiteral("^") + EndToEnd::kMainWindowTitle, 30000));

        // The inline LaTeX row shows the answer's LaTeX as it is.
        const standin::RecognitionAnswer answer = standin::recognitionAnswer(inlineEquation.kind);
        QVERIFY(e2e.waitForEquationWindowSettled());
        const QList<EndToEnd::CopyRow> rows = e2e.waitForSettledRows(1, 60000, answer.latex);
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const EndToEnd::CopyRow& r) { return r.field.text == answer.latex; });
        QVERIFY(row != rows.end());
        e2e.screenshot(QStringLiteral("result"));
        QCOMPARE(QString::fromUtf8(e2e.copyWith(row->copyButton.center())), answer.latex);
    }
};

VELQUOR_TEST_MAIN(TestCaptureSignedOut)
#include "tst_capturesignedout.moc"
