// Limits and errors a user meets when capturing: the allowance used up (the
// vuza-limit dialog), too many captures in a minute (the rate-limit dialog
// with the service's message), and the service out of reach (the program's
// own message; the capture is not half-kept, and the next one, with the
// service back, is stored whole).
#include "endtoend.h"
#include "testmain.h"
#include "vuzascontainer.h"
#include "vuzascontroller.h"

#include <QDir>
#include <QDirIterator>

namespace {

const QString kRecognition = QStringLiteral("/v1/vuzas-multipart");
// Dialogs without a title of their own show the application's name alone.
QString namelessWindow()
{
    return QStringLiteral("^%1$").arg(EndToEnd::kWindowTitle);
}

// A capture by the hotkey of a strip of the (white) desktop: the stand-in
// answers it with inline LaTeX. Whether it is the `count`-th recognition
// the stand-in got.
bool capture(EndToEnd& e2e, int count)
{
    return !e2e.captureByHotkey(QRect(200, 300, 300, 40)).method.isEmpty()
           && e2e.requests(QStringLiteral("POST"), kRecognition).size() == count;
}

// The vuzas the program keeps for a user, as its file holds them (the
// program writes it when it ends); an empty list when there is no file.
QVector<VelquorVuzaPtr> storedVuzas(const EndToEnd& e2e, const QString& email)
{
    const QString name = QStringLiteral("vuzas-%1.dat").arg(VuzasController::userHex(email));
    QDirIterator it(e2e.home(), {name}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    if (!it.hasNext())
        return {};
    VuzasContainer container(nullptr);
    if (!container.loadFromFile(it.next()))
        return {};
    return container.vuzas();
}

} // namespace

class TestLimitsAndErrors : public QObject
{
    Q_OBJECT
private slots:
    // The account's allowance is used up: the service refuses the capture
    // once, the vuza-limit dialog opens and Escape closes it.
    void allowanceUsedUp()
    {
        EndToEnd e2e;
        QVERIFY(e2e.isUp());
        e2e.signIn(QStringLiteral("limit@velquor.example"), QStringLiteral("velquor-limit-token"));
        QVERIFY(e2e.start());

        QVERIFY(capture(e2e, 1));
        QVERIFY(e2e.waitForActiveWindow(namelessWindow(), 30000));
        QVERIFY(!e2e.waitForWidget(QStringLiteral("label"), QStringLiteral("^You've reached your limit of free Vuzas"))
                     .isNull());
        QVERIFY(!e2e.waitForWidget(QStringLiteral("push button"), QStringLiteral("^Upgrade my account$")).isNull());
        e2e.screenshot(QStringLiteral("limit-dialog"));
        QVERIFY(e2e.key(QStringLiteral("Escape")));
        QVERIFY(e2e.waitForNoWindow(namelessWindow()));
        // A refusal is not sent again.
        QCOMPARE(e2e.requests(QStringLiteral("POST"), kRecognition).size(), 1);
        QVERIFY(e2e.isRunning());
    }

    // Two captures a minute are allowed: the third within the minute opens
    // the rate-limit dialog with the service's message, and is not repeated.
    void tooManyInAMinute()
    {
        EndToEnd e2e;
        QVERIFY(e2e.isUp());
        e2e.signIn(QStringLiteral("busy@velquor.example"), QStringLiteral("velquor-busy-token"));
        QVERIFY(e2e.start());
        const QString mainWindow = QStringLiteral("^") + EndToEnd::kMainWindowTitle;

        for (int count = 1; count <= 2; ++count) {
            QVERIFY(capture(e2e, count));
            QVERIFY(e2e.waitForActiveWindow(mainWindow, 30000));
        }
        QVERIFY(capture(e2e, 3));
        QVERIFY(e2e.waitForActiveWindow(QStringLiteral("^Warning$"), 30000));
        QVERIFY(!e2e.waitForWidget(QStringLiteral("label"),
                                   QStringLiteral("^Too many requests in a minute: please wait a minute and try again\\.$"))
                     .isNull());
        e2e.screenshot(QStringLiteral("rate-limit-dialog"));
        QVERIFY(e2e.key(QStringLiteral("Escape")));
        QVERIFY(e2e.waitForNoWindow(QStringLiteral("^Warning$")));
        QCOMPARE(e2e.requests(QStringLiteral("POST"), kRecognition).size(), 3);
        QVERIFY(e2e.isRunning());
    }

    // The service's host cannot be found: the capture is sent four times in
    // all, the main window showing meanwhile that it is being recognised,
    // then the program says so in its own words with the network error.
    // Nothing of it is kept; with the service back, the next capture is
    // stored whole.
    void serviceOutOfReach()
    {
        EndToEnd e2e;
        QVERIFY(e2e.isUp());
        e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
        e2e.setProgramEnvironment(QStringLiteral("VELQUOR_GATEWAY_URL"), QStringLiteral("http://velquor-gateway.invalid"));
        QVERIFY(e2e.start());

        QVERIFY(e2e.key(QStringLiteral("ctrl+alt+m")));
        QVERIFY(e2e.waitForSelectionOverlay());
        QVERIFY(e2e.drag(QPoint(200, 300), QPoint(499, 339)));
        QVERIFY(e2e.waitForLog("Begin uploading image, attempt: 1", 60000));
        QVERIFY(!e2e.waitForWidget(QStringLiteral("label"),
                                   QStringLiteral("^Dize recognition is in progress\\.\\.\\.$"))
                     .isNull());
        e2e.screenshot(QStringLiteral("out-of-reach-recognising"));
        QVERIFY(e2e.waitForLog("Begin uploading image, attempt: 3", 60000));
        QVERIFY(e2e.waitForActiveWindow(namelessWindow(), 60000));
        QVERIFY(!e2e.waitForWidget(
                        QStringLiteral("label"),
                        QStringLiteral("^Could not access server\\. Please check your network connection "
                                       "and try again\\.$"))
                     .isNull());
        e2e.screenshot(QStringLiteral("out-of-reach"));
        QVERIFY(e2e.key(QStringLiteral("Return")));
        QVERIFY(e2e.waitForNoWindow(namelessWindow()));
        QVERIFY(e2e.requests(QStringLiteral("POST"), kRecognition).isEmpty());
        QVERIFY(e2e.quit());
        QVERIFY(storedVuzas(e2e, EndToEnd::kDemoEmail).isEmpty());

        // The service back: the next capture arrives and is kept whole.
        e2e.setProgramEnvironment(QStringLiteral("VELQUOR_GATEWAY_URL"), e2e.standinUrl().toString());
        QVERIFY(e2e.start());
        QVERIFY(capture(e2e, 1));
        QVERIFY(e2e.waitForActiveWindow(QStringLiteral("^") + EndToEnd::kMainWindowTitle, 30000));
        QVERIFY(e2e.quit());
        const QVector<VelquorVuzaPtr> kept = storedVuzas(e2e, EndToEnd::kDemoEmail);
        QCOMPARE(kept.size(), 1);
        QVERIFY(kept.first()->isValid());
        QVERIFY(kept.first()->hasContent());
    }
};

VELQUOR_TEST_MAIN(TestLimitsAndErrors)
#include "tst_limitsanderrors.moc"
