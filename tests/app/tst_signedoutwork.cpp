// Work a person starts for one account, across that account's sign-out and
// another account's sign-in (or nobody's), through the application object,
// its main window and the stand-in service: a handwriting scan and the poll
// of its vuza, a DOCX export, a chat answer, a solution and a text save
// either end at the sign-out or finish for the account that started them;
// none reaches the next account, none goes out with another token. What the
// first person typed and did not save is not there for the next one, and a
// scan that fails is told once, where the person is looking.
#include "applicationtest.h"
#include "messageboxanswerer.h"
#include "repliesontheirway.h"
#include "timerwait.h"

#include "feedbackdialog.h"
#include "handwriteoverlaywidget.h"
#include "handwritescene.h"
#include "latexresultdialog.h"
#include "logindialog.h"
#include "mainwindowgeometry.h"
#include "reportdialog.h"
#include "resultrow.h"
#include "screenshooter.h"
#include "settingskeys.h"
#include "tabletgraphicsview.h"
#include "vuzacreateframe.h"
#include "vuzaeditframe.h"
#include "vuzahandwriteframe.h"
#include "vuzascontroller.h"
#include "vuzaviewframe.h"
#include "webviewwrapper.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QTabWidget>

using namespace mainwindow;

namespace {

const QString kFirstEmail = QStringLiteral("first@velquor.example");
const QString kFirstToken = QStringLiteral("velquor-first-token");
const QString kNextEmail = QStringLiteral("busy@velquor.example");
const QString kNextToken = QStringLiteral("velquor-busy-token");
// Longer than any test waits for anything else: an answer delayed so much
// lands only when nothing stopped it.
const int kLateMs = 15000;

ApplicationTestService* g_service = nullptr;
QString g_firstVuza; // a vuza of the first account, made at the start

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

VuzaHandwriteFrame* handwriting()
{
    return window()->handwritePage();
}

QNetworkAccessManager* network()
{
    return VelquorAPI::Provider::instance()->networkAccessManager();
}

void delay(const QString& method, const QString& path, int delayMs)
{
    standin::Fault slow;
    slow.delayMs = delayMs;
    slow.times = 1;
    g_service->service.setFault(method, path, slow);
}

void signIn(const QString& email, const QString& token)
{
    QVERIFY(QMetaObject::invokeMethod(app(), "OnLoggedIn", Qt::DirectConnection, Q_ARG(QString, email),
                                      Q_ARG(QString, token)));
    QVERIFY(app()->isSignedIn());
    // The login dialog a sign-out opened has done its part.
    if (LoginDialog* dialog = app()->loginDialog())
        dialog->close();
    QTRY_VERIFY_WITH_TIMEOUT(!app()->historyStore()->isReadingFile(), 20000);
}

void signOut()
{
    QVERIFY(QMetaObject::invokeMethod(app(), "LogOut", Qt::DirectConnection));
    QVERIFY(!app()->isSignedIn());
}

// The main window brought up from the tray, as a person does.
bool openWindow()
{
    recordingTray()->click();
    return QTest::qWaitFor([] { return window()->isVisible(); }, 20000);
}

// The vuza in the view, its rows in.
bool viewVuza(const QString& id)
{
    if (!openWindow())
        return false;
    window()->showVuza(id);
    return QTest::qWaitFor(
        [id] {
            return window()->currentPage() == VuzaViewPage && view()->currentVuzaId() == id &&
                   !view()->resultRows().isEmpty() && view()->hasFormatsReceived() &&
                   !view()->resultBridge()->isBusy();
        },
        60000);
}

bool viewFirstVuza()
{
    return viewVuza(g_firstVuza);
}

// A new vuza of the account signed in, captured from a picture: its id, or
// none when it did not come.
QString makeVuza()
{
    QSet<QString> before;
    for (const VelquorVuzaPtr& vuza : app()->historyStore()->vuzas())
        before.insert(vuza->id);
    QPixmap picture(300, 100);
    picture.fill(Qt::darkBlue);
    bool sent = false;
    if (!QMetaObject::invokeMethod(app(), "RecognizeImage", Qt::DirectConnection, Q_RETURN_ARG(bool, sent),
                                   Q_ARG(QPixmap, picture), Q_ARG(bool, false), Q_ARG(bool, false)) ||
        !sent)
        return QString();
    if (!QTest::qWaitFor([&before] { return app()->historyStore()->vuzasCount() > before.size(); }, 20000))
        return QString();
    for (const VelquorVuzaPtr& vuza : app()->historyStore()->vuzas())
        if (!before.contains(vuza->id))
            return vuza->id;
    return QString();
}

// A new vuza of the first account in the view, not yet voted on.
QString g_votedVuza;
bool viewNewVuza()
{
    g_votedVuza = makeVuza();
    return !g_votedVuza.isEmpty() && viewVuza(g_votedVuza);
}

// The tab clicked: one already open is left and opened again.
void selectTab(const QString& text)
{
    QTabWidget* tabs = view()->form()->tab_scanResult;
    if (tabs->tabText(tabs->currentIndex()) == text)
        tabs->setCurrentIndex(tabs->currentIndex() == 0 ? 1 : 0);
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == text)
            tabs->setCurrentIndex(i);
}

