// The main window's PDF pages: page 5 is the PDF list and page 6 the
// Convert-PDF panel; their toolbars lead to the other pages, showing the
// list reloads it unless a row's work is going on, showing the panel
// empties it unless a run is going on, and signing out does both.

#include "../pdf/pdftestkit.h"

#include "latexresultdialog.h"
#include "pdfconverteritemframe.h"
#include "pdfconverterframe.h"
#include "pdflistframe.h"
#include "pdflistitemframe.h"
#include "provider.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "testmain.h"
#include "vuzacontrollerswitch.h"
#include "vuzascontroller.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace pdftestkit;

class MainWindowPdfPagesTest : public QObject
{
    Q_OBJECT

private:
    PdfStandin standin;
    FakeAsker asker;
    UrlRecorder urls;
    std::unique_ptr<VuzasController> history;
    std::unique_ptr<VuzasController> search;
    std::unique_ptr<VuzaControllerSwitch> switcher;
    std::unique_ptr<LatexResultDialog> dialog;
    QTemporaryDir files;

    PdfListFrame* list() const { return qobject_cast<PdfListFrame*>(dialog->page(5)); }
    PdfConverterFrame* converter() const { return qobject_cast<PdfConverterFrame*>(dialog->page(6)); }
    template <class Page>
    static QPushButton* button(Page* page, const char* name)
    {
        return page->template findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // Loads of the list (a row's check for an existing copy names its file).
    int listRequests() const
    {
        int count = 0;
        for (const standin::RecordedRequest& request : standin.service.requests("GET", "/v1/pdfs"))
            count += request.rawQuery.contains("input_file=") ? 0 : 1;
        return count;
    }
    QString addedPdf()
    {
        const QString path = files.filePath("paper.pdf");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("%PDF-1.4\nsmall");
        file.close();
        converter()->addFiles({path});
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(standin.start());
        QVERIFY(files.isValid());
        PdfAsker::setCurrent(&asker);
        urls.install();
        history = std::make_unique<VuzasController>(nullptr, &standin.network);
        search = std::make_unique<VuzasController>(nullptr, &standin.network);
        history->setSyncInterval(3600000);
        switcher = std::make_unique<VuzaControllerSwitch>(history.get(), search.get());
    }

    void cleanupTestCase()
    {
        PdfAsker::setCurrent(nullptr);
        urls.uninstall();
        dialog.reset();
        switcher.reset();
        search.reset();
        history.reset();
    }

    void init()
    {
        standin.reset();
        standin.clearDocuments();
        asker.clear();
        settings::kLastWinSize.remove();
        dialog = std::make_unique<LatexResultDialog>(switcher.get(), &standin.network);
    }

    void cleanup()
    {
        dialog.reset();
        settings::kPdfDownloadsFolder.remove();
        settings::kAskPdfDownloadsFolder.remove();
    }

    // Every form's sheet is whole before the style reads it: building the
    // main window and showing its pages logs no sheet that failed to parse.
    void everySheetParses()
    {
        static QStringList unparsed;
        unparsed.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& message) {
                if (message.contains("Could not parse stylesheet"))
                    unparsed.append(message);
            });
        dialog = std::make_unique<LatexResultDialog>(switcher.get(), &standin.network);
        dialog->show();
        const bool exposed = QTest::qWaitForWindowExposed(dialog.get());
        dialog->showPdfConverterPage();
        dialog->showPdfListPage();
        dialog->showGallery();
        QCoreApplication::processEvents();
        qInstallMessageHandler(previous);
        QVERIFY(exposed);
        QVERIFY2(unparsed.isEmpty(), qPrintable(unparsed.join('\n')));
        // The list's load reaches the service before the next case starts
        // counting (a busy machine could serve it after that).
        QTRY_COMPARE(listRequests(), 1);
    }

    void pagesFiveAndSix()
    {
        QVERIFY(list());
        QVERIFY(converter());
        QCOMPARE(listRequests(), 0); // nothing loads before the page is shown
    }

    void showingTheListReloadsIt()
    {
        dialog->showPdfListPage();
        QCOMPARE(dialog->currentPage(), 5);
        QCOMPARE(list()->findChild<QLabel*>("pdfListStatusLabel")->text(), QString("Loading..."));
        QTRY_COMPARE_WITH_TIMEOUT(listRequests(), 1, 10000);
        dialog->showPdfListPage();
        QTRY_COMPARE_WITH_TIMEOUT(listRequests(), 2, 10000);
    }

    // A download started in the list goes on while the user looks at the
    // gallery, and the list shown again through the gallery's toolbar
    // still has its row, which finishes and saves the file.
    void leavingTheListMidDownloadKeepsIt()
    {
        QTemporaryDir downloads;
        settings::kPdfDownloadsFolder.setValue(downloads.path());
        settings::kAskPdfDownloadsFolder.setValue(false);
        standin.addPdf("a.pdf");
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->showGallery();
        QTest::mouseClick(button(dialog->page(0), "showPdfConverterButton"), Qt::LeftButton);
        QCOMPARE(dialog->currentPage(), 5);
        QTRY_COMPARE_WITH_TIMEOUT(list()->items().size(), 1, 10000);
        PdfListItemFrame* row = list()->items().first();

        standin.delay("POST", "/v1/conversions", 1500);
        asker.menuAnswer = [](const QList<PdfAsker::MenuEntry>&) { return QString("docx"); };
        QTest::mouseClick(row->findChild<QPushButton*>("downloadButton"), Qt::LeftButton);
        QVERIFY(row->isProcessing());
        const int loads = listRequests();

        QTest::mouseClick(button(list(), "showVuzaListButton"), Qt::LeftButton);
        QCOMPARE(dialog->currentPage(), 0);
        QTest::mouseClick(button(dialog->page(0), "showPdfConverterButton"), Qt::LeftButton);
        QCOMPARE(dialog->currentPage(), 5);
        QCOMPARE(list()->items(), QList<PdfListItemFrame*>{row});
        QVERIFY(row->isProcessing());
        QTRY_COMPARE_WITH_TIMEOUT(row->status(), DownloadCompleted, 10000);
        QCOMPARE(QDir(downloads.path()).entryList(QDir::Files), QStringList{"a.docx"});
        QCOMPARE(listRequests(), loads);
    }

    // A run started in the converter goes on while the user looks at the
    // gallery, and the converter shown again (the list's upload button)
    // still has its rows, which finish and save their file.
    void leavingTheConverterMidRunKeepsIt()
    {
        QTemporaryDir downloads;
        settings::kPdfDownloadsFolder.setValue(downloads.path());
        settings::kAskPdfDownloadsFolder.setValue(false);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->showPdfListPage();
        QTest::mouseClick(button(list(), "uploadButton"), Qt::LeftButton);
        QCOMPARE(dialog->currentPage(), 6);
        converter()->setRepollInterval(20);
        addedPdf();
        QTRY_VERIFY_WITH_TIMEOUT(!converter()->isAnyRowBusy(), 10000); // the file is read, no run started
        const QList<PdfConverterItemFrame*> rows = converter()->items();
        QCOMPARE(rows.size(), 1);

        standin.delay("POST", "/v1/conversions", 1500);
        QTest::mouseClick(button(converter(), "convertAndDownloadButton"), Qt::LeftButton);
        QVERIFY(rows.first()->isProcessing());

        QTest::mouseClick(button(converter(), "showVuzaListButton"), Qt::LeftButton);
        QCOMPARE(dialog->currentPage(), 0);
        QTest::mouseClick(button(dialog->page(0), "showPdfConverterButton"), Qt::LeftButton);
        QCOMPARE(dialog->currentPage(), 5);
        QTest::mouseClick(button(list(), "uploadButton"), Qt::LeftButton);
        QCOMPARE(dialog->currentPage(), 6);
        QCOMPARE(converter()->items(), rows);
        QVERIFY(rows.first()->isProcessing());
        QTRY_COMPARE_WITH_TIMEOUT(rows.first()->status(), DownloadCompleted, 10000);
        QCOMPARE(QDir(downloads.path()).entryList(QDir::Files), QStringList{"paper.md"});
    }

    void listToolbarLeadsOn()
    {
        dialog->showPdfListPage();
        addedPdf();
        QCOMPARE(converter()->items().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!converter()->isAnyRowBusy(), 10000); // the file is read, no run started
        QTest::mouseClick(button(list(), "uploadButton"), Qt::LeftButton);
        QCOMPARE(dialog->currentPage(), 6);
        QVERIFY(converter()->items().isEmpty()); // a panel with no run going on is emptied when shown

        QSignalSpy screenshot(dialog.get(), &LatexResultDialog::makeScreenshot);
        QSignalSpy upload(dialog.get(), &LatexResultDialog::uploadVuza);
        QSignalSpy menu(dialog.get(), &LatexResultDialog::showContextMenu);
        dialog->showPdfListPage();
        QTest::mouseClick(button(list(), "takeVuzaButton"), Qt::LeftButton);
        QTest::mouseClick(button(list(), "uploadVuzaButton"), Qt::LeftButton);
        QTest::mouseClick(button(list(), "settingsButton"), Qt::LeftButton);
        QCOMPARE(screenshot.size(), 1);
        QCOMPARE(upload.size(), 1);
        QCOMPARE(menu.size(), 1);
        QTest::mouseClick(button(list(), "createTextVuzaButton"), Qt::LeftButton);
        QCOMPARE(dialog->currentPage(), 3);
        dialog->showPdfListPage();
        QTest::mouseClick(button(list(), "drawVuzaButton"), Qt::LeftButton);
        QCOMPARE(dialog->currentPage(), 4);
        dialog->showPdfListPage();
        QTest::mouseClick(button(list(), "showVuzaListButton"), Qt::LeftButton);
        QCOMPARE(dialog->currentPage(), 0);
    }

    void converterToolbarLeadsOn()
    {
        dialog->showPdfConverterPage();
        QCOMPARE(dialog->currentPage(), 6);
        const int before = listRequests();
        QTest::mouseClick(button(converter(), "backButton"), Qt::LeftButton);
        QCOMPARE(dialog->currentPage(), 5);
        QTRY_COMPARE_WITH_TIMEOUT(listRequests(), before + 1, 10000);

        dialog->showPdfConverterPage();
        QSignalSpy screenshot(dialog.get(), &LatexResultDialog::makeScreenshot);
        QSignalSpy upload(dialog.get(), &LatexResultDialog::uploadVuza);
        QSignalSpy menu(dialog.get(), &LatexResultDialog::showContextMenu);
        QSignalSpy limits(dialog.get(), &LatexResultDialog::maxLimitError);
        QTest::mouseClick(button(converter(), "takeVuzaButton"), Qt::LeftButton);
        QTest::mouseClick(button(converter(), "uploadVuzaButton"), Qt::LeftButton);
        QTest::mouseClick(button(converter(), "settingsButton"), Qt::LeftButton);
        emit converter()->maxLimitError("pdf_page_max_limit");
        QCOMPARE(screenshot.size(), 1);
        QCOMPARE(upload.size(), 1);
        QCOMPARE(menu.size(), 1);
        QCOMPARE(limits.size(), 1);
        QCOMPARE(limits.first().first().toString(), QString("pdf_page_max_limit"));
        QTest::mouseClick(button(converter(), "convertPdfButton"), Qt::LeftButton);
        QCOMPARE(dialog->currentPage(), 5);
        dialog->showPdfConverterPage();
        QTest::mouseClick(button(converter(), "createTextVuzaButton"), Qt::LeftButton);
        QCOMPARE(dialog->currentPage(), 3);
        dialog->showPdfConverterPage();
        QTest::mouseClick(button(converter(), "drawVuzaButton"), Qt::LeftButton);
        QCOMPARE(dialog->currentPage(), 4);
        dialog->showPdfConverterPage();
        QTest::mouseClick(button(converter(), "showVuzaListButton"), Qt::LeftButton);
        QCOMPARE(dialog->currentPage(), 0);
    }

    // Signing out empties the converter and asks the service nothing (the
    // token is gone by then): the list is not loading. The next sign-in
    // loads it afresh.
    void signingOutEmptiesBothPages()
    {
        dialog->showPdfConverterPage();
        addedPdf();
        const int before = listRequests();
        dialog->onLoggedOut();
        QVERIFY(converter()->items().isEmpty());
        QVERIFY(list()->findChild<QLabel*>("pdfListStatusLabel")->text() != QStringLiteral("Loading..."));
        dialog->onLoggedIn();
        QCOMPARE(list()->findChild<QLabel*>("pdfListStatusLabel")->text(), QStringLiteral("Loading..."));
        QVERIFY(list()->items().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(listRequests(), before + 1, 10000);
    }
};

VELQUOR_TEST_MAIN(MainWindowPdfPagesTest)
#include "tst_mainwindowpdfpages.moc"
