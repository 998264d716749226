// The main window keeps what the user typed and did not save: a draft on the
// text page and an unsaved edit of a vuza stay while results and other pages
// take the window, and a vuza deleted elsewhere while it is edited is said.

#include "mainwindowshow.h"
#include "mainwindowstores.h"

#include "latexresultdialog.h"
#include "mainwindowgeometry.h"
#include "testmain.h"
#include "vuzacreateframe.h"
#include "vuzaeditframe.h"
#include "vuzascontroller.h"
#include "vuzaviewframe.h"
#include "webviewwrapper.h"

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using namespace mainwindow;

using Switch = std::function<void(LatexResultDialog&)>;
Q_DECLARE_METATYPE(Switch)

class MainWindowDraftsTest : public QObject
{
    Q_OBJECT

private:
    MainWindowStores stores;
    std::unique_ptr<VuzasController>& history = stores.history;

    std::unique_ptr<LatexResultDialog> window()
    {
        return std::make_unique<LatexResultDialog>(stores.switcher.get(), &stores.standin.network);
    }

    void addVuza(const QString& id, qint64 created)
    {
        auto vuza = std::make_shared<VelquorVuza>(id, created, created);
        vuza->latex = QStringLiteral("x");
        vuza->status = QStringLiteral("completed");
        history->addVuza(vuza, true);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(stores.start());
        addVuza("shown", 1700000000);
    }

    void cleanupTestCase() { stores.stop(); }

    void init()
    {
        stores.standin.reset();
        stores.switcher->setSearchMode(false);
    }

    // Text typed on the text page and not saved stays there while a result
    // or another page takes the window; the Clear button empties it.
    void textPageKeepsItsDraft_data()
    {
        QTest::addColumn<Switch>("away");
        QTest::addColumn<Switch>("back");
        QTest::newRow("a result takes the window, then the keyboard icon")
            << Switch([this](LatexResultDialog& d) { d.showRecognizedVuza(history->findVuza("shown")); })
            << Switch([](LatexResultDialog& d) {
                   auto* view = qobject_cast<VuzaViewFrame*>(d.page(VuzaViewPage));
                   QTest::mouseClick(view->form()->but_create_vuza, Qt::LeftButton);
               });
        QTest::newRow("the gallery and back")
            << Switch([](LatexResultDialog& d) {
                   QTest::mouseClick(d.createPage()->findChild<QPushButton*>("but_show_list"), Qt::LeftButton);
               })
            << Switch([](LatexResultDialog& d) {
                   QTest::mouseClick(d.page(GalleryPage)->findChild<QPushButton*>("createVuzaButton"), Qt::LeftButton);
               });
    }

    void textPageKeepsItsDraft()
    {
        QFETCH(Switch, away);
        QFETCH(Switch, back);
        auto dialog = window();
        dialog->show();
        dialog->showCreatePage(false);
        auto* editor = dialog->createPage()->findChild<QPlainTextEdit*>("editor");
        QTest::keyClicks(editor, QStringLiteral("a note"));
        away(*dialog);
        QVERIFY(dialog->currentPage() != CreatePage);
        back(*dialog);
        QCOMPARE(dialog->currentPage(), int(CreatePage));
        QCOMPARE(editor->toPlainText(), QStringLiteral("a note"));
        QVERIFY(!dialog->createPage()->isMarkdown());
        QCOMPARE(dialog->focusWidget(), editor);

        // Cleared by the user, it stays cleared.
        QTest::mouseClick(dialog->createPage()->findChild<QPushButton*>("but_delete_vuza"), Qt::LeftButton);
        away(*dialog);
        back(*dialog);
        QVERIFY(editor->toPlainText().isEmpty());
    }

