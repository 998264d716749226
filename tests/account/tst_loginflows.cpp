// Each way of signing in, end to end: the real dialog on screen, the
// stand-in service over HTTP, keys typed into the focused widget and the
// real buttons clicked. Every way ends in one `loggedIn` with the
// normalised e-mail and a token the service accepts, and the dialog gone;
// the errors a user meets on the way appear in the dialog's own words.
#include "accounttestkit.h"
#include "forgotpassinfowidget.h"
#include "forgotpasswidget.h"
#include "logindialog.h"
#include "loginwidget.h"
#include "loginwithbrowserwidget.h"
#include "mfabackupcodeswidget.h"
#include "mfabackupcodewidget.h"
#include "mfaemailverificationwidget.h"
#include "mfatotpverificationwidget.h"
#include "settingskeys.h"
#include "testmain.h"
#include "windowfocus.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QUrlQuery>

using accounttestkit::kPassword;
using accounttestkit::keyIntoFocus;
using accounttestkit::typeIntoFocus;

class TestLoginFlows : public QObject
{
    Q_OBJECT

public slots:
    // Browser pages come here instead of a browser.
    void openUrl(const QUrl& url) { opened.append(url); }

private:
    // One service for the whole run: started in initTestCase and reset in init, so requests, mails
    // and changed rules of one test do not count in the next.
    accounttestkit::Standin standin;
    // Filled by openUrl with the newest address last; openedLoginId reads only that last one.
    QList<QUrl> opened;
    // A QPointer, because the dialog deletes itself after a sign-in. It then turns null, which
    // verifySignedIn waits for and which makes the delete in cleanup harmless.
    QPointer<LoginDialog> dialog;
    // Outlives the dialog it listens to, so the recorded arguments can still be read once the
    // dialog is gone.
    std::unique_ptr<QSignalSpy> logins;

    // Finds a dialog page by its C++ type. The result is null when there is no such child, and
    // callers use it without a check, so T has to be a page the dialog has already built.
    template <class T> T* page() { return dialog->findChild<T*>(); }
    // The search starts at the page and not at the dialog because object names repeat between
    // pages: "continueButton" exists on the e-mail code, backup code and new codes pages. The word
    // template is needed since the type of page<T>() depends on T.
    template <class T> QPushButton* button(const char* name) { return page<T>()->template findChild<QPushButton*>(name); }
    template <class T> QLabel* label(const char* name) { return page<T>()->template findChild<QLabel*>(name); }
    // The index in the stacked widget, which the tests compare with the page values of
    // LoginDialog.
    int currentPage() { return dialog->findChild<QStackedWidget*>("mainFrame")->currentIndex(); }
    // Looks in the login page only; the forgotten password page has an "emailLineEdit" of its own.
    QLineEdit* field(const char* name) { return page<LoginWidget>()->findChild<QLineEdit*>(name); }

    void openDialog()
    {
        // Created without a parent. It goes away by itself after a sign-in, otherwise cleanup
        // deletes it.
        dialog = new LoginDialog(true);
        // Connected before the dialog is shown, so that no loggedIn can be missed.
        logins = std::make_unique<QSignalSpy>(dialog.data(), &LoginDialog::loggedIn);
        // A short pause between status requests lets browserLogin see two of them, and the
        // finished sign-in, without a long wait.
        page<LoginWithBrowserWidget>()->setPollInterval(50);
        dialog->show();
        // Keys go to whichever widget has the focus, so the window has to be active before
        // anything is typed. The focus may arrive a little later, hence the retrying check that
        // follows.
        QVERIFY(activateWindowForKeys(dialog));
        QTRY_VERIFY(field("emailLineEdit")->hasFocus());
    }

    // Types the address and the password the way a person does and clicks
    // "Log in".
    void typePasswordLogin(const QString& email, const QString& password)
    {
        // Typing starts only once the address field has the focus; the Tab afterwards also tests
        // that the password field is next in the tab order.
        QTRY_VERIFY(field("emailLineEdit")->hasFocus());
        typeIntoFocus(email);
        keyIntoFocus(Qt::Key_Tab);
        QVERIFY(field("passwordLineEdit")->hasFocus());
        typeIntoFocus(password);
        QTest::mouseClick(button<LoginWidget>("loginButton"), Qt::LeftButton);
    }

