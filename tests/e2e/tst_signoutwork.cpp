// Work that crosses a sign-out, as a person meets it: a handwriting scan or
// a DOCX export whose answer is slow, then "Log out" from the tray and a
// sign-in as another account through the login dialog. The first account's
// work ends there: the handwriting page is clean for the next person, no
// result or failure of the first account comes up for the second, and
// nothing of it is sent or polled with the second account's token.
#include "endtoend.h"
#include "testmain.h"

#include <QRegularExpression>

namespace {

const QString kNextEmail = QStringLiteral("busy@velquor.example");
// How long the slow answer is held back.
const int kSlowMs = 12000;

QString mainWindow()
{
    return QStringLiteral("^") + EndToEnd::kMainWindowTitle;
}

QString page(const QString& name)
{
    return QStringLiteral("^%1 - %2$").arg(EndToEnd::kWindowTitle, name);
}

bool slowDown(EndToEnd& e2e, const QString& method, const QString& path)
{
    return e2e.setStandinFault(QJsonObject{{QStringLiteral("method"), method},
                                           {QStringLiteral("path"), path},
                                           {QStringLiteral("delay_ms"), kSlowMs},
                                           {QStringLiteral("times"), 1}});
}

// "Log out" from the tray (the second entry from the bottom), then the
// second account signs in through the login dialog.
bool signOutAndInAsTheNext(EndToEnd& e2e)
{
    return e2e.chooseTrayMenuEntry({QStringLiteral("Up"), QStringLiteral("Up")})
           && e2e.signInThroughDialog(kNextEmail, EndToEnd::kDemoPassword)
           && !e2e.waitForSignIn(kNextEmail).isEmpty();
}

// Requests made with the second account's token, or none, on paths that
// start with `path`.
QStringList notTheFirstAccounts(EndToEnd& e2e, const QString& path)
{
    QStringList found;
    for (const standin::RecordedRequest& request : e2e.requests())
        if (request.path.startsWith(path)
            && request.header("Authorization") != "Bearer " + EndToEnd::kDemoToken.toUtf8())
            found << request.method + QLatin1Char(' ') + request.path + QLatin1Char(' ')
                         + QString::fromUtf8(request.header("Authorization"));
    return found;
}

// Waits as long as the held-back answer and what would follow it take; true
// when `happened` came meanwhile.
bool cameMeanwhile(const std::function<bool()>& happened)
{
    return QTest::qWaitFor(happened, kSlowMs + 10000);
}

} // namespace

class TestSignOutWork : public QObject
{
    Q_OBJECT
private slots:
    void scanAcrossSignOut()
    {
        EndToEnd e2e({/*tray*/ true});
        QVERIFY(e2e.isUp());
        e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
        QVERIFY(e2e.start());
        QVERIFY(e2e.click(e2e.trayIconPosition()));
        QVERIFY(e2e.waitForWindow(page(QStringLiteral("Vuzas Gallery"))));
        QVERIFY(e2e.clickWidgetUntilWindow(QStringLiteral("push button"), QStringLiteral("^Create Dize from drawing$"),
                                           page(QStringLiteral("Dize Create"))));
        const EndToEnd::Widget scan = e2e.waitForWidget(QStringLiteral("push button"), QStringLiteral("^Scan$"));
        QVERIFY(!scan.isNull());
        const QPoint middle = scan.center() - QPoint(0, 200);
        QVERIFY(e2e.drag(middle + QPoint(-120, -20), middle + QPoint(120, 20), {middle}));
        QVERIFY(e2e.drag(middle + QPoint(120, -20), middle + QPoint(-120, 20), {middle}));
        QVERIFY(slowDown(e2e, QStringLiteral("POST"), QStringLiteral("/v1/vuzas/strokes")));
        QVERIFY(e2e.click(scan.center()));
        QVERIFY(!e2e.waitForRequests(QStringLiteral("POST"), QStringLiteral("/v1/vuzas/strokes")).isEmpty());
        QVERIFY(!e2e.waitForWidget(QStringLiteral("push button"), QStringLiteral("^Scanning\\.\\.\\.$")).isNull());

        QVERIFY(signOutAndInAsTheNext(e2e));
        // The second person finds the handwriting page clean.
        QVERIFY(e2e.click(e2e.trayIconPosition()));
        QVERIFY(e2e.waitForWindow(mainWindow()));
        QVERIFY(e2e.clickWidgetUntilWindow(QStringLiteral("push button"), QStringLiteral("^Create Dize from drawing$"),
                                           page(QStringLiteral("Dize Create"))));
        QVERIFY(!e2e.waitForWidget(QStringLiteral("push button"), QStringLiteral("^Scan$")).isNull());
        QVERIFY(!e2e.waitForWidget(QStringLiteral("label"), QStringLiteral("^Handwrite your formula here\\.$")).isNull());
        e2e.screenshot(QStringLiteral("next-handwriting-page"));

        // The first account's answer comes to nothing: no vuza view, no poll
        // with the second token.
        QVERIFY2(!cameMeanwhile([&] {
                     return !e2e.windows(page(QStringLiteral("Dize View"))).isEmpty()
                            || !notTheFirstAccounts(e2e, QStringLiteral("/v1/vuzas/")).isEmpty();
                 }),
                 qPrintable(notTheFirstAccounts(e2e, QStringLiteral("/v1/vuzas/")).join(", ")));
        QVERIFY(!e2e.waitForWidget(QStringLiteral("push button"), QStringLiteral("^Scan$")).isNull());
        e2e.screenshot(QStringLiteral("next-after-the-answer"));
        QVERIFY(e2e.quit());
    }

    void docxExportAcrossSignOut()
    {
        EndToEnd e2e({/*tray*/ true});
        QVERIFY(e2e.isUp());
        QVERIFY(e2e.fakeDesktopOpener());
        e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
        QVERIFY(e2e.start());
        // A thin strip of the screen: the service reads an inline equation.
        QVERIFY(!e2e.captureByHotkey(QRect(200, 300, 400, 60)).method.isEmpty());
        QVERIFY(e2e.waitForActiveWindow(mainWindow(), 60000));
        QVERIFY(!e2e.waitForSettledRows(1, 60000).isEmpty());

        QVERIFY(slowDown(e2e, QStringLiteral("POST"), QStringLiteral("/v1/conversions")));
        QVERIFY(e2e.clickWidgetUntil(
            QStringLiteral("push button"), QStringLiteral("Open DOCX"),
            [&] { return !e2e.requests(QStringLiteral("POST"), QStringLiteral("/v1/conversions")).isEmpty(); },
            QStringLiteral("the DOCX export to start")));
        QVERIFY(signOutAndInAsTheNext(e2e));
        e2e.screenshot(QStringLiteral("next-signed-in"));

        // No failure of an export the second person never asked for, no
        // poll of the first account's conversion with the second token.
        QVERIFY2(!cameMeanwhile([&] {
                     return !e2e.windows(QStringLiteral("^Warning$")).isEmpty()
                            || !notTheFirstAccounts(e2e, QStringLiteral("/v1/conversions")).isEmpty();
                 }),
                 qPrintable(notTheFirstAccounts(e2e, QStringLiteral("/v1/conversions")).join(", ")));
        QVERIFY(e2e.openedAddresses().isEmpty());
        e2e.screenshot(QStringLiteral("next-after-the-answer"));
        QVERIFY(e2e.quit());
    }
};

VELQUOR_TEST_MAIN(TestSignOutWork)
#include "tst_signoutwork.moc"
