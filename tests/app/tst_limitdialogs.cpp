// The usage-limit dialogs of the application object, the upgrade page they
// lead to and the feedback entry, driven through their widgets against the
// stand-in service; each dialog is also saved as a picture in the build
// folder ("limits-*.png").
#include "applicationtest.h"
#include "repliesontheirway.h"

#include "apihandler.h"
#include "clientreports.h"
#include "feedbackdialog.h"
#include "latexresultdialog.h"
#include "limitdialogs.h"
#include "logindialog.h"
#include "messageboxes.h"
#include "pdfconverterframe.h"
#include "serveraddresses.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "shortcut.h"
#include "standinservice.h"
#include "urlrecorder.h"
#include "vuzahandwriteframe.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QUrlQuery>

namespace {

// Runs one application object in-process against a local service and checks what its limit,
// upgrade and feedback slots put on screen. The process is set up once with two accounts, a URL
// recorder and recorded message boxes. Each test then calls a slot or clicks a widget and reads
// the result from the open top-level widgets, the opened addresses or the log entries the service
// received. This state is shared by the tests, so init() and cleanup() bring back the starting
// point between them. The demo user is the default; a test that signs in the second user has to
// sign the demo user in again itself.
const QString kDemoEmail = QStringLiteral("demo@velquor.example");
const QString kDemoToken = QStringLiteral("velquor-demo-token");
const QString kOtherEmail = QStringLiteral("other@velquor.example");
const QString kOtherToken = QStringLiteral("other-token");
// Compared as plain text within the links' HTML, so the spelling, lower case included, has to
// match what the dialogs write.
const QString kBrand = QStringLiteral("#065f5c");

struct Service : ApplicationTestService
{
    QString accountId;
    // A second user, whose events are all of the test that signs it in.
    QString otherAccountId;
};
// Set by setUpProcess(). The helpers below use it without a null check, so that call has to come
// before them.
Service* g_service = nullptr;

// Pages opened in the browser.
UrlRecorder* g_urls = nullptr;


void setUpProcess()
{
    g_service = new Service;
    const standin::Account demo = g_service->state.addAccount(kDemoEmail, "velquor-demo", "Demo User");
    g_service->accountId = demo.id;
    g_service->state.addToken(kDemoToken, demo.id);
    g_service->otherAccountId = g_service->state.addAccount(kOtherEmail, "other-password").id;
    g_service->state.addToken(kOtherToken, g_service->otherAccountId);
    g_service->start();
    useOwnShortcuts(Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5);
    // Log events leave the client in batches. upgradeAddress() only polls for its event and does
    // not flush, so it depends on this interval being short enough for its wait.
    APIHandler::instance()->setFlushInterval(30);
    RecordingTrayIcon::install(true);
    Application::Intervals intervals;
    intervals.captureDelayMs = 10;
    intervals.retryDelayMs = 40;
    // Upgrade refreshes tick only in the test that shortens them.
    intervals.upgradeRefreshMs = 3600 * 1000;
    // The refresh interval of 3600 * 1000 ms is one hour, so the upgrade clicks of the other tests
    // cause no extra account reads while the program runs.
    Application::setIntervals(intervals);
    recordMessageBoxes();
    g_urls = new UrlRecorder;
    // Tests compare the opened list with addresses on the service and with the terms page, so the
    // schemes of both have to be listed here.
    g_urls->install({QStringLiteral("https"), QStringLiteral("http")});
}

// Calls the slot by name with a direct connection, so it has run when this returns. It does not
// sign out first: calling it while another user is signed in is how tests switch users.
void signIn(const QString& email = kDemoEmail, const QString& token = kDemoToken)
{
    QMetaObject::invokeMethod(testApplication(), "OnLoggedIn", Qt::DirectConnection, Q_ARG(QString, email),
                              Q_ARG(QString, token));
}

// The shown top-level dialogs built from one form.
QList<QDialog*> shownDialogs(const QString& form)
{
    QList<QDialog*> list;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        // The visibility check matters because a closed dialog lives on until its deferred
        // deletion runs; it must not be counted as open in the meantime.
        if (dialog && dialog->objectName() == form && dialog->isVisible())
            list << dialog;
    }
    return list;
}

