// The login dialog alone: which page each page's signal leads to, one
// `loggedIn` per sign-in and the dialog gone after it, the close buttons,
// and a picture of every page for a person to look at.
#include "forgotpassinfowidget.h"
#include "forgotpasswidget.h"
#include "logindialog.h"
#include "loginwidget.h"
#include "loginwithbrowserwidget.h"
#include "mfabackupcodeswidget.h"
#include "mfabackupcodewidget.h"
#include "mfaemailverificationwidget.h"
#include "mfatotpverificationwidget.h"
#include "applicationfonts.h"
#include "desktopcompositing.h"
#include "settingskeys.h"
#include "signupwidget.h"
#include "testmain.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScopeGuard>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>

#include <functional>

namespace {

// Finds the page stack by its object name. The result is used unchecked by the tests, so renaming
// the stack in the dialog crashes them rather than failing a comparison.
QStackedWidget* stackOf(LoginDialog* dialog)
{
    return dialog->findChild<QStackedWidget*>("mainFrame");
}

int pageOf(LoginDialog* dialog)
{
    return stackOf(dialog)->currentIndex();
}

// Searches below the login page only, so a field with the same object name on another page cannot
// be taken by mistake.
QLineEdit* loginEmail(LoginDialog* dialog)
{
    return dialog->findChild<LoginWidget*>()->findChild<QLineEdit*>("emailLineEdit");
}

// Null unless the page has exactly one such button as a direct child, so a missing button and a
// doubled one both count as a failure.
QPushButton* closeButtonOf(QWidget* page)
{
    const QList<QPushButton*> buttons = page->findChildren<QPushButton*>("closeDialogButton", Qt::FindDirectChildrenOnly);
    return buttons.size() == 1 ? buttons.first() : nullptr;
}

} // namespace

