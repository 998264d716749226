// The pages' own rules, one table each: the backup-code formatter, the
// digit boxes of both code pages, what the password page makes of each
// reply, the forgot-password replies, and saving new backup codes when
// the write fails.
#include "accounttestkit.h"
#include "backupcodeformat.h"
#include "forgotpasswidget.h"
#include "loginwidget.h"
#include "loginwithbrowserwidget.h"
#include "pagemessage.h"
#include "mfabackupcodeswidget.h"
#include "mfaemailverificationwidget.h"
#include "mfatotpverificationwidget.h"
#include "testmain.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

namespace {

QLineEdit* box(QWidget* page, int n)
{
    return page->findChild<QLineEdit*>(QString("codeNumber%1LineEdit").arg(n));
}

// The boxes as "a|b|c|d|e|f".
QString boxTexts(QWidget* page)
{
    QStringList texts;
    for (int n = 1; n <= 6; ++n)
        texts << box(page, n)->text();
    return texts.join('|');
}

int focusedBox(QWidget* page)
{
    for (int n = 1; n <= 6; ++n) {
        if (box(page, n)->hasFocus())
            return n;
    }
    return 0;
}

// Runs steps on the code page: "k<text>" types into the focused box,
// "v<text>" pastes there, "B", "L", "R" press Backspace, Left, Right,
// "f<n>" focuses box n with its text selected, "c<n>" focuses box n with
// the caret after its text.
void runSteps(QWidget* page, const QStringList& steps)
{
    for (const QString& step : steps) {
        QWidget* focus = QApplication::focusWidget();
        const QString arg = step.mid(1);
        switch (step.at(0).toLatin1()) {
        case 'k':
            // One key at a time to whatever has the focus by then.
            for (const QChar c : arg)
                QTest::keyClicks(QApplication::focusWidget(), QString(c));
            break;
        case 'v':
            QApplication::clipboard()->setText(arg);
            QTest::keyClick(focus, Qt::Key_V, Qt::ControlModifier);
            break;
        case 'B': QTest::keyClick(focus, Qt::Key_Backspace); break;
        case 'L': QTest::keyClick(focus, Qt::Key_Left); break;
        case 'R': QTest::keyClick(focus, Qt::Key_Right); break;
        case 'f':
            box(page, arg.toInt())->setFocus();
            box(page, arg.toInt())->selectAll();
            break;
        case 'c':
            box(page, arg.toInt())->setFocus();
            box(page, arg.toInt())->end(false);
            break;
        }
    }
}

} // namespace

// A write that fails midway (file size limit) is reported and leaves the
// file that was there as it was.
VELQUOR_CHILD_CASE(savingCodesFailsMidway)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("codes.txt");
    QFile old(path);
    CHILD_VERIFY(old.open(QIODevice::WriteOnly) && old.write("old codes") == 9);
    old.close();
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, 16};
    CHILD_VERIFY(setrlimit(RLIMIT_FSIZE, &limit) == 0);

    MfaBackupCodesWidget::setSaveFileQuestion([&](QWidget*, const QString&, const QString&, const QString&) { return path; });
    MfaBackupCodesWidget page;
    page.setBackupCodes({"abcd-1234", "efgh-5678", "ijkl-9012", "mnop-3456", "qrst-7890", "uvwx-1357"});
    QString title;
    QString text;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    closer.start(20);
    page.saveBackupCodes();
    CHILD_COMPARE(title, QString("Warning"));
    CHILD_COMPARE(text, "Can't access the file " + path);
    CHILD_VERIFY(old.open(QIODevice::ReadOnly));
    CHILD_COMPARE(old.readAll(), QByteArray("old codes"));
    CHILD_COMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"codes.txt"});
    return 0;
}

class TestLoginPages : public QObject
{
    Q_OBJECT

public slots:
    // Browser pages come here instead of a browser.
    void openUrl(const QUrl& url) { opened.append(url); }

private:
    QList<QUrl> opened;
    accounttestkit::Standin standin;