// Every dialog of the form, shown or not (a parented one is no top level).
QList<QDialog*> allDialogs(const QString& form)
{
    QList<QDialog*> list;
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->objectName() == form)
            list << dialog;
    }
    return list;
}

// Log entries of one event name that reached "/v1/logs" (of one user).
QList<QJsonObject> loggedEvents(const QString& name, const QString& accountId = QString())
{
    // The entries are copied out while the state is locked, so callers can use the result without
    // holding the lock. An empty account id matches the entries of every user.
    QList<QJsonObject> found;
    auto guard = g_service->state.lock();
    for (const auto& entry : g_service->state.area<standin::ClientReports>().logEntries) {
        if (entry.object.value("event").toString() == name && (accountId.isEmpty() || entry.accountId == accountId))
            found << entry.object;
    }
    return found;
}

// The usage prompts of the second user: it signs in, so that prompts of
// earlier tests still on their way are not counted.
int otherUsersPrompts()
{
    // Events still waiting in the client would be missing from the count. Callers compare the
    // number at once, without polling, so they depend on this flush.
    APIHandler::flushLogs();
    return loggedEvents("upgrade_prompt", g_service->otherAccountId).size();
}

void save(QWidget* window, const QString& name)
{
    window->grab().save(QCoreApplication::applicationDirPath() + "/limits-" + name + ".png");
}

// A word-wrapped label shows all of its lines.
bool showsAllLines(QLabel* label)
{
    // Compares the height the text needs at the label's present width with the height it has. Text
    // that needs 60 pixels in a label 48 pixels high gives false, which means that lines are cut
    // off.
    return label->heightForWidth(label->contentsRect().width()) <= label->contentsRect().height();
}

// Clicks along the middle line of a label until one click lands on a link.
bool clickLink(QLabel* label, const std::function<bool()>& done)
{
    // Clicks at x = 2, 6, 10 and so on, which is fine enough to hit a word. The callback is asked
    // right after each click, so it has to report an effect that happens during the click itself;
    // stopping there keeps a link from being opened twice.
    for (int x = 2; x < label->width(); x += 4) {
        QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(x, label->height() / 2));
        if (done())
            return true;
    }
    return false;
}

void closeAll(const QString& form)
{
    // Deletes rather than closes, so the dialogs are gone on return without waiting for the event
    // loop, and hidden ones go too.
    for (QDialog* dialog : allDialogs(form))
        delete dialog;
}

QUrl upgradeUrl(const QString& page, const QString& errorId)
{
    // The id stands in double quotes inside the query value, and the address is always the demo
    // user's. A comparison with the full result therefore holds only while that user is signed in.
    return QUrl::fromUserInput(g_service->service.url().toString() + "/" + page + "?error_id=\"" + errorId
                               + "\"&expected_email=demo%40velquor.example");
}

void setAccount(int remaining, bool pro, int perMinute)
{
    // Changes the account on the service only; the application is not told. A test sees the effect
    // through the service's next answers, such as a refused recognition.
    g_service->state.updateAccount(g_service->accountId, [&](standin::Account& account) {
        account.remainingVuzas = remaining;
        account.pro = pro;
        account.recognitionsPerMinute = perMinute;
    });
}

} // namespace

class TestLimitDialogs : public QObject
{
    Q_OBJECT
public:
    // Public and static instead of a private slot, so Qt Test does not run it as a test function.
    static void beforeRun() { setUpProcess(); }

private slots:
    // Runs before each test function and again before each data row, so the recorded boxes and
    // addresses can be counted from zero in every row.
    void init()
    {
        g_service->service.clearFaults();
        recordedBoxes().clear();
        g_urls->opened.clear();
        // Signs in only when nobody is signed in. It does not replace the second user, which is
        // why tests that switch users end with signIn().
        if (!testApplication()->isSignedIn())
            signIn();
    }

