// An unsaved edit of a vuza whose vuza another device changed meanwhile: when
// the edit page opens again it says so, and Save waits until the user keeps
// the edit or takes the new text; nothing is saved over the other device's
// change unasked. An edit page that is open when the change comes asks the
// same, or simply shows the new text when nothing was typed.

#include "mainwindowstores.h"

#include "latexresultdialog.h"
#include "mainwindowgeometry.h"
#include "servicestate.h"
#include "testmain.h"
#include "vuzaeditframe.h"
#include "vuzalistarea.h"
#include "vuzascontroller.h"

#include <QLabel>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace mainwindow;

class EditDraftConflictTest : public QObject
{
    Q_OBJECT

private:
    MainWindowStores stores;
    std::unique_ptr<VuzasController>& history = stores.history;
    int serial = 0;

    // A vuza on the service with LaTeX "x", brought into the store.
    QString listedVuza()
    {
        const QString id = QStringLiteral("shared-%1").arg(++serial);
        {
            auto guard = stores.standin.state.lock();
            standin::addListedVuza(stores.standin.state, stores.standin.account.id,
                                   QJsonObject{{"id", id}, {"latex", "x"}, {"text", "x"}});
        }
        return syncUntil([&] { return history->findVuza(id) != nullptr; }) ? id : QString();
    }

    bool syncUntil(const std::function<bool()>& done)
    {
        return QTest::qWaitFor(
            [&] {
                if (done())
                    return true;
                history->sync();
                return false;
            },
            15000);
    }

    // Another device changes the vuza's LaTeX on the service; the store
    // takes it with a sync.
    bool changeElsewhere(const QString& id, const QString& latex)
    {
        QNetworkRequest request(QUrl(stores.standin.service.url().toString() + "/v1/vuzas/" + id));
        request.setRawHeader("Authorization", "Bearer " + stores.standin.token.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(
            request, "PATCH", QJsonDocument(QJsonObject{{"latex", latex}, {"text", latex}}).toJson()));
        QSignalSpy done(reply.get(), &QNetworkReply::finished);
        if (!done.wait(10000) || reply->error() != QNetworkReply::NoError)
            return false;
        return syncUntil([&] { return history->vuzaLatex(history->findVuza(id)) == latex; });
    }

    static QPlainTextEdit* editor(LatexResultDialog& dialog)
    {
        return dialog.editPage()->findChild<QPlainTextEdit*>("editor");
    }
    static QWidget* notice(LatexResultDialog& dialog)
    {
        return dialog.editPage()->findChild<QWidget*>("draftConflictNotice");
    }
    static QPushButton* button(LatexResultDialog& dialog, const char* name)
    {
        return dialog.editPage()->findChild<QPushButton*>(name);
    }

    static void openEditPage(LatexResultDialog& dialog, const QString& id)
    {
        dialog.showVuza(id);
        dialog.showEditPageLatex(id);
    }

    // A main window of the stores, shown on the edit page of the vuza.
    std::unique_ptr<LatexResultDialog> shownOnEditPage(const QString& id)
    {
        auto dialog = std::make_unique<LatexResultDialog>(stores.switcher.get(), &stores.standin.network);
        dialog->show();
        openEditPage(*dialog, id);
        return dialog;
    }

private slots:
    void initTestCase() { QVERIFY(stores.start()); }
    void cleanupTestCase() { stores.stop(); }
    void init() { stores.standin.reset(); }

    // An edit left unsaved (the gallery shown), the vuza changed on another
    // device, the edit page opened again: the notice, and Save waits.
    void changedElsewhereIsAsked_data()
    {
        QTest::addColumn<QString>("choice"); // the notice's button pressed
        QTest::addColumn<QString>("saved");  // the LaTeX the store holds after Save
        QTest::newRow("keep my draft") << "keepDraftButton"
                                       << "x+1";
        QTest::newRow("take the new text") << "takeNewTextButton"
                                           << "y";
    }

