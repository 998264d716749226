// The PDF list page against the stand-in: paging (a first page that fits
// loads the next ones, scrolling near the end loads more), the first
// page's guard, reset while a page is loading, the empty and error states,
// deletion of rows, and the conversion status of the rows' work.
#include "pdflistframe.h"
#include "pdflistitemframe.h"
#include "pdftestkit.h"
#include "settingskeys.h"
#include "testmain.h"
#include "timerwait.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace pdftestkit;

class TestPdfListFrame : public QObject, private PdfWindowKit
{
    Q_OBJECT

private:
    // Outlives the page in each test: cleanup() drops the page, while the folder stays until the
    // next init() replaces it.
    std::unique_ptr<QTemporaryDir> downloads;
    std::unique_ptr<PdfListFrame> page;

    // Looks up a descendant of the page by object name, at any depth. Rows are descendants too, so
    // buttons that occur once per row are looked up on the row itself instead. A name that doesn't
    // match gives null, which the callers here don't expect.
    template <class T = QPushButton>
    T* widget(const char* name) const
    {
        return page->findChild<T*>(QString::fromLatin1(name));
    }
    QString listText() const { return widget<QLabel>("pdfListStatusLabel")->text(); }
    // isHidden() tells whether the widget itself was hidden, whatever the state of its parents.
    bool listTextShown() const { return !widget<QWidget>("pdfListStatusWidget")->isHidden(); }
    int listRequests() const { return standin.service.requests("GET", "/v1/pdfs").size(); }

    // The highest number is added last and is therefore the newest: with a count of 10, doc10.pdf
    // heads the list and doc1.pdf ends it.
    void addPdfs(int count)
    {
        for (int n = 1; n <= count; ++n)
            standin.addPdf(QString("doc%1.pdf").arg(n));
    }

    // The height decides how many rows fit, and so whether the page goes on loading by itself.
    void showPage(int height)
    {
        page->resize(679, height);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    }

    // Lets the event loop run for a while (nothing is expected to happen).
    static void pass(int milliseconds) { QVERIFY(timerOfLengthFired(milliseconds)); }

private slots:
    void initTestCase() { QVERIFY(startKit()); }
    void cleanupTestCase() { stopKit(); }

    void init()
    {
        // No page exists at this point, because cleanup() has destroyed the last one, so the kit
        // is reset with no list still using it.
        resetKit();
        standin.setPolls(0, 0, 3);
        downloads.reset(new QTemporaryDir);
        settings::kPdfDownloadsFolder.setValue(downloads->path());
        // With asking switched off, files go straight to the temporary folder. Both settings are
        // written before the page is built.
        settings::kAskPdfDownloadsFolder.setValue(false);
        page.reset(new PdfListFrame);
        page->setRepollInterval(20);
    }

    void cleanup() { page.reset(); }

    void fittingPagesLoadEveryPage()
    {
        addPdfs(10);
        showPage(1000);
        QVERIFY(page->items().isEmpty());
        QCOMPARE(listRequests(), 0); // nothing is sent before reset
        page->reset();
        QCOMPARE(listText(), QString("Loading..."));
        QTRY_COMPARE_WITH_TIMEOUT(page->items().size(), 10, 10000);
        // Leaves time for a surplus request to show up before the count is checked.
        pass(300);
        // Pages hold three rows, so ten documents take 3 + 3 + 3 + 1, which is four requests.
        QCOMPARE(listRequests(), 4);
        const QList<standin::RecordedRequest> sent = standin.service.requests("GET", "/v1/pdfs");
        QCOMPARE(sent.first().rawQuery, QString("deleted=0"));
        // Later pages keep the filter of the first and add a position to continue from.
        QVERIFY(sent.at(1).rawQuery.startsWith("deleted=0&before="));
        QVERIFY(!listTextShown());
        QCOMPARE(page->items().first()->fileName(), QString("doc10.pdf")); // newest first, as sent
        QCOMPARE(page->items().last()->fileName(), QString("doc1.pdf"));
        // The limit grows by 50 for each row: 3 + 70 + 430 = 503 for ten rows, well within the
        // window height of 1000.
        QCOMPARE(widget<QScrollArea>("scrollArea")->maximumHeight(), 3 + 10 * 7 + 10 * 43);
        QVERIFY(page->grab().save(QDir::current().filePath("pdflistframe.png")));
    }

