// A new user's first start: signed out, the login dialog comes up; the
// password of an account with an e-mailed second factor, then the code from
// the mail typed digit by digit; the next start asks nothing.
#include "endtoend.h"
#include "testmain.h"

class TestFirstStart : public QObject
{
    Q_OBJECT
private slots:
    void signInWithEmailedCode()
    {
        EndToEnd e2e({/*tray*/ true});
        QVERIFY(e2e.isUp());
        QVERIFY(e2e.start());

        // The login dialog carries the application's name alone.
        const QString loginDialog = QStringLiteral("^%1$").arg(EndToEnd::kWindowTitle);
        QVERIFY(e2e.waitForWindow(loginDialog));
        e2e.screenshot(QStringLiteral("login-dialog"));

        // The password, then the code from the mail typed digit by digit
        // (each box passes the focus on to the next).
        QVERIFY(e2e.signInThroughDialog(EndToEnd::kMfaEmailAccount, EndToEnd::kDemoPassword));
        const QString code = e2e.waitForMailCode(EndToEnd::kMfaEmailAccount);
        QCOMPARE(code.size(), 6);
        const QList<standin::RecordedRequest> verified =
            e2e.waitForRequests(QStringLiteral("POST"), QStringLiteral("/v1/user/verify_mfa_code"));
        QCOMPARE(verified.size(), 1);
        QCOMPARE(verified.first().json().value(QStringLiteral("pass_code")).toString(), code);
        const QString token = e2e.waitForSignIn(EndToEnd::kMfaEmailAccount);
        QVERIFY(!token.isEmpty());

        e2e.screenshot(QStringLiteral("signed-in"));

        // The next start asks nothing: no login dialog, no sign-in request,
        // the service is asked with the stored token.
        QVERIFY(e2e.quit());
        const int logins = e2e.requests(QStringLiteral("POST"), QStringLiteral("/v1/user/login")).size();
        const int before = e2e.requests().size();
        QVERIFY(e2e.start());
        QVERIFY(e2e.waitFor(
            [&] {
                const QList<standin::RecordedRequest> all = e2e.requests();
                for (int i = before; i < all.size(); ++i)
                    if (all.at(i).path == QLatin1String("/v1/user"))
                        return all.at(i).header("Authorization") == "Bearer " + token.toUtf8();
                return false;
            },
            20000, QStringLiteral("the user's account asked with the stored token")));
        QCOMPARE(e2e.requests(QStringLiteral("POST"), QStringLiteral("/v1/user/login")).size(), logins);
        QVERIFY(e2e.windows(loginDialog).isEmpty());
    }

    // Without a tray host the login dialog is all there is of the program:
    // closing it (Escape, as a person does) ends the program rather than
    // leaving it running with no window and no icon.
    void closingTheLoginDialogWithoutTrayQuits()
    {
        EndToEnd e2e({/*tray*/ false});
        QVERIFY(e2e.isUp());
        QVERIFY(e2e.start());
        const QString loginDialog = QStringLiteral("^%1$").arg(EndToEnd::kWindowTitle);
        QVERIFY(e2e.waitForWindow(loginDialog));
        QVERIFY(e2e.waitForActiveWindow(loginDialog));
        QVERIFY(e2e.key(QStringLiteral("Escape")));
        QCOMPARE(e2e.waitForExit(30000), 0);
    }
};

VELQUOR_TEST_MAIN(TestFirstStart)
#include "tst_firststart.moc"