void mouse(QEvent::Type type, const QPointF& pos)
{
    QWidget* viewport = handwriting()->view()->viewport();
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, viewport->mapToGlobal(pos.toPoint()),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

// The handwriting page with a stroke drawn on it, scanned.
bool drawAndScan()
{
    if (!openWindow())
        return false;
    QTest::mouseClick(window()->page(GalleryPage)->findChild<QPushButton*>(QStringLiteral("handwriteVuzaButton")),
                      Qt::LeftButton);
    if (!QTest::qWaitFor([] { return window()->currentPage() == HandwritePage; }, 10000))
        return false;
    const QPointF from(40, 60);
    mouse(QEvent::MouseButtonPress, from);
    for (int step = 10; step <= 180; step += 10)
        mouse(QEvent::MouseMove, from + QPointF(step, step / 3));
    mouse(QEvent::MouseButtonRelease, from + QPointF(180, 60));
    QTest::mouseClick(handwriting()->overlay()->scanButton(), Qt::LeftButton);
    return handwriting()->isScanning();
}

// The feedback dialog of the tray's "Send feedback", when one is open.
FeedbackDialog* feedbackDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<FeedbackDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

bool arrived(const QString& method, const QString& path, int before)
{
    return QTest::qWaitFor([&] { return g_service->service.requests(method, path).size() > before; }, 20000);
}

using Route = QPair<QString, QString>; // method, path pattern

// What one kind of work is made of: the routes of its requests.
QList<Route> routesOf(const QString& kind)
{
    if (kind.startsWith(QLatin1String("scan")))
        return {{"POST", "/v1/vuzas/strokes"}, {"GET", "/v1/vuzas/{id}"}};
    if (kind.startsWith(QLatin1String("DOCX")))
        return {{"POST", "/v1/conversions"},
                {"GET", "/v1/conversions/{id}"},
                {"GET", "/v1/conversions/{id}/outputs/{format}"}};
    if (kind == QLatin1String("chat answer"))
        return {{"POST", "/v4/vuza-chat"}};
    if (kind == QLatin1String("solution"))
        return {{"POST", "/v1/solve"}};
    if (kind == QLatin1String("feedback"))
        return {{"POST", "/v1/user/feedback"}};
    if (kind == QLatin1String("thumbs-down"))
        return {{"POST", "/v1/user/ocr_feedback"}};
    return {{"POST", "/v1/vuzas/text"}};
}

// Starts the work for the first account with the answer that matters held
// back; true once its request has reached the service.
bool startWork(const QString& kind)
{
    if (kind == QLatin1String("scan, sending")) {
        delay("POST", "/v1/vuzas/strokes", kLateMs);
        return drawAndScan() && arrived("POST", "/v1/vuzas/strokes", 0);
    }
    if (kind == QLatin1String("scan, polling")) {
        // The strokes' vuza is still being recognised when it comes back.
        delay("GET", "/v1/vuzas/{id}", kLateMs);
        return drawAndScan() && arrived("GET", "/v1/vuzas/{id}", 0);
    }
    if (kind.startsWith(QLatin1String("DOCX"))) {
        const bool making = kind == QLatin1String("DOCX export, making");
        delay(making ? "POST" : "GET", making ? "/v1/conversions" : "/v1/conversions/{id}", kLateMs);
        if (!viewFirstVuza())
            return false;
        QTest::mouseClick(view()->form()->openDocxButton, Qt::LeftButton);
        return !view()->form()->openDocxButton->isEnabled()
               && arrived(making ? "POST" : "GET", making ? "/v1/conversions" : "/v1/conversions/{id}", 0);
    }
    if (kind == QLatin1String("chat answer")) {
        delay("POST", "/v4/vuza-chat", kLateMs);
        if (!viewFirstVuza())
            return false;
        selectTab(QStringLiteral("VuzaChat"));
        QLineEdit* query = view()->form()->edit_query;
        if (!QTest::qWaitFor([query] { return query->isVisible(); }, 10000))
            return false;
        query->setFocus();
        QTest::keyClicks(query, QStringLiteral("Why?"));
        QTest::keyClick(query, Qt::Key_Return);
        return !view()->form()->vuzaChatFooter->isEnabled() && arrived("POST", "/v4/vuza-chat", 0);
    }
    if (kind == QLatin1String("solution")) {
        delay("POST", "/v1/solve", kLateMs);
        if (!viewFirstVuza())
            return false;
        selectTab(QStringLiteral("Solver"));
        return arrived("POST", "/v1/solve", 0);
    }
    if (kind == QLatin1String("feedback")) {
        delay("POST", "/v1/user/feedback", kLateMs);
        if (!QMetaObject::invokeMethod(app(), "SendFeedbackClicked", Qt::DirectConnection))
            return false;
        if (!QTest::qWaitFor([] { return feedbackDialog() != nullptr; }, 10000))
            return false;
        FeedbackDialog* dialog = feedbackDialog();
        auto* type = dialog->findChild<QComboBox*>(QStringLiteral("supportTypeCombo"));
        type->setCurrentIndex(type->findText(QStringLiteral("General")));
        auto* description = dialog->findChild<QPlainTextEdit*>(QStringLiteral("descriptionEdit"));
        description->setFocus();
        QTest::keyClicks(description, QStringLiteral("A word from the first"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("sendButton")), Qt::LeftButton);
        return arrived("POST", "/v1/user/feedback", 0);
    }
    if (kind == QLatin1String("thumbs-down")) {
        // Voted down without the report dialog: the vote waits for a report
        // a while before it goes on its own.
        settings::kShowOCRFeedback.setValue(false);
        view()->setFeedbackDelay(500);
        if (!viewNewVuza())
            return false;
        QTest::mouseClick(view()->form()->but_thumbs_down, Qt::LeftButton);
        return QTest::qWaitFor([] { return view()->pendingFeedbackVuzaId() == g_votedVuza; }, 10000);
    }
    // A text saved on the text page with Ctrl+Return.
    delay("POST", "/v1/vuzas/text", kLateMs);
    if (!openWindow())
        return false;
    QTest::mouseClick(window()->page(GalleryPage)->findChild<QPushButton*>(QStringLiteral("createVuzaButton")),
                      Qt::LeftButton);
    auto* editor = window()->createPage()->findChild<QPlainTextEdit*>(QStringLiteral("editor"));
    if (!QTest::qWaitFor([editor] { return window()->currentPage() == CreatePage && editor->isVisible(); }, 10000))
        return false;
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("a^2+b^2"));
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    return arrived("POST", "/v1/vuzas/text", 0);
}