    // One `loggedIn` with the e-mail and a token of a signed-in user, and
    // the dialog gone.
    void verifySignedIn(const QString& email)
    {
        // The spy exists only after openDialog, so this guards against a test that calls the
        // helper without it.
        QVERIFY(logins);
        // QSignalSpy::wait waits for a further emission. If loggedIn has already come, waiting
        // would run into the ten seconds and fail, so it is done only while the list is empty.
        if (logins->isEmpty())
            QVERIFY(logins->wait(10000));
        // The deletion may need another turn of the event loop. Counting after it means that a
        // second loggedIn sent while the dialog was closing would be noticed as well.
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(logins->count(), 1);
        QCOMPARE(logins->first().at(0).toString(), email);
        // Argument 0 is the e-mail, argument 1 the token. The token is tried on the service's user
        // route, so a string that merely looks like a token does not pass.
        QCOMPARE(standin.userRouteStatus(logins->first().at(1).toString()), 200);
    }

    // Boxes are numbered from 1 to 6, not from 0: n = 1 gives "codeNumber1LineEdit". It takes a
    // plain QWidget because the e-mail and authenticator pages use the same names.
    QLineEdit* codeBox(QWidget* codePage, int n)
    {
        return codePage->findChild<QLineEdit*>(QString("codeNumber%1LineEdit").arg(n));
    }

    // The login id of the browser page the handler was given.
    QString openedLoginId()
    {
        // Empty means that no usable page has been opened yet, so tests can poll this until the
        // browser request arrives.
        if (opened.isEmpty())
            return QString();
        const QUrl url = opened.last();
        // The address without its query must be exactly the service's own "/login". A page opened
        // there with "?login_id=abc" yields "abc"; any other page yields an empty string.
        if (url.toString(QUrl::RemoveQuery) != standin.service.url().toString() + "/login")
            return QString();
        return QUrlQuery(url).queryItemValue("login_id");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(standin.start());
        // Qt calls the handler by its name, so openUrl has to remain a slot that takes a QUrl.
        // Both schemes are registered so that neither kind of page starts a real browser.
        QDesktopServices::setUrlHandler("http", this, "openUrl");
        QDesktopServices::setUrlHandler("https", this, "openUrl");
    }

    void init()
    {
        standin.reset();
        opened.clear();
        // The staging choice is a stored setting and would otherwise carry over from one test, or
        // one run, to the next.
        settings::kSetStagingAPI.remove();
    }

    void cleanup()
    {
        // Needed for tests that end without a sign-in or stop at a failed check; after a sign-in
        // the pointer is already null.
        delete dialog;
        logins.reset();
        // The function set by the backup codes test refers to that test's local variables, so it
        // must not stay installed after the test has returned.
        MfaBackupCodesWidget::setSaveFileQuestion({});
    }

    void passwordLogin()
    {
        openDialog();
        typePasswordLogin("  Person@Example.ORG ", kPassword);
        verifySignedIn("person@example.org");
        const standin::RecordedRequest sent = standin.service.requests("POST", "/v1/user/login").first();
        QCOMPARE(sent.json().value("password").toString(), kPassword);
        QVERIFY(!sent.hasHeader("Authorization"));
    }

    // A maker's address may choose staging; changing the address to any
    // other hides the box, and then the sign-in must stay on production.
    void hiddenStagingBoxSendsNobodyToStaging()
    {
        openDialog();
        auto* staging = page<LoginWidget>()->findChild<QCheckBox*>("stagingButton");
        QVERIFY(!staging->isVisible());
        typeIntoFocus("someone" + LoginWidget::makerDomain());
        QVERIFY(staging->isVisible());
        // The click goes 8 pixels from the left edge at half height, onto the box itself. A check
        // box wider than its text does not react to a click in the empty space at its centre.
        QTest::mouseClick(staging, Qt::LeftButton, {}, QPoint(8, staging->height() / 2));
        QVERIFY(staging->isChecked());
        QTest::mouseClick(field("emailLineEdit"), Qt::LeftButton);
        // Select all, so that the next typing replaces the maker's address instead of adding to
        // it. The box is then hidden while still ticked, which is the state this test is about.
        QTest::keyClick(field("emailLineEdit"), Qt::Key_A, Qt::ControlModifier);
        typeIntoFocus("person@example.org");
        QVERIFY(!staging->isVisible());
        keyIntoFocus(Qt::Key_Tab);
        typeIntoFocus(kPassword);
        keyIntoFocus(Qt::Key_Return);
        verifySignedIn("person@example.org");
        QCOMPARE(settings::kSetStagingAPI.value(), false);
        QCOMPARE(standin.service.requests("POST", "/v1/user/login").size(), 1);
    }

