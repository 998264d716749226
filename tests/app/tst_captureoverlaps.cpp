// Recognitions that overlap with each other or with what the user does
// meanwhile, through the application object, its main window and the
// stand-in service: a scan of the handwriting page while the gallery shows
// a search, a second capture while the first is still with the service,
// every way of making a vuza started while another is on its way, a slow
// recognition while results are set not to pop the window up, and a
// capture whose answer is cut.
#include "applicationtest.h"
#include "timerwait.h"

#include "handwriteoverlaywidget.h"
#include "latexresultdialog.h"
#include "mainwindowgeometry.h"
#include "resultrow.h"
#include "screenshooter.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "settingscope.h"
#include "settingskeys.h"
#include "standinservice.h"
#include "tabletgraphicsview.h"
#include "vuzacontrollerswitch.h"
#include "vuzacreateframe.h"
#include "vuzahandwriteframe.h"
#include "vuzalistframe.h"
#include "vuzarecords.h"
#include "vuzascontroller.h"
#include "vuzaviewframe.h"
#include "webviewwrapper.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace mainwindow;

namespace {

const QString kEmail = QStringLiteral("overlaps@velquor.example");
const QString kToken = QStringLiteral("velquor-overlaps-token");
const QString kRecognition = QStringLiteral("/v1/vuzas-multipart");
const QString kStrokes = QStringLiteral("/v1/vuzas/strokes");
const QString kText = QStringLiteral("/v1/vuzas/text");
const QString kCover = QStringLiteral("Dize recognition is in progress...");

ApplicationTestService* g_service = nullptr;
QString g_accountId;

Application* app()
{
    return testApplication();
}

LatexResultDialog* window()
{
    return app()->mainWindow();
}

VuzaViewFrame* view()
{
    return qobject_cast<VuzaViewFrame*>(window()->page(VuzaViewPage));
}

QWidget* cover()
{
    return window()->recognitionCover();
}

bool coverShown()
{
    return cover() && cover()->isVisible();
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

void slowDown(const QString& path, int delayMs)
{
    standin::Fault slow;
    slow.delayMs = delayMs;
    slow.times = 1;
    g_service->service.setFault("POST", path, slow);
}

// The stored vuza whose LaTeX or text starts as given, made after `known`.
QString newVuzaId(const QStringList& known, const QString& start)
{
    const QVector<VelquorVuzaPtr> vuzas = app()->historyStore()->vuzas();
    for (const VelquorVuzaPtr& vuza : vuzas) {
        if (!known.contains(vuza->id) && (vuza->latex.startsWith(start) || vuza->text.startsWith(start)))
            return vuza->id;
    }
    return QString();
}

QStringList storedIds()
{
    QStringList ids;
    for (const VelquorVuzaPtr& vuza : app()->historyStore()->vuzas())
        ids << vuza->id;
    return ids;
}

// The main window, saved in the build folder for a look once it no longer
// shows the picture of what it showed before.
void saveWindow(const QString& name)
{
    QTRY_VERIFY(!window()->findChild<QLabel*>(QStringLiteral("heldPicture"))
                || window()->findChild<QLabel*>(QStringLiteral("heldPicture"))->isHidden());
    window()->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/overlaps-%1.png").arg(name));
}

// The view is done with the vuza: rendered, its formats in, its row taken.
bool viewSettledOn(const QString& id)
{
    return QTest::qWaitFor(
        [id] {
            return window()->currentPage() == VuzaViewPage && view()->currentVuzaId() == id
                   && view()->hasFormatsReceived() && !view()->resultBridge()->isBusy() && !view()->isRestoringRow();
        },
        60000);
}

// The texts of the rows the view shows.
QStringList rowTexts()
{
    QStringList texts;
    for (const QList<ResultRow>* rows : {&view()->resultRows(), &view()->dataRowList()})
        for (const ResultRow& row : *rows)
            if (!row.text.isEmpty())
                texts << row.text;
    return texts;
}

// The counter of the view reads the vuza's place among all stored vuzas.
QString expectedCounter(const QString& id)
{
    const QPair<int, int> place = app()->historyStore()->vuzaPosition(app()->historyStore()->findVuza(id));
    return QStringLiteral("%1 / %2").arg(place.first + 1).arg(place.second);
}

QString counter()
{
    return view()->findChild<QLabel*>(QStringLiteral("lb_index"))->text();
}

// The result of vuza `id` is on show whole: its rows, its formats, the
// counter of the whole gallery, and one of its rows on the clipboard.
void verifyShownWhole(const QString& id)
{
    QVERIFY2(viewSettledOn(id), qPrintable(view()->currentVuzaId()));
    QVERIFY(!rowTexts().isEmpty());
    QCOMPARE(counter(), expectedCounter(id));
    QTRY_VERIFY2(rowTexts().contains(QApplication::clipboard()->text()),
                 qPrintable(QApplication::clipboard()->text().left(200)));
}

void mouse(VuzaHandwriteFrame* page, QEvent::Type type, const QPointF& pos)
{
    QWidget* viewport = page->view()->viewport();
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, viewport->mapToGlobal(pos.toPoint()),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

// A stroke three times as wide as high: a display formula to the stand-in.
void drawFormula(VuzaHandwriteFrame* page)
{
    const QPointF from(40, 60);
    mouse(page, QEvent::MouseButtonPress, from);
    for (int step = 10; step <= 180; step += 10)
        mouse(page, QEvent::MouseMove, from + QPointF(step, step / 3));
    mouse(page, QEvent::MouseButtonRelease, from + QPointF(180, 60));
}

// The answer to the next request of the route waits until released.
void hold(const QString& path)
{
    standin::Fault held;
    held.held = true;
    held.times = 1;
    g_service->service.setFault("POST", path, held);
}

// Where each way of making a vuza sends its work.
QString routeOf(const QString& kind)
{
    return kind == "scan" ? kStrokes : kind == "text" ? kText : kRecognition;
}

int sent(const QString& path)
{
    return g_service->service.requests("POST", path).size();
}

int vuzasOnService()
{
    auto guard = g_service->state.lock();
    int count = 0;
    for (const standin::VuzaRecords::Entry& entry : g_service->state.area<standin::VuzaRecords>().entries)
        count += entry.accountId == g_accountId;
    return count;
}

QPushButton* button(QWidget* page, const char* name)
{
    return page->findChild<QPushButton*>(QLatin1String(name));
}

// Starts making a vuza as a person does: a capture's picture, a file chosen
// with the upload button of the page shown, strokes sent with Scan, a text
// saved with Ctrl+Return.
void startMaking(const QString& kind)
{
    if (kind == "capture") {
        capture(picture(600, 60));
    } else if (kind == "upload") {
        if (window()->currentPage() == HandwritePage)
            QTest::mouseClick(button(window()->handwritePage(), "exitButton"), Qt::LeftButton);
        QWidget* page = window()->page(window()->currentPage());
        QPushButton* upload = button(page, "uploadVuzaButton") ? button(page, "uploadVuzaButton")
                                                               : button(page, "but_upload_vuza");
        QVERIFY2(upload, qPrintable(page->objectName()));
        QTest::mouseClick(upload, Qt::LeftButton);
    } else if (kind == "scan") {
        window()->showHandwritePage();
        VuzaHandwriteFrame* page = window()->handwritePage();
        QTRY_VERIFY(page->view()->viewport()->isVisible());
        drawFormula(page);
        QTest::mouseClick(page->overlay()->scanButton(), Qt::LeftButton);
        QVERIFY(page->isScanning());
    } else {
        window()->showCreatePage(false);
        VuzaCreateFrame* page = window()->createPage();
        QTest::mouseClick(button(page, "but_delete_vuza"), Qt::LeftButton);
        auto* editor = page->findChild<QPlainTextEdit*>(QStringLiteral("editor"));
        QTest::keyClicks(editor, QStringLiteral("x^2+y^2=z^2"));
        QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(page->isSaving());
    }
}

// The vuzas stored since `known`.
QStringList newIds(const QStringList& known)
{
    QStringList ids;
    for (const QString& id : storedIds())
        if (!known.contains(id))
            ids << id;
    return ids;
}

QLineEdit* searchBox()
{
    return window()->page(GalleryPage)->findChild<QLineEdit*>(QStringLiteral("searchBox"));
}

// "aspirin" typed into the gallery's search box and sent with Return: the
// gallery reads the service's hits.
bool searchAspirin()
{
    window()->showGallery();
    QLineEdit* box = searchBox();
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("aspirin"));
    QTest::keyClick(box, Qt::Key_Return);
    return QTest::qWaitFor(
        [] {
            return app()->vuzaSwitch()->isSearchMode() && app()->searchStore()->vuzasCount() == 2;
        },
        20000);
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
        g_accountId = account.id;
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
        window()->handwritePage()->setPollDelay(50);
        // An inline formula to upload.
        QVERIFY(m_files.isValid());
        const QString file = m_files.filePath(QStringLiteral("formula.png"));
        QVERIFY(picture(600, 60).save(file));
        Application::setFileChooser(
            [file](const QString&, const QString&, const QString&) { return QStringList{file}; });
        // Two structures of aspirin for the search to find.
        for (int i = 0; i < 2; ++i) {
            bool sent = false;
            QVERIFY(QMetaObject::invokeMethod(app(), "RecognizeImage", Qt::DirectConnection, Q_RETURN_ARG(bool, sent),
                                              Q_ARG(QPixmap, picture(200, 400)), Q_ARG(bool, false),
                                              Q_ARG(bool, false)));
            QVERIFY(sent);
            QTRY_COMPARE_WITH_TIMEOUT(app()->runningRecognitions(), 0, 20000);
        }
        QCOMPARE(app()->historyStore()->vuzasCount(), 2);
    }

    void init()
    {
        g_service->service.clearFaults();
        QApplication::clipboard()->setText(QStringLiteral("before"));
    }

    void cleanup()
    {
        g_service->service.clearFaults();
        QTRY_COMPARE_WITH_TIMEOUT(app()->runningRecognitions() + app()->waitingRepeats(), 0, 30000);
        window()->clearSearch();
        window()->showGallery();
        window()->hide();
    }

    // A scan made while the gallery shows the hits of a search leaves the
    // search as it starts, as a capture does; one whose search was made
    // while it ran leaves it as its vuza comes. Either way the scanned vuza
    // is shown whole: its rows and formats, the counter of the whole
    // gallery, and one of its rows copied.
    void scanWithASearch_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("search, then scan") << "before";
        QTest::newRow("search, a hit open, then scan") << "hit open";
        QTest::newRow("search while the scan runs") << "while";
    }

