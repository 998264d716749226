// The pages' own rules, one table each: the backup-code formatter, the
// digit boxes of both code pages, what the password page makes of each
// reply and of a resent verification mail, the replies of the backup-code
// and authenticator pages, the forgot-password replies and their clearing,
// the browser page's failures, and saving new backup codes when the write
// fails.
#include "accounttestkit.h"
#include "backupcodeformat.h"
#include "forgotpasswidget.h"
#include "loginwidget.h"
#include "loginwithbrowserwidget.h"
#include "pagemessage.h"
#include "provider.h"
#include "settingsaccessors.h"
#include "mfabackupcodeswidget.h"
#include "mfabackupcodewidget.h"
#include "mfaemailverificationwidget.h"
#include "mfatotpverificationwidget.h"
#include "testmain.h"
#include "timerwait.h"
#include "umaskscope.h"
#include "warningrecorder.h"
#include "windowfocus.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <csignal>
#include <sys/resource.h>

namespace {

// Whether a poll of a login process is still on its way.
bool statusPollRunning()
{
    // Qt makes a reply a child of the manager that sent it, so the search also finds finished
    // replies that are still waiting for their deletion; isRunning() leaves those out.
    for (QNetworkReply* reply : VelquorAPI::Provider::instance()->networkAccessManager()->findChildren<QNetworkReply*>()) {
        // The slash at the end matters: creating a login process posts to the same path without
        // it, and that request must not count as a poll.
        if (reply->isRunning() && reply->url().path().startsWith(QLatin1String("/v1/user/logins/")))
            return true;
    }
    return false;
}

// Boxes are numbered from 1 to 6. Any other number gives a null pointer, which the callers here
// dereference unchecked.
QLineEdit* box(QWidget* page, int n)
{
    // findChild() searches the whole tree under the page by object name, so for n = 3 the page
    // needs a line edit named "codeNumber3LineEdit" at some depth.
    return page->findChild<QLineEdit*>(QString("codeNumber%1LineEdit").arg(n));
}

// The boxes as "a|b|c|d|e|f".
QString boxTexts(QWidget* page)
{
    QStringList texts;
    for (int n = 1; n <= 6; ++n)
        texts << box(page, n)->text();
    // An empty box still gives its piece, so the position of a digit can be read off the text:
    // five typed digits come out as "1|2|3|4|5|", with nothing after the last bar.
    return texts.join('|');
}

// Returns 0 when no box has the focus. That lets a test wait with QTRY_COMPARE until the window
// system has really given box 1 the focus.
int focusedBox(QWidget* page)
{
    for (int n = 1; n <= 6; ++n) {
        if (box(page, n)->hasFocus())
            return n;
    }
    // A value outside the boxes' range, so it can't be mistaken for one of them.
    return 0;
}

// Runs steps on the code page: "k<text>" types into the focused box,
// "v<text>" pastes there, "B", "L", "R" press Backspace, Left, Right,
// "f<n>" focuses box n with its text selected, "c<n>" focuses box n with
// the caret after its text.
void runSteps(QWidget* page, const QStringList& steps)
{
    // A step must have at least its letter, since the letter is read without a length check. A
    // letter that has no case below is passed over silently.
    for (const QString& step : steps) {
        // Read anew for every step, because the step before may have moved the focus. The
        // single-key steps send their one key here; the typing step can't use it beyond its first
        // character.
        QWidget* focus = QApplication::focusWidget();
        const QString arg = step.mid(1);
        switch (step.at(0).toLatin1()) {
        case 'k':
            // One key at a time to whatever has the focus by then.
            for (const QChar c : arg)
                QTest::keyClicks(QApplication::focusWidget(), QString(c));
            break;
        case 'v':
            // The paste takes the same way as a person's: the text goes through the real clipboard
            // and Ctrl+V, so the box's own paste handling runs. Whatever the clipboard held before
            // is replaced.
            QApplication::clipboard()->setText(arg);
            QTest::keyClick(focus, Qt::Key_V, Qt::ControlModifier);
            break;
        case 'B': QTest::keyClick(focus, Qt::Key_Backspace); break;
        case 'L': QTest::keyClick(focus, Qt::Key_Left); break;
        case 'R': QTest::keyClick(focus, Qt::Key_Right); break;
        case 'f':
            // The focus comes first and the selection second, so the text ends up selected
            // whatever the box does to its selection on gaining the focus.
            box(page, arg.toInt())->setFocus();
            box(page, arg.toInt())->selectAll();
            break;
        case 'c':
            box(page, arg.toInt())->setFocus();
            // The argument false moves the caret without marking text, which also drops a
            // selection. The next key then arrives behind the digit instead of on top of a
            // selected one, the harder case for the page.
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
    // Removes the folder and what is in it when the case returns, also by a failed check.
    QTemporaryDir folder;
    const QString path = folder.filePath("codes.txt");
    QFile old(path);
    // Nine is the length of "old codes". These bytes are the ones compared again after the failed
    // save.
    CHILD_VERIFY(old.open(QIODevice::WriteOnly) && old.write("old codes") == 9);
    old.close();
    // Going over the file size limit raises SIGXFSZ, whose default action ends the process.
    // Ignored, it lets the write fail with an error instead, and the page gets the chance to
    // report it.
    std::signal(SIGXFSZ, SIG_IGN);
    // Sixteen bytes lie between the two files: the old one has 9 and fits, while six codes of nine
    // characters with five line breaks between them make 59. The write can therefore begin but not
    // finish. The limit holds for the whole process and its hard part can't be raised again by an
    // ordinary user, which is why the case runs in a child process.
    const rlimit limit{16, 16};
    CHILD_VERIFY(setrlimit(RLIMIT_FSIZE, &limit) == 0);

    // Answers the question for a file name with the path at once, so no file dialog waits for a
    // person.
    MfaBackupCodesWidget::setSaveFileQuestion([&](QWidget*, const QString&, const QString&, const QString&) { return path; });
    MfaBackupCodesWidget page;
    page.setBackupCodes({"abcd-1234", "efgh-5678", "ijkl-9012", "mnop-3456", "qrst-7890", "uvwx-1357"});
    QString title;
    QString text;
    QTimer closer;
    // The warning is a modal box, which nobody is there to close. The timer looks for it at each
    // tick and accepts it; ticks before the box is up find no active modal widget and do nothing.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Title and text are copied before accept(), since the box may not outlive its
            // closing.
            title = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    // Has to run before the save begins: a modal box keeps the caller waiting, and a timer started
    // afterwards would come too late to close it. Its ticks are still delivered by the box's own
    // event loop.
    closer.start(20);
    page.saveBackupCodes();
    CHILD_COMPARE(title, QString("Warning"));
    CHILD_COMPARE(text, "Can't access the file " + path);
    // The same QFile object is opened again, now for reading; it was closed after the old text was
    // written.
    CHILD_VERIFY(old.open(QIODevice::ReadOnly));
    CHILD_COMPARE(old.readAll(), QByteArray("old codes"));
    // One name in the list means that the failed attempt left no partial file beside the old one.
    CHILD_COMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"codes.txt"});
    // Zero is the exit code the parent test looks for.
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
    // Started once in initTestCase() and shared from then on; faults, accounts and recorded
    // requests are reached through it.
    accounttestkit::Standin standin;

    // Shows a window and makes it the active one. Focus and key handling depend on that:
    // hasFocus() is false and QApplication::focusWidget() doesn't point into a window that isn't
    // active. A failed check here returns from the helper, not from the calling test.
    void showActive(QWidget* page)
    {
        // Shown first, since a hidden window can't become the active one.
        page->show();
        QVERIFY(activateWindowForKeys(page));
    }

    // Types the data row's steps into a code page's boxes and checks the
    // boxes' texts, the focus, the selection and the Continue button.
    template <class Page> void checkCodeBoxes()
    {
        // The names and types must match the columns of the _data function belonging to the test
        // that is running; both code pages' tables have the same five.
        QFETCH(QStringList, steps);
        QFETCH(QString, boxes);
        QFETCH(int, focus);
        QFETCH(QString, selected);
        QFETCH(bool, complete);
        QWidget host;
        // The host owns the page, so the reference stays good until the host goes at the end of
        // the function. Page can be any widget with a parent argument, setAuthData(), the six
        // named boxes and a "continueButton".
        auto& page = *new Page(&host);
        page.setAuthData("a@b.example", "token");
        showActive(&host);
        // The steps type into whatever has the focus. Started before box 1 has it, they would send
        // keys elsewhere or to a null widget.
        QTRY_COMPARE(focusedBox(&page), 1);
        runSteps(&page, steps);
        QCOMPARE(boxTexts(&page), boxes);
        QCOMPARE(focusedBox(&page), focus);
        // Reached only when the focus matched the row, so the number is that of an existing box.
        // Selected text means that the next key replaces the digit there.
        QCOMPARE(box(&page, focus)->selectedText(), selected);
        // The word template is needed because the type of page depends on the template parameter;
        // without it the < would be read as a comparison.
        QCOMPARE(page.template findChild<QPushButton*>("continueButton")->isEnabled(), complete);
    }

private slots:
    void initTestCase()
    {
        // The service has to be up before the first page is made; if it fails to start, QtTest
        // runs none of the tests.
        QVERIFY(standin.start());
        // Handlers are set per scheme and hold for the whole process. Qt calls the slot by the
        // name in the string, so a renamed openUrl() would still compile but get no addresses.
        QDesktopServices::setUrlHandler("http", this, "openUrl");
        QDesktopServices::setUrlHandler("https", this, "openUrl");
    }
    // QtTest calls this before each test and each data row, so faults set by one row don't reach
    // the next.
    void init() { standin.reset(); }

    void backupCodeFormatting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("expectedCursor");
        // The cursor rule behind all rows: count the kept characters before the given cursor, at
        // most eight, and add one for the dash if there are more than four. Here four are kept, so
        // the cursor stays at 4 and no dash is put in yet.
        QTest::newRow("four, no dash") << "abcd" << 4 << "abcd" << 4;
        // Five kept characters lie before the cursor, so it moves from 5 to 6, behind the dash
        // that was just put in. Left at 5 it would stand before the 1.
        QTest::newRow("fifth gets the dash") << "abcd1" << 5 << "abcd-1" << 6;
        // The dash already there is removed and put in again: six kept characters before the
        // cursor plus one give 7, the same place as before.
        QTest::newRow("typed after the dash") << "abcd-12" << 7 << "abcd-12" << 7;
        QTest::newRow("complete") << "abcd-1234" << 9 << "abcd-1234" << 9;
        // Eight characters without a dash grow by one, and the cursor at the end goes along from 8
        // to 9.
        QTest::newRow("case kept") << "AbCd1234" << 8 << "AbCd-1234" << 9;
        // What Backspace on the dash leaves behind. The dash comes back, but with just four kept
        // characters before the cursor it stays at 4, in front of the dash, so that another
        // Backspace reaches the d.
        QTest::newRow("dash deleted, cursor after it") << "abcd1234" << 4 << "abcd-1234" << 4;
        // Of the 18 characters ten are kept, abcd123456, and the first eight of them become the
        // code. The cursor at the end counts eight plus the dash, hence 9.
        QTest::newRow("paste with blanks and marks") << "ab c-d_1 2-3 4 5 6" << 18 << "abcd-1234" << 9;
        // Ten letters are cut to eight. The cursor may not stay at 10, behind the end of the nine
        // characters that are left.
        QTest::newRow("cut to eight") << "abcdefghij" << 10 << "abcd-efgh" << 9;
        // The accented letter is neither kept nor counted, which leaves abc1 with four characters:
        // no dash, and the cursor goes from 5 to 4.
        QTest::newRow("accented letter removed, counted") << QString::fromUtf8("abcé1") << 5 << "abc1" << 4;
        // The ninth character is cut off behind the cursor and the dash goes in behind it, so
        // neither moves it.
        QTest::newRow("cursor inside") << "abcd12345" << 2 << "abcd-1234" << 2;
        // A cursor beyond the text is brought back to its end instead of being passed on.
        QTest::newRow("cursor past the end") << "ab" << 9 << "ab" << 2;
        QTest::newRow("empty") << "" << 0 << "" << 0;
        // With nothing kept, the text is empty and the cursor 0; no lone dash remains.
        QTest::newRow("only marks") << "--__" << 4 << "" << 0;
    }
    void backupCodeFormatting()
    {
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(QString, expected);
        QFETCH(int, expectedCursor);
        const FormattedBackupCode formatted = formatBackupCode(text, cursor);
        // Text and cursor are checked together, since a field that sets the text without the
        // matching cursor would put the next key in the wrong place.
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
        // There is no seventh box, so the focus stays in the last one with its digit selected,
        // ready to be replaced.
        QTest::newRow("six typed") << QStringList{"k123456"} << "1|2|3|4|5|6" << 6 << "6" << true;
        // The focus has gone on to box 6, which is empty, so nothing can be selected and Continue
        // stays off.
        QTest::newRow("five typed") << QStringList{"k12345"} << "1|2|3|4|5|" << 6 << "" << false;
        // A key in a box that holds a digit takes its place, wherever the caret is.
        QTest::newRow("typed behind a digit") << QStringList{"k1234", "c3", "k7"} << "1|2|7|4||" << 4 << "4" << false;
        // The paste starts in box 2 and replaces digits from there: 8 for the 2 and 9 for the 3.
        // The focus goes to the box after the last one filled, where the 4 is selected.
        QTest::newRow("pasted behind a digit") << QStringList{"k1234", "c2", "v89"} << "1|8|9|4||" << 4 << "4" << false;
        QTest::newRow("six pasted into box 1") << QStringList{"v123456"} << "1|2|3|4|5|6" << 6 << "6" << true;
        // Blanks aren't stripped and take a box each. Of the eight characters the first six fill
        // the boxes, "12 34 ", and the 56 falls away. All boxes hold something, so Continue is on.
        QTest::newRow("pairs with blanks pasted") << QStringList{"v12 34 56"} << "1|2| |3|4| " << 6 << " " << true;
        // From box 4 there is room for three characters; the rest is dropped and doesn't wrap
        // round to box 1. The last box is filled, yet boxes 1 to 3 are empty and the code is
        // incomplete.
        QTest::newRow("six pasted into box 4") << QStringList{"f4", "v123456"} << "|||1|2|3" << 6 << "3" << false;
        // The digit goes, and as there is no box before it the focus stays.
        QTest::newRow("backspace in box 1") << QStringList{"k1", "f1", "B"} << "|||||" << 1 << "" << false;
        // On the mail page Backspace empties the box and steps back, selecting the digit there.
        // The authenticator page differs: it empties the box and stays.
        QTest::newRow("backspace in box 4") << QStringList{"k123456", "f4", "B"} << "1|2|3||5|6" << 3 << "3" << false;
        QTest::newRow("left in box 1") << QStringList{"f1", "L"} << "|||||" << 1 << "" << false;
        // After two digits the focus is in the empty box 3; Left goes to box 2 and selects its
        // digit.
        QTest::newRow("left steps back") << QStringList{"k12", "L"} << "1|2||||" << 2 << "2" << false;
        // With no box to go to, the focus stays in box 6. The selection that typing left there is
        // gone, but the digits are unchanged and Continue stays on.
        QTest::newRow("right in box 6") << QStringList{"k123456", "R"} << "1|2|3|4|5|6" << 6 << "" << true;
        QTest::newRow("right steps on") << QStringList{"k12", "f1", "R"} << "1|2||||" << 2 << "2" << false;
        // The boxes take letters and marks as well as digits, and such a code counts as complete;
        // judging it is left to the service.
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
        // After six digits the last one is selected, so the seventh key replaces the 6 by 7 rather
        // than being ignored.
        QTest::newRow("seventh replaces the sixth") << QStringList{"k1234567"} << "1|2|3|4|5|7" << 6 << "7" << true;
        QTest::newRow("six pasted") << QStringList{"v123456"} << "1|2|3|4|5|6" << 6 << "6" << true;
        // The 9 takes the place of the 1 although the caret stood behind it, and the focus goes on
        // to box 2 with its digit selected.
        QTest::newRow("typed behind a digit") << QStringList{"k12", "c1", "k9"} << "9|2||||" << 2 << "2" << false;
        // Four digits fill boxes 1 to 4 over what was there, and the focus goes to the empty box
        // 5.
        QTest::newRow("pasted behind a digit") << QStringList{"k12", "c1", "v5678"} << "5|6|7|8||" << 5 << "" << false;
        // After two digits the focus is in the empty box 3. Backspace there changes nothing: it
        // neither steps back nor takes the 2 away.
        QTest::newRow("backspace in an empty box") << QStringList{"k12", "B"} << "1|2||||" << 3 << "" << false;
        // Box 4 is emptied and keeps the focus, so a new digit can be typed there right away. The
        // gap turns Continue off.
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
        // Return goes to box 6, the empty one, where the focus is after five digits.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(page.isEnabled()); // a page waiting for an answer is disabled at once
        // Counts requests of every route. A request that was merely late can't be missed, as the
        // page would already be disabled.
        QCOMPARE(standin.service.requestCount(), 0);
        // An incomplete code isn't treated as a mistake either: no text is shown.
        QVERIFY(!page.findChild<QLabel*>("messageLabel")->isVisible());
    }