    // Once the service has made the vuza of the text, the page starts empty.
    void savedTextLeavesTheTextPage()
    {
        auto dialog = window();
        dialog->show();
        dialog->showCreatePage(true);
        auto* editor = dialog->createPage()->findChild<QPlainTextEdit*>("editor");
        QTest::keyClicks(editor, QStringLiteral("E=mc^2"));
        QSignalSpy created(history.get(), &VuzasController::showCreatedVuza);
        QSignalSpy failed(history.get(), &VuzasController::failedToCreateTextVuza);
        QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
        // The save ends one way or the other; a failure says why.
        QTRY_VERIFY_WITH_TIMEOUT(!created.isEmpty() || !failed.isEmpty(), 90000);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        QCOMPARE(dialog->currentPage(), int(VuzaViewPage));
        auto* view = qobject_cast<VuzaViewFrame*>(dialog->page(VuzaViewPage));
        QTest::mouseClick(view->form()->but_create_vuza, Qt::LeftButton);
        QCOMPARE(dialog->currentPage(), int(CreatePage));
        QVERIFY(editor->toPlainText().isEmpty());
    }

    // An unsaved edit of a vuza stays while a capture's result takes the
    // window, and is there when the vuza is edited again; Back drops it.
    void editPageKeepsItsEdit()
    {
        addVuza("edited", 1600000200);
        addVuza("captured", 1600000300);
        auto dialog = window();
        dialog->show();
        auto* view = qobject_cast<VuzaViewFrame*>(dialog->page(VuzaViewPage));
        auto* editor = dialog->editPage()->findChild<QPlainTextEdit*>("editor");
        auto* backButton = dialog->editPage()->findChild<QPushButton*>("but_back");
        const auto editLatex = [&] {
            if (view->currentVuzaId() != QLatin1String("edited") && !showAndFit(*dialog, "edited"))
                return false;
            QTest::mouseClick(view->resultRows().at(0).editButton, Qt::LeftButton);
            return dialog->currentPage() == EditPage && dialog->editPage()->vuzaId() == QLatin1String("edited");
        };
        QVERIFY(editLatex());
        QCOMPARE(editor->toPlainText(), QStringLiteral("x"));
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral("+1"));
        dialog->showRecognizedVuza(history->findVuza("captured"));
        QCOMPARE(dialog->currentPage(), int(VuzaViewPage));
        QVERIFY(editLatex());
        QCOMPARE(editor->toPlainText(), QStringLiteral("x+1"));

        QTRY_VERIFY(backButton->isEnabled());
        QTest::mouseClick(backButton, Qt::LeftButton);
        QCOMPARE(dialog->currentPage(), int(VuzaViewPage));
        QVERIFY(editLatex());
        QCOMPARE(editor->toPlainText(), QStringLiteral("x"));
        QCOMPARE(history->vuzaLatex(history->findVuza("edited")), QStringLiteral("x"));
    }

    // The vuza on the edit page is deleted on another device: the page
    // closes and says why, with the typed text to be copied.
    void editedVuzaDeletedElsewhereIsSaid()
    {
        addVuza("deleted-elsewhere", 1600000400);
        auto dialog = window();
        dialog->show();
        dialog->showVuza("deleted-elsewhere");
        dialog->showEditPageLatex("deleted-elsewhere");
        auto* editor = dialog->editPage()->findChild<QPlainTextEdit*>("editor");
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral("+2"));
        // As a sync takes the service's deletion.
        history->forgetVuza("deleted-elsewhere");
        QVERIFY(dialog->currentPage() != EditPage);
        QVERIFY(dialog->editPage()->vuzaId().isEmpty());
        auto* note = dialog->findChild<QMessageBox*>(QStringLiteral("editedVuzaRemovedNote"));
        QVERIFY(note);
        QTRY_VERIFY(note->isVisible());
        QVERIFY(note->text().contains(QLatin1String("deleted on another device")));
        QCOMPARE(note->detailedText(), QStringLiteral("x+2"));
        note->accept();
    }

};

VELQUOR_TEST_MAIN(MainWindowDraftsTest)
#include "tst_mainwindowdrafts.moc"
