// Recognitions that overlap with what the user does meanwhile, through the
// application object, its main window and the stand-in service: a slow
// recognition while results are set not to pop the window up.
#include "applicationtest.h"
#include "timerwait.h"

#include "latexresultdialog.h"
#include "screenshooter.h"
#include "settingscope.h"
#include "settingskeys.h"
#include "standinservice.h"
#include "vuzascontroller.h"

#include <QScopeGuard>

namespace {

const QString kEmail = QStringLiteral("overlaps@velquor.example");
const QString kToken = QStringLiteral("velquor-overlaps-token");
const QString kRecognition = QStringLiteral("/v1/vuzas-multipart");
const QString kCover = QStringLiteral("Dize recognition is in progress...");

ApplicationTestService* g_service = nullptr;

Application* app()
{
    return testApplication();
}

LatexResultDialog* window()
{
    return app()->mainWindow();
}

QPixmap picture(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::darkBlue);
    return pixmap;
}

// A picture as the region selector hands it on at the end of a capture.
void capture(const QPixmap& pixmap)
{
    emit app()->screenShooter()->screenshotReady(pixmap);
}

} // namespace

class TestCaptureOverlaps : public QObject
{
    Q_OBJECT
public:
    static void beforeRun()
    {
        g_service = new ApplicationTestService;
        const standin::Account account = g_service->state.addAccount(kEmail, "velquor-overlaps", "Overlaps");
        g_service->state.addToken(kToken, account.id);
        g_service->start();
        useOwnShortcuts(Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5);
        APIHandler::instance()->setFlushInterval(30);
        RecordingTrayIcon::install(true);
        Application::setIntervals(shortIntervals());
        recordMessageBoxes();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QMetaObject::invokeMethod(app(), "OnLoggedIn", Qt::DirectConnection, Q_ARG(QString, kEmail),
                                          Q_ARG(QString, kToken)));
        QVERIFY(app()->isSignedIn());
        settings::kAutocopyVuza.setValue(true);
        settings::kPopupConfidenceWindow.setValue(true);
        settings::kHideWindowOnCaptureStarted.setValue(true);
    }

    void init()
    {
        g_service->service.clearFaults();
    }

    void cleanup()
    {
        g_service->service.clearFaults();
        QTRY_COMPARE_WITH_TIMEOUT(app()->runningRecognitions() + app()->waitingRepeats(), 0, 30000);
        window()->hide();
    }

    // Results set not to pop the window up: a slow recognition, or one sent
    // again after a failed send, leaves the window where it is, in the
    // tray, whose icon says that a recognition runs until the answer lands.
    void popUpOffKeepsTheWindowAway_data()
    {
        QTest::addColumn<bool>("repeated");
        QTest::newRow("slow answer") << false;
        QTest::newRow("failed send, repeated") << true;
    }

    void popUpOffKeepsTheWindowAway()
    {
        QFETCH(bool, repeated);
        SettingScope<bool> popUp(settings::kPopupConfidenceWindow, false);
        const QString name = recordingTray()->toolTip();
        QVERIFY(!name.contains(kCover));
        standin::Fault fault;
        fault.times = 1;
        fault.delayMs = 1500;
        fault.dropConnection = repeated;
        g_service->service.setFault("POST", kRecognition, fault);
        int shows = 0;
        struct ShowCounter : QObject
        {
            int* shows;
            explicit ShowCounter(int* count) : shows(count) {}
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Show)
                    ++*shows;
                return false;
            }
        } counter(&shows);
        window()->installEventFilter(&counter);
        const auto removeFilter = qScopeGuard([&counter] { window()->removeEventFilter(&counter); });
        const int stored = app()->historyStore()->vuzasCount();

        capture(picture(600, 60));
        QCOMPARE(recordingTray()->toolTip(), name + QLatin1Char('\n') + kCover);
        // Past the cover's delay, with the picture still on its way.
        QVERIFY(timerOfLengthFired(Application::intervals().overlayDelayMs));
        QCOMPARE(app()->runningRecognitions() + app()->waitingRepeats(), 1);
        QCOMPARE(recordingTray()->toolTip(), name + QLatin1Char('\n') + kCover);
        QTRY_COMPARE_WITH_TIMEOUT(app()->historyStore()->vuzasCount(), stored + 1, 20000);
        QCOMPARE(app()->runningRecognitions() + app()->waitingRepeats(), 0);
        QCOMPARE(recordingTray()->toolTip(), name);
        QVERIFY(timerOfLengthFired(Application::intervals().overlayDelayMs));
        QVERIFY(!window()->isVisible());
        QCOMPARE(shows, 0);
    }
};

VELQUOR_APPLICATION_TEST_MAIN(TestCaptureOverlaps)
#include "tst_captureoverlaps.moc"