    // Also runs after a failed row, so a dialog left open by an early return does not reach the
    // next one.
    void cleanup()
    {
        closeAll("MaxLimitWidget");
        closeAll("RateLimitWidget");
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<FeedbackDialog*>(widget))
                delete widget;
        }
        // The next row needs this to be empty: while a limit dialog is open, a further limit error
        // opens no new one.
        QTRY_VERIFY(!testApplication()->limitDialog());
        testApplication()->mainWindow()->hide();
        // Undoes the allowance, plan and rate set by limitsReachTheDialogs(), which would
        // otherwise have later recognitions refused.
        setAccount(50, false, 0);
    }

    // What the vuza-limit dialog shows for each id.
    void maxLimitDialog_data()
    {
        QTest::addColumn<QString>("errorId");
        QTest::addColumn<QString>("title");
        // Kept apart from the text because the two differ: the text label can be visible and still
        // empty, as in the PDF rows.
        QTest::addColumn<bool>("textShown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("button");
        const QString freeTitle = "You've reached your limit of free Vuzas this month!";
        const QString upgrade = "Upgrade my account";
        const QString extra = "Enable Extra Usage";
        // The only row whose text label is hidden.
        QTest::newRow("vuza_max_limit") << "vuza_max_limit" << freeTitle << false << QString() << upgrade;
        QTest::newRow("vuza_pro_max_limit")
            << "vuza_pro_max_limit" << "Dize Limit Reached" << true
            << "You have reached your subscription limit, to make more Vuzas you must enable extra usage.\n\n"
               "You can continue to use the editor for free, but without pasting Vuzas."
            << extra;
        QTest::newRow("vuza_org_max_limit")
            << "vuza_org_max_limit" << "Dize Limit Reached" << true
            << "Your organization has reached the Dize limit, to make more Vuzas an admin can enable extra usage."
               "\n\nYou can continue to use the editor for free, but without pasting Vuzas."
            << extra;
        QTest::newRow("pdf_page_max_limit") << "pdf_page_max_limit"
                                            << "You've reached your limit of free PDF pages this month!" << true
                                            << QString() << upgrade;
        QTest::newRow("pdf_page_pro_max_limit") << "pdf_page_pro_max_limit"
                                                << "You've reached your subscription limit of PDF pages!" << true
                                                << QString() << upgrade;
        QTest::newRow("pdf_page_org_max_limit") << "pdf_page_org_max_limit"
                                                << "Your organization has reached the limit of PDF pages!" << true
                                                << QString() << upgrade;
        // An unknown id gets the title and button of "vuza_max_limit", but its empty text label
        // stays visible.
        QTest::newRow("another id") << "something_else" << freeTitle << true << QString() << upgrade;
    }

    void maxLimitDialog()
    {
        QFETCH(QString, errorId);
        QFETCH(QString, title);
        QFETCH(bool, textShown);
        QFETCH(QString, text);
        QFETCH(QString, button);
        Application* app = testApplication();
        // A precondition for the parent check below: with the main window shown, the dialog would
        // get it as its parent.
        QVERIFY(!app->mainWindow()->isVisible());

        app->onMaxLimitError(errorId);
        // The guarded pointer turns null when the dialog is deleted, which is how the end of the
        // test sees that it is gone.
        QPointer<QDialog> dialog = app->limitDialog();
        QVERIFY(dialog);
        QCOMPARE(shownDialogs("MaxLimitWidget"), QList<QDialog*>{dialog.data()});
        QVERIFY(!dialog->parentWidget()); // the main window is hidden
        QCOMPARE(dialog->windowTitle(), QString());
        QCOMPARE(dialog->size(), QSize(536, 326));
        // Equal minimum and maximum sizes mean that the user cannot resize the dialog. The texts
        // therefore have to fit the fixed size, which the checks below make sure of.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!(dialog->windowFlags() & Qt::WindowContextHelpButtonHint));
        QVERIFY(!dialog->windowIcon().isNull());

        auto* titleLabel = dialog->findChild<QLabel*>("titleLabel");
        auto* textLabel = dialog->findChild<QLabel*>("textLabel");
        auto* upgradeButton = dialog->findChild<QPushButton*>("upgradeButton");
        QCOMPARE(titleLabel->text(), title);
        QCOMPARE(textLabel->isVisible(), textShown);
        QCOMPARE(textLabel->text(), text);
        QCOMPARE(upgradeButton->text(), button);
        QCOMPARE(upgradeButton->size(), QSize(250, 45));
        QVERIFY(showsAllLines(titleLabel));
        QVERIFY(!textShown || showsAllLines(textLabel));
        QVERIFY(upgradeButton->geometry().bottom() < dialog->height());
        save(dialog, errorId);

        // Escape closes it; the next error opens a new one.
        QTest::keyClick(dialog, Qt::Key_Escape);
        // Closing only schedules the deletion, so the pointer is polled while events are
        // processed.
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(!app->limitDialog());
    }

    // At most one vuza-limit dialog and one "upgrade_prompt" while it is
    // open; it lies above the main window when that is shown.
    void oneLimitDialogAtATime()
    {
        Application* app = testApplication();
        signIn(kOtherEmail, kOtherToken);
        // The exact counts 0, 1 and 2 in this test hold because no other test raises a vuza-limit
        // error as the second user.
        QCOMPARE(otherUsersPrompts(), 0);
        app->onMaxLimitError("vuza_max_limit");
        QPointer<QDialog> first = app->limitDialog();
        // The second error comes while the first dialog is open. It neither replaces the dialog
        // nor rewrites it: the title stays the free plan's although the new id is the pro one.
        app->onMaxLimitError("vuza_pro_max_limit");
        QCOMPARE(app->limitDialog(), first.data());
        QCOMPARE(shownDialogs("MaxLimitWidget").size(), 1);
        QCOMPARE(first->findChild<QLabel*>("titleLabel")->text(),
                 QString("You've reached your limit of free Vuzas this month!"));
        QCOMPARE(otherUsersPrompts(), 1);

        first->close();
        QTRY_VERIFY(first.isNull());
        QVERIFY(!app->limitDialog());

        app->mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(app->mainWindow()));
        app->onMaxLimitError("vuza_pro_max_limit");
        QVERIFY(app->limitDialog());
        QCOMPARE(app->limitDialog()->parentWidget(), static_cast<QWidget*>(app->mainWindow()));
        QCOMPARE(app->limitDialog()->findChild<QLabel*>("titleLabel")->text(), QString("Dize Limit Reached"));
        // Three errors give two prompts: one for each dialog opened and none for the error that
        // met an open dialog.
        QCOMPARE(otherUsersPrompts(), 2);
        app->mainWindow()->hide();
        // init() would leave the second user signed in, and later tests expect the demo user's
        // address in the upgrade page.
        signIn();
    }

    // The upgrade button opens the page for the id and closes the dialog.
    void upgradeAddress_data()
    {
        QTest::addColumn<QString>("errorId");
        QTest::addColumn<QString>("page");
        QTest::newRow("vuza_max_limit") << "vuza_max_limit" << "upgrade";
        QTest::newRow("vuza_pro_max_limit") << "vuza_pro_max_limit" << "upgrade";
        // The two organization ids lead to "organizations"; the other rows, unknown and empty ids
        // included, lead to "upgrade".
        QTest::newRow("vuza_org_max_limit") << "vuza_org_max_limit" << "organizations";
        QTest::newRow("pdf_page_max_limit") << "pdf_page_max_limit" << "upgrade";
        QTest::newRow("pdf_page_pro_max_limit") << "pdf_page_pro_max_limit" << "upgrade";
        QTest::newRow("pdf_page_org_max_limit") << "pdf_page_org_max_limit" << "organizations";
        QTest::newRow("another id") << "something_else" << "upgrade";
        QTest::newRow("empty id") << "" << "upgrade";
        // Unless it is escaped, the "#top" in this id would cut the address short and become its
        // fragment, and the email after it would be lost. The checks on path, fragment and number
        // of query items cover this.
        QTest::newRow("an id with a path, a query and a fragment") << "../x?expected_email=a@b.c#top" << "upgrade";
        QTest::newRow("an id with spaces and quotes") << "a \"b\" c" << "upgrade";
    }

    void upgradeAddress()
    {
        QFETCH(QString, errorId);
        QFETCH(QString, page);
        Application* app = testApplication();
        // The service keeps the log entries of earlier rows, so the test looks for one more than
        // before instead of a fixed number.
        const int actions = loggedEvents("upgrade_prompt_action").size();
        app->onMaxLimitError(errorId);
        QPointer<QDialog> dialog = app->limitDialog();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton*>("upgradeButton"), Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(g_urls->opened.size(), 1);
        const QUrl url = g_urls->opened.first();
        // Without the query, this compares scheme, host, port and path. The query is checked item
        // by item below, because its escaping varies with the id.
        QCOMPARE(url.toString(QUrl::RemoveQuery), upgradeUrl(page, QString()).toString(QUrl::RemoveQuery));
        QCOMPARE(url.path(), "/" + page);
        QCOMPARE(url.fragment(), QString());
        QCOMPARE(QUrlQuery(url).queryItems().size(), 2);
        const QUrlQuery query(url);
        // Decoding has to give back the id exactly, with the quotes as part of the value: an empty
        // id arrives as two quote characters.
        QCOMPARE(query.queryItemValue("error_id", QUrl::FullyDecoded), "\"" + errorId + "\"");
        QCOMPARE(query.queryItemValue("expected_email", QUrl::FullyDecoded), kDemoEmail);
        QTRY_COMPARE(loggedEvents("upgrade_prompt_action").size(), actions + 1);
        QCOMPARE(loggedEvents("upgrade_prompt_action").last().value("data").toObject(),
                 QJsonObject({{"button_id", "403_upgrade"}}));
    }

    // The main window's upgrade entries (gallery, vuza view) ask for the
    // free plan's page.
    void upgradeFromTheMainWindow()
    {
        emit testApplication()->mainWindow()->upgradeClicked();
        QCOMPARE(g_urls->opened, QList<QUrl>{upgradeUrl("upgrade", "vuza_max_limit")});
    }

    // After an upgrade click the account is read again once a tick, ten
    // times.
    void upgradeRefreshesTheAccountTenTimes()
    {
        const Application::Intervals saved = Application::intervals();
        Application::Intervals shortened = saved;
        shortened.upgradeRefreshMs = 20;
        Application::setIntervals(shortened);
        g_service->service.clearRequests();
        QVERIFY(QMetaObject::invokeMethod(testApplication(), "UpgradeClicked", Qt::DirectConnection));
        // Put back straight after the click, so a failure further down cannot leave the short
        // interval to later tests. The refresh already started keeps its 20 ms.
        Application::setIntervals(saved);
        // Ten ticks of 20 ms take about 200 ms; the ten seconds only leave room for a slow
        // machine.
        QTRY_COMPARE_WITH_TIMEOUT(g_service->service.requests("GET", "/v1/user").size(), 10, 10000);
        // No eleventh read comes: the tick has stopped and no read is on its way.
        for (const QTimer* timer : testApplication()->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
            QVERIFY(!(timer->isActive() && timer->interval() == shortened.upgradeRefreshMs));
        // The wait above ends as soon as the tenth request is seen, so an extra one could still be
        // under way. Once none is pending, the count is compared again.
        QTRY_COMPARE(repliesOnTheirWay(VelquorAPI::Provider::instance()->networkAccessManager(), "/v1/user"), 0);
        QCOMPARE(g_service->service.requests("GET", "/v1/user").size(), 10);
    }

    // Every rate error opens a dialog of its own with the service's message;
    // its links carry the brand colour, one opens the terms, the other the
    // feedback dialog.
    void rateLimitDialogs()
    {
        Application* app = testApplication();
        signIn(kOtherEmail, kOtherToken);
        // Taken before the errors and compared at the end: rate errors must not be logged as
        // upgrade prompts.
        const int prompts = otherUsersPrompts();
        app->onRateLimitError("You have made too many requests. Wait a little.");
        app->onRateLimitError("Second message.");
        const QList<QDialog*> dialogs = shownDialogs("RateLimitWidget");
        QCOMPARE(dialogs.size(), 2);
        QStringList messages;
        for (QDialog* dialog : dialogs) {
            QCOMPARE(dialog->windowTitle(), QString("Warning"));
            QCOMPARE(dialog->size(), QSize(603, 357));
            QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
            QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
            QVERIFY(!dialog->parentWidget());
            auto* message = dialog->findChild<QLabel*>("error_text");
            messages << message->text();
            QVERIFY(showsAllLines(message));
            const QString terms = dialog->findChild<QLabel*>("label_2")->text();
            QVERIFY2(terms.contains("text-decoration:none;color:" + kBrand), qPrintable(terms));
            QVERIFY(terms.contains("href=\"" + utils::termsUrl() + "\""));
            QVERIFY(dialog->findChild<QLabel*>("contact_us")->text().contains("text-decoration:none;color:" + kBrand));
        }
        // The order of top-level widgets is not fixed, so the messages are sorted before they are
        // compared.
        messages.sort();
        QCOMPARE(messages, QStringList({"Second message.", "You have made too many requests. Wait a little."}));
        save(dialogs.first(), "rate");

        QDialog* dialog = dialogs.first();
        // The clicks depend on where the links lie in the laid-out labels, so the window has to be
        // on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(clickLink(dialog->findChild<QLabel*>("label_2"), [] { return !g_urls->opened.isEmpty(); }));
        // The full list is compared, so this also shows that the terms page was opened exactly
        // once.
        QCOMPARE(g_urls->opened, QList<QUrl>{QUrl(utils::termsUrl())});

        auto feedbackShown = [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (qobject_cast<FeedbackDialog*>(widget) && widget->isVisible())
                    return true;
            }
            return false;
        };
        QVERIFY(clickLink(dialog->findChild<QLabel*>("contact_us"), feedbackShown));
        QVERIFY(clickLink(dialogs.last()->findChild<QLabel*>("contact_us"), feedbackShown));
        int feedbackDialogs = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            feedbackDialogs += qobject_cast<FeedbackDialog*>(widget) && widget->isVisible() ? 1 : 0;
        QCOMPARE(feedbackDialogs, 1);
        QVERIFY(!app->isIdle());
        QCOMPARE(otherUsersPrompts(), prompts);
        signIn();
    }

    // Signed out, the feedback entry asks to sign in, above the login dialog
    // when that is open.
    void feedbackWhileSignedOut()
    {
        Application* app = testApplication();
        QVERIFY(QMetaObject::invokeMethod(app, "LogOut", Qt::DirectConnection));
        QVERIFY(app->loginDialog());
        QVERIFY(QMetaObject::invokeMethod(app, "SendFeedbackClicked", Qt::DirectConnection));
        // Message boxes are recorded instead of shown, so the call returns at once and no modal
        // box blocks the test.
        QCOMPARE(recordedBoxes().size(), 1);
        QCOMPARE(recordedBoxes().first().kind, messageboxes::Kind::Information);
        QCOMPARE(recordedBoxes().first().parent, static_cast<QWidget*>(app->loginDialog()));
        QCOMPARE(recordedBoxes().first().title, QCoreApplication::applicationName());
        QCOMPARE(recordedBoxes().first().text, QString("Please log in to send us feedback.\r\nIf you cannot log in, please "
                                               "send us an email at support@velquor.example"));

        // With the login dialog gone there is no window to lie above, so the second box has to
        // come without a parent.
        delete app->loginDialog();
        QVERIFY(QMetaObject::invokeMethod(app, "SendFeedbackClicked", Qt::DirectConnection));
        QCOMPARE(recordedBoxes().size(), 2);
        QCOMPARE(recordedBoxes().last().parent, static_cast<QWidget*>(nullptr));
        for (QWidget* widget : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<FeedbackDialog*>(widget) || !widget->isVisible());
        signIn();
    }

    // The limits reach the dialogs from a recognition the service refuses
    // and from the pages of the main window.
    void limitsReachTheDialogs_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("shown"); // the title or the message

        QTest::newRow("allowance used up") << "allowance" << "MaxLimitWidget"
                                           << "You've reached your limit of free Vuzas this month!";
        QTest::newRow("pro allowance used up") << "pro allowance" << "MaxLimitWidget" << "Dize Limit Reached";
        QTest::newRow("over the rate") << "rate" << "RateLimitWidget"
                                       << "Too many requests in a minute: please wait a minute and try again.";
        QTest::newRow("handwriting page, quota") << "handwriting quota" << "MaxLimitWidget"
                                                 << "Dize Limit Reached";
        QTest::newRow("handwriting page, rate") << "handwriting rate" << "RateLimitWidget" << "Slow down.";
        QTest::newRow("PDF panel") << "pdf" << "MaxLimitWidget"
                                   << "You've reached your limit of free PDF pages this month!";
    }

    void limitsReachTheDialogs()
    {
        QFETCH(QString, source);
        QFETCH(QString, form);
        QFETCH(QString, shown);
        Application* app = testApplication();
        LatexResultDialog* window = app->mainWindow();
        auto recognize = [app] {
            QPixmap pixmap(320, 40);
            pixmap.fill(Qt::darkBlue);
            // Stays false if the slot cannot be called, so a changed slot signature fails the
            // caller's QVERIFY instead of passing unnoticed.
            bool sent = false;
            QMetaObject::invokeMethod(app, "RecognizeImage", Qt::DirectConnection, Q_RETURN_ARG(bool, sent),
                                      Q_ARG(QPixmap, pixmap), Q_ARG(bool, false), Q_ARG(bool, false));
            return sent;
        };
        if (source == "allowance" || source == "pro allowance") {
            // Both allowance rows leave no vuzas; only the plan differs, and it decides between
            // the free title and "Dize Limit Reached".
            setAccount(0, source == "pro allowance", 0);
            QVERIFY(recognize());
        } else if (source == "rate") {
            // With one recognition a minute, the first is accepted and the second refused. The
            // first has to finish without a dialog before the second is sent, so the dialog found
            // later can only come from the second.
            setAccount(50, false, 1);
            QVERIFY(recognize());
            QTRY_COMPARE(app->runningRecognitions(), 0);
            QVERIFY(shownDialogs(form).isEmpty());
            QVERIFY(recognize());
        } else if (source == "handwriting quota") {
            // The page's signal is emitted directly, so this tests only the connection from the
            // page to the dialog; the service takes no part.
            emit window->findChild<VuzaHandwriteFrame*>()->maxLimitError("vuza_org_max_limit");
        } else if (source == "handwriting rate") {
            emit window->findChild<VuzaHandwriteFrame*>()->rateLimitError("Slow down.");
        } else if (source == "pdf") {
            emit window->findChild<PdfConverterFrame*>()->maxLimitError("pdf_page_max_limit");
        }
        // The recognition rows wait for the service's answer, so the dialog is polled for. Exactly
        // one has to appear.
        QTRY_COMPARE_WITH_TIMEOUT(shownDialogs(form).size(), 1, 10000);
        QDialog* dialog = shownDialogs(form).first();
        const char* label = form == "MaxLimitWidget" ? "titleLabel" : "error_text";
        QCOMPARE(dialog->findChild<QLabel*>(label)->text(), shown);
        if (source == "rate")
            save(dialog, "rate-from-service");
        // A recognition still running could bring its answer after cleanup() and open a dialog in
        // the next row.
        QTRY_COMPARE(app->runningRecognitions(), 0);
    }
};

VELQUOR_APPLICATION_TEST_MAIN(TestLimitDialogs)
#include "tst_limitdialogs.moc"