    void countdownRunsDownAndStops()
    {
        MfaEmailVerificationWidget page;
        // One millisecond per tick lets the 120 counts pass well within the time QTRY_COMPARE
        // waits. Set before setAuthData(), which puts the countdown at its start.
        page.setTickInterval(1);
        page.setAuthData("a@b.example", "token");
        QLabel* left = page.findChild<QLabel*>("codeExpirationLabel");
        // No event loop has run since setAuthData(), so no tick can have come yet and the full
        // count is certain.
        QCOMPARE(left->text(), QString("120 sec"));
        QTRY_COMPARE(left->text(), QString("0 sec"));
        // It goes no further: the countdown's clock has stopped, and a tick
        // due by now has come and changed nothing.
        for (const QTimer* timer : page.findChildren<QTimer*>())
            QVERIFY(!timer->isActive());
        // Waits until a timer as long as one tick has fired, so a tick still pending would have
        // shown by now.
        QVERIFY(timerOfLengthFired(1));
        QCOMPARE(left->text(), QString("0 sec"));
        // New data begin the countdown again, also after it ran out.
        page.setAuthData("a@b.example", "token");
        QCOMPARE(left->text(), QString("120 sec"));
    }

    // "Resend code" can be clicked all through the countdown, so it must not
    // look like the button of a busy page.
    void resendCodeLooksClickableDuringTheCountdown()
    {
        QWidget host;
        auto& page = *new MfaEmailVerificationWidget(&host);
        page.setAuthData("a@b.example", "token");
        showActive(&host);
        // The pictures are taken of a window that is really on the screen, so both show the button
        // in its final size and state.
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto* resend = page.findChild<QPushButton*>("resendCodeButton");
        QCOMPARE(page.findChild<QLabel*>("codeExpirationLabel")->text(), QString("120 sec"));
        QVERIFY(resend->isEnabled());
        const QImage clickable = resend->grab().toImage();
        // Disabling the page disables the button in it, and so gives the look the clickable
        // picture must differ from.
        page.setEnabled(false); // as while a resend is on its way
        const QImage busy = resend->grab().toImage();
        // Compares the pictures as a whole. Any visible difference is enough; how the two states
        // look is left to the style.
        QVERIFY(clickable != busy);
    }