    void scanWithASearch()
    {
        QFETCH(QString, when);
        recordingTray()->click();
        QTRY_VERIFY(window()->isVisible());
        VuzaHandwriteFrame* page = window()->handwritePage();
        QSignalSpy recognized(window(), &LatexResultDialog::vuzaRecognized);
        if (when != "while") {
            QVERIFY(searchAspirin());
            if (when == "hit open") {
                window()->showVuza(app()->searchStore()->firstVuza()->id);
                QTRY_COMPARE(window()->currentPage(), int(VuzaViewPage));
                QTRY_COMPARE(counter(), QStringLiteral("1 / 2"));
                QTest::mouseClick(view()->findChild<QPushButton*>(QStringLiteral("but_handwrite_vuza")),
                                  Qt::LeftButton);
            } else {
                QTest::mouseClick(window()->page(GalleryPage)->findChild<QPushButton*>(
                                      QStringLiteral("handwriteVuzaButton")),
                                  Qt::LeftButton);
            }
        } else {
            slowDown(kStrokes, 4000);
            window()->showHandwritePage();
        }
        QTRY_COMPARE(window()->currentPage(), int(HandwritePage));
        QTRY_VERIFY(page->view()->viewport()->isVisible());
        drawFormula(page);
        QTest::mouseClick(page->overlay()->scanButton(), Qt::LeftButton);
        QVERIFY(page->isScanning());
        if (when == "while") {
            QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("exitButton")), Qt::LeftButton);
            QVERIFY(searchAspirin());
            // The scan's answer is still on its way.
            QVERIFY(page->isScanning());
            QCOMPARE(recognized.count(), 0);
        } else {
            // Left as the strokes are sent.
            QVERIFY(!app()->vuzaSwitch()->isSearchMode());
            QCOMPARE(searchBox()->text(), QString());
        }

        QVERIFY(recognized.wait(30000));
        const auto vuza = recognized.first().first().value<VelquorVuzaPtr>();
        verifyShownWhole(vuza->id);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!view()->findChild<QPushButton*>(QStringLiteral("but_copy_mathml_word"))->isHidden());
        QVERIFY(!app()->vuzaSwitch()->isSearchMode());
        QCOMPARE(searchBox()->text(), QString());
        saveWindow(QStringLiteral("scan-") + when);
    }

    // A second capture while the first is still with the service: the
    // later one owns the window and the clipboard, uncovered once its
    // result is in, and the earlier one's answer, landing later, goes to
    // the gallery and the counter alone.
    void laterCaptureOwnsTheWindow()
    {
        const QStringList known = storedIds();
        int copies = 0;
        QObject watch;
        connect(QApplication::clipboard(), &QClipboard::dataChanged, &watch, [&copies] { ++copies; });
        // Long enough for the second result to be shown meanwhile.
        slowDown(kRecognition, 15000);

        capture(picture(400, 400)); // a table
        // Slow: the window comes up under the cover.
        QTRY_VERIFY_WITH_TIMEOUT(window()->isVisible() && coverShown(), 10000);
        capture(picture(600, 60)); // an inline formula, answered at once
        QString formula;
        QTRY_VERIFY_WITH_TIMEOUT(!(formula = newVuzaId(known, QStringLiteral("e^{i"))).isEmpty(), 10000);
        QVERIFY(viewSettledOn(formula));
        // The table is still with the service; its cover's updates are done.
        QVERIFY(timerOfLengthFired(Application::intervals().overlayDelayMs));
        QCOMPARE(app()->runningRecognitions(), 1);
        QVERIFY(!coverShown());
        verifyShownWhole(formula);
        if (QTest::currentTestFailed())
            return;
        const QString copied = QApplication::clipboard()->text();

        QTRY_COMPARE_WITH_TIMEOUT(app()->runningRecognitions(), 0, 30000);
        QVERIFY(!newVuzaId(known, QStringLiteral("\\begin{tabular}")).isEmpty());
        const int copiesBefore = copies;
        // Whatever the table's answer would set going (a render, a copy)
        // has started by now.
        QVERIFY(timerOfLengthFired(500));
        QVERIFY(viewSettledOn(formula));
        QVERIFY(!coverShown());
        QCOMPARE(QApplication::clipboard()->text(), copied);
        QCOMPARE(copies, copiesBefore);
        QCOMPARE(counter(), expectedCounter(formula));
        QCOMPARE(app()->historyStore()->vuzasCount(), known.size() + 2);
        saveWindow(QStringLiteral("second-capture"));
    }

    // Whichever way a vuza is made, the latest one the person started owns
    // the window and the clipboard: an older one whose answer lands after
    // the newer result is on show goes to the gallery and the counter alone.
    void latestStartedOwnsTheWindow_data()
    {
        QTest::addColumn<QString>("older");
        QTest::addColumn<QString>("newer");
        const QStringList kinds{"capture", "upload", "scan", "text"};
        for (const QString& older : kinds) {
            for (const QString& newer : kinds) {
                // One scan and one text save at a time; two captures are
                // laterCaptureOwnsTheWindow.
                if (older == newer && older != "upload")
                    continue;
                QTest::newRow(qPrintable(older + ", then " + newer)) << older << newer;
            }
        }
    }

    void latestStartedOwnsTheWindow()
    {
        QFETCH(QString, older);
        QFETCH(QString, newer);
        recordingTray()->click();
        QTRY_VERIFY(window()->isVisible());
        const QStringList known = storedIds();
        int copies = 0;
        QObject watch;
        connect(QApplication::clipboard(), &QClipboard::dataChanged, &watch, [&copies] { ++copies; });

        const int olderSends = sent(routeOf(older));
        hold(routeOf(older));
        startMaking(older);
        if (QTest::currentTestFailed())
            return;
        // With the service before the newer one starts.
        QTRY_COMPARE_WITH_TIMEOUT(sent(routeOf(older)), olderSends + 1, 20000);
        startMaking(newer);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(newIds(known).size(), 1, 30000);
        const QString shown = newIds(known).first();
        verifyShownWhole(shown);
        if (QTest::currentTestFailed())
            return;
        const QString copied = QApplication::clipboard()->text();
        const int copiesBefore = copies;

        g_service->service.releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(newIds(known).size(), 2, 30000);
        QTRY_VERIFY(!window()->handwritePage()->isScanning() && !window()->createPage()->isSaving());
        QCOMPARE(app()->runningRecognitions(), 0);
        // Whatever the older answer would set going (a render, a copy) has
        // started by now.
        QVERIFY(timerOfLengthFired(500));
        QVERIFY2(viewSettledOn(shown),
                 qPrintable(QStringLiteral("the window shows %1 of %2, not %3")
                                .arg(view()->currentVuzaId(), newIds(known).join(", "), shown)));
        QVERIFY(!coverShown());
        QCOMPARE(QApplication::clipboard()->text(), copied);
        QCOMPARE(copies, copiesBefore);
        QCOMPARE(counter(), expectedCounter(shown));
        QCOMPARE(app()->historyStore()->vuzasCount(), known.size() + 2);
        saveWindow(QStringLiteral("%1-then-%2").arg(older, newer));
    }

    // One capture makes one vuza: an answer cut after the service made the
    // vuza is not sent again, the vuza the list sync brings is shown; one
    // cut before the service made anything is sent again.
    void cutAnswerMakesOneVuza_data()
    {
        QTest::addColumn<bool>("made");
        QTest::newRow("cut after the vuza was made") << true;
        QTest::newRow("cut before the vuza was made") << false;
    }

    void cutAnswerMakesOneVuza()
    {
        QFETCH(bool, made);
        const QStringList known = storedIds();
        const int sends = sent(kRecognition);
        const int onService = vuzasOnService();
        standin::Fault cut;
        cut.times = 1;
        cut.cutHalfway = made;
        cut.dropConnection = !made;
        g_service->service.setFault("POST", kRecognition, cut);

        capture(picture(600, 60));
        QTRY_COMPARE_WITH_TIMEOUT(newIds(known).size(), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(app()->runningRecognitions() + app()->waitingRepeats(), 0, 30000);
        const QString id = newIds(known).first();
        verifyShownWhole(id);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(sent(kRecognition), sends + (made ? 1 : 2));
        QCOMPARE(vuzasOnService(), onService + 1);
        QVERIFY(timerOfLengthFired(500));
        saveWindow(made ? QStringLiteral("cut-after-made") : QStringLiteral("cut-before-made"));
        // Nothing more comes with the next sync.
        QSignalSpy synced(app()->historyStore(), &VuzasController::syncFinished);
        app()->historyStore()->sync();
        QVERIFY(synced.wait(20000));
        QVERIFY(timerOfLengthFired(0));
        QCOMPARE(newIds(known), QStringList{id});
        window()->showGallery();
        const auto* gallery = qobject_cast<VuzaListFrame*>(window()->page(GalleryPage));
        QTRY_VERIFY(gallery->tiles().contains(id));
        int newTiles = 0;
        for (const QString& tile : gallery->tiles().keys())
            newTiles += !known.contains(tile);
        QCOMPARE(newTiles, 1);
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

private:
    QTemporaryDir m_files;
};

VELQUOR_APPLICATION_TEST_MAIN(TestCaptureOverlaps)
#include "tst_captureoverlaps.moc"