// Closing a dialog while no tray is available ends the application, by
// its close button ("CLOSE_BY" "button") or by Escape ("escape"): nothing
// would be left on screen to sign in or quit from.
VELQUOR_CHILD_CASE(closeWithoutTrayQuits)
{
    // This case needs a process of its own, because success means that the application's event
    // loop ends.
    settings::kSystemTrayAvailable.setValue(false);
    // As in the program: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    auto* dialog = new LoginDialog(true);
    dialog->show();
    const bool byEscape = qgetenv("CLOSE_BY") == "escape";
    // A zero timer fires only once exec() is running. A quit asked for before that would be lost,
    // as there would be no loop to end.
    QTimer::singleShot(0, [dialog, byEscape] {
        if (byEscape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            closeButtonOf(dialog->findChild<LoginWidget*>())->click();
    });
    // Stops a run in which the dialog closed but the application stayed alive; the code 3 comes
    // out as 13 below.
    QTimer::singleShot(20000, [] { QCoreApplication::exit(3); });
    const int code = QCoreApplication::exec();
    // The offset of 10 keeps a non-zero code of the event loop apart from small exit codes with
    // other causes.
    return code == 0 ? 0 : 10 + code;
}

// The tests build their own dialogs and drive them by emitting the pages' signals directly, so no
// network answer is needed. Slots ending in _data supply the rows for the test of the same name.
// State that outlives one dialog, such as settings, the application font or URL handlers, has to
// be put back by the test that changes it or by init().
class TestLoginDialog : public QObject
{
    Q_OBJECT

public slots:
    // Browser pages come here instead of a browser.
    void openUrl(const QUrl& url) { opened.append(url.toString()); }

private:
    // The addresses openUrl() received, in order; the test that uses the list clears it first.
    QStringList opened;

private slots:
    // Qt Test runs this before each test and each data row, so a tray setting left by one test
    // does not reach the next.
    void init()
    {
        settings::kSystemTrayAvailable.remove();
    }

    void opensOnSignUpOrLogin()
    {
        QPointer<LoginDialog> fresh = new LoginDialog(false);
        QCOMPARE(pageOf(fresh), int(LoginDialog::SignUpPage));
        QPointer<LoginDialog> known = new LoginDialog(true);
        QCOMPARE(pageOf(known), int(LoginDialog::LoginPage));
        // Nine pages, with indexes 0 to 8; the navigation rows below use these numbers directly.
        QCOMPARE(stackOf(known)->count(), 9);
        QVERIFY(known->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(known->windowFlags() & Qt::FramelessWindowHint);
        // WA_DeleteOnClose acts only when a dialog closes, and these two were never shown or
        // closed, so they are deleted by hand.
        delete fresh;
        delete known;
    }

    // A shadow needs a desktop that blends it; elsewhere its translucent
    // margin shows as a thick black frame, so the card comes alone.
    void frameFollowsTheDesktopsCompositing_data()
    {
        QTest::addColumn<bool>("compositing");
        QTest::newRow("compositing manager") << true;
        QTest::newRow("none") << false;
    }
    void frameFollowsTheDesktopsCompositing()
    {
        QFETCH(bool, compositing);
        // Set before the dialog is made, so that the dialog is built under the chosen answer. The
        // guard takes the check out again even when a failed comparison returns early.
        desktop::setCompositingManagerCheck([compositing] { return compositing; });
        auto restore = qScopeGuard([] { desktop::setCompositingManagerCheck({}); });
        QPointer<LoginDialog> dialog = new LoginDialog(true);
        dialog->move(100, 100);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->testAttribute(Qt::WA_TranslucentBackground), compositing);
        QCOMPARE(stackOf(dialog)->graphicsEffect() != nullptr, compositing);
        // The shadow's margin is 20 pixels on each side of the 440 pixel card: 20 + 440 + 20 =
        // 480. Without compositing the card fills the window.
        QCOMPARE(dialog->size(), compositing ? QSize(480, 480) : QSize(440, 440));
        QCOMPARE(stackOf(dialog)->geometry(), compositing ? QRect(20, 20, 440, 440) : QRect(0, 0, 440, 440));
        if (!compositing) {
            // What the X server shows (this display has no compositing
            // manager): the card's own light edge, nothing black.
            const QPoint origin = dialog->mapToGlobal(QPoint(0, 0));
            QImage shown;
            // The picture may reach the screen some time after the window is exposed, so the grab
            // is repeated until a pixel near the top edge is light. The assignment inside the
            // condition leaves the last grab in `shown` for the loop below.
            QTRY_VERIFY((shown = QGuiApplication::primaryScreen()
                                     ->grabWindow(0, origin.x(), origin.y(), dialog->width(), dialog->height())
                                     .toImage())
                            .pixelColor(dialog->width() / 2, 1)
                            .lightness() > 128);
            // Points three pixels inside the top, left and right edges; on a 440 pixel card, x =
            // 436 mirrors x = 3. Lightness runs from 0 for black to 255 for white, so a black
            // frame fails clearly.
            for (const QPoint& at : {QPoint(dialog->width() / 2, 3), QPoint(3, dialog->height() / 2),
                                     QPoint(dialog->width() - 4, dialog->height() / 2)})
                QVERIFY2(shown.pixelColor(at).lightness() > 128, qPrintable(shown.pixelColor(at).name()));
        }
        delete dialog;
    }

    // The new codes are shown only once: all eight are to be read whole on
    // the page, above its buttons, in the program's font and in a larger
    // one. What the label shows is read from its picture: eight bands of
    // ink, the last as tall as the first.
    void everyNewCodeIsVisible_data()
    {
        QTest::addColumn<int>("fontPixels");
        QTest::newRow("the program's font") << 14;
        QTest::newRow("a larger font") << 20;
    }

    void everyNewCodeIsVisible()
    {
        QFETCH(int, fontPixels);
        // Saved before the changes below, because QApplication::setFont works on the whole
        // application and later tests would otherwise run in this test's size.
        const QFont appFont = QApplication::font();
        auto restoreFont = qScopeGuard([appFont] { QApplication::setFont(appFont); });
        utils::loadApplicationFonts();
        QFont font = QApplication::font();
        font.setPixelSize(fontPixels);
        QApplication::setFont(font);
        QPointer<LoginDialog> dialog = new LoginDialog(true);
        // Declared after the font guard and so run before it: the dialog is gone when the font
        // changes back.
        auto deleteDialog = qScopeGuard([dialog] { delete dialog; });
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Capitals and digits without tails: every line's ink is one height.
        const QStringList codes{"ABCD-1234", "EFGH-5678", "IKLM-9012", "NOPR-3456",
                                "STUV-7890", "WXYZ-1357", "BDFH-2468", "CEGK-1470"};
        // Emitted by hand in place of a real exchange of codes; the dialog should both fill the
        // codes page and switch to it.
        emit dialog->findChild<MfaBackupCodeWidget*>()->backupCodesRegenerated(codes);
        QCOMPARE(pageOf(dialog), int(LoginDialog::MfaBackupCodesPage));
        auto* page = dialog->findChild<MfaBackupCodesWidget*>();
        QCoreApplication::processEvents(); // the page's layout
        auto* label = page->findChild<QLabel*>("backupCodesLabel");
        QCOMPARE(label->text(), codes.join('\n'));
        const int codesPixels = label->font().pixelSize();
        // A page could make eight lines fit by shrinking them, so the size has a lower limit.
        QVERIFY2(codesPixels >= 12, qPrintable(QString::number(codesPixels)));

        const QImage shown = label->grab().toImage();
        QList<QPair<int, int>> bands; // first and last row of each band of ink
        // A row counts as ink when one of its pixels is darker than 200. Neighbouring ink rows
        // join into one band: ink in rows 2, 3, 4, 9 and 10 gives the bands {2, 4} and {9, 10}.
        for (int y = 0; y < shown.height(); ++y) {
            bool ink = false;
            for (int x = 0; x < shown.width() && !ink; ++x)
                ink = shown.pixelColor(x, y).lightness() < 200;
            if (!ink)
                continue;
            // The row extends the last band only if it follows directly; a blank row in between
            // starts a new one.
            if (!bands.isEmpty() && bands.last().second == y - 1)
                bands.last().second = y;
            else
                bands.append({y, y});
        }
        QStringList seen;
        for (const auto& band : bands)
            seen.append(QString("%1-%2").arg(band.first).arg(band.second));
        // The failure text lists the bands, for example 2-4 9-10, so a cut or merged line can be
        // found without the picture.
        const QString what = QString("ink in rows %1 of a label %2 px high").arg(seen.join(' ')).arg(shown.height());
        // Fewer bands than codes means that lines are missing or run into each other.
        QVERIFY2(bands.size() == codes.size(), qPrintable(what));
        // Last row minus first, so one less than the number of rows: the band {2, 4} has height 2.
        // The bands are measured the same way below, so the comparison holds.
        const int height = bands.first().second - bands.first().first;
        // Guards against eight equally clipped lines, which would pass the comparison between
        // bands. At a font size of 14 pixels the height must be at least 7.
        QVERIFY2(height >= codesPixels / 2, qPrintable(what));
        // One row of difference is allowed for; a last line cut off by the label's edge would
        // differ by more.
        for (const auto& band : bands)
            QVERIFY2(qAbs(band.second - band.first - height) <= 1, qPrintable(what));

        const QRect shownAt(label->mapTo(page, QPoint(0, 0)), label->size());
        auto* confirm = page->findChild<QPushButton*>("continueButton");
        // Both positions are mapped to the page, since a widget's own coordinates count from its
        // parent. bottom() is the label's last row, so the strict comparison means that the two do
        // not overlap.
        QVERIFY(shownAt.bottom() < confirm->mapTo(page, QPoint(0, 0)).y());
        QVERIFY(shownAt.top() > page->findChild<QLabel*>("label_2")->geometry().bottom());
    }

    void navigationSignalsShowTheirPage()
    {
        // One navigation step: the page to start from, the signal to emit, and the page and login
        // e-mail expected afterwards.
        struct Row
        {
            const char* name;
            int startPage;
            std::function<void(LoginDialog*)> act;
            int expectedPage;
            QString expectedLoginEmail; // checked when going back to login
        };
        // Marks rows whose login e-mail is not compared. It differs from an empty string, which
        // demands that the field has been emptied.
        const QString keep = QStringLiteral("<kept>");
        // Pages are written as plain stack indexes, so a change in the order of the dialog's pages
        // shows up as failures here.
        const QList<Row> rows{
            {"sign-up from login", 0, [](LoginDialog* d) { emit d->findChild<LoginWidget*>()->wantSignUp(); }, 1, keep},
            {"forgot password", 0, [](LoginDialog* d) { emit d->findChild<LoginWidget*>()->forgotPassword(); }, 3, keep},
            {"sign-up back with e-mail", 1,
             [](LoginDialog* d) { emit d->findChild<SignUpWidget*>()->WantLogin("a@b.example"); }, 0, "a@b.example"},
            {"link sent, continue", 2,
             [](LoginDialog* d) { emit d->findChild<ForgotPassInfoWidget*>()->WantLogin("c@d.example"); }, 0, "c@d.example"},
            {"forgot back", 3, [](LoginDialog* d) { emit d->findChild<ForgotPassWidget*>()->backButtonClicked(); }, 0, ""},
            {"link was sent", 3, [](LoginDialog* d) { emit d->findChild<ForgotPassWidget*>()->linkWasSent("x@y.example"); }, 2, keep},
            {"browser back", 4, [](LoginDialog* d) { emit d->findChild<LoginWithBrowserWidget*>()->backButtonClicked(); }, 0, ""},
            {"e-mail code back", 5, [](LoginDialog* d) { emit d->findChild<MfaEmailVerificationWidget*>()->backButtonClicked(); }, 0, ""},
            {"e-mail code to backup", 5,
             [](LoginDialog* d) { emit d->findChild<MfaEmailVerificationWidget*>()->useBackupCodeButtonClicked(); }, 7, keep},
            {"totp back", 6, [](LoginDialog* d) { emit d->findChild<MfaTotpVerificationWidget*>()->backButtonClicked(); }, 0, ""},
            {"totp to backup", 6,
             [](LoginDialog* d) { emit d->findChild<MfaTotpVerificationWidget*>()->useBackupCodeButtonClicked(); }, 7, keep},
            {"backup back", 7, [](LoginDialog* d) { emit d->findChild<MfaBackupCodeWidget*>()->backButtonClicked(); }, 0, ""},
            {"new codes shown", 7,
             [](LoginDialog* d) { emit d->findChild<MfaBackupCodeWidget*>()->backupCodesRegenerated({"aaaa-1111", "bbbb-2222"}); }, 8, keep},
            {"new codes back", 8, [](LoginDialog* d) { emit d->findChild<MfaBackupCodesWidget*>()->backButtonClicked(); }, 0, ""},
        };
        for (const Row& row : rows) {
            // A new dialog for each row, so that no row depends on the page or text an earlier one
            // left.
            auto* dialog = new LoginDialog(true);
            // Some text has to be there first, or the rows that expect an empty field would pass
            // without the dialog clearing it.
            loginEmail(dialog)->setText("typed@before.example");
            // Sets the page directly on the stack, so a row tests its own step and not the way to
            // its start page.
            stackOf(dialog)->setCurrentIndex(row.startPage);
            QSignalSpy logins(dialog, &LoginDialog::loggedIn);
            row.act(dialog);
            // The row's name goes into the message because the loop is one test to Qt Test, which
            // could not tell which row failed.
            QVERIFY2(pageOf(dialog) == row.expectedPage, row.name);
            if (row.expectedLoginEmail != keep)
                QVERIFY2(loginEmail(dialog)->text() == row.expectedLoginEmail, row.name);
            QVERIFY2(logins.isEmpty(), row.name);
            delete dialog;
        }
    }

    void newCodesReachTheirPage()
    {
        // The signal comes while the login page is showing, so the codes must arrive whatever page
        // was current.
        auto* dialog = new LoginDialog(true);
        emit dialog->findChild<MfaBackupCodeWidget*>()->backupCodesRegenerated({"aaaa-1111", "bbbb-2222"});
        QCOMPARE(dialog->findChild<MfaBackupCodesWidget*>()->findChild<QLabel*>("backupCodesLabel")->text(),
                 QString("aaaa-1111\nbbbb-2222"));
        delete dialog;
    }

    void mfaHandOverChoosesTheCodePage_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("switchBack");
        QTest::newRow("email") << int(MfaMethod::Email) << 5 << "Use Email Verification";
        QTest::newRow("totp") << int(MfaMethod::Totp) << 6 << "Use Authenticator App";
        // The row for no method: the dialog stays on the login page, and the backup page's button
        // carries the e-mail wording.
        QTest::newRow("none") << int(MfaMethod::None) << 0 << "Use Email Verification";
    }
    void mfaHandOverChoosesTheCodePage()
    {
        QFETCH(int, method);
        QFETCH(int, page);
        QFETCH(QString, switchBack);
        auto* dialog = new LoginDialog(true);
        // Qt Test fails the test if an announced message does not come, so this also checks that
        // the warning is given. One call covers one message, hence the second call further down.
        if (MfaMethod(method) == MfaMethod::None)
            QTest::ignoreMessage(QtWarningMsg, "[LoginDialog] Unknown authentication method");
        emit dialog->findChild<LoginWidget*>()->mfaVerificationRequired("p@q.example", "mfa-token", MfaMethod(method));
        QCOMPARE(pageOf(dialog), page);
        // Checked in all three rows: the address reaches the e-mail page even when another method
        // is used.
        QCOMPARE(dialog->findChild<MfaEmailVerificationWidget*>()->findChild<QLabel*>("promptLabel")->text(),
                 QString("Enter the code sent to p@q.example"));
        auto* backup = dialog->findChild<MfaBackupCodeWidget*>();
        QCOMPARE(backup->findChild<QPushButton*>("useVerificationCodeButton")->text(), switchBack);

        // The backup page's way back leads to the code page of the method.
        stackOf(dialog)->setCurrentIndex(LoginDialog::MfaBackupCodePage);
        if (MfaMethod(method) == MfaMethod::None)
            QTest::ignoreMessage(QtWarningMsg, "[LoginDialog] Unknown authentication method");
        emit backup->useVerificationCodeButtonClicked();
        // With no method there is no code page to go back to, so the dialog stays on the backup
        // page, index 7.
        QCOMPARE(pageOf(dialog), MfaMethod(method) == MfaMethod::None ? 7 : page);
        delete dialog;
    }

    void everySignInEmitsOnceAndCloses_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("password") << 0;
        QTest::newRow("browser") << 1;
        QTest::newRow("e-mail code") << 2;
        QTest::newRow("authenticator") << 3;
        QTest::newRow("backup code") << 4;
        QTest::newRow("new backup codes saved") << 5;
    }
    void everySignInEmitsOnceAndCloses()
    {
        QFETCH(int, way);
        // The QPointer turns null when the dialog is deleted, which the end of the test waits for.
        QPointer<LoginDialog> dialog = new LoginDialog(true);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QSignalSpy logins(dialog.data(), &LoginDialog::loggedIn);
        bool visibleWhileReceived = false;
        // Runs inside the emit, so it records whether the dialog was still visible at the moment a
        // receiver learns of the sign-in. The flag starts as false, so a signal that never came
        // fails as well.
        connect(dialog.data(), &LoginDialog::loggedIn, this, [&] { visibleWhileReceived = dialog->isVisible(); });
        const QString email = "who@where.example";
        const QString token = "the-token";
        // Each case emits the success signal of one page with the same e-mail and token, so the
        // checks below serve all six.
        switch (way) {
        case 0: emit dialog->findChild<LoginWidget*>()->loggedIn(email, token); break;
        case 1: emit dialog->findChild<LoginWithBrowserWidget*>()->loginSucceeded(email, token); break;
        case 2: emit dialog->findChild<MfaEmailVerificationWidget*>()->verified(email, token); break;
        case 3: emit dialog->findChild<MfaTotpVerificationWidget*>()->verified(email, token); break;
        case 4: emit dialog->findChild<MfaBackupCodeWidget*>()->verified(email, token, {}); break;
        case 5: emit dialog->findChild<MfaBackupCodesWidget*>()->verified(email, token); break;
        }
        QCOMPARE(logins.count(), 1);
        QCOMPARE(logins.first(), (QVariantList{email, token}));
        QVERIFY(visibleWhileReceived);
        // The deletion waits for the event loop, so the check is repeated while events are
        // processed.
        QTRY_VERIFY(dialog.isNull());
        // Counted again after the dialog has gone, because closing it must not report a second
        // sign-in.
        QCOMPARE(logins.count(), 1);
    }

    void closeButtonsOnEveryPageButTheAuthenticatorPage()
    {
        auto* dialog = new LoginDialog(true);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QStackedWidget* stack = stackOf(dialog);
        for (int i = 0; i < stack->count(); ++i) {
            QPushButton* close = closeButtonOf(stack->widget(i));
            // The authenticator page is the one exception, and a button appearing there fails the
            // test too.
            if (i == LoginDialog::MfaTotpPage) {
                QVERIFY(!close);
                continue;
            }
            QVERIFY2(close, qPrintable(QString::number(i)));
            // 46 is the button's 22 pixels plus a right margin of 24, the same as the margin above
            // it. On a 440 pixel stack the button starts at x = 394.
            QCOMPARE(close->pos(), QPoint(stack->width() - 46, 24));
            QCOMPARE(close->size(), QSize(22, 22));
            // Without focus the button stays out of the Tab order.
            QCOMPARE(close->focusPolicy(), Qt::NoFocus);
        }
        delete dialog;
    }

    void closeWithTrayOnlyClosesTheDialog()
    {
        QPointer<LoginDialog> dialog = new LoginDialog(false);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QSignalSpy logins(dialog.data(), &LoginDialog::loggedIn);
        // The close button ends the dialog through accepted, while Escape in the next test ends it
        // through rejected. The empty login list shows that accepted alone does not stand for a
        // sign-in.
        QSignalSpy accepted(dialog.data(), &QDialog::accepted);
        // This dialog opened on the sign-up page, so it is that page's button that gets the click.
        QTest::mouseClick(closeButtonOf(stackOf(dialog)->currentWidget()), Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(logins.isEmpty());
    }

    // With a tray the program lives on in it: Escape only closes the dialog.
    void escapeWithTrayOnlyClosesTheDialog()
    {
        settings::kSystemTrayAvailable.setValue(true);
        QPointer<LoginDialog> dialog = new LoginDialog(true);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QSignalSpy rejected(dialog.data(), &QDialog::rejected);
        QTest::keyClick(dialog.data(), Qt::Key_Escape);
        QCOMPARE(rejected.count(), 1);
        QTRY_VERIFY(dialog.isNull());
    }

    void closeWithoutTrayQuitsTheApplication_data()
    {
        // The values travel as text to the child process, which treats "escape" as the key and
        // other text as the button.
        QTest::addColumn<QString>("closeBy");
        QTest::newRow("close button") << "button";
        QTest::newRow("Escape") << "escape";
    }
    void closeWithoutTrayQuitsTheApplication()
    {
        QFETCH(QString, closeBy);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CLOSE_BY", closeBy);
        // The name must match the child case at the top. It runs in another process because the
        // quit would otherwise end this test run.
        const ChildResult child = ChildProcess::run("closeWithoutTrayQuits", environment);
        // 0 means that the event loop ended normally and 13 that the time limit struck; the
        // child's output is shown on failure.
        QVERIFY2(child.exitCode == 0, child.output.constData());
    }

    void signUpOpensTheProductionPage()
    {
        opened.clear();
        // Qt calls the handler by its name through the meta-object, so openUrl has to stay a slot
        // with that spelling. Both schemes are caught, so neither starts a browser.
        QDesktopServices::setUrlHandler("https", this, "openUrl");
        QDesktopServices::setUrlHandler("http", this, "openUrl");
        // Switched on to show that the sign-up address does not follow the staging setting.
        settings::kSetStagingAPI.setValue(true);
        auto* dialog = new LoginDialog(false);
        auto* create = dialog->findChild<SignUpWidget*>()->findChild<QPushButton*>("but_create_account");
        create->click();
        // The second click shows that the button keeps working after the first and opens the page
        // again.
        create->click();
        // Setting and handlers are put back before the comparisons, because a failed one returns
        // at once and would leave them to later tests.
        settings::kSetStagingAPI.remove();
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
        QCOMPARE(opened, (QStringList{SignUpWidget::signUpUrl(), SignUpWidget::signUpUrl()}));
        QVERIFY(SignUpWidget::signUpUrl().endsWith("/signup"));
        QVERIFY(!SignUpWidget::signUpUrl().contains("staging"));
        QCOMPARE(pageOf(dialog), int(LoginDialog::SignUpPage));
        delete dialog;
    }

    void picturesOfEveryPage()
    {
        auto* dialog = new LoginDialog(true);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // This and the two calls below fill in sample values, so that the pictures show pages as a
        // user would meet them and not with empty fields.
        emit dialog->findChild<LoginWidget*>()->mfaVerificationRequired("person@example.org", "t", MfaMethod::Email);
        dialog->findChild<MfaBackupCodesWidget*>()->setBackupCodes(
            {"abcd-1234", "efgh-5678", "ijkl-9012", "mnop-3456", "qrst-7890", "uvwx-1357", "yzab-2468", "cdef-1470"});
        dialog->findChild<ForgotPassInfoWidget*>()->setEmail("person@example.org");
        QDir().mkpath(QDir::currentPath() + "/screenshots");
        QStackedWidget* stack = stackOf(dialog);
        for (int i = 0; i < stack->count(); ++i) {
            stack->setCurrentIndex(i);
            QCoreApplication::processEvents(); // the page's layout
            // The index keeps the files in page order: page 3 gives login-page-3- followed by the
            // class name of its widget.
            const QString file = QString("%1/screenshots/login-page-%2-%3.png")
                                     .arg(QDir::currentPath())
                                     .arg(i)
                                     .arg(stack->widget(i)->metaObject()->className());
            // Only the saving is checked. Nothing compares the pictures, so a changed look does
            // not fail this test.
            QVERIFY(dialog->grab().save(file));
        }
        delete dialog;
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is declared in this source
// and not in a header.
VELQUOR_TEST_MAIN(TestLoginDialog)
#include "tst_logindialog.moc"