    // A page forgets its request as soon as the answer is there, so that its
    // button comes back even when the reply object is deleted only after the
    // button's update has run (as on a busy machine).
    void buttonComesBackWhateverTheReplysDeletion_data()
    {
        QTest::addColumn<bool>("forgotPage");
        QTest::newRow("password page") << false;
        QTest::newRow("password reset page") << true;
    }
    void buttonComesBackWhateverTheReplysDeletion()
    {
        QFETCH(bool, forgotPage);
        // Belongs to this test alone, so the replies found under it are the page's. Declared
        // before the host, it is destroyed after it, and the page never holds a manager that is
        // gone.
        QNetworkAccessManager network;
        QWidget host;
        QPushButton* send = nullptr;
        if (forgotPage) {
            auto* page = new ForgotPassWidget(&network, &host);
            page->findChild<QLineEdit*>("emailLineEdit")->setText("nobody@example.org");
            send = page->findChild<QPushButton*>("sendRestLinkButton");
        } else {
            auto* page = new LoginWidget(&network, &host);
            page->findChild<QLineEdit*>("emailLineEdit")->setText("person@example.org");
            // The password needs to be filled in for the button to send; whether it is right
            // doesn't matter, as an answer of any kind must bring the button back.
            page->findChild<QLineEdit*>("passwordLineEdit")->setText("wrong");
            send = page->findChild<QPushButton*>("loginButton");
        }
        host.show();
        send->click();
        // Turned off within click() itself, before any event is handled.
        QVERIFY(!send->isEnabled());
        // The request is made during click(), so its reply is already a child of the manager
        // although nothing has been answered yet.
        QList<QNetworkReply*> replies = network.findChildren<QNetworkReply*>();
        QCOMPARE(replies.size(), 1);
        // Becomes null if the reply is deleted, which is how the test notices that holding back
        // the deletion did not work.
        QPointer<QNetworkReply> reply = replies.first();
        // After the page's own handling, which scheduled the deletion: the
        // deletion is held back until the button has been updated.
        bool held = false;
        // Slots run in the order they were connected. The page connected its own during click(),
        // so by the time this one runs the page has handled the answer and asked for the deletion,
        // and the posted event is there to be removed.
        connect(reply.data(), &QNetworkReply::finished, this, [&] {
            QCoreApplication::removePostedEvents(reply.data(), QEvent::DeferredDelete);
            held = true;
        });
        QTRY_VERIFY(held);
        // The reply still exists, so the button's return checked next can't be owed to its
        // deletion.
        QVERIFY(reply);
        QTRY_VERIFY(send->isEnabled());
        // The deletion event was removed for good, so the reply is deleted by hand; the button
        // must not change when that happens late.
        delete reply.data();
        QVERIFY(send->isEnabled());
    }

    void newerMessageKeepsItsFullTime()
    {
        QWidget page;
        auto* label = new QLabel(&page);
        PageMessage message(label, &page);
        // Applies to each message. The test's own timer has the same length and is started between
        // the two messages, so it runs out after the first message's time and well before the end
        // of the second's would matter.
        message.setTimeout(300);
        page.show();
        message.show("first");
        // Runs just after the first message's time is over, and before the
        // second's: what the line shows then.
        bool over = false;
        bool visibleThen = false;
        QString textThen;
        QTimer::singleShot(300, &page, [&] {
            // State and text are noted inside the timer's call. Read after the QTRY_VERIFY below
            // they could belong to a later moment, when the second message is gone too.
            over = true;
            visibleThen = label->isVisible();
            textThen = label->text();
        });
        // The second argument picks the colour: false gives the grey of a plain notice, the
        // default the red of an error.
        message.show("second", false);
        QCOMPARE(label->styleSheet(), QString("color: #676D8E;"));
        QTRY_VERIFY(over);
        QVERIFY(visibleThen);
        QCOMPARE(textThen, QString("second"));
        // The newer message isn't kept for ever; it goes when its own time is over.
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
        // Both an e-mail and a token are there, so the page reports success. No title is checked
        // in this case.
        QTest::newRow("completed") << QByteArray(R"({"status": "completed", "email": "e@x.example", "token": "t"})")
                                   << "" << 1;
        // The status alone isn't enough: without a token there is nothing to sign in with, and the
        // page ends in the error.
        QTest::newRow("completed without token") << QByteArray(R"({"status": "completed", "email": "e@x.example"})")
                                                 << "An error occurred during the process." << 0;
        // A status the page doesn't know ends the process; it isn't taken for "pending" and polled
        // on.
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
        // Connected before start(), so no signal can be missed.
        QSignalSpy done(page, &LoginWithBrowserWidget::loginSucceeded);
        page->start();
        // Set by start() at once, before the service has answered anything.
        QCOMPARE(page->findChild<QLabel*>("titleLabel")->text(), QString("Opening browser..."));
        if (succeeded) {
            QVERIFY(done.wait(10000));
            QCOMPARE(done.first(), (QVariantList{"e@x.example", "t"}));
        } else {
            QTRY_COMPARE(page->findChild<QLabel*>("titleLabel")->text(), title);
            QCOMPARE(page->findChild<QLabel*>("label")->text(), QString("[Try again](#create_login_process)"));
        }
        // A next poll, scheduled its pause ahead, would have gone out by now.
        QVERIFY(timerOfLengthFired(10));
        QTRY_VERIFY(!statusPollRunning());
        // Exactly one poll: success and failure both end the polling. With an interval of 10 ms a
        // page that went on would have sent more during the wait.
        QCOMPARE(standin.service.requests("GET", "/v1/user/logins/{uuid}").size(), 1);
        QCOMPARE(done.count(), succeeded);
    }