    void showActive(QWidget* page)
    {
        page->show();
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page));
    }

    // Types the data row's steps into a code page's boxes and checks the
    // boxes' texts, the focus, the selection and the Continue button.
    template <class Page> void checkCodeBoxes()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, boxes);
        QFETCH(int, focus);
        QFETCH(QString, selected);
        QFETCH(bool, complete);
        QWidget host;
        auto& page = *new Page(&host);
        page.setAuthData("a@b.example", "token");
        showActive(&host);
        QTRY_COMPARE(focusedBox(&page), 1);
        runSteps(&page, steps);
        QCOMPARE(boxTexts(&page), boxes);
        QCOMPARE(focusedBox(&page), focus);
        QCOMPARE(box(&page, focus)->selectedText(), selected);
        QCOMPARE(page.template findChild<QPushButton*>("continueButton")->isEnabled(), complete);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(standin.start());
        QDesktopServices::setUrlHandler("http", this, "openUrl");
        QDesktopServices::setUrlHandler("https", this, "openUrl");
    }
    void init() { standin.reset(); }

    void backupCodeFormatting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("expectedCursor");
        QTest::newRow("four, no dash") << "abcd" << 4 << "abcd" << 4;
        QTest::newRow("fifth gets the dash") << "abcd1" << 5 << "abcd-1" << 6;
        QTest::newRow("typed after the dash") << "abcd-12" << 7 << "abcd-12" << 7;
        QTest::newRow("complete") << "abcd-1234" << 9 << "abcd-1234" << 9;
        QTest::newRow("case kept") << "AbCd1234" << 8 << "AbCd-1234" << 9;
        QTest::newRow("dash deleted, cursor after it") << "abcd1234" << 4 << "abcd-1234" << 4;
        QTest::newRow("paste with blanks and marks") << "ab c-d_1 2-3 4 5 6" << 18 << "abcd-1234" << 9;
        QTest::newRow("cut to eight") << "abcdefghij" << 10 << "abcd-efgh" << 9;
        QTest::newRow("accented letter removed, counted") << QString::fromUtf8("abcé1") << 5 << "abc1" << 4;
        QTest::newRow("cursor inside") << "abcd12345" << 2 << "abcd-1234" << 2;
        QTest::newRow("cursor past the end") << "ab" << 9 << "ab" << 2;
        QTest::newRow("empty") << "" << 0 << "" << 0;
        QTest::newRow("only marks") << "--__" << 4 << "" << 0;
    }
    void backupCodeFormatting()
    {
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(QString, expected);
        QFETCH(int, expectedCursor);
        const FormattedBackupCode formatted = formatBackupCode(text, cursor);
        QCOMPARE(formatted.text, expected);
        QCOMPARE(formatted.cursor, expectedCursor);
    }

    void emailCodeBoxes_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("boxes");
        QTest::addColumn<int>("focus");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("complete");
        QTest::newRow("six typed") << QStringList{"k123456"} << "1|2|3|4|5|6" << 6 << "6" << true;
        QTest::newRow("five typed") << QStringList{"k12345"} << "1|2|3|4|5|" << 6 << "" << false;
        QTest::newRow("typed behind a digit") << QStringList{"k1234", "c3", "k7"} << "1|2|3|7||" << 5 << "" << false;
        QTest::newRow("six pasted into box 1") << QStringList{"v123456"} << "1|2|3|4|5|6" << 6 << "6" << true;
        QTest::newRow("pairs with blanks pasted") << QStringList{"v12 34 56"} << "1|2| |3|4| " << 6 << " " << true;
        QTest::newRow("six pasted into box 4") << QStringList{"f4", "v123456"} << "|||1|2|3" << 6 << "3" << false;
        QTest::newRow("backspace in box 1") << QStringList{"k1", "f1", "B"} << "|||||" << 1 << "" << false;
        QTest::newRow("backspace in box 4") << QStringList{"k123456", "f4", "B"} << "1|2|3||5|6" << 3 << "3" << false;
        QTest::newRow("left in box 1") << QStringList{"f1", "L"} << "|||||" << 1 << "" << false;
        QTest::newRow("left steps back") << QStringList{"k12", "L"} << "1|2||||" << 2 << "2" << false;
        QTest::newRow("right in box 6") << QStringList{"k123456", "R"} << "1|2|3|4|5|6" << 6 << "" << true;
        QTest::newRow("right steps on") << QStringList{"k12", "f1", "R"} << "1|2||||" << 2 << "2" << false;
        QTest::newRow("letters count") << QStringList{"kab-?xy"} << "a|b|-|?|x|y" << 6 << "y" << true;
    }
    void emailCodeBoxes()
    {
        checkCodeBoxes<MfaEmailVerificationWidget>();
    }

    void totpCodeBoxes_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("boxes");
        QTest::addColumn<int>("focus");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("complete");
        QTest::newRow("six typed") << QStringList{"k123456"} << "1|2|3|4|5|6" << 6 << "6" << true;
        QTest::newRow("seventh replaces the sixth") << QStringList{"k1234567"} << "1|2|3|4|5|7" << 6 << "7" << true;
        QTest::newRow("six pasted") << QStringList{"v123456"} << "1|||||" << 2 << "" << false;
        QTest::newRow("typed behind a digit") << QStringList{"k12", "c1", "k9"} << "1|2||||" << 1 << "" << false;
        QTest::newRow("backspace in an empty box") << QStringList{"k12", "B"} << "1|2||||" << 3 << "" << false;
        QTest::newRow("backspace deletes in place") << QStringList{"k123456", "c4", "B"} << "1|2|3||5|6" << 4 << "" << false;
    }
    void totpCodeBoxes()
    {
        checkCodeBoxes<MfaTotpVerificationWidget>();
    }

    void incompleteCodeSendsNothing()
    {
        QWidget host;
        auto& page = *new MfaEmailVerificationWidget(&host);
        page.setAuthData("a@b.example", "token");
        showActive(&host);
        QTRY_COMPARE(focusedBox(&page), 1);
        runSteps(&page, {"k12345"});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::qWait(100);
        QCOMPARE(standin.service.requestCount(), 0);
        QVERIFY(!page.findChild<QLabel*>("messageLabel")->isVisible());
    }

    void countdownRunsDownAndStops()
    {
        MfaEmailVerificationWidget page;
        page.setTickInterval(1);
        page.setAuthData("a@b.example", "token");
        QLabel* left = page.findChild<QLabel*>("codeExpirationLabel");
        QCOMPARE(left->text(), QString("120 sec"));
        QTRY_COMPARE(left->text(), QString("0 sec"));
        QTest::qWait(20);
        QCOMPARE(left->text(), QString("0 sec"));
        page.setAuthData("a@b.example", "token");
        QCOMPARE(left->text(), QString("120 sec"));
    }

    void newerMessageKeepsItsFullTime()
    {
        QWidget page;
        auto* label = new QLabel(&page);
        PageMessage message(label, &page);
        message.setTimeout(300);
        page.show();
        message.show("first");
        QTest::qWait(200);
        message.show("second", false);
        QCOMPARE(label->styleSheet(), QString("color: #676D8E;"));
        QTest::qWait(150); // the first message's time is over
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), QString("second"));
        QTRY_VERIFY(!label->isVisible());
        message.show("third");
        QCOMPARE(label->styleSheet(), QString("color: rgb(255, 54, 46);"));
        message.show(QString()); // an empty text only hides
        QVERIFY(!label->isVisible());
    }

    void browserPageStates_data()
    {
        QTest::addColumn<QByteArray>("statusBody"); // answer of every poll
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("succeeded");
        QTest::newRow("completed") << QByteArray(R"({"status": "completed", "email": "e@x.example", "token": "t"})")
                                   << "" << 1;
        QTest::newRow("completed without token") << QByteArray(R"({"status": "completed", "email": "e@x.example"})")
                                                 << "An error occurred during the process." << 0;
        QTest::newRow("unknown status") << QByteArray(R"({"status": "odd"})") << "An error occurred during the process." << 0;
    }
    void browserPageStates()
    {
        QFETCH(QByteArray, statusBody);
        QFETCH(QString, title);
        QFETCH(int, succeeded);
        standin::Fault fault;
        fault.status = 200;
        fault.body = statusBody;
        fault.exactBody = true;
        standin.service.setFault("GET", "/v1/user/logins/{uuid}", fault);
        QWidget host;
        auto* page = new LoginWithBrowserWidget(&host);
        page->setPollInterval(10);
        QSignalSpy done(page, &LoginWithBrowserWidget::loginSucceeded);
        page->start();
        QCOMPARE(page->findChild<QLabel*>("titleLabel")->text(), QString("Opening browser..."));
        if (succeeded) {
            QVERIFY(done.wait(10000));
            QCOMPARE(done.first(), (QVariantList{"e@x.example", "t"}));
        } else {
            QTRY_COMPARE(page->findChild<QLabel*>("titleLabel")->text(), title);
            QCOMPARE(page->findChild<QLabel*>("label")->text(), QString("[Try again](#create_login_process)"));
        }
        QTest::qWait(50);
        QCOMPARE(standin.service.requests("GET", "/v1/user/logins/{uuid}").size(), 1);
        QCOMPARE(done.count(), succeeded);
    }

    void browserPagePollsWhilePendingAndStopsWhenLeft()
    {
        QWidget host;
        auto* page = new LoginWithBrowserWidget(&host);
        page->setPollInterval(10);
        QSignalSpy back(page, &LoginWithBrowserWidget::backButtonClicked);
        page->start();
        QTRY_VERIFY(standin.service.requests("GET", "/v1/user/logins/{uuid}").size() >= 5);
        QCOMPARE(page->findChild<QLabel*>("titleLabel")->text(), QString("Finish login in the browser"));
        page->findChild<QPushButton*>("backButton")->click();
        QCOMPARE(back.count(), 1);
        QTest::qWait(100);
        const int polls = standin.service.requests("GET", "/v1/user/logins/{uuid}").size();
        QTest::qWait(100);
        QCOMPARE(standin.service.requests("GET", "/v1/user/logins/{uuid}").size(), polls);
        QVERIFY(page->loginUrl().endsWith("/login?login_id="));
    }

    void passwordPageReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("topText");      // loginErrorLabel, when shown in red
        QTest::addColumn<QString>("passwordText"); // passwordErrorLabel, when shown in red
        QTest::addColumn<QString>("marked");       // "email", "password" or ""
        QTest::addColumn<bool>("resendShown");
        QTest::addColumn<QString>("signal");       // "loggedIn", "mfa" or ""
        auto errors = [](const char* id, const char* message) {
            return QJsonDocument(QJsonObject{{"errors", QJsonArray{QJsonObject{{"id", id}, {"message", message}}}}}).toJson();
        };
        QTest::newRow("token") << 200 << QByteArray(R"({"token": "t"})") << "" << "" << "" << false << "loggedIn";
        QTest::newRow("empty method") << 200 << QByteArray(R"({"token": "t", "mfa_method": ""})") << "" << "" << "" << false << "loggedIn";
        QTest::newRow("totp") << 200 << QByteArray(R"({"token": "t", "mfa_method": "totp"})") << "" << "" << "" << false << "mfa";
        QTest::newRow("method in capitals") << 200 << QByteArray(R"({"token": "t", "mfa_method": "TOTP"})")
                                            << "Unsupported MFA method: TOTP" << "" << "" << false << "";
        QTest::newRow("no token") << 200 << QByteArray("{}") << "Unknown error" << "" << "" << false << "";
        QTest::newRow("201") << 201 << QByteArray(R"({"token": "t"})") << "Unknown error" << "" << "" << false << "";
        QTest::newRow("unknown address") << 400 << errors("email_not_found", "m") << "Email not found" << "" << "email" << false << "";
        QTest::newRow("incorrect password") << 401 << errors("incorrect_password", "m") << "" << "Incorrect password" << "password" << false << "";
        QTest::newRow("invalid password") << 422 << errors("invalid_password", "m") << "" << "Invalid password" << "password" << false << "";
        QTest::newRow("not verified") << 403 << errors("email_not_verified", "m") << "Email is not verified" << "" << "email" << true << "";
        QTest::newRow("invalid email") << 422 << errors("invalid_email", "m") << "Invalid email" << "" << "email" << false << "";
        QTest::newRow("exists") << 409 << errors("email_already_exists", "m") << "Already exists" << "" << "email" << false << "";
        QTest::newRow("service's words") << 400 << errors("sso_required", "Use the browser.") << "Use the browser." << "" << "" << false << "";
        QTest::newRow("no words") << 500 << errors("boom", "") << "Unexpected error" << "" << "" << false << "";
        QTest::newRow("429 not read") << 429 << errors("incorrect_password", "m") << "Unknown error" << "" << "" << false << "";
        QTest::newRow("404 not read") << 404 << errors("incorrect_password", "m") << "Unknown error" << "" << "" << false << "";
        QTest::newRow("400 without list") << 400 << QByteArray("{}") << "Unknown error" << "" << "" << false << "";
        QTest::newRow("400 without id") << 400 << errors("", "m") << "Unknown error" << "" << "" << false << "";
    }
    void passwordPageReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, topText);
        QFETCH(QString, passwordText);
        QFETCH(QString, marked);
        QFETCH(bool, resendShown);
        QFETCH(QString, signal);
        standin::Fault fault;
        fault.status = status;
        fault.body = body;
        fault.exactBody = true;
        standin.service.setFault("POST", "/v1/user/login", fault);

        QNetworkAccessManager network;
        QWidget host;
        auto& page = *new LoginWidget(&network, &host);
        host.show();
        QSignalSpy loggedIn(&page, &LoginWidget::loggedIn);
        QList<QPair<QString, MfaMethod>> mfa;
        connect(&page, &LoginWidget::mfaVerificationRequired, this,
                [&](const QString& email, const QString&, MfaMethod method) { mfa.append({email, method}); });
        page.findChild<QLineEdit*>("emailLineEdit")->setText(" Some@One.example ");
        page.findChild<QLineEdit*>("passwordLineEdit")->setText("pw");
        auto* login = page.findChild<QPushButton*>("loginButton");
        login->click();
        QVERIFY(!login->isEnabled());
        login->click(); // a second click while waiting sends nothing
        QTRY_VERIFY(login->isEnabled());
        QCOMPARE(standin.service.requests("POST", "/v1/user/login").size(), 1);

        const QString red = "color: rgb(255, 54, 46);";
        auto* top = page.findChild<QLabel*>("loginErrorLabel");
        auto* under = page.findChild<QLabel*>("passwordErrorLabel");
        QCOMPARE(top->styleSheet() == red ? top->text() : QString(), topText);
        QCOMPARE(under->styleSheet() == red ? under->text() : QString(), passwordText);
        const bool emailMarked = page.findChild<QLineEdit*>("emailLineEdit")->styleSheet().contains("rgb(255, 54, 46)");
        const bool passwordMarked = page.findChild<QLineEdit*>("passwordLineEdit")->styleSheet().contains("rgb(255, 54, 46)");
        QCOMPARE(emailMarked, marked == "email");
        QCOMPARE(passwordMarked, marked == "password");
        QCOMPARE(page.findChild<QPushButton*>("resendVerificationEmailButton")->isVisible(), resendShown);
        QCOMPARE(loggedIn.count(), signal == "loggedIn" ? 1 : 0);
        QCOMPARE(mfa.count(), signal == "mfa" ? 1 : 0);
        if (!loggedIn.isEmpty())
            QCOMPARE(loggedIn.first(), (QVariantList{"some@one.example", "t"}));
        if (!mfa.isEmpty()) {
            QCOMPARE(mfa.first().first, QString("some@one.example"));
            QVERIFY(mfa.first().second == MfaMethod::Totp);
        }
    }

    void passwordPageMessagesClearThemselves()
    {
        standin.service.setFault("POST", "/v1/user/login", standin::Fault{401, {"incorrect_password"}});
        QNetworkAccessManager network;
        QWidget host;
        auto& page = *new LoginWidget(&network, &host);
        page.setErrorTimeout(50);
        auto* under = page.findChild<QLabel*>("passwordErrorLabel");
        auto* password = page.findChild<QLineEdit*>("passwordLineEdit");
        page.findChild<QLineEdit*>("emailLineEdit")->setText("a@b.example");
        password->setText(QString(31, 'x'));
        QCOMPARE(under->text(), QString("Max password length is 30 characters."));
        QVERIFY(!page.findChild<QPushButton*>("loginButton")->isEnabled());
        QTest::qWait(100); // no timer for this one
        QCOMPARE(under->styleSheet(), QString("color: rgb(255, 54, 46);"));
        password->setText("pw");
        QCOMPARE(under->styleSheet(), QString("color: white;"));
        page.findChild<QPushButton*>("loginButton")->click();
        QTRY_COMPARE(under->text(), QString("Incorrect password"));
        QTRY_COMPARE(under->styleSheet(), QString("color: white;"));
        QCOMPARE(password->styleSheet().contains("rgb(255, 54, 46)"), false);
    }

    void forgotPasswordReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("shown"); // empty: the link was sent
        QTest::addColumn<bool>("highlighted");
        auto errors = [](const char* id, const char* message) {
            return QJsonDocument(QJsonObject{{"errors", QJsonArray{QJsonObject{{"id", id}, {"message", message}}}}}).toJson();
        };
        QTest::newRow("sent") << 200 << QByteArray("") << false << "" << false;
        QTest::newRow("unknown address") << 400 << errors("email_not_found", "No such account.") << false << "No such account." << true;
        QTest::newRow("limit") << 429 << errors("too_many", "Later, please.") << false << "Later, please." << true;
        QTest::newRow("404 not read") << 404 << errors("x", "Not read.") << false << "Unknown error" << false;
        QTest::newRow("empty id") << 422 << errors("", "Not shown.") << false << "Unknown error" << false;
        QTest::newRow("empty message") << 422 << errors("x", "") << false << "Unknown error" << false;
        QTest::newRow("connection dropped") << 0 << QByteArray() << true << "Unknown error" << false;
    }
    void forgotPasswordReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        QFETCH(QString, shown);
        QFETCH(bool, highlighted);
        standin::Fault fault;
        fault.status = status;
        fault.body = body;
        fault.exactBody = status != 0;
        fault.dropConnection = drop;
        standin.service.setFault("POST", "/v1/user/forgot_password", fault);

        QNetworkAccessManager network;
        QWidget host;
        auto& page = *new ForgotPassWidget(&network, &host);
        QSignalSpy sent(&page, &ForgotPassWidget::linkWasSent);
        auto* field = page.findChild<QLineEdit*>("emailLineEdit");
        auto* send = page.findChild<QPushButton*>("sendRestLinkButton");
        QVERIFY(!send->isEnabled());
        field->setText("  Who@Where.example ");
        send->click();
        QVERIFY(!send->isEnabled());
        page.sendResetLink(); // nothing while one runs
        QTRY_VERIFY(send->isEnabled());
        const QList<standin::RecordedRequest> requests = standin.service.requests("POST", "/v1/user/forgot_password");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().json().value("email").toString(), QString("who@where.example"));
        QCOMPARE(field->text(), QString("  Who@Where.example "));
        auto* label = page.findChild<QLabel*>("loginErrorLabel");
        if (shown.isEmpty()) {
            QCOMPARE(sent.count(), 1);
            QCOMPARE(sent.first().first().toString(), QString("who@where.example"));
            QCOMPARE(label->styleSheet(), QString("color: white;"));
            return;
        }
        QVERIFY(sent.isEmpty());
        QCOMPARE(label->text(), shown);
        QCOMPARE(label->styleSheet(), QString("color: rgb(255, 54, 46);"));
        QCOMPARE(field->styleSheet().contains("rgb(255, 54, 46)"), highlighted);
    }

    void savedCodesFileIsExact()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("codes.txt");
        int asked = 0;
        MfaBackupCodesWidget::setSaveFileQuestion([&](QWidget*, const QString&, const QString&, const QString&) {
            ++asked;
            return path;
        });
        MfaBackupCodesWidget page;
        page.setBackupCodes({});
        page.saveBackupCodes();
        QCOMPARE(asked, 0); // nothing to save: no question
        const QStringList codes{"AbCd-1234", QString::fromUtf8("ünï-0001"), "x"};
        page.setBackupCodes(codes);
        page.saveBackupCodes();
        page.saveBackupCodes(); // again: overwritten with the same
        QCOMPARE(asked, 2);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QString::fromUtf8("AbCd-1234\nünï-0001\nx").toUtf8());
        MfaBackupCodesWidget::setSaveFileQuestion({});
    }

    void savingCodesFailsMidway()
    {
        const ChildResult child = ChildProcess::run("savingCodesFailsMidway");
        QVERIFY2(child.exitCode == 0, child.output.constData());
    }
};

VELQUOR_TEST_MAIN(TestLoginPages)
#include "tst_loginpages.moc"