// What the page of the work shows once its account has signed out: nothing
// of it goes on.
QString leftOver(const QString& kind)
{
    if (kind.startsWith(QLatin1String("scan"))) {
        if (handwriting()->isScanning())
            return QStringLiteral("the handwriting page still scans");
        if (handwriting()->scene()->hasStrokes())
            return QStringLiteral("the drawing is still there");
    }
    if (kind.startsWith(QLatin1String("DOCX")) && !view()->form()->openDocxButton->isEnabled())
        return QStringLiteral("the export is still under way");
    if (kind == QLatin1String("chat answer") && !view()->form()->vuzaChatFooter->isEnabled())
        return QStringLiteral("the chat still waits for its answer");
    if (kind == QLatin1String("feedback") && feedbackDialog())
        return QStringLiteral("the feedback dialog of the first is still open");
    return QString();
}

bool nothingOnItsWay(const QList<Route>& routes)
{
    for (const Route& route : routes) {
        const QString path = route.second.section(QStringLiteral("{"), 0, 0);
        if (repliesOnTheirWay(network(), path) > 0)
            return false;
    }
    return true;
}

} // namespace

class TestSignedOutWork : public QObject
{
    Q_OBJECT
public:
    static void beforeRun()
    {
        g_service = new ApplicationTestService;
        const standin::Account first = g_service->state.addAccount(kFirstEmail, "velquor-first", "First");
        g_service->state.addToken(kFirstToken, first.id);
        const standin::Account next = g_service->state.addAccount(kNextEmail, "velquor-busy", "Busy");
        g_service->state.addToken(kNextToken, next.id);
        g_service->start();
        useOwnShortcuts(Qt::Key_6, Qt::Key_7, Qt::Key_8, Qt::Key_9);
        APIHandler::instance()->setFlushInterval(30);
        RecordingTrayIcon::install(true);
        Application::setIntervals(shortIntervals());
        recordMessageBoxes();
    }

private slots:
    void initTestCase()
    {
        signIn(kFirstEmail, kFirstToken);
        settings::kAutocopyVuza.setValue(false);
        // A vote asks nothing about the service's use of the pictures.
        settings::kShowImproveMessage.setValue(false);
        // A result that landed would bring the window up.
        settings::kPopupConfidenceWindow.setValue(true);
        handwriting()->setPollDelay(50);
        view()->setDocxPolling(100, 300000);
        g_firstVuza = makeVuza();
        QVERIFY(!g_firstVuza.isEmpty());
    }