    // The service's login id goes into the browser's address and the
    // page's Markdown link as one query value, whatever it holds.
    void browserLoginIdIsOneQueryValue_data()
    {
        QTest::addColumn<QString>("id");
        // Put in unescaped, the & would end the value early and y=1 would become an item of its
        // own.
        QTest::newRow("path and query") << "a/../b?login_id=x&y=1";
        // An unescaped # would cut the id after the a and turn the b into the address's fragment.
        QTest::newRow("fragment") << "a#b";
        // In the Markdown link a bare closing bracket would end the target, and the rest of the id
        // would be read as a second link.
        QTest::newRow("spaces and a closing bracket") << "a b) [x](http://evil.example)";
    }
    void browserLoginIdIsOneQueryValue()
    {
        QFETCH(QString, id);
        standin::Fault created;
        created.status = 200;
        // Built as JSON rather than pasted into a string, so the id reaches the page unchanged
        // whatever characters it has.
        created.body = QJsonDocument(QJsonObject{{"uuid", id}}).toJson();
        created.exactBody = true;
        standin.service.setFault("POST", "/v1/user/logins", created);
        standin::Fault pending;
        pending.status = 200;
        // Keeps the process open, so the page stays at the text with the link instead of going on
        // to success or failure.
        pending.body = R"({"status": "pending"})";
        pending.exactBody = true;
        standin.service.setFault("GET", "/v1/user/logins/{uuid}", pending);
        opened.clear();
        QWidget host;
        auto* page = new LoginWithBrowserWidget(&host);
        page->setPollInterval(1000);
        page->start();
        // One address is opened per process, after the service has given the id.
        QTRY_COMPARE(opened.size(), 1);
        const QUrl url = opened.first();
        // Path and host are the service's own: nothing in the id has changed the part before the
        // query.
        QCOMPARE(url.toString(QUrl::RemoveQuery), standin.service.url().toString() + "/login");
        // Decoded, the query has one item and its value is the id, character for character. A
        // split value would show as a second pair or a shortened one.
        QCOMPARE(QUrlQuery(url).queryItems(QUrl::FullyDecoded),
                 (QList<QPair<QString, QString>>{{"login_id", id}}));
        QCOMPARE(url.fragment(), QString());
        // The link of "If a window did not open" leads to the same address.
        QTRY_COMPARE(page->findChild<QLabel*>("label")->text(),
                     QStringLiteral("If a window did not open click [here](%1)").arg(page->loginUrl()));
        QCOMPARE(QUrl(page->loginUrl()), url);
        // The comparison before would hold for a lightly escaped address as well. These two
        // characters are checked in the raw text because either would break the Markdown link.
        QVERIFY(!page->loginUrl().contains(QLatin1Char(')')) && !page->loginUrl().contains(QLatin1Char(' ')));
    }

    void browserPagePollsWhilePendingAndStopsWhenLeft()
    {
        QWidget host;
        auto* page = new LoginWithBrowserWidget(&host);
        page->setPollInterval(10);
        QSignalSpy back(page, &LoginWithBrowserWidget::backButtonClicked);
        page->start();
        // No fault is set and nobody signs in, so the process stays pending. Five polls show that
        // the page keeps asking, not just once or twice.
        QTRY_VERIFY(standin.service.requests("GET", "/v1/user/logins/{uuid}").size() >= 5);
        QCOMPARE(page->findChild<QLabel*>("titleLabel")->text(), QString("Finish login in the browser"));
        page->findChild<QPushButton*>("backButton")->click();
        QCOMPARE(back.count(), 1);
        // Must come before the count is taken, otherwise a poll sent before the click could still
        // arrive and look like a new one.
        QTRY_VERIFY(!statusPollRunning()); // the one on its way has its answer
        const int polls = standin.service.requests("GET", "/v1/user/logins/{uuid}").size();
        // A pause begun before the click is over by now: no poll was sent
        // from it, none is on its way, and the service has seen no more.
        QVERIFY(timerOfLengthFired(10));
        QVERIFY(!statusPollRunning());
        QCOMPARE(standin.service.requests("GET", "/v1/user/logins/{uuid}").size(), polls);
        // The id is forgotten with the page: nothing follows the "=" any more.
        QVERIFY(page->loginUrl().endsWith("/login?login_id="));
    }