    void scrollingNearTheEndLoadsTheNextPage()
    {
        addPdfs(10);
        // Too low for ten rows, so automatic loading stops before the end of the list.
        showPage(400);
        page->reset();
        QScrollBar* bar = widget<QScrollArea>("scrollArea")->verticalScrollBar();
        // Pages come while the list fits; then the scroll bar has a range.
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0 && listRequests() >= 2, 10000);
        // Lets a page that is still on its way arrive, so that the counts taken next are stable.
        pass(300);
        const int loaded = page->items().size();
        // The rest of the test needs at least one row that is not loaded yet.
        QVERIFY2(loaded < 10, qPrintable(QString::number(loaded)));
        const int requests = listRequests();
        // One step outside the threshold: 11 from the end must load nothing, 10 from the end must
        // load.
        bar->setValue(bar->maximum() - 11);
        pass(200);
        QCOMPARE(listRequests(), requests);
        bar->setValue(bar->maximum() - 10);
        // One more page, capped at the ten documents: 6 loaded rows become 9, and 9 become 10.
        QTRY_COMPARE_WITH_TIMEOUT(page->items().size(), loaded + 3 > 10 ? 10 : loaded + 3, 10000);
        QCOMPARE(listRequests(), requests + 1);
    }

    void emptyList()
    {
        showPage(557);
        page->reset();
        QTRY_COMPARE_WITH_TIMEOUT(listText(), QString("You don't have PDF files yet.\nClick \"Upload PDF\" to add PDF file."),
                                  10000);
        // 29 characters, a line break and 35 more: 65.
        QCOMPARE(listText().size(), 65);
        QVERIFY(widget("retryButton")->isHidden());
        QCOMPARE(listRequests(), 1);
    }

    void guardVersusLateReply()
    {
        addPdfs(2);
        showPage(557);
        page->setGuardTimeout(200);
        // Only the first request is held for 1000 ms, far beyond the 200 ms guard, so the retry
        // further down gets a prompt answer.
        standin.delay("GET", "/v1/pdfs", 1000, 1);
        page->reset();
        QTRY_COMPARE_WITH_TIMEOUT(listText(), QString("Request timed out. Please try again."), 5000);
        QVERIFY(!widget("retryButton")->isHidden());
        QVERIFY(widget<QLabel>("pdfListStatusLabel")->styleSheet().contains("red"));
        pass(1500); // the late answer arrives and is not taken
        QCOMPARE(listText(), QString("Request timed out. Please try again."));
        QVERIFY(page->items().isEmpty());

        // Retry loads; a guard that fires after the answer does nothing. It
        // is given time enough for the answer to come first on a busy machine.
        page->setGuardTimeout(3000);
        QTest::mouseClick(widget("retryButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->items().size(), 2, 3000);
        // Runs past the 3000 ms guard started by the retry, so a guard still active would replace
        // the list with the timeout text.
        pass(3200);
        QVERIFY(!listTextShown());
        QCOMPARE(page->items().size(), 2);
    }

    void failedFirstPage()
    {
        standin.answerErrors("GET", "/v1/pdfs", 500, {"server_error"});
        showPage(557);
        page->reset();
        QTRY_COMPARE_WITH_TIMEOUT(listText(), QString("Failed to fetch the PDF files list."), 5000);
        QVERIFY(!widget("retryButton")->isHidden());
    }

    void resetWhileLoadingMore()
    {
        addPdfs(10);
        showPage(1000);
        // Every page is slow, so the reset comes while the next one is on
        // its way.
        standin.delay("GET", "/v1/pdfs", 600);
        page->reset();
        QTRY_COMPARE_WITH_TIMEOUT(page->items().size(), 3, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(listRequests(), 2, 5000);
        // Still three rows with two requests sent: the second page is under way at the moment of
        // the reset.
        QCOMPARE(page->items().size(), 3);
        page->reset();
        QTRY_COMPARE_WITH_TIMEOUT(page->items().size(), 10, 10000);
        pass(1200); // the cancelled page's answer never arrives
        QCOMPARE(page->items().size(), 10);
        QStringList names;
        for (PdfListItemFrame* row : page->items())
            names.append(row->fileName());
        // removeDuplicates() returns how many entries it removed, so 0 means that no row was added
        // twice.
        QCOMPARE(names.removeDuplicates(), 0);
    }

    void deletingRows()
    {
        addPdfs(2);
        showPage(557);
        page->reset();
        QTRY_COMPARE_WITH_TIMEOUT(page->items().size(), 2, 5000);
        // Answer 0 lets the deletion go ahead. The callback stays set and serves the second
        // deletion as well.
        asker.boxAnswer = [](const PdfAsker::Box&) { return 0; };
        QTest::mouseClick(page->items().first()->findChild<QPushButton*>("deleteFileButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->items().size(), 1, 5000);
        QCOMPARE(page->items().first()->fileName(), QString("doc1.pdf"));
        QVERIFY(!listTextShown());
        QTest::mouseClick(page->items().first()->findChild<QPushButton*>("deleteFileButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page->items().isEmpty(), 5000);
        // Checked without waiting: the empty text must be in place as soon as the last row is
        // gone.
        QCOMPARE(listText(), QString("You don't have PDF files yet.\nClick \"Upload PDF\" to add PDF file."));
    }

    // Showing the list again while a row downloads keeps that row and its
    // download; once nothing runs, showing it loads the list again.
    void showingTheListKeepsRunningDownloads()
    {
        standin.addPdf("a.pdf");
        showPage(557);
        page->refreshUnlessBusy();
        QTRY_COMPARE_WITH_TIMEOUT(page->items().size(), 1, 5000);
        PdfListItemFrame* a = page->items().first();
        // Keeps the row busy long enough for the second refreshUnlessBusy() to meet a running
        // download.
        standin.delay("POST", "/v1/conversions", 300);
        asker.menuAnswer = [](const QList<PdfAsker::MenuEntry>&) { return QString("docx"); };
        QTest::mouseClick(a->findChild<QPushButton*>("downloadButton"), Qt::LeftButton);
        QVERIFY(a->isProcessing());
        const int requests = listRequests();
        page->refreshUnlessBusy();
        // Compares pointers, so the very same row object must survive, not a new row for the same
        // file.
        QCOMPARE(page->items(), QList<PdfListItemFrame*>{a});
        QTRY_COMPARE_WITH_TIMEOUT(a->status(), DownloadCompleted, 10000);
        QCOMPARE(filesIn(downloads->path()), QStringList{"a.docx"});
        // The count was taken before the refresh, so the refresh during the download sent no list
        // request, not even a postponed one.
        QCOMPARE(listRequests(), requests);
        page->refreshUnlessBusy();
        QTRY_COMPARE(listRequests(), requests + 1);
    }

    void conversionStatusAverages()
    {
        // Row A waits at 40 (its conversion is being created), row B at 80
        // (its download runs); C never takes part.
        standin.addPdf("c.pdf");
        // Already has a docx output, so this row goes straight to its download while row A still
        // has to create a conversion.
        standin.addPdf("b.pdf", true, {"docx"});
        standin.addPdf("a.pdf");
        showPage(557);
        page->reset();
        QTRY_COMPARE_WITH_TIMEOUT(page->items().size(), 3, 5000);
        PdfListItemFrame* a = page->items().at(0);
        PdfListItemFrame* b = page->items().at(1);
        QCOMPARE(a->fileName(), QString("a.pdf"));
        QVERIFY(widget<QFrame>("conversionStatusFrame")->isHidden());
        QCOMPARE(widget<QProgressBar>("conversionStatusProgressBar")->value(), 0);

        standin.delay("POST", "/v1/conversions", 1200);
        // The two delays set the order: B's download ends after about 2500 ms, while A starts its
        // own only after 1200 ms and so is still at 80 by then.
        standin.delay("GET", "/v1/conversions/{id}/outputs/{format}", 2500);
        QSignalSpy values(widget<QProgressBar>("conversionStatusProgressBar"), &QProgressBar::valueChanged);
        asker.menuAnswer = [](const QList<PdfAsker::MenuEntry>&) { return QString("docx"); };
        QTest::mouseClick(a->findChild<QPushButton*>("downloadButton"), Qt::LeftButton);
        QTest::mouseClick(b->findChild<QPushButton*>("downloadButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(a->progress() == 40 && b->progress() == 80, 5000);
        // Mean of the rows taking part: (40 + 80) / 2 = 60. Counting C at 0 would give 40.
        QCOMPARE(widget<QProgressBar>("conversionStatusProgressBar")->value(), 60);
        QCOMPARE(widget<QLabel>("conversionStatusLabel")->text(), QString("Processing..."));
        QVERIFY(widget("conversionStatusCloseButton")->isHidden());

        QTRY_VERIFY_WITH_TIMEOUT(b->status() == DownloadCompleted && a->progress() == 80, 10000);
        // The finished row counts as 100: (100 + 80) / 2 = 90.
        QCOMPARE(widget<QProgressBar>("conversionStatusProgressBar")->value(), 90);
        // Saved once no row is busy: until then only the downloads wait
        // there, hidden, under names of their own.
        for (const QString& name : filesIn(downloads->path()))
            QVERIFY2(name.startsWith(".velquor-download-") && name.endsWith(".part"), qPrintable(name));

        QTRY_COMPARE_WITH_TIMEOUT(a->status(), DownloadCompleted, 10000);
        QCOMPARE(widget<QLabel>("conversionStatusLabel")->text(), QString("Completed"));
        QCOMPARE(widget<QProgressBar>("conversionStatusProgressBar")->value(), 100);
        QVERIFY(!widget("conversionStatusCloseButton")->isHidden());
        QCOMPARE(filesIn(downloads->path()), (QStringList{"a.docx", "b.docx"}));
        // Two saved files lead to a single opened URL, not one for each file.
        QCOMPARE(urls.opened.size(), 1);
        QList<int> seen;
        for (const QList<QVariant>& emission : values)
            seen.append(emission.first().toInt());
        // Other values may come in between; only the order of 60, 90 and the final 100 matters.
        QVERIFY(seen.indexOf(60) < seen.indexOf(90) && seen.indexOf(90) < seen.lastIndexOf(100));

        // Closing the status also returns the finished row to Idle.
        QTest::mouseClick(widget("conversionStatusCloseButton"), Qt::LeftButton);
        QVERIFY(widget<QFrame>("conversionStatusFrame")->isHidden());
        QCOMPARE(a->status(), Idle);
    }

    // Downloads that all ended fill the bar, also when one of them failed:
    // the text says how many failed.
    void endedDownloadsFillTheBar()
    {
        standin.addPdf("b.pdf");
        standin.addPdf("a.pdf");
        // Only a.pdf fails, so the run ends with one failed and one completed row.
        standin.endConversionsIn("a.pdf", "failed");
        showPage(557);
        page->reset();
        QTRY_COMPARE_WITH_TIMEOUT(page->items().size(), 2, 5000);
        asker.menuAnswer = [](const QList<PdfAsker::MenuEntry>&) { return QString("docx"); };
        for (PdfListItemFrame* row : page->items())
            QTest::mouseClick(row->findChild<QPushButton*>("downloadButton"), Qt::LeftButton);
        PdfListItemFrame* a = page->items().at(0);
        PdfListItemFrame* b = page->items().at(1);
        QCOMPARE(a->fileName(), QString("a.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(!a->isProcessing() && !b->isProcessing(), 10000);
        QCOMPARE(a->status(), Failed);
        QCOMPARE(b->status(), DownloadCompleted);
        const QString label = widget<QLabel>("conversionStatusLabel")->text();
        QVERIFY2(label.startsWith("Completed; 1 of 2 files failed"), qPrintable(label));
        // A failed row counts as fully done here: (100 + 100) / 2 = 100.
        QCOMPARE(widget<QProgressBar>("conversionStatusProgressBar")->value(), 100);
    }

    void toolbarSignals()
    {
        showPage(557);
        QSignalSpy upload(page.get(), &PdfListFrame::uploadPdf);
        QSignalSpy gallery(page.get(), &PdfListFrame::showVuzaList);
        QSignalSpy menu(page.get(), &PdfListFrame::showSettingsMenu);
        QTest::mouseClick(widget("uploadButton"), Qt::LeftButton);
        QTest::mouseClick(widget("showVuzaListButton"), Qt::LeftButton);
        QTest::mouseClick(widget("settingsButton"), Qt::LeftButton);
        QCOMPARE(upload.size(), 1);
        QCOMPARE(gallery.size(), 1);
        QPushButton* settingsButton = widget("settingsButton");
        // The signal carries a global point at the button's left edge, 2 pixels below its bottom:
        // for a button 30 high, local (0, 32).
        QCOMPARE(menu.first().first().toPoint(), settingsButton->mapToGlobal(QPoint(0, settingsButton->height() + 2)));
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so its moc output has to be included after
// it.
VELQUOR_TEST_MAIN(TestPdfListFrame)
#include "tst_pdflistframe.moc"
#include "moc_pdftestkit.cpp"