    void init()
    {
        g_service->service.clearFaults();
        g_service->service.clearRequests();
        recordedBoxes().clear();
    }

    // Back to the first account for the next case.
    void cleanup()
    {
        g_service->service.clearFaults();
        if (app()->userEmail() != kFirstEmail) {
            if (app()->isSignedIn())
                signOut();
            signIn(kFirstEmail, kFirstToken);
        }
        QTRY_VERIFY_WITH_TIMEOUT(app()->historyStore()->findVuza(g_firstVuza), 20000);
        window()->showGallery();
        window()->hide();
        if (FeedbackDialog* dialog = feedbackDialog())
            dialog->close();
    }

    // Each kind of work, under way when its account signs out and another
    // signs in (or nobody does): it ends there, its page is left as the
    // next person should find it, nothing of it is sent or polled with the
    // next token, no message and no window come up, and none of its results
    // lands among the next account's vuzas.
    void workEndsWithItsSignIn_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("nextSignsIn");
        for (const char* kind :
             {"scan, sending", "scan, polling", "DOCX export, making", "DOCX export, polling", "chat answer",
              "solution", "text save", "feedback", "thumbs-down"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, another signs in").arg(kind))) << QString(kind) << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, nobody signs in").arg(kind))) << QString(kind) << false;
        }
    }

    void workEndsWithItsSignIn()
    {
        QFETCH(QString, kind);
        QFETCH(bool, nextSignsIn);
        MessageBoxAnswerer boxes;
        QVERIFY2(startWork(kind), qPrintable(kind));
        const int balloons = recordingTray()->balloons.size();

        signOut();
        if (nextSignsIn)
            signIn(kNextEmail, kNextToken);
        QCOMPARE(leftOver(kind), QString());

        // Its answers would have landed by now, and what follows them gone
        // out.
        const QList<Route> routes = routesOf(kind);
        QTRY_VERIFY_WITH_TIMEOUT(nothingOnItsWay(routes), 2 * kLateMs);
        QVERIFY(timerOfLengthFired(500));
        QTRY_VERIFY_WITH_TIMEOUT(nothingOnItsWay(routes), 2 * kLateMs);

        for (const Route& route : routes) {
            for (const standin::RecordedRequest& request : g_service->service.requests(route.first, route.second))
                QVERIFY2(request.header("Authorization") == "Bearer " + kFirstToken.toUtf8(),
                         qPrintable(request.method + ' ' + request.path + ": " + request.header("Authorization")));
        }
        QCOMPARE(leftOver(kind), QString());
        if (kind == QLatin1String("feedback") && !nextSignsIn) // kept in the build folder for a look
            QGuiApplication::primaryScreen()->grabWindow(0).save(QCoreApplication::applicationDirPath() +
                                                                 QStringLiteral("/feedback-signed-out.png"));
        QVERIFY2(boxes.boxes().isEmpty(), qPrintable(boxes.texts().join('|')));
        QVERIFY(recordedBoxes().isEmpty());
        QCOMPARE(recordingTray()->balloons.size(), balloons);
        QVERIFY(!window()->isVisible());
        QCOMPARE(app()->historyStore()->vuzasCount(), 0);
    }

    // The server-side settings asked for at a sign-in are that account's:
    // the first account's answer, landing after the next account signed in,
    // leaves the next account's own in place.
    void userSettingsAreTheirAccounts()
    {
        const QString nextId = g_service->state.accountByEmail(kNextEmail)->id;
        const auto improve = [nextId](bool value) {
            g_service->state.updateAccount(
                nextId, [value](standin::Account& account) { account.settings["improve_velquor"] = value; });
        };
        improve(false);
        const auto restore = qScopeGuard([improve] { improve(true); });
        signOut();
        delay("GET", "/v1/user/settings", kLateMs);
        signIn(kFirstEmail, kFirstToken);
        QVERIFY(arrived("GET", "/v1/user/settings", 0));

        signOut();
        signIn(kNextEmail, kNextToken);
        QTRY_VERIFY_WITH_TIMEOUT(g_service->service.requests("GET", "/v1/user/settings").size() == 2, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(settings::kImproveVelquorOCR.value(), false, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(nothingOnItsWay({{"GET", "/v1/user/settings"}}), 2 * kLateMs);
        QCOMPARE(settings::kImproveVelquorOCR.value(), false);
        const QList<standin::RecordedRequest> asked = g_service->service.requests("GET", "/v1/user/settings");
        QCOMPARE(asked.at(0).header("Authorization"), "Bearer " + kFirstToken.toUtf8());
        QCOMPARE(asked.at(1).header("Authorization"), "Bearer " + kNextToken.toUtf8());
    }

    // The report dialog of a vote the first person gave, open when that
    // person signs out and the next signs in: it closes with the sign-in,
    // nothing of it is left in front of the next person, and the vote goes
    // to the account that gave it.
    void reportDialogEndsWithItsSignIn()
    {
        settings::kShowOCRFeedback.setValue(true);
        const auto restore = qScopeGuard([] { settings::kShowOCRFeedback.setValue(false); });
        QVERIFY(viewNewVuza());
        bool closedBySignOut = false;
        QTimer driver;
        connect(&driver, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<ReportDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            driver.stop();
            dialog->form()->edit_report->setPlainText(QStringLiteral("A note of the first"));
            const QPointer<ReportDialog> open(dialog);
            signOut();
            signIn(kNextEmail, kNextToken);
            closedBySignOut = QTest::qWaitFor([open] { return !open || !open->isVisible(); }, 5000);
            if (!closedBySignOut) // what the next person would do with it
                open->form()->but_send->click();
        });
        driver.start(20);
        QTest::mouseClick(view()->form()->but_thumbs_down, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!driver.isActive(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!g_service->service.requests("POST", "/v1/user/ocr_feedback").isEmpty(),
                                 20000);
        QVERIFY(closedBySignOut);
        QVERIFY(!QApplication::activeModalWidget());
        for (const standin::RecordedRequest& request :
             g_service->service.requests("POST", "/v1/user/ocr_feedback")) {
            QCOMPARE(request.header("Authorization"), "Bearer " + kFirstToken.toUtf8());
            QCOMPARE(request.json(), (QJsonObject{{"vuza_id", g_votedVuza}, {"ocr_feedback", 0}}));
        }
    }

    // What the first person typed on the text page and on the edit page and
    // did not save is gone when the next person signs in, and when the first
    // comes back.
    void draftsAreForgottenAtSignOut()
    {
        QVERIFY(viewFirstVuza());
        QTest::mouseClick(view()->resultRows().at(0).editButton, Qt::LeftButton);
        QTRY_COMPARE(window()->currentPage(), int(EditPage));
        auto* edited = window()->editPage()->findChild<QPlainTextEdit*>(QStringLiteral("editor"));
        const QString stored = edited->toPlainText();
        edited->setFocus();
        edited->moveCursor(QTextCursor::End);
        QTest::keyClicks(edited, QStringLiteral("+1"));
        QCOMPARE(edited->toPlainText(), stored + QStringLiteral("+1"));
        window()->showCreatePage(false);
        auto* typed = window()->createPage()->findChild<QPlainTextEdit*>(QStringLiteral("editor"));
        typed->setFocus();
        QTest::keyClicks(typed, QStringLiteral("a note of the first"));
        window()->showGallery();

        signOut();
        signIn(kNextEmail, kNextToken);
        QVERIFY(openWindow());
        QTest::mouseClick(window()->page(GalleryPage)->findChild<QPushButton*>(QStringLiteral("createVuzaButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(window()->currentPage(), int(CreatePage));
        QCOMPARE(typed->toPlainText(), QString());
        window()->showGallery();

        signOut();
        signIn(kFirstEmail, kFirstToken);
        QTRY_VERIFY_WITH_TIMEOUT(app()->historyStore()->findVuza(g_firstVuza), 20000);
        QVERIFY(viewFirstVuza());
        QTest::mouseClick(view()->resultRows().at(0).editButton, Qt::LeftButton);
        QTRY_COMPARE(window()->currentPage(), int(EditPage));
        QCOMPARE(edited->toPlainText(), stored);
    }

    // A scan the service fails is told once: by the page's banner while the
    // page is in sight, by the tray's balloon when the person has left it.
    void failedScanIsToldOnce_data()
    {
        QTest::addColumn<bool>("leavesThePage");
        QTest::newRow("the page in sight") << false;
        QTest::newRow("the page left") << true;
    }

    void failedScanIsToldOnce()
    {
        QFETCH(bool, leavesThePage);
        standin::Fault failure;
        failure.status = 500;
        failure.body = "Internal Server Error";
        failure.exactBody = true;
        failure.delayMs = 1000;
        failure.times = 1;
        g_service->service.setFault("POST", "/v1/vuzas/strokes", failure);
        const int balloons = recordingTray()->balloons.size();
        QVERIFY(drawAndScan());
        if (leavesThePage)
            QTest::mouseClick(handwriting()->findChild<QPushButton*>(QStringLiteral("exitButton")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(handwriting()->overlay()->errorLabel()->maximumHeight(), 100, 20000);
        QTRY_VERIFY(!handwriting()->isScanning());
        QCOMPARE(recordingTray()->balloons.size(), balloons + (leavesThePage ? 1 : 0));
        if (leavesThePage)
            QCOMPARE(recordingTray()->balloons.last().text, APIHandler::kGenericErrorText);
        else // kept in the build folder for a look
            window()->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/failed-scan.png"));
        QVERIFY(recordedBoxes().isEmpty());
    }
};

VELQUOR_APPLICATION_TEST_MAIN(TestSignedOutWork)
#include "tst_signedoutwork.moc"