    void changedElsewhereIsAsked()
    {
        QFETCH(QString, choice);
        QFETCH(QString, saved);
        const QString id = listedVuza();
        QVERIFY(!id.isEmpty());
        auto dialog = shownOnEditPage(id);
        QCOMPARE(dialog->currentPage(), int(EditPage));
        QVERIFY(notice(*dialog)->isHidden());
        editor(*dialog)->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor(*dialog), QStringLiteral("+1"));
        dialog->showGallery();
        QVERIFY(dialog->currentPage() != EditPage);

        QVERIFY(changeElsewhere(id, "y"));
        openEditPage(*dialog, id);
        QCOMPARE(dialog->currentPage(), int(EditPage));
        QVERIFY(notice(*dialog)->isVisible());
        QCOMPARE(editor(*dialog)->toPlainText(), QStringLiteral("x+1"));
        QVERIFY(QTest::qWaitFor([&] { return button(*dialog, "but_back")->isEnabled(); }, 15000));
        QVERIFY(!button(*dialog, "but_save")->isEnabled());
        // Ctrl+Return saves nothing either while the notice asks.
        QTest::keyClick(editor(*dialog), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(dialog->currentPage(), int(EditPage));
        QCOMPARE(history->vuzaLatex(history->findVuza(id)), QStringLiteral("y"));
        QVERIFY(dialog->grab().save(QDir::current().filePath("editdraftconflict.png")));

        QTest::mouseClick(button(*dialog, qPrintable(choice)), Qt::LeftButton);
        QVERIFY(notice(*dialog)->isHidden());
        QCOMPARE(editor(*dialog)->toPlainText(), saved);
        QTRY_VERIFY_WITH_TIMEOUT(button(*dialog, "but_save")->isEnabled(), 15000);
        QTest::mouseClick(button(*dialog, "but_save"), Qt::LeftButton);
        QVERIFY(dialog->currentPage() != EditPage);
        QCOMPARE(history->vuzaLatex(history->findVuza(id)), saved);

        // Opened again, the page holds no draft and asks nothing.
        openEditPage(*dialog, id);
        QVERIFY(notice(*dialog)->isHidden());
        QCOMPARE(editor(*dialog)->toPlainText(), saved);
    }

    // Without a change elsewhere the draft comes back without a question.
    void unchangedVuzaKeepsItsDraftUnasked()
    {
        const QString id = listedVuza();
        QVERIFY(!id.isEmpty());
        auto dialog = shownOnEditPage(id);
        editor(*dialog)->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor(*dialog), QStringLiteral("+3"));
        dialog->showGallery();
        openEditPage(*dialog, id);
        QVERIFY(notice(*dialog)->isHidden());
        QCOMPARE(editor(*dialog)->toPlainText(), QStringLiteral("x+3"));
        QTRY_VERIFY_WITH_TIMEOUT(button(*dialog, "but_save")->isEnabled(), 15000);
    }

    // The change comes while the page is open: with an edit typed the page
    // asks; with nothing typed it shows the new text.
    void changeWhileTheEditPageIsOpen_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("shown");
        QTest::newRow("an edit typed") << "+4" << true << "x+4";
        QTest::newRow("nothing typed") << "" << false << "z";
    }

    void changeWhileTheEditPageIsOpen()
    {
        QFETCH(QString, typed);
        QFETCH(bool, asked);
        QFETCH(QString, shown);
        const QString id = listedVuza();
        QVERIFY(!id.isEmpty());
        auto dialog = shownOnEditPage(id);
        editor(*dialog)->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor(*dialog), typed);
        QVERIFY(changeElsewhere(id, "z"));
        QCOMPARE(dialog->currentPage(), int(EditPage));
        QCOMPARE(notice(*dialog)->isVisible(), asked);
        QCOMPARE(editor(*dialog)->toPlainText(), shown);
    }
};

VELQUOR_TEST_MAIN(EditDraftConflictTest)
#include "tst_editdraftconflict.moc"