    // The second row is the organisation's member, whose password sign-in is refused in
    // organisationRefusalShownWhole and who therefore needs the browser way.
    void browserLogin_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::newRow("password on the accounts site") << "person@example.org" << kPassword;
        QTest::newRow("organisation sign-on") << "member@organisation.example" << "";
    }
    void browserLogin()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        openDialog();
        QTest::mouseClick(button<LoginWidget>("loginWithBrowserButton"), Qt::LeftButton);
        QCOMPARE(currentPage(), int(LoginDialog::LoginWithBrowserPage));
        QTRY_VERIFY(!openedLoginId().isEmpty());
        QCOMPARE(label<LoginWithBrowserWidget>("titleLabel")->text(), QString("Finish login in the browser"));
        // Two status requests show that the dialog keeps asking while the sign-in is unfinished.
        // Only then does the test sign in on the page, so the result has to come from a later
        // request.
        QTRY_VERIFY(standin.service.requests("GET", "/v1/user/logins/{uuid}").size() >= 2); // still pending
        QCOMPARE(standin.signInOnPage(openedLoginId(), email, password), 200);
        verifySignedIn(email);
        const QString clientId = standin.service.requests("POST", "/v1/user/logins").first().json().value("client_id").toString();
        // A UUID in text form with braces: 32 hex digits, 4 hyphens and 2 braces make 38
        // characters.
        QCOMPARE(clientId.size(), 38);
        QVERIFY(clientId.startsWith('{') && clientId.endsWith('}'));
    }

    void expiredBrowserLoginStartsAgainWithTheSameClient()
    {
        openDialog();
        QTest::mouseClick(button<LoginWidget>("loginWithBrowserButton"), Qt::LeftButton);
        QTRY_VERIFY(!openedLoginId().isEmpty());
        const QString first = openedLoginId();
        // The service keeps its login processes by login id, so only the one this dialog opened
        // expires; the next status request then brings the message.
        standin.changeLoginArea([&](standin::LoginArea& area) { area.processes[first].expired = true; });
        QTRY_COMPARE(label<LoginWithBrowserWidget>("titleLabel")->text(), QString("Your login session has timed out."));
        QLabel* link = label<LoginWithBrowserWidget>("label");
        // QLabel returns the Markdown source, not the rendered text, so the link target is part of
        // the comparison.
        QCOMPARE(link->text(), QString("[Try again](#create_login_process)"));
        // A click on the link, where the centred text is.
        QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
        // The old address stays last in the list until the new page is opened, so a login id that
        // is merely not empty would not prove a new start.
        QTRY_VERIFY(openedLoginId() != first && !openedLoginId().isEmpty());
        const QList<standin::RecordedRequest> creates = standin.service.requests("POST", "/v1/user/logins");
        QCOMPARE(creates.size(), 2);
        // A retry makes a new login process but keeps the client id, so the service sees the same
        // client twice.
        QCOMPARE(creates.at(1).json().value("client_id"), creates.at(0).json().value("client_id"));
        QCOMPARE(standin.signInOnPage(openedLoginId(), "person@example.org", kPassword), 200);
        verifySignedIn("person@example.org");
    }

    void emailCodeFromTheOutbox()
    {
        openDialog();
        typePasswordLogin("code@example.org", kPassword);
        QTRY_COMPARE(currentPage(), int(LoginDialog::MfaEmailPage));
        auto* codePage = page<MfaEmailVerificationWidget>();
        QTRY_VERIFY(codeBox(codePage, 1)->hasFocus());
        const QString code = standin.lastMail("mfa_code").code;
        QCOMPARE(code.size(), 6);
        // All six digits are typed in one go into the first box; the focus has to move on by
        // itself for each digit to land in its own box. After the sixth it stays there, as there
        // is no seventh.
        typeIntoFocus(code);
        QVERIFY(codeBox(codePage, 6)->hasFocus());
        QTest::mouseClick(button<MfaEmailVerificationWidget>("continueButton"), Qt::LeftButton);
        verifySignedIn("code@example.org");
    }

    void authenticatorCodeDigitByDigitThenReturn()
    {
        openDialog();
        typePasswordLogin("app@example.org", kPassword);
        QTRY_COMPARE(currentPage(), int(LoginDialog::MfaTotpPage));
        auto* codePage = page<MfaTotpVerificationWidget>();
        QTRY_VERIFY(codeBox(codePage, 1)->hasFocus());
        const QString code = standin.lastMail("authenticator_code").code;
        for (int i = 0; i < code.size(); ++i) {
            // Box i + 1 must have the focus before digit i is typed: digit 0 goes into box 1,
            // which moves the focus to box 2 for digit 1, and so on.
            QVERIFY(codeBox(codePage, i + 1)->hasFocus());
            typeIntoFocus(code.mid(i, 1));
        }
        QVERIFY(logins->isEmpty()); // the sixth digit sends nothing by itself
        keyIntoFocus(Qt::Key_Return);
        verifySignedIn("app@example.org");
    }

    // A refused code is typed again by keys alone: the first box has the
    // focus with the boxes selected, each key replaces the digit it lands
    // on, and a pasted code fills the boxes.
    void refusedCodeTypedAgain_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QString>("mailKind");
        QTest::addColumn<bool>("paste");
        QTest::newRow("e-mail code, typed") << "code@example.org" << int(LoginDialog::MfaEmailPage) << "mfa_code" << false;
        QTest::newRow("e-mail code, pasted") << "code@example.org" << int(LoginDialog::MfaEmailPage) << "mfa_code" << true;
        QTest::newRow("authenticator, typed") << "app@example.org" << int(LoginDialog::MfaTotpPage) << "authenticator_code"
                                              << false;
        QTest::newRow("authenticator, pasted") << "app@example.org" << int(LoginDialog::MfaTotpPage)
                                               << "authenticator_code" << true;
    }
    void refusedCodeTypedAgain()
    {
        QFETCH(QString, email);
        QFETCH(int, codePage);
        QFETCH(QString, mailKind);
        QFETCH(bool, paste);
        openDialog();
        typePasswordLogin(email, kPassword);
        QTRY_COMPARE(currentPage(), codePage);
        QWidget* shownPage = dialog->findChild<QStackedWidget*>("mainFrame")->currentWidget();
        QTRY_VERIFY(codeBox(shownPage, 1)->hasFocus());
        const QString code = standin.lastMail(mailKind).code;
        QCOMPARE(code.size(), 6);
        // A code that is certain to be wrong: "000000", or "111111" in the rare case that the real
        // code is "000000".
        typeIntoFocus(code == "000000" ? "111111" : "000000");
        keyIntoFocus(Qt::Key_Return);
        QLabel* shown = shownPage->findChild<QLabel*>("messageLabel");
        QTRY_COMPARE(shown->text(), QString("The verification code is not correct."));
        // The page must be usable again after the refusal, or the second attempt could not be
        // typed.
        QVERIFY(shownPage->isEnabled());
        QVERIFY(codeBox(shownPage, 1)->hasFocus());
        // In each box the selected text equals the whole text, so whatever is typed next replaces
        // the old digit rather than being added to it.
        for (int n = 1; n <= 6; ++n)
            QCOMPARE(codeBox(shownPage, n)->selectedText(), codeBox(shownPage, n)->text());

        if (paste) {
            QApplication::clipboard()->setText(code);
            // The paste goes to the focused box, found to be the first one above; from there the
            // code must spread over all six.
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, Qt::Key_V, Qt::ControlModifier);
        } else {
            // The caret behind the first digit: the key still replaces it.
            keyIntoFocus(Qt::Key_End);
            typeIntoFocus(code);
        }
        // The whole code is in place and nothing has been signed in yet, so neither typing nor
        // pasting replaces the Return that follows.
        QCOMPARE(codeentryText(shownPage), code);
        QVERIFY(logins->isEmpty());
        keyIntoFocus(Qt::Key_Return);
        verifySignedIn(email);
        // One request for the refused code and one for the right code; a page that sent a code by
        // itself would make more.
        QCOMPARE(standin.service.requests("POST", "/v1/user/verify_mfa_code").size(), 2);
    }

    void backupCodeFromTheEmailCodePage()
    {
        openDialog();
        typePasswordLogin("code@example.org", kPassword);
        QTRY_COMPARE(currentPage(), int(LoginDialog::MfaEmailPage));
        QTest::mouseClick(button<MfaEmailVerificationWidget>("useBackupCodeButton"), Qt::LeftButton);
        QCOMPARE(currentPage(), int(LoginDialog::MfaBackupCodePage));
        QString backup;
        standin.changeLoginArea([&](standin::LoginArea& area) {
            // Any unused code of the account will do. It is copied out inside the callback, the
            // way these tests reach the service's login data.
            backup = area.backupCodes.value(standin.state.accountByEmail("code@example.org")->id).first();
        });
        auto* field = page<MfaBackupCodeWidget>()->findChild<QLineEdit*>("backupCodeLineEdit");
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // Typed without its hyphen, which the field has to put back. The removal works on a copy
        // because backup is compared with the field afterwards.
        typeIntoFocus(QString(backup).remove('-'));
        QCOMPARE(field->text(), backup);
        QTest::mouseClick(button<MfaBackupCodeWidget>("continueButton"), Qt::LeftButton);
        verifySignedIn("code@example.org");
    }

    // "I've saved them" by a click, or by Return as a person presses it: to
    // whatever has the focus, else to the window.
    void lastBackupCodeLeadsToNewCodesSaved_data()
    {
        QTest::addColumn<bool>("byReturn");
        QTest::newRow("click") << false;
        QTest::newRow("Return") << true;
    }
    void lastBackupCodeLeadsToNewCodesSaved()
    {
        QFETCH(bool, byReturn);
        QTemporaryDir folder;
        const QString file = folder.filePath("codes.txt");
        QString proposed;
        // Stands in for the file dialog, which would block the test. It records what would have
        // been offered, joined as caption|path|filter, and answers with a file in the temporary
        // folder.
        MfaBackupCodesWidget::setSaveFileQuestion([&](QWidget*, const QString& caption, const QString& offered, const QString& filter) {
            proposed = caption + "|" + offered + "|" + filter;
            return file;
        });
        openDialog();
        typePasswordLogin("app@example.org", kPassword);
        QTRY_COMPARE(currentPage(), int(LoginDialog::MfaTotpPage));
        const QString accountId = standin.state.accountByEmail("app@example.org")->id;
        // Leaves the account a single code. Using it up makes the service issue a new set, which
        // takes the dialog to the page with the new codes instead of closing it.
        standin.changeLoginArea([&](standin::LoginArea& area) { area.backupCodes[accountId] = QStringList{"LAST-0001"}; });
        QTest::mouseClick(button<MfaTotpVerificationWidget>("useBackupCodeButton"), Qt::LeftButton);
        QCOMPARE(currentPage(), int(LoginDialog::MfaBackupCodePage));
        // The way back names the method the user came from, here the authenticator page.
        QCOMPARE(button<MfaBackupCodeWidget>("useVerificationCodeButton")->text(), QString("Use Authenticator App"));
        QTRY_VERIFY(page<MfaBackupCodeWidget>()->findChild<QLineEdit*>("backupCodeLineEdit")->hasFocus());
        // The field turns this into "LAST-0001", the only code the account has left.
        typeIntoFocus("LAST0001");
        keyIntoFocus(Qt::Key_Return);
        QTRY_COMPARE(currentPage(), int(LoginDialog::MfaBackupCodesPage));
        QStringList fresh;
        standin.changeLoginArea([&](standin::LoginArea& area) { fresh = area.backupCodes.value(accountId); });
        QCOMPARE(fresh.size(), 8);
        QCOMPARE(label<MfaBackupCodesWidget>("backupCodesLabel")->text(), fresh.join('\n'));
        // The code was accepted, but loggedIn is held back until the user confirms having saved
        // the new codes.
        QVERIFY(logins->isEmpty());

        QTest::mouseClick(button<MfaBackupCodesWidget>("downloadButton"), Qt::LeftButton);
        QVERIFY(proposed.startsWith("Download backup codes|"));
        // Only the end of the path is compared, since the folder offered depends on the machine.
        QVERIFY(proposed.endsWith("/backup-codes.txt|Text files (*.txt)"));
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The file holds the same lines as the label. In the permission check below, the User
        // flags are masked out because Qt can report the running user's access in addition to the
        // Owner flags.
        QCOMPARE(saved.readAll(), fresh.join('\n').toUtf8());
        // A way into the account: readable by its owner alone, whatever the umask.
        QCOMPARE(saved.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (byReturn) {
            // No widget may have the focus after the download click; the key then goes to the
            // active window, which has to accept Return as well.
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : QApplication::activeWindow(), Qt::Key_Return);
        } else {
            QTest::mouseClick(button<MfaBackupCodesWidget>("continueButton"), Qt::LeftButton);
        }
        verifySignedIn("app@example.org");
    }

    void forgottenPasswordLinkThenBackToLogin()
    {
        openDialog();
        QTest::mouseClick(button<LoginWidget>("forgotPasswordButton"), Qt::LeftButton);
        QCOMPARE(currentPage(), int(LoginDialog::ForgotPassPage));
        // Searched from ForgotPassWidget, as the login page has a field with the same object name.
        auto* forgotField = dialog->findChild<ForgotPassWidget*>()->findChild<QLineEdit*>("emailLineEdit");
        QTRY_VERIFY(forgotField->hasFocus());
        typeIntoFocus(" Person@Example.org");
        keyIntoFocus(Qt::Key_Return);
        QTRY_COMPARE(currentPage(), int(LoginDialog::ForgotPassInfoPage));
        // The address was typed with a leading space and capitals; the page and the mail both have
        // to show the normalised form.
        QCOMPARE(label<ForgotPassInfoWidget>("le_email")->text(), QString("person@example.org"));
        QCOMPARE(standin.lastMail("password_reset").to, QString("person@example.org"));
        QTest::mouseClick(button<ForgotPassInfoWidget>("but_login"), Qt::LeftButton);
        QCOMPARE(currentPage(), int(LoginDialog::LoginPage));
        // The address is carried back so that it need not be typed again, while the password field
        // starts empty.
        QCOMPARE(field("emailLineEdit")->text(), QString("person@example.org"));
        QVERIFY(field("passwordLineEdit")->text().isEmpty());
        QVERIFY(logins->isEmpty());
    }

    void incorrectPasswordUnderTheField()
    {
        openDialog();
        typePasswordLogin("person@example.org", "wrong");
        QLabel* error = label<LoginWidget>("passwordErrorLabel");
        // The colour is what is waited for, because it tells whether the message is showing; a
        // label may hold text while it is not.
        QTRY_COMPARE(error->styleSheet(), QString("color: rgb(255, 54, 46);"));
        QCOMPARE(error->text(), QString("Incorrect password"));
        QVERIFY(field("passwordLineEdit")->styleSheet().contains("rgb(255, 54, 46)"));
        QCOMPARE(currentPage(), int(LoginDialog::LoginPage));
        QVERIFY(logins->isEmpty());
    }

    void unverifiedAddressOffersTheMailAgain()
    {
        openDialog();
        typePasswordLogin("unverified@example.org", kPassword);
        QLabel* error = label<LoginWidget>("loginErrorLabel");
        QTRY_COMPARE(error->text(), QString("Email is not verified"));
        QCOMPARE(error->styleSheet(), QString("color: rgb(255, 54, 46);"));
        QPushButton* resend = button<LoginWidget>("resendVerificationEmailButton");
        QVERIFY(resend->isVisible());
        // The resend is clicked only after the first reply is finished with, so that the two
        // requests do not overlap.
        QTRY_VERIFY(button<LoginWidget>("loginButton")->isEnabled()); // the reply is handled
        QTest::mouseClick(resend, Qt::LeftButton);
        QVERIFY(!resend->isVisible());
        QTRY_VERIFY(!standin.lastMail("verification").link.isEmpty());
        QCOMPARE(standin.lastMail("verification").to, QString("unverified@example.org"));
        QTRY_VERIFY(button<LoginWidget>("loginButton")->isEnabled());
        // The old error must be out of sight after the resend, which the page does by colour and
        // not by clearing the text.
        QCOMPARE(error->styleSheet(), QString("color: white;"));
    }

    // Return in a field does that page's action once and nothing else: the
    // dialog's buttons (first among them "Forgot your password?") are never
    // clicked by it, so the answer's message is seen on the page typed on.
    void returnInAFieldRunsThePagesActionOnce_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("errorLabel");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("down");
        QTest::newRow("mistyped password") << "person@example.org" << "wrong" << "passwordErrorLabel"
                                           << "Incorrect password" << false;
        QTest::newRow("unverified address") << "unverified@example.org" << kPassword << "loginErrorLabel"
                                            << "Email is not verified" << false;
        QTest::newRow("service down") << "person@example.org" << kPassword << "loginErrorLabel" << "Network error"
                                      << true;
    }
    void returnInAFieldRunsThePagesActionOnce()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, errorLabel);
        QFETCH(QString, message);
        QFETCH(bool, down);
        openDialog();
        // Far longer than the checks take, so the message cannot time out before it is compared.
        page<LoginWidget>()->setErrorTimeout(60000);
        typeIntoFocus(email);
        keyIntoFocus(Qt::Key_Tab);
        typeIntoFocus(password);
        // The temporary byte array lives until the end of this statement, long enough for the
        // lookup by name.
        QLabel* error = label<LoginWidget>(errorLabel.toLatin1().constData());
        const auto pressReturn = [&] {
            keyIntoFocus(Qt::Key_Return);
            QTRY_COMPARE(error->text(), message);
        };
        // whileDown runs the same key press with the service stopped. The message has to be
        // awaited inside it, before the service returns.
        if (down)
            QVERIFY(standin.whileDown(pressReturn));
        else
            pressReturn();
        QCOMPARE(currentPage(), int(LoginDialog::LoginPage));
        QCOMPARE(field("emailLineEdit")->text(), email);
        QVERIFY(field("passwordLineEdit")->hasFocus());
        // With the service down no request can be recorded, hence 0; otherwise exactly 1, so
        // Return did not send the login twice.
        QCOMPARE(standin.service.requests("POST", "/v1/user/login").size(), down ? 0 : 1);
        // A reset mail would mean that Return had also set off the "Forgot your password?" button.
        QVERIFY(standin.lastMail("password_reset").to.isEmpty());
        QVERIFY(logins->isEmpty());
    }

    // The service's refusal of a password sign-in for an organisation's
    // member is shown whole, however long.
    void organisationRefusalShownWhole()
    {
        openDialog();
        typePasswordLogin("member@organisation.example", kPassword);
        QLabel* error = label<LoginWidget>("loginErrorLabel");
        QTRY_COMPARE(error->styleSheet(), QString("color: rgb(255, 54, 46);"));
        QVERIFY(error->text().endsWith("Please use \"Log in with browser\"."));
        QCoreApplication::processEvents(); // the page's layout
        const QRect room = error->contentsRect();
        // Measures the text wrapped to the label's width. Too much text shows as height: three
        // lines of 17 pixels need 51 and would fail in a room 40 high. A single word too long for
        // the line shows as width.
        const QRect needed = error->fontMetrics().boundingRect(room, Qt::TextWordWrap, error->text());
        QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
                 qPrintable(QString("%1 x %2 in %3 x %4").arg(needed.width()).arg(needed.height()).arg(room.width()).arg(room.height())));
        auto* loginPage = page<LoginWidget>();
        // The label may be large enough for its text and still reach beyond the page, so its
        // rectangle is also checked in the page's coordinates.
        QVERIFY(loginPage->rect().contains(QRect(error->mapTo(loginPage, QPoint(0, 0)), error->size())));
    }

    void networkDownOnPasswordLogin()
    {
        openDialog();
        QLabel* error = label<LoginWidget>("loginErrorLabel");
        // The failure has to be seen before the service comes back, so both the typing and the
        // wait are inside the callback.
        QVERIFY(standin.whileDown([&] {
            typePasswordLogin("person@example.org", kPassword);
            QTRY_COMPARE(error->text(), QString("Network error"));
        }));
        QCOMPARE(error->styleSheet(), QString("color: rgb(255, 54, 46);"));
        QTRY_VERIFY(button<LoginWidget>("loginButton")->isEnabled());
        // Nothing is typed again: this click succeeds only if the page kept the address and
        // password through the failure.
        QTest::mouseClick(button<LoginWidget>("loginButton"), Qt::LeftButton); // the network is back
        verifySignedIn("person@example.org");
    }

    void codeErrorsInTheServicesWords_data()
    {
        QTest::addColumn<int>("mistake");
        // The number selects the mistake that codeErrorsInTheServicesWords sets up. Row 3 has no
        // fixed message, as its text includes the network error, and is matched by a pattern
        // instead.
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong code") << 0 << "The verification code is not correct.";
        QTest::newRow("expired code") << 1 << "The verification code has expired. Please request a new one.";
        QTest::newRow("resend limit") << 2 << "Too many attempts. Please try again in a minute.";
        QTest::newRow("network down") << 3 << "";
    }
    void codeErrorsInTheServicesWords()
    {
        QFETCH(int, mistake);
        QFETCH(QString, message);
        openDialog();
        typePasswordLogin("code@example.org", kPassword);
        QTRY_COMPARE(currentPage(), int(LoginDialog::MfaEmailPage));
        auto* codePage = page<MfaEmailVerificationWidget>();
        codePage->setMessageTimeout(60000);
        QTRY_VERIFY(codeBox(codePage, 1)->hasFocus());
        QString code = standin.lastMail("mfa_code").code;
        // The same choice as in refusedCodeTypedAgain: a code that cannot equal the real one.
        if (mistake == 0)
            code = code == "000000" ? "111111" : "000000";
        // Changed after the code has been mailed, so the right code is typed and only its age is
        // refused.
        if (mistake == 1)
            standin.changeLoginArea([](standin::LoginArea& area) { area.codeLifetimeMs = -1; });
        // Only the connection of the code check is cut; the password step before it has already
        // gone through normally.
        if (mistake == 3)
            standin.dropConnection("POST", "/v1/user/verify_mfa_code");
        typeIntoFocus(code);
        // The resend limit is met through the resend button, so this row never submits the typed
        // code. With a maximum of 0 the very first resend is refused.
        if (mistake == 2) {
            standin.changeLoginArea([](standin::LoginArea& area) { area.maxResends = 0; });
            QTest::mouseClick(codePage->findChild<QPushButton*>("resendCodeButton"), Qt::LeftButton);
        } else {
            QTest::mouseClick(button<MfaEmailVerificationWidget>("continueButton"), Qt::LeftButton);
        }
        QLabel* shown = label<MfaEmailVerificationWidget>("messageLabel");
        QTRY_VERIFY(shown->isVisible());
        QVERIFY(codePage->isEnabled());
        QCOMPARE(shown->styleSheet(), QString("color: rgb(255, 54, 46);"));
        // The pattern asks for an error number that does not start with 0, followed by some
        // description: "net error: 2 Connection closed" fits, "net error: 0" does not. The
        // description itself is left open.
        if (mistake == 3)
            QVERIFY2(QRegularExpression("^Verify MFA code failed, net error: [1-9][0-9]* \\S.*$").match(shown->text()).hasMatch(),
                     qPrintable(shown->text()));
        else
            QCOMPARE(shown->text(), message);
        QCOMPARE(codeentryText(codePage), code); // the boxes keep what they hold
        QVERIFY(logins->isEmpty());
    }

    void resentCodeArrivesAndCounts()
    {
        openDialog();
        typePasswordLogin("code@example.org", kPassword);
        QTRY_COMPARE(currentPage(), int(LoginDialog::MfaEmailPage));
        auto* codePage = page<MfaEmailVerificationWidget>();
        const QString first = standin.lastMail("mfa_code").code;
        QTest::mouseClick(codePage->findChild<QPushButton*>("resendCodeButton"), Qt::LeftButton);
        QLabel* shown = label<MfaEmailVerificationWidget>("messageLabel");
        // This message comes with the service's answer, so the new mail can be read safely
        // afterwards.
        QTRY_COMPARE(shown->text(), QString("Resent verification code successfully."));
        QCOMPARE(shown->styleSheet(), QString("color: #676D8E;"));
        QCOMPARE(label<MfaEmailVerificationWidget>("codeExpirationLabel")->text(), QString("120 sec"));
        // Resent codes are recorded under a kind of their own, so this cannot pick up the first
        // mail by mistake.
        const QString resent = standin.lastMail("mfa_code_resent").code;
        QCOMPARE(resent.size(), 6);
        // The click on the resend button may have taken the focus, and typing goes wherever the
        // focus is.
        codeBox(codePage, 1)->setFocus();
        typeIntoFocus(resent);
        keyIntoFocus(Qt::Key_Return);
        verifySignedIn("code@example.org");
        Q_UNUSED(first);
    }

private:
    // Joins the six boxes in order. An empty box adds nothing, so a code with a gap comes out
    // shorter than six characters and does not equal the expected one.
    static QString codeentryText(QWidget* codePage)
    {
        QString text;
        for (int n = 1; n <= 6; ++n)
            text += codePage->findChild<QLineEdit*>(QString("codeNumber%1LineEdit").arg(n))->text();
        return text;
    }
};

// The class with Q_OBJECT is defined in a .cpp file and not in a header, so its moc file has to be
// included here, after the class.
VELQUOR_TEST_MAIN(TestLoginFlows)
#include "tst_loginflows.moc"