    // A status check that fails for a passing reason (the service failed,
    // the connection was refused or cut) is asked again at the next tick:
    // the sign-in the person finishes on the site meanwhile is picked up.
    void browserPageAsksAgainAfterAPassingFailure_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("logged"); // an answer by its HTTP status, a failed connection by its error
        // Common start of the log lines. After it comes the HTTP status with its phrase for an
        // answer, or Qt's error number and a blank for a failed connection.
        const QString line = "Get login process status failed, net error: ";
        QTest::newRow("server failure") << "500" << line + "HTTP 500 Internal Server Error";
        QTest::newRow("service unavailable") << "503" << line + "HTTP 503 Service Unavailable";
        QTest::newRow("connection cut") << "cut" << line + QString::number(QNetworkReply::RemoteHostClosedError) + " ";
        QTest::newRow("connection refused")
            << "refused" << line + QString::number(QNetworkReply::ConnectionRefusedError) + " ";
    }
    void browserPageAsksAgainAfterAPassingFailure()
    {
        QFETCH(QString, failure);
        QFETCH(QString, logged);
        WarningRecorder warnings;
        const QString route = "/v1/user/logins/{uuid}";
        int failed = 0;
        // Counts failures where they arrive, at the manager the page's polls go through. Qt also
        // sets an error on a reply with status 500 or 503, so one test covers both kinds.
        QMetaObject::Connection counting =
            connect(VelquorAPI::Provider::instance()->networkAccessManager(), &QNetworkAccessManager::finished, this,
                    [&failed](QNetworkReply* reply) {
                        if (reply->url().path().startsWith("/v1/user/logins/") && reply->error() != QNetworkReply::NoError)
                            ++failed;
                    });
        // The lambda writes to a local variable while the manager lives on after the test, so the
        // connection has to go on every way out, a failed check included.
        auto disconnectCounting = qScopeGuard([&] { disconnect(counting); });
        standin::Fault fault;
        // Two failures in a row: one could be overcome by a single retry, while two show that the
        // page goes on asking at each tick.
        fault.times = 2;
        if (failure == "cut")
            fault.dropConnection = true;
        else if (failure != "refused")
            fault.status = failure.toInt();
        // A refused connection can't come from a service that is running, so that row sets no
        // fault and takes the whole service down later.
        if (failure != "refused")
            standin.service.setFault("GET", route, fault);
        opened.clear();
        QWidget host;
        auto* page = new LoginWithBrowserWidget(&host);
        page->setPollInterval(10);
        QSignalSpy done(page, &LoginWithBrowserWidget::loginSucceeded);
        page->start();
        // The process must have been created before the service goes down, or creating it would
        // fail instead of the status check.
        QTRY_COMPARE(opened.size(), 1);
        // The id the site needs to finish this very process is taken from the opened address, as
        // the person's browser would have it.
        const QString loginId = QUrlQuery(opened.first()).queryItemValue("login_id");
        // While the service is down every poll fails, and how many there are depends on timing,
        // hence at least two. The rows with a fault get exactly two.
        if (failure == "refused")
            QVERIFY(standin.whileDown([&] { QTRY_VERIFY_WITH_TIMEOUT(failed >= 2, 10000); }));
        else
            QTRY_COMPARE(failed, 2);
        QVERIFY(warnings.count(logged) >= 1);
        auto* titleLabel = page->findChild<QLabel*>("titleLabel");
        // The failures leave no trace on the page: it still asks the person to finish in the
        // browser.
        QCOMPARE(titleLabel->text(), QString("Finish login in the browser"));
        // Plays the person who signs in on the site. The page hears of it through its next poll.
        QCOMPARE(standin.signInOnPage(loginId, "person@example.org", accounttestkit::kPassword), 200);
        // Picked up by the next tick (which may come while the page is
        // still answering the sign-in).
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
        QCOMPARE(done.first().first().toString(), QString("person@example.org"));
        QCOMPARE(titleLabel->text(), QString("Finish login in the browser"));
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
        // Makes the body of a refusal: an "errors" list with one entry holding an id and a
        // message.
        auto errors = [](const char* id, const char* message) {
            return QJsonDocument(QJsonObject{{"errors", QJsonArray{QJsonObject{{"id", id}, {"message", message}}}}}).toJson();
        };
        QTest::newRow("token") << 200 << QByteArray(R"({"token": "t"})") << "" << "" << "" << false << "loggedIn";
        // An empty method means the same as none: the token signs in directly.
        QTest::newRow("empty method") << 200 << QByteArray(R"({"token": "t", "mfa_method": ""})") << "" << "" << "" << false << "loggedIn";
        QTest::newRow("totp") << 200 << QByteArray(R"({"token": "t", "mfa_method": "totp"})") << "" << "" << "" << false << "mfa";
        // The method's name is compared with its case, so "TOTP" isn't "totp". The page names what
        // it got and gives no signal, although a token came along.
        QTest::newRow("method in capitals") << 200 << QByteArray(R"({"token": "t", "mfa_method": "TOTP"})")
                                            << "Unsupported MFA method: TOTP" << "" << "" << false << "";
        QTest::newRow("no token") << 200 << QByteArray("{}") << "Unknown error" << "" << "" << false << "";
        // Just 200 counts as success; another 2xx status isn't accepted even with a token in the
        // body.
        QTest::newRow("201") << 201 << QByteArray(R"({"token": "t"})") << "Unknown error" << "" << "" << false << "";
        // For the ids it knows the page shows its own words: the "m" sent as message appears in
        // none of these rows.
        QTest::newRow("unknown address") << 400 << errors("email_not_found", "m") << "Email not found" << "" << "email" << false << "";
        QTest::newRow("incorrect password") << 401 << errors("incorrect_password", "m") << "" << "Incorrect password" << "password" << false << "";
        QTest::newRow("invalid password") << 422 << errors("invalid_password", "m") << "" << "Invalid password" << "password" << false << "";
        // The one row in which the button for a new verification mail appears.
        QTest::newRow("not verified") << 403 << errors("email_not_verified", "m") << "Email is not verified" << "" << "email" << true << "";
        QTest::newRow("invalid email") << 422 << errors("invalid_email", "m") << "Invalid email" << "" << "email" << false << "";
        QTest::newRow("exists") << 409 << errors("email_already_exists", "m") << "Already exists" << "" << "email" << false << "";
        // An id the page has no words for is shown in the service's, and no field is marked.
        QTest::newRow("service's words") << 400 << errors("sso_required", "Use the browser.") << "Use the browser." << "" << "" << false << "";
        // Without words of its own or of the service the page falls back to "Unexpected error";
        // "Unknown error" stands for answers it can't read.
        QTest::newRow("no words") << 500 << errors("boom", "") << "Unexpected error" << "" << "" << false << "";
        // The body has an id the page knows, so the unknown error shows that a 429 isn't looked
        // into at all. The next row does the same for 404.
        QTest::newRow("429 not read") << 429 << errors("incorrect_password", "m") << "Unknown error" << "" << "" << false << "";
        QTest::newRow("404 not read") << 404 << errors("incorrect_password", "m") << "Unknown error" << "" << "" << false << "";
        QTest::newRow("400 without list") << 400 << QByteArray("{}") << "Unknown error" << "" << "" << false << "";
        // An entry without an id is as good as no list, even though it has a message.
        QTest::newRow("400 without id") << 400 << errors("", "m") << "Unknown error" << "" << "" << false << "";
        // The answer had begun (status 200) when the connection dropped.
        QTest::newRow("connection dropped") << -1 << QByteArray() << "Network error" << "" << "" << false << "";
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
        // The -1 is just the table's mark for a dropped connection; the fault gets 0 as its status
        // then.
        fault.status = qMax(status, 0);
        fault.body = body;
        fault.exactBody = status > 0;
        fault.dropConnection = status < 0;
        standin.service.setFault("POST", "/v1/user/login", fault);

        QNetworkAccessManager network;
        QWidget host;
        auto& page = *new LoginWidget(&network, &host);
        host.show();
        QSignalSpy loggedIn(&page, &LoginWidget::loggedIn);
        QList<QPair<QString, MfaMethod>> mfa;
        // The signal's arguments are kept in a list of their own, e-mail and method; the token in
        // the middle isn't looked at.
        connect(&page, &LoginWidget::mfaVerificationRequired, this,
                [&](const QString& email, const QString&, MfaMethod method) { mfa.append({email, method}); });
        page.findChild<QLineEdit*>("emailLineEdit")->setText(" Some@One.example ");
        page.findChild<QLineEdit*>("passwordLineEdit")->setText("pw");
        auto* login = page.findChild<QPushButton*>("loginButton");
        login->click();
        QVERIFY(!login->isEnabled());
        login->click(); // a second click while waiting sends nothing
        QTRY_VERIFY(login->isEnabled());
        // The two clicks made one request.
        QCOMPARE(standin.service.requests("POST", "/v1/user/login").size(), 1);

        const QString red = "color: rgb(255, 54, 46);";
        auto* top = page.findChild<QLabel*>("loginErrorLabel");
        auto* under = page.findChild<QLabel*>("passwordErrorLabel");
        // A label whose message is over keeps its text and turns white, so the text alone doesn't
        // tell whether an error is shown. It counts only while the label is red.
        QCOMPARE(top->styleSheet() == red ? top->text() : QString(), topText);
        QCOMPARE(under->styleSheet() == red ? under->text() : QString(), passwordText);
        const bool emailMarked = page.findChild<QLineEdit*>("emailLineEdit")->styleSheet().contains("rgb(255, 54, 46)");
        const bool passwordMarked = page.findChild<QLineEdit*>("passwordLineEdit")->styleSheet().contains("rgb(255, 54, 46)");
        QCOMPARE(emailMarked, marked == "email");
        QCOMPARE(passwordMarked, marked == "password");
        // isVisible() is true only if the windows around the button are shown too, which is why
        // the host is shown although no key is typed.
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
        standin.service.setFault("POST", "/v1/user/login", standin::Fault{401, {"incorrect_password"}, {}});
        QNetworkAccessManager network;
        QWidget host;
        auto& page = *new LoginWidget(&network, &host);
        // Short enough to watch a message go, yet the checks below don't rely on catching it while
        // it is red.
        page.setErrorTimeout(50);
        auto* under = page.findChild<QLabel*>("passwordErrorLabel");
        auto* password = page.findChild<QLineEdit*>("passwordLineEdit");
        page.findChild<QLineEdit*>("emailLineEdit")->setText("a@b.example");
        // One character over the limit of 30. The text appears and the button goes off while
        // typing, without a request.
        password->setText(QString(31, 'x'));
        QCOMPARE(under->text(), QString("Max password length is 30 characters."));
        QVERIFY(!page.findChild<QPushButton*>("loginButton")->isEnabled());
        // No timer for this one: one of the error time (50 ms, give or take
        // 5%) would have fired within twice that.
        QVERIFY(timerOfLengthFired(100));
        // Still red after twice the error time: the message stays as long as the password is too
        // long.
        QCOMPARE(under->styleSheet(), QString("color: rgb(255, 54, 46);"));
        password->setText("pw");
        // Shortening the password clears the message at once, with no wait.
        QCOMPARE(under->styleSheet(), QString("color: white;"));
        page.findChild<QPushButton*>("loginButton")->click();
        // Waits for the text, which stays when the message is over. Waiting for the red colour
        // could miss its 50 ms.
        QTRY_COMPARE(under->text(), QString("Incorrect password"));
        QTRY_COMPARE(under->styleSheet(), QString("color: white;"));
        // The field's red border goes together with the message under it.
        QCOMPARE(password->styleSheet().contains("rgb(255, 54, 46)"), false);
    }

    // The replies a user meets on the two pages that take a code from
    // another place than the mail: a backup code, an authenticator's code.
    // The page is disabled while its request runs; afterwards the answer is
    // in the service's words (a dropped connection in the page's own), the
    // code stays as typed and nothing signs in.
    void codePageReplies_data()
    {
        QTest::addColumn<QString>("page"); // "backup" or "authenticator"
        QTest::addColumn<QString>("mistake");
        QTest::addColumn<QString>("shown"); // a pattern
        const QString tooMany = "Too many attempts\\. Please try again in a minute\\.";
        const QString refused = "Authorization token is not valid\\.";
        QTest::newRow("backup: wrong code") << "backup" << "wrong" << "The backup code is not correct\\.";
        QTest::newRow("backup: too many attempts") << "backup" << "limit" << tooMany;
        QTest::newRow("backup: step unknown") << "backup" << "token" << refused;
        // The pattern wants a number that doesn't start with 0, a blank and some text, so an error
        // number of 0 or a missing description would fail.
        QTest::newRow("backup: connection dropped")
            << "backup" << "drop" << "Verify backup code failed, net error: [1-9][0-9]* \\S.*";
        QTest::newRow("authenticator: wrong code") << "authenticator" << "wrong" << "The verification code is not correct\\.";
        QTest::newRow("authenticator: too many attempts") << "authenticator" << "limit" << tooMany;
        QTest::newRow("authenticator: step unknown") << "authenticator" << "token" << refused;
        QTest::newRow("authenticator: connection dropped")
            << "authenticator" << "drop" << "Verify MFA code failed, net error: [1-9][0-9]* \\S.*";
    }
    void codePageReplies()
    {
        QFETCH(QString, page);
        QFETCH(QString, mistake);
        QFETCH(QString, shown);
        const bool backup = page == "backup";
        const QString email = backup ? "code@example.org" : "app@example.org";
        const QString route = backup ? "/v1/user/verify_backup_code" : "/v1/user/verify_mfa_code";
        // Puts the account straight into the step after the password, with the token and codes the
        // service will accept, so no password page is needed first.
        const standin::MfaStart step =
            standin::startMfaSession(standin.state, standin.state.accountByEmail(email)->id, backup ? "email" : "totp");
        QString code = backup ? step.backupCodes.first() : step.code;
        // Guessing a fixed wrong code could hit the right one by chance; if the real code is
        // 000000, then 111111 is sent.
        if (mistake == "wrong")
            code = backup ? "zzzz-0000" : (step.code == "000000" ? "111111" : "000000");
        // With no failures allowed, the first attempt is already over the limit.
        if (mistake == "limit")
            standin.changeLoginArea([](standin::LoginArea& area) { area.maxFailures = 0; });
        if (mistake == "drop")
            standin.dropConnection("POST", route);
        // The answer waits a little, so the page is seen waiting.
        standin::Fault slow;
        slow.delayMs = 200;
        // Left out for a dropped connection, which has no answer to delay; the checks of the
        // waiting page are skipped in that case too.
        if (mistake != "drop")
            standin.service.setFault("POST", route, slow);
        // A token the service never gave out, while the code is right, so the refusal can be due
        // to the token alone.
        const QString token = mistake == "token" ? QString("not-a-step") : step.token;

        QWidget host;
        QWidget* shownPage = nullptr;
        QLineEdit* backupField = nullptr;
        // A pointer because the spy is made in one of two branches, each with a page class and
        // signal of its own.
        std::unique_ptr<QSignalSpy> signedIn;
        if (backup) {
            auto* codePage = new MfaBackupCodeWidget(&host);
            // Long enough that the message can't go before it is checked.
            codePage->setMessageTimeout(60000);
            codePage->setAuthData(email, token, MfaMethod::Email);
            signedIn = std::make_unique<QSignalSpy>(codePage, &MfaBackupCodeWidget::verified);
            shownPage = codePage;
        } else {
            auto* codePage = new MfaTotpVerificationWidget(&host);
            codePage->setMessageTimeout(60000);
            codePage->setAuthData(email, token);
            signedIn = std::make_unique<QSignalSpy>(codePage, &MfaTotpVerificationWidget::verified);
            shownPage = codePage;
        }
        showActive(&host);
        if (backup) {
            backupField = shownPage->findChild<QLineEdit*>("backupCodeLineEdit");
            backupField->setFocus();
            // Typed without its dash; the field puts it in by itself, so the text must equal the
            // code with the dash.
            QTest::keyClicks(backupField, QString(code).remove('-'));
            QCOMPARE(backupField->text(), code);
        } else {
            QTRY_COMPARE(focusedBox(shownPage), 1);
            runSteps(shownPage, {"k" + code});
        }
        auto* proceed = shownPage->findChild<QPushButton*>("continueButton");
        QVERIFY(proceed->isEnabled());
        QTest::mouseClick(proceed, Qt::LeftButton);
        if (mistake != "drop") {
            // Checked right after the click, before the event loop runs, so the delayed answer
            // can't have come yet.
            QVERIFY(!shownPage->isEnabled());
            QTest::mouseClick(proceed, Qt::LeftButton); // nothing while it waits
        }
        QTRY_VERIFY(shownPage->isEnabled());

        auto* label = shownPage->findChild<QLabel*>("messageLabel");
        QVERIFY(label->isVisible());
        // The pattern must match the whole text, not a part of it. On a mismatch the text that was
        // shown is printed.
        QVERIFY2(QRegularExpression("^" + shown + "$").match(label->text()).hasMatch(), qPrintable(label->text()));
        QCOMPARE(label->styleSheet(), QString("color: rgb(255, 54, 46);"));
        // With the bars taken out, the six boxes read as the code again. Keeping it lets the
        // person correct one character instead of typing all.
        QCOMPARE(backup ? backupField->text() : boxTexts(shownPage).remove('|'), code);
        QCOMPARE(signedIn->count(), 0);
        QCOMPARE(standin.service.requests("POST", route).size(), 1);
    }

    // Continue takes exactly nine characters; while the code is checked
    // the page takes nothing; a good code signs in with no new codes.
    void backupCodePageWaitsForItsAnswer()
    {
        const standin::MfaStart step = standin::startMfaSession(
            standin.state, standin.state.accountByEmail("code@example.org")->id, "email");
        standin::Fault slow;
        // Keeps the answer away long enough for the second Return and the click to fall into the
        // waiting time.
        slow.delayMs = 300;
        standin.service.setFault("POST", "/v1/user/verify_backup_code", slow);
        QWidget host;
        auto* page = new MfaBackupCodeWidget(&host);
        page->setAuthData("code@example.org", step.token, MfaMethod::Email);
        QSignalSpy verified(page, &MfaBackupCodeWidget::verified);
        showActive(&host);
        auto* field = page->findChild<QLineEdit*>("backupCodeLineEdit");
        auto* proceed = page->findChild<QPushButton*>("continueButton");
        field->setFocus();
        const QString code = step.backupCodes.first();
        // Eight characters including the dash, one short of a whole code.
        QTest::keyClicks(field, code.left(8));
        QCOMPARE(field->text(), code.left(8));
        QVERIFY(!proceed->isEnabled());
        QTest::keyClick(field, Qt::Key_Return); // eight characters send nothing
        QTest::keyClicks(field, code.mid(8));
        QCOMPARE(field->text(), code);
        QVERIFY(proceed->isEnabled());
        // One character fewer turns the button off again, so it follows the field both ways.
        QTest::keyClick(field, Qt::Key_Backspace);
        QVERIFY(!proceed->isEnabled());
        QTest::keyClicks(field, code.right(1));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!page->isEnabled());
        // Neither this Return nor the click may send anything; the single request counted at the
        // end shows it.
        QTest::keyClick(field, Qt::Key_Return);
        QTest::mouseClick(proceed, Qt::LeftButton);
        QVERIFY(verified.wait(10000));
        // The third argument would hold new backup codes. It is empty, as signing in with a code
        // makes none.
        QCOMPARE(verified.first(), (QVariantList{"code@example.org", step.token, QStringList()}));
        // Enabled again after success too, so the page can be used once more.
        QVERIFY(page->isEnabled());
        QCOMPARE(standin.service.requests("POST", "/v1/user/verify_backup_code").size(), 1);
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
        // An empty body is enough: the status 200 alone says that the link was sent.
        QTest::newRow("sent") << 200 << QByteArray("") << false << "" << false;
        QTest::newRow("unknown address") << 400 << errors("email_not_found", "No such account.") << false << "No such account." << true;
        // Here a 429 is read and shown in the service's words, unlike on the password page, which
        // doesn't look into it.
        QTest::newRow("limit") << 429 << errors("too_many", "Later, please.") << false << "Later, please." << true;
        QTest::newRow("404 not read") << 404 << errors("x", "Not read.") << false << "Unknown error" << false;
        // The id and the message must both be there; if either is empty, the page shows its own
        // text and doesn't mark the field.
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
        // The field is still empty, and without an address there is nothing to send.
        QVERIFY(!send->isEnabled());
        field->setText("  Who@Where.example ");
        send->click();
        QVERIFY(!send->isEnabled());
        // Called directly, since a click on the disabled button would prove nothing about the
        // method. It has to refuse by itself while a request runs.
        page.sendResetLink(); // nothing while one runs
        QTRY_VERIFY(send->isEnabled());
        const QList<standin::RecordedRequest> requests = standin.service.requests("POST", "/v1/user/forgot_password");
        QCOMPARE(requests.size(), 1);
        // The address goes out trimmed and in lower case, while the field keeps it as typed.
        QCOMPARE(requests.first().json().value("email").toString(), QString("who@where.example"));
        QCOMPARE(field->text(), QString("  Who@Where.example "));
        auto* label = page.findChild<QLabel*>("loginErrorLabel");
        // An empty text stands for success, whose checks differ, so the error checks after this
        // block are left out.
        if (shown.isEmpty()) {
            QCOMPARE(sent.count(), 1);
            QCOMPARE(sent.first().first().toString(), QString("who@where.example"));
            QCOMPARE(label->styleSheet(), QString("color: white;"));
            return;
        }
        QVERIFY(sent.isEmpty());
        QCOMPARE(label->text(), shown);
        QCOMPARE(label->styleSheet(), QString("color: rgb(255, 54, 46);"));
        // The field is marked just when the service's own words are shown, not for the unknown
        // error.
        QCOMPARE(field->styleSheet().contains("rgb(255, 54, 46)"), highlighted);
    }

    // A shown error goes after its time: the label back to white, the
    // field's red border gone.
    void forgotPasswordErrorClearsAfterItsTime()
    {
        // The fault carries a full body with id and message, as the page needs both to show the
        // service's words and mark the field.
        standin.service.setFault("POST", "/v1/user/forgot_password",
                                 standin::Fault{400, {"email_not_found"}, R"({"errors":[{"id":"email_not_found","message":"No such account."}]})"});
        QNetworkAccessManager network;
        QWidget host;
        auto& page = *new ForgotPassWidget(&network, &host);
        // Long enough to see the red state, which is checked before waiting for the white one.
        page.setErrorTimeout(150);
        host.show();
        auto* field = page.findChild<QLineEdit*>("emailLineEdit");
        auto* label = page.findChild<QLabel*>("loginErrorLabel");
        field->setText("who@where.example");
        QTest::mouseClick(page.findChild<QPushButton*>("sendRestLinkButton"), Qt::LeftButton);
        QTRY_COMPARE(label->styleSheet(), QString("color: rgb(255, 54, 46);"));
        QCOMPARE(label->text(), QString("No such account."));
        QVERIFY(field->styleSheet().contains("rgb(255, 54, 46)"));
        QTRY_COMPARE(label->styleSheet(), QString("color: white;"));
        QVERIFY(!field->styleSheet().contains("rgb(255, 54, 46)"));
        // Clearing the error takes the message and the border away, not what the person typed.
        QCOMPARE(field->text(), QString("who@where.example"));
    }

    // Failures of the browser page's two requests. Creating the login
    // process: the service's errors, a failed server, a dropped connection
    // (also in the remote log) and an answer without "uuid" open no page
    // and poll nothing. A status poll: "unknown_login_uuid" anywhere among
    // the errors means the session timed out; other errors and a dropped
    // connection are a failed process. Each ends in "Try again".
    void browserPageFailures_data()
    {
        QTest::addColumn<QString>("route"); // "create" or "status"
        QTest::addColumn<int>("status");    // 0: the connection is dropped
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("remoteLog"); // start of the line sent, or empty
        const QString failed = "An error occurred during the process.";
        // Keeps the entries in the order given, on which two of the status rows depend: the same
        // two errors lead to different titles.
        auto errors = [](const QList<QPair<const char*, const char*>>& list) {
            QJsonArray array;
            for (const auto& error : list)
                array.append(QJsonObject{{"id", error.first}, {"message", error.second}});
            return QJsonDocument(QJsonObject{{"errors", array}}).toJson();
        };
        QTest::newRow("create: service's error") << "create" << 400 << errors({{"invalid_client_id", "No client."}})
                                                 << failed << "";
        QTest::newRow("create: server failure") << "create" << 500 << QByteArray("{}") << failed << "";
        // The line for the remote log is given by its start only, since the rest holds the error's
        // number and text.
        QTest::newRow("create: connection dropped") << "create" << 0 << QByteArray() << failed
                                                    << "Generate login process id failed, net error: ";
        QTest::newRow("create: empty uuid") << "create" << 200 << QByteArray(R"({"uuid": ""})") << failed << "";
        QTest::newRow("create: no uuid") << "create" << 200 << QByteArray("{}") << failed << "";
        QTest::newRow("status: unknown uuid before another error")
            << "status" << 400 << errors({{"unknown_login_uuid", "Gone."}, {"rate_limited", "Slow down."}})
            << "Your login session has timed out." << "";
        // The status request keeps only the service's first entry.
        QTest::newRow("status: unknown uuid after another error")
            << "status" << 400 << errors({{"rate_limited", "Slow down."}, {"unknown_login_uuid", "Gone."}})
            << failed << "";
        // A readable refusal of the service ends the process at once; asking again is for passing
        // failures.
        QTest::newRow("status: other errors") << "status" << 400 << errors({{"rate_limited", "Slow down."}}) << failed << "";
        // A passing failure once the process is past its time limit.
        QTest::newRow("status: connection dropped, past the time limit")
            << "status" << 0 << QByteArray() << failed << "Get login process status failed, net error: ";
    }
    void browserPageFailures()
    {
        QFETCH(QString, route);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, title);
        QFETCH(QString, remoteLog);
        // Both failures go through the same page; the row's route decides which of its two
        // requests gets the fault.
        const QString pattern = route == "create" ? "/v1/user/logins" : "/v1/user/logins/{uuid}";
        const QString method = route == "create" ? "POST" : "GET";
        if (status == 0) {
            standin.dropConnection(method, pattern);
        } else {
            standin::Fault fault;
            fault.status = status;
            fault.body = body;
            fault.exactBody = true;
            standin.service.setFault(method, pattern, fault);
        }
        opened.clear();
        // Remote log lines go out under a signed-in user's token only.
        const QString token = standin.state.issueToken(standin.state.accountByEmail("person@example.org")->id);
        // Signed in both in the stored settings and at the provider; both are taken back at the
        // end.
        utils::setAuthInfo("person@example.org", token);
        VelquorAPI::Provider::instance()->setToken(token);
        // Order matters: lines left over from earlier cases are sent first, and then the record of
        // requests is emptied, so the uploads read later belong to this case.
        APIHandler::flushLogs(); // lines of earlier cases
        standin.service.clearRequests();
        QWidget host;
        auto* page = new LoginWithBrowserWidget(&host);
        page->setPollInterval(10);
        // With no time for retries the first passing failure is already too late and ends the
        // process, which spares the test the real waiting time.
        page->setRetryTimeLimit(0);
        QSignalSpy done(page, &LoginWithBrowserWidget::loginSucceeded);
        page->start();
        auto* titleLabel = page->findChild<QLabel*>("titleLabel");
        QTRY_COMPARE(titleLabel->text(), title);
        QCOMPARE(page->findChild<QLabel*>("label")->text(), QString("[Try again](#create_login_process)"));
        // A next poll, scheduled its pause ahead, would have gone out by now.
        QVERIFY(timerOfLengthFired(10));
        QTRY_VERIFY(!statusPollRunning());
        // If creating fails there is no id to ask about, so no poll is sent and no page opened.
        // Otherwise there is one of each.
        QCOMPARE(standin.service.requests("GET", "/v1/user/logins/{uuid}").size(), route == "create" ? 0 : 1);
        QCOMPARE(opened.size(), route == "create" ? 0 : 1);
        QCOMPARE(done.count(), 0);
        if (!remoteLog.isEmpty()) {
            // Remote lines are sent by this call; without it they might not have reached the
            // service when its requests are read.
            APIHandler::flushLogs();
            QStringList messages;
            for (const standin::RecordedRequest& upload : standin.service.requests("POST", "/v1/logs")) {
                for (const QJsonValue& entry : upload.json().value("logs").toArray()) {
                    const QJsonObject line = entry.toObject();
                    if (line.value("level").toString() == "error" && line.value("message").toString().startsWith(remoteLog))
                        messages << line.value("message").toString();
                }
            }
            // Exactly one: the failure is logged, and not a second time for the same request.
            QCOMPARE(messages.size(), 1);
        }
        utils::setAuthInfo(QString(), QString());
        VelquorAPI::Provider::instance()->setToken(QString());
    }

    // The verification mail asked for again: what the service refuses is
    // shown above the fields in its words (a limit included), a dropped
    // connection as "Network error"; the resend button is gone either way.
    void resendVerificationReplies_data()
    {
        QTest::addColumn<QString>("mistake");
        QTest::addColumn<QString>("shown"); // empty: sent
        QTest::newRow("sent") << "" << "";
        // The service no longer finds an address waiting for verification, and the page shows this
        // as "Email not found".
        QTest::newRow("already verified") << "verified" << "Email not found";
        QTest::newRow("mail limit") << "limit" << "Too many e-mails were sent to this address. Please try again later.";
        QTest::newRow("connection dropped") << "drop" << "Network error";
        QTest::newRow("404 not read") << "404" << "Unknown error";
    }
    void resendVerificationReplies()
    {
        QFETCH(QString, mistake);
        QFETCH(QString, shown);
        QNetworkAccessManager network;
        QWidget host;
        auto& page = *new LoginWidget(&network, &host);
        // Keeps the error on the page until it has been checked.
        page.setErrorTimeout(60000);
        host.show();
        QSignalSpy sent(&page, &LoginWidget::verificationWasSent);
        page.findChild<QLineEdit*>("emailLineEdit")->setText("unverified@example.org");
        page.findChild<QLineEdit*>("passwordLineEdit")->setText(accounttestkit::kPassword);
        auto* login = page.findChild<QPushButton*>("loginButton");
        auto* resend = page.findChild<QPushButton*>("resendVerificationEmailButton");
        // The resend button appears after a sign-in that the service refuses because the address
        // isn't verified, so the test has to go through that first.
        QTest::mouseClick(login, Qt::LeftButton);
        QTRY_VERIFY(resend->isVisible());
        // The first request must be over; a page still busy with it would take no second one.
        QTRY_VERIFY(login->isEnabled());

        const QString route = "/v1/user/verification_email";
        // Changed only now: had the account been verified before, the sign-in above would have
        // succeeded and no resend button appeared.
        if (mistake == "verified")
            standin.state.updateAccount(standin.state.accountByEmail("unverified@example.org")->id,
                                        [](standin::Account& a) { a.verified = true; });
        // With no mails allowed per address, the first one asked for is already too many.
        if (mistake == "limit")
            standin.changeLoginArea([](standin::LoginArea& area) { area.maxMailsPerAddress = 0; });
        if (mistake == "drop")
            standin.dropConnection("POST", route);
        if (mistake == "404")
            standin.service.setFault("POST", route, standin::Fault{404, {"not_found"}, {}});
        QTest::mouseClick(resend, Qt::LeftButton);
        // Hidden as soon as it is clicked, and it stays hidden after the answer, so asking again
        // takes a new sign-in.
        QVERIFY(!resend->isVisible());
        QVERIFY(!login->isEnabled());
        QTRY_VERIFY(login->isEnabled());
        QCOMPARE(standin.service.requests("POST", route).size(), 1);
        auto* top = page.findChild<QLabel*>("loginErrorLabel");
        if (shown.isEmpty()) {
            QCOMPARE(sent.count(), 1);
            QCOMPARE(top->styleSheet(), QString("color: white;"));
        } else {
            QCOMPARE(sent.count(), 0);
            QCOMPARE(top->text(), shown);
            QCOMPARE(top->styleSheet(), QString("color: rgb(255, 54, 46);"));
        }
        QVERIFY(!resend->isVisible());
        // The other rows need an unverified account for their sign-in, so the change is undone.
        if (mistake == "verified")
            standin.state.updateAccount(standin.state.accountByEmail("unverified@example.org")->id,
                                        [](standin::Account& a) { a.verified = false; });
    }

    void savedCodesFileIsExact()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("codes.txt");
        int asked = 0;
        // Set for the class, not for one page, and the lambda refers to local variables. It
        // therefore has to be replaced before the function ends.
        MfaBackupCodesWidget::setSaveFileQuestion([&](QWidget*, const QString&, const QString&, const QString&) {
            ++asked;
            return path;
        });
        MfaBackupCodesWidget page;
        page.setBackupCodes({});
        page.saveBackupCodes();
        QCOMPARE(asked, 0); // nothing to save: no question
        // Written as they are given, without a check of their form: a non-ASCII code and one of a
        // single letter go through too.
        const QStringList codes{"AbCd-1234", QString::fromUtf8("ünï-0001"), "x"};
        page.setBackupCodes(codes);
        // The codes are a secret: the user's alone whatever the umask.
        UmaskScope umask(0022);
        page.saveBackupCodes();
        // With a umask of 0022 a file made in the ordinary way would get 0644 and be readable by
        // others; 0600 has to be set by the saving itself.
        QCOMPARE(UmaskScope::modeOf(path), 0600);
        page.saveBackupCodes(); // again: overwritten with the same
        // One question for each of the two saves; the earlier one without codes added none.
        QCOMPARE(asked, 2);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Line breaks stand between the codes and none follows the last. The text is UTF-8, and
        // since the second save replaced the first, the codes are there once.
        QCOMPARE(file.readAll(), QString::fromUtf8("AbCd-1234\nünï-0001\nx").toUtf8());
        // Drops the lambda, whose references to path and asked end with this function.
        MfaBackupCodesWidget::setSaveFileQuestion({});
    }

    void savingCodesFailsMidway()
    {
        // The name must be the one given to VELQUOR_CHILD_CASE above. The case runs in a process
        // of its own because its file size limit and ignored signal would otherwise stay in force
        // for the tests after it.
        const ChildResult child = ChildProcess::run("savingCodesFailsMidway");
        // The child's output is printed on a failure, as its checks report nothing to this process
        // directly.
        QVERIFY2(child.exitCode == 0, child.output.constData());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the code that moc makes for it is included
// right after this line; without it the test's slots and signals would not link.
VELQUOR_TEST_MAIN(TestLoginPages)
#include "tst_loginpages.moc"
