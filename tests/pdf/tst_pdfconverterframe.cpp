// The Convert-PDF panel driven through its widgets against the stand-in:
// runs of several rows and what they save, drops and the file dialog, the
// existing-copies box, the format choice, the limit signal, and a status
// change that arrives while a save dialog is open.
#include "pdfconverteritemframe.h"
#include "pdfconverterframe.h"
#include "filesizelimit.h"
#include "pdftestkit.h"
#include "settingskeys.h"
#include "startfolder.h"
#include "testmain.h"

#include <QComboBox>
#include <QGraphicsEffect>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace pdftestkit;

namespace {

// The output of every conversion: this many blanks.
constexpr qint64 kLargeOutput = 3 * 1024 * 1024 + 17;

// Replaces the body of every conversion output with the given number of filler bytes, on the route
// with any conversion id and any format. It has to be called before the run starts its download.
void answerLargeOutputs(PdfStandin& standin, qint64 bytes)
{
    standin::Fault fault;
    fault.fillerBytes = bytes;
    standin.service.setFault("GET", "/v1/conversions/{id}/outputs/{format}", fault);
}

// Returns 0 when stat fails. A rename keeps a file's inode while a copy gets a new one, so
// comparing two results tells whether a file was moved into place or written a second time.
ino_t inodeOf(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

// A run whose output does not fit on the disk: written as it arrives, the
// download fails midway; the row says why, and nothing is left in the
// downloads folder, under the result's name or any other.
VELQUOR_CHILD_CASE(outputDoesNotFit)
{
    // The folder comes from outputThatDoesNotFitLeavesNothing(), which starts this case in a child
    // process and hands over its temporary directory through the environment. A file size limit
    // set here therefore cannot reach the other tests.
    const QString work = qEnvironmentVariable("PDF_WORK_FOLDER");
    const QString downloads = work + "/downloads";
    PdfStandin standin;
    CHILD_VERIFY(standin.start());
    standin.setPolls(0, 0);
    answerLargeOutputs(standin, 200 * 1024);
    settings::kPdfDownloadsFolder.setValue(downloads);
    settings::kAskPdfDownloadsFolder.setValue(false);
    // Declared before the panel, so it is destroyed after it; the panel can reach the asker for
    // its whole life.
    FakeAsker asker;
    PdfAsker::setCurrent(&asker);
    UrlRecorder urls;
    urls.install();
    PdfConverterFrame panel;
    panel.setRepollInterval(20);
    panel.addFiles({writePdf(work + "/sources", "big.pdf")});
    CHILD_VERIFY(QTest::qWaitFor([&] { return panel.items().first()->status() == Idle; }, 10000));
    // Set only once the row is Idle, after the source PDF has been written and the check for an
    // existing copy has ended. The output is 200 KiB and the limit 64 KiB, so the write breaks off
    // after about a third of the data.
    limitFileSize(64 * 1024);
    panel.onConvertAndDownloadClicked();
    CHILD_VERIFY(QTest::qWaitFor([&] { return panel.items().first()->status() == Failed; }, 20000));
    // The text is compared whole: how far the run got, then the reason, which ends in the system's
    // own message for a file over the limit.
    CHILD_COMPARE(panel.items().first()->errorText(),
                  QString("PDF was uploaded and conversion was created, but downloading conversion result failed. "
                          "The download could not be written to disk: File too large"));
    // filesIn() also lists hidden files, so a partial download left under its temporary dotted
    // name would show up here as well.
    CHILD_COMPARE(filesIn(downloads), QStringList());
    CHILD_VERIFY(asker.asked.isEmpty());
    CHILD_VERIFY(urls.opened.isEmpty());
    return 0;
}

class TestPdfConverterFrame : public QObject, private PdfWindowKit
{
    Q_OBJECT

private:
    // Declared before the panel, so the folder outlives it on destruction too; rows may still have
    // files in there.
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<PdfConverterFrame> panel;

    // Only builds the path and creates nothing. Tests in which the save dialog opens make the
    // folder themselves.
    QString downloads() const { return work->filePath("downloads"); }
    // With valid set to false the PDF just written is truncated and filled with plain text. It
    // keeps its .pdf name, so the panel still takes it into the list and the failure comes later,
    // during the run.
    QString source(const QString& name, bool valid = true)
    {
        const QString path = writePdf(work->filePath("sources"), name);
        if (!valid) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("this is not a PDF");
        }
        return path;
    }
    // Finds a widget by object name at any depth below the panel; the type defaults to QPushButton
    // because most lookups are buttons. A name or type that does not match gives a null pointer,
    // so renaming a widget in the form means changing it here too.
    template <class T = QPushButton>
    T* widget(const char* name) const
    {
        return panel->findChild<T*>(QString::fromLatin1(name));
    }
    // True when every row is Idle, and so also for an empty list. Failed and DownloadCompleted do
    // not count as settled: use this after adding files or after "Close", and isAnyRowBusy() to
    // wait for the end of a run.
    bool settled() const
    {
        for (PdfConverterItemFrame* row : panel->items()) {
            if (row->status() != Idle)
                return false;
        }
        return true;
    }
    QString statusLabel() const { return widget<QLabel>("conversionStatusLabel")->text(); }
    int statusValue() const { return widget<QProgressBar>("conversionStatusProgressBar")->value(); }
    // Relies on the click making a row busy before it returns; otherwise the wait would end at
    // once. A check that fails in here leaves only this helper, so the calling test still runs its
    // next lines, though it is already marked as failed.
    void runAndWait()
    {
        QVERIFY(widget("convertAndDownloadButton")->isEnabled());
        QTest::mouseClick(widget("convertAndDownloadButton"), Qt::LeftButton);
        QTRY_VERIFY2_WITH_TIMEOUT(!panel->isAnyRowBusy(), qPrintable(rowStates()), 20000);
    }
    QString rowStates() const
    {
        QStringList states;
        for (PdfConverterItemFrame* row : panel->items())
            states.append(QString("%1:%2:%3").arg(row->filePath().section('/', -1)).arg(row->status()).arg(row->errorText()));
        return states.join(", ") + " | " + standin.trace().join(", ");
    }

    // The caller owns the result.
    static QMimeData* dropOf(const QStringList& paths)
    {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data->setUrls(urls);
        return data;
    }

    // True only if the panel accepted the drag, was blurred while it hung over it, and lost the
    // blur with the drop. The drop is sent even after a refused enter, so a test that then finds
    // no new row has also shown that the drop handler itself turns the files away.
    bool drop(const QStringList& paths)
    {
        // A drop event does not own its data, so the data has to live until both events have been
        // delivered. sendEvent() delivers at once, which makes the scope of this function long
        // enough.
        std::unique_ptr<QMimeData> data(dropOf(paths));
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel.get(), &enter);
        const bool accepted = enter.isAccepted();
        const bool blurred = panel->graphicsEffect() != nullptr;
        if (accepted != blurred)
            return false;
        QDropEvent dropped(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel.get(), &dropped);
        return accepted && panel->graphicsEffect() == nullptr;
    }

private slots:
    void initTestCase() { QVERIFY(startKit()); }
    void cleanupTestCase() { stopKit(); }

    // Runs before every test and every data row. The kit is reset first and the settings are
    // written before the panel is built, so the panel starts from these values and not from those
    // a previous test left.
    void init()
    {
        resetKit();
        standin.setPolls(1, 1);
        work.reset(new QTemporaryDir);
        settings::kPdfDownloadsFolder.setValue(downloads());
        settings::kAskPdfDownloadsFolder.setValue(false);
        settings::kOpenPdfDownloadsFolder.setValue(true);
        panel.reset(new PdfConverterFrame);
        // Polls every 20 ms instead of at the panel's own pace, to keep the runs short.
        panel->setRepollInterval(20);
        // The archive is named after the date, day first: 5 March 2026 gives
        // PDF_Export_05032026.zip, the name the tests expect whatever day they run on.
        panel->setCurrentDateSource([] { return QDate(2026, 3, 5); });
        panel->resize(679, 557);
        panel->show();
        // Later checks use isVisible() and real geometry, which need the window on screen.
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    }

    // The panel goes before the next init() replaces the temporary folder, so no row is left
    // working in a folder that is being deleted.
    void cleanup() { panel.reset(); }

    // The number of delivered files decides what is saved: none gives nothing, one is saved under
    // its own name, two or more go into one archive. An empty "entries" column means there is no
    // archive to open.
    void runsSaveWhatTheRowsDelivered_data()
    {
        QTest::addColumn<QList<bool>>("valid");
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("summary"); // what the panel says, before the reason
        QTest::newRow("three rows, the middle failing: one archive of two")
            << QList<bool>{true, false, true} << QStringList{"PDF_Export_05032026.zip"}
            << QStringList{"alpha.docx", "gamma.docx"} << "Completed; 1 of 3 files failed: ";
        QTest::newRow("one delivered file is saved alone")
            << QList<bool>{true, false} << QStringList{"alpha.docx"} << QStringList()
            << "Completed; 1 of 2 files failed: ";
        QTest::newRow("all failing: nothing saved")
            << QList<bool>{false, false} << QStringList() << QStringList() << "2 of 2 files failed: ";
        QTest::newRow("none failing") << QList<bool>{true, true} << QStringList{"PDF_Export_05032026.zip"}
                                      << QStringList{"alpha.docx", "beta.docx"} << "Completed";
    }

    void runsSaveWhatTheRowsDelivered()
    {
        QFETCH(QList<bool>, valid);
        QFETCH(QStringList, saved);
        QFETCH(QStringList, entries);
        QFETCH(QString, summary);
        const QStringList names{"alpha.pdf", "beta.pdf", "gamma.pdf"};
        QStringList paths;
        // The data rows may hold at most three flags, one for each name above.
        for (int i = 0; i < valid.size(); ++i)
            paths.append(source(names.at(i), valid.at(i)));
        panel->addFiles(paths);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
        QVERIFY(widget<QFrame>("conversionStatusFrame")->isHidden());
        widget<QComboBox>("selectFormatComboBox")->setCurrentIndex(4); // DOCX

        // Created after the rows have settled, so it records only the values the bar takes during
        // the run.
        QSignalSpy values(widget<QProgressBar>("conversionStatusProgressBar"), &QProgressBar::valueChanged);
        runAndWait();
        // How many files failed, and why, on the panel itself.
        QVERIFY2(statusLabel().startsWith(summary), qPrintable(statusLabel()));
        // Every failed row must match the end of the label, not just one of them. Where two files
        // fail, both are the same kind of broken file and so give the same reason.
        for (PdfConverterItemFrame* row : panel->items()) {
            if (row->status() == Failed)
                QVERIFY2(statusLabel().endsWith(row->errorText()), qPrintable(statusLabel()));
        }
        QVERIFY(widget<QLabel>("conversionStatusLabel")->width() <= panel->width());
        // A run that ended fills the bar, failed files or not: the text
        // says what failed.
        QCOMPARE(statusValue(), 100);
        QVERIFY(!widget<QFrame>("conversionStatusFrame")->isHidden());
        QVERIFY(!widget("conversionStatusCloseButton")->isHidden());
        for (int i = 0; i < valid.size(); ++i)
            QCOMPARE(panel->items().at(i)->status(), valid.at(i) ? DownloadCompleted : Failed);
        // Hidden files count here, so this also shows that no partial download stays behind, for
        // failed rows as well.
        QCOMPARE(filesIn(downloads()), saved);
        // The downloads folder setting is on, so a run that saved something opens one URL, however
        // many files it delivered; a run that saved nothing opens none.
        QCOMPARE(urls.opened.size(), saved.isEmpty() ? 0 : 1);
        if (!entries.isEmpty()) {
            const ZipListing zip = readZip(downloads() + "/" + saved.first());
            QVERIFY2(zip.ok, qPrintable(zip.error));
            QCOMPARE(zip.names, entries);
            QVERIFY(zip.data.first().contains("(docx) converted from alpha.pdf"));
        }
        // One bar for the whole run.
        bool between = false;
        // At least one value must lie strictly between the ends: a bar that went 0, 100 would
        // fail, one that went 0, 40, 100 passes.
        for (const QList<QVariant>& emission : values)
            between |= emission.first().toInt() > 0 && emission.first().toInt() < 100;
        QVERIFY(between);
        QVERIFY(asker.asked.isEmpty());

        // "Close" hides the box and returns every row to Idle.
        QTest::mouseClick(widget("conversionStatusCloseButton"), Qt::LeftButton);
        QVERIFY(widget<QFrame>("conversionStatusFrame")->isHidden());
        QVERIFY(settled());
    }

    // The output is written beside where it is saved as it arrives, and
    // saved by giving that file its name: the file saved is the very file
    // the download wrote, whole.
    void outputSavedIsTheFileDownloaded()
    {
        answerLargeOutputs(standin, kLargeOutput);
        panel->addFiles({source("alpha.pdf")});
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
        widget<QComboBox>("selectFormatComboBox")->setCurrentIndex(0); // Markdown
        QString downloading;
        ino_t downloaded = 0;
        // Looks into the downloads folder at the moment the row reports 80, when the download must
        // already be there under its temporary name. That name starts with a dot, so the listing
        // needs QDir::Hidden. The inode is noted now because the name will be gone after the save.
        connect(panel->items().first(), &PdfConverterItemFrame::progressChanged, this, [&](int progress) {
            const QStringList parts = QDir(downloads()).entryList({".velquor-download-*.part"}, QDir::Files | QDir::Hidden);
            if (progress == 80 && parts.size() == 1) {
                downloading = parts.first();
                downloaded = inodeOf(downloads() + "/" + downloading);
            }
        });
        runAndWait();
        QCOMPARE(panel->items().first()->status(), DownloadCompleted);
        // Makes sure the handler above did see a file; without this the inode comparison below
        // would fail with nothing to explain it.
        QVERIFY2(!downloading.isEmpty(), "no download in the downloads folder");
        QCOMPARE(filesIn(downloads()), QStringList{"alpha.md"});
        const QString saved = downloads() + "/alpha.md";
        // Equal inodes mean the download was renamed; a copy to the final name would have a
        // different one.
        QCOMPARE(inodeOf(saved), downloaded);
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compares all 3,145,745 bytes. The size is not a multiple of 1024, so a lost last piece
        // would show.
        QCOMPARE(file.readAll(), QByteArray(kLargeOutput, ' '));
    }

    // The name passed to run() must be that of the child case at the top. The environment starts
    // as a copy of this process's own, so the child keeps everything else it needs, and its output
    // becomes the message if it fails.
    void outputThatDoesNotFitLeavesNothing()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PDF_WORK_FOLDER", work->path());
        const ChildResult child = ChildProcess::run("outputDoesNotFit", environment);
        QVERIFY2(child.exitCode == 0 && !child.crashed, child.output.constData());
    }

    // A file the service fails to read or convert ends as failed with the
    // service's word, and the rows queued behind it go on.
    void serviceFailureLetsTheQueueGoOn_data()
    {
        QTest::addColumn<bool>("reading");
        QTest::newRow("reading") << true;
        QTest::newRow("conversion") << false;
    }

    void serviceFailureLetsTheQueueGoOn()
    {
        // The two data rows break alpha at different stages: while the service reads the uploaded
        // PDF, or later while it converts it. Everything after that must look the same for both,
        // apart from the quoted state in the error text.
        QFETCH(bool, reading);
        if (reading)
            standin.endReadingIn("alpha.pdf", "error");
        else
            standin.endConversionsIn("alpha.pdf", "failed");
        panel->addFiles({source("alpha.pdf"), source("beta.pdf"), source("gamma.pdf")});
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
        widget<QComboBox>("selectFormatComboBox")->setCurrentIndex(4); // DOCX
        runAndWait();
        QCOMPARE(panel->items().at(0)->status(), Failed);
        QVERIFY(panel->items().at(0)->errorText().contains(reading ? "\"error\"" : "\"failed\""));
        QCOMPARE(panel->items().at(1)->status(), DownloadCompleted);
        QCOMPARE(panel->items().at(2)->status(), DownloadCompleted);
        QCOMPARE(statusLabel(), "Completed; 1 of 3 files failed: " + panel->items().at(0)->errorText());
        // A failure must not leave the panel locked: both buttons are off limits only while rows
        // are busy.
        QVERIFY(widget("convertAndDownloadButton")->isEnabled());
        QVERIFY(widget("removeAllButton")->isEnabled());
        QCOMPARE(filesIn(downloads()), QStringList{"PDF_Export_05032026.zip"});
    }

    // A run over more files than the list shows: the list does not follow
    // the work down and away from a row that failed, which stays in view;
    // every row that went through says it is done.
    void runKeepsTheFailedRowInViewAndMarksDoneRows()
    {
        // Lower than the height set in init(), so that eight rows do not fit and the list has to
        // scroll.
        panel->resize(679, 420);
        // Widgets hold the keyboard focus only in an active window, and a moving focus is one of
        // the things that can scroll a QScrollArea. Without this the test could miss such
        // scrolling.
        panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel.get()));
        standin.endReadingIn("f2.pdf", "error");
        QStringList files;
        for (int n = 1; n <= 8; ++n)
            files.append(source(QString("f%1.pdf").arg(n)));
        panel->addFiles(files);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
        const auto* scrollArea = panel->findChild<QScrollArea*>("scrollArea");
        QVERIFY(scrollArea->verticalScrollBar()->maximum() > 0); // more rows than the list shows
        for (PdfConverterItemFrame* row : panel->items())
            QVERIFY(row->findChild<QLabel*>("doneLabel")->isHidden());
        widget<QComboBox>("selectFormatComboBox")->setCurrentIndex(4); // DOCX
        runAndWait();

        PdfConverterItemFrame* failed = panel->items().at(1);
        QCOMPARE(failed->status(), Failed);
        const QWidget* viewport = scrollArea->viewport();
        // The row's rectangle in the coordinates of the visible part of the list. The whole row
        // must lie inside: a row scrolled 10 pixels past the upper edge has its top at -10 and
        // fails.
        const QRect shown(failed->mapTo(viewport, QPoint(0, 0)), failed->size());
        QVERIFY2(viewport->rect().contains(shown), qPrintable(QString("row at %1, %2 high; list %3 high")
                                                                   .arg(shown.top())
                                                                   .arg(shown.height())
                                                                   .arg(viewport->height())));
        for (PdfConverterItemFrame* row : panel->items()) {
            // Exactly one of the two marks may show on each row: the done label on those that went
            // through, the failure button on f2.
            const bool done = row->status() == DownloadCompleted;
            QCOMPARE(done, row != failed);
            QCOMPARE(row->findChild<QLabel*>("doneLabel")->isHidden(), !done);
            QCOMPARE(row->findChild<QPushButton*>("failureNotificationButton")->isHidden(), done);
        }
    }

    // A list longer than the page shows takes the room the page has: the
    // space under "Convert & Download" is the button frame's own margin,
    // before a run and with the status box of an ended run.
    void aLongListTakesTheRoom()
    {
        panel->resize(679, 700);
        QStringList files;
        for (int n = 1; n <= 14; ++n)
            files.append(source(QString("file %1.pdf").arg(n)));
        panel->addFiles(files);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
        const auto* scrollArea = widget<QScrollArea>("scrollArea");
        const QWidget* button = widget("convertAndDownloadButton");
        const QFrame* buttonFrame = widget<QFrame>("convertAndDownloadFrame");
        // Pending layout requests are delivered first, so the geometry is up to date.
        // QRect::bottom() is the last row of pixels inside, hence the 1: in a frame 60 high, a
        // button from 10 to 49 leaves 60 - 49 - 1 = 10 pixels.
        const auto spaceUnderTheButton = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return buttonFrame->height() - button->geometry().bottom() - 1;
        };
        // The frame's border counts as well, since the space is measured from the frame's outer
        // edge.
        const int margin = buttonFrame->layout()->contentsMargins().bottom() + buttonFrame->frameWidth();
        QVERIFY(scrollArea->verticalScrollBar()->maximum() > 0); // more rows than the list shows
        QVERIFY2(spaceUnderTheButton() <= margin, qPrintable(QString::number(spaceUnderTheButton())));
        QVERIFY(panel->grab().save(QDir::current().filePath("pdfconverterframe-long.png")));

        widget<QComboBox>("selectFormatComboBox")->setCurrentIndex(4); // DOCX
        runAndWait();
        QVERIFY(!widget<QFrame>("conversionStatusFrame")->isHidden());
        QVERIFY(scrollArea->verticalScrollBar()->maximum() > 0);
        QVERIFY2(spaceUnderTheButton() <= margin, qPrintable(QString::number(spaceUnderTheButton())));
        const QWidget* status = widget<QFrame>("conversionStatusFrame");
        // geometry() is relative to the parent, so comparing it with the panel's height needs a
        // parent that starts where the panel does.
        QCOMPARE(status->geometry().bottom(), panel->height() - 1); // the status box ends the page
    }

    // Showing the page again keeps a run going on with all its rows; the
    // rows of an ended run make way for a new one.
    void showingThePageKeepsARun()
    {
        panel->addFiles({source("alpha.pdf"), source("beta.pdf")});
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
        widget<QComboBox>("selectFormatComboBox")->setCurrentIndex(4); // DOCX
        // Holds back the answer that creates a conversion for 300 ms, so the run is certainly
        // still going when the page is shown again.
        standin.delay("POST", "/v1/conversions", 300);
        QTest::mouseClick(widget("convertAndDownloadButton"), Qt::LeftButton);
        QVERIFY(panel->isAnyRowBusy());
        // The same call twice: during the run it must leave both rows alone, after the run it must
        // empty the list.
        panel->emptyUnlessRunning();
        QCOMPARE(panel->items().size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isAnyRowBusy(), 20000);
        QCOMPARE(panel->items().at(1)->status(), DownloadCompleted);
        QCOMPARE(filesIn(downloads()), QStringList{"PDF_Export_05032026.zip"});
        panel->emptyUnlessRunning();
        QVERIFY(panel->items().isEmpty());
    }

    void addingDroppingAndBrowsing()
    {
        const QString a = source("a.pdf");
        // The extension is matched without regard to case.
        const QString upper = source("UPPER.PDF");
        const QString text = work->filePath("sources/notes.txt");
        // source() has run by now, so the folder the text file goes into exists.
        QVERIFY(pdfsaving_write(text));
        QVERIFY(!drop({text}));
        QVERIFY(panel->items().isEmpty());
        QVERIFY(drop({a, upper}));
        QCOMPARE(panel->items().size(), 2);
        // While a row checks for an existing copy: no drops, no browsing,
        // no format change, no start; the status box stays hidden.
        QVERIFY(panel->isAnyRowBusy());
        QVERIFY(!drop({source("c.pdf")}));
        QVERIFY(!widget("uploadFileButton")->isEnabled());
        QVERIFY(!widget("convertAndDownloadButton")->isEnabled());
        QVERIFY(!widget<QComboBox>("selectFormatComboBox")->isEnabled());
        QVERIFY(widget<QFrame>("conversionStatusFrame")->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);

        // A duplicate, dropped or chosen, adds nothing.
        QVERIFY(drop({a}));
        QCOMPARE(panel->items().size(), 2);
        // A remembered folder that has gone since: the dialog starts in Downloads or home.
        settings::kLastOpenedFolder.setValue(work->filePath("gone"));
        // The dialog returns one file already in the list and one new one, so two rows become
        // three and not four.
        asker.openAnswer = [&](const QString&) { return QStringList{a, source("d.pdf")}; };
        QTest::mouseClick(widget("uploadFileButton"), Qt::LeftButton);
        QCOMPARE(asker.asked.last().text, utils::startFolder());
        QCOMPARE(asker.asked.last().caption, QString("Upload PDF"));
        QCOMPARE(asker.asked.last().filter, QString("PDF files (*.pdf)"));
        QCOMPARE(panel->items().size(), 3);
        // The folder of the chosen files replaces the remembered one that no longer exists.
        QCOMPARE(settings::kLastOpenedFolder.value(), work->filePath("sources"));
        // The list's height limit follows its rows: 3 + 21 + 129 = 153 for these three, and 0 once
        // the list is empty, as checked further down.
        QCOMPARE(widget<QScrollArea>("scrollArea")->maximumHeight(), 3 + 3 * 7 + 3 * 43);
        QVERIFY(!widget<QFrame>("fileListToolbar")->isHidden());

        QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
        // Removes the middle row by its own button; the other two stay.
        QTest::mouseClick(panel->items().at(1)->findChild<QPushButton*>("clearFileButton"), Qt::LeftButton);
        QCOMPARE(panel->items().size(), 2);
        QTest::mouseClick(widget("removeAllButton"), Qt::LeftButton);
        QVERIFY(panel->items().isEmpty());
        QVERIFY(widget<QFrame>("fileListToolbar")->isHidden());
        QCOMPARE(widget<QScrollArea>("scrollArea")->maximumHeight(), 0);
        QVERIFY(!widget("convertAndDownloadButton")->isEnabled());
    }

    // The answer is the index of the button pressed in the box.
    void existingCopiesBox_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("runs");
        QTest::newRow("OK") << 0 << true;
        QTest::newRow("Cancel") << 1 << false;
    }

    void existingCopiesBox()
    {
        QFETCH(int, answer);
        QFETCH(bool, runs);
        // Puts a PDF of the same name into the service before the file is added, so the row's
        // check finds it.
        standin.addPdf("known.pdf");
        panel->addFiles({source("known.pdf")});
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
        QVERIFY(panel->items().first()->hasExistingPdfWarning());
        asker.boxAnswer = [&](const PdfAsker::Box&) { return answer; };
        // The check for an existing copy has already made requests. Forgetting them here leaves
        // only those of the run, so after "Cancel" the trace must be empty.
        standin.service.clearRequests();
        QTest::mouseClick(widget("convertAndDownloadButton"), Qt::LeftButton);
        // The fake box answers within the click, so the question can be checked straight away.
        // Button 1, "Cancel", is the default: a careless Enter starts nothing.
        QCOMPARE(asker.asked.size(), 1);
        QVERIFY(asker.asked.first().text.startsWith("<h3>Some PDF files already exist in Quillon Web.</h3>"));
        QCOMPARE(asker.asked.first().box.defaultButton, 1);
        if (!runs) {
            QCOMPARE(panel->items().first()->status(), Idle);
            QVERIFY(standin.trace().isEmpty());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isAnyRowBusy(), 20000);
        QCOMPARE(panel->items().first()->status(), DownloadCompleted);
        QVERIFY(standin.service.requests("POST", "/v1/pdfs").isEmpty()); // the existing PDF was used
        QCOMPARE(filesIn(downloads()), QStringList{"known.md"});      // the first format
    }

    void limitErrorReachesTheMainWindow()
    {
        // Only the upload is refused, so the row still settles after being added and meets the
        // error in the run.
        standin.answerErrors("POST", "/v1/pdfs", 403, {"pdf_page_pro_max_limit"});
        QSignalSpy limits(panel.get(), &PdfConverterFrame::maxLimitError);
        panel->addFiles({source("big.pdf")});
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
        runAndWait();
        // The service's error code is passed on unchanged, and once.
        QCOMPARE(limits.size(), 1);
        QCOMPARE(limits.first().first().toString(), QString("pdf_page_pro_max_limit"));
    }

    // A status change normally makes the panel look whether the run is over. Here one arrives from
    // inside the open dialog, when the run is already being saved; a second save started by it
    // would raise the dialog count to 2.
    void statusChangeDuringTheSaveDialogSavesOnce()
    {
        settings::kAskPdfDownloadsFolder.setValue(true);
        QVERIFY(QDir().mkpath(downloads())); // where the dialog opens
        panel->addFiles({source("once.pdf"), source("twice.pdf")});
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
        int dialogs = 0;
        asker.saveAnswer = [&](const QString& proposed) {
            ++dialogs;
            // A row reporting a change while the dialog is open.
            panel->items().first()->reset();
            return proposed;
        };
        runAndWait();
        QCOMPARE(dialogs, 1);
        QCOMPARE(filesIn(downloads()), QStringList{"PDF_Export_05032026.zip"});
    }

    // With the save dialog asked for and cancelled nothing is saved: each
    // row says so and offers to save again, and the run does not read as
    // completed for it; saving again saves that row's result alone.
    void cancelledSaveIsNotDone_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("cancelled"); // what the panel says after the cancelled dialog
        QTest::addColumn<QString>("savedOne");  // and once the first row was saved again
        QTest::newRow("one file") << QStringList{"alpha.pdf"} << "The file was not saved" << "Completed";
        QTest::newRow("two files in an archive") << QStringList{"alpha.pdf", "beta.pdf"}
                                                 << "2 of 2 files were not saved"
                                                 << "Completed; 1 of 2 files was not saved";
    }

    void cancelledSaveIsNotDone()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, cancelled);
        QFETCH(QString, savedOne);
        settings::kAskPdfDownloadsFolder.setValue(true);
        QVERIFY(QDir().mkpath(downloads())); // where the dialog opens
        QStringList paths;
        for (const QString& name : names)
            paths.append(source(name));
        panel->addFiles(paths);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
        widget<QComboBox>("selectFormatComboBox")->setCurrentIndex(4); // DOCX
        // An empty path is how the asker reports a cancelled dialog.
        asker.saveAnswer = [](const QString&) { return QString(); };
        runAndWait();

        // One dialog for the whole run, also with two files: the archive is asked about, not each
        // row.
        QCOMPARE(asker.texts("save").size(), 1);
        QCOMPARE(statusLabel(), cancelled);
        // Only the rows' downloads, hidden, kept to be saved again.
        QCOMPARE(QDir(downloads()).entryList(QDir::Files), QStringList());
        QCOMPARE(filesIn(downloads()).filter(QRegularExpression("^\\.velquor-download-.*\\.part$")).size(),
                 names.size());
        QVERIFY(urls.opened.isEmpty());
        for (PdfConverterItemFrame* row : panel->items()) {
            // The status is DownloadCompleted although nothing was saved: it speaks of the
            // download only. Whether the result was saved shows in the labels and the "save again"
            // button.
            QCOMPARE(row->status(), DownloadCompleted);
            QVERIFY(row->findChild<QLabel*>("doneLabel")->isHidden());
            QVERIFY(row->findChild<QLabel*>("notSavedLabel")->isVisible());
            QVERIFY(row->findChild<QPushButton*>("saveAgainButton")->isVisible());
        }
        // The number of files is part of the name, so the two data rows do not overwrite each
        // other's picture.
        QVERIFY(panel->grab().save(QDir::current().filePath(QStringLiteral("pdfconverterframe-notsaved-%1.png")
                                                                .arg(names.size()))));

        // Saved again where the dialog proposes it.
        asker.saveAnswer = [](const QString& proposed) { return proposed; };
        PdfConverterItemFrame* first = panel->items().first();
        QTest::mouseClick(first->findChild<QPushButton*>("saveAgainButton"), Qt::LeftButton);
        QCOMPARE(asker.texts("save").size(), 2);
        // The proposal is the row's own file name, even where the run had proposed an archive.
        QCOMPARE(asker.texts("save").last(), downloads() + "/alpha.docx");
        QCOMPARE(QDir(downloads()).entryList(QDir::Files), QStringList{"alpha.docx"});
        // The first row's hidden download has become alpha.docx, so the count stays the same: one
        // file for one row, and for two rows alpha.docx plus the download still kept for beta.
        QCOMPARE(filesIn(downloads()).size(), names.size());
        QCOMPARE(urls.opened.size(), 1);
        QVERIFY(first->findChild<QLabel*>("doneLabel")->isVisible());
        QVERIFY(first->findChild<QLabel*>("notSavedLabel")->isHidden());
        QVERIFY(first->findChild<QPushButton*>("saveAgainButton")->isHidden());
        QCOMPARE(statusLabel(), savedOne);
        // For a single file mid(1) is empty and nothing is checked; otherwise the other rows must
        // still offer to save.
        for (PdfConverterItemFrame* row : panel->items().mid(1))
            QVERIFY(row->findChild<QPushButton*>("saveAgainButton")->isVisible());
    }

    // "Back" and "Convert PDF" send the same signal, so the two clicks give two emissions of
    // convertPDF.
    void toolbarSignals()
    {
        QSignalSpy convert(panel.get(), &PdfConverterFrame::convertPDF);
        QSignalSpy menu(panel.get(), &PdfConverterFrame::showSettingsMenu);
        QSignalSpy take(panel.get(), &PdfConverterFrame::takeVuza);
        QTest::mouseClick(widget("backButton"), Qt::LeftButton);
        QTest::mouseClick(widget("convertPdfButton"), Qt::LeftButton);
        QTest::mouseClick(widget("takeVuzaButton"), Qt::LeftButton);
        QTest::mouseClick(widget("settingsButton"), Qt::LeftButton);
        QCOMPARE(convert.size(), 2);
        QCOMPARE(take.size(), 1);
        QPushButton* settingsButton = widget("settingsButton");
        // The menu's position is in screen coordinates: the button's left edge, 2 pixels below it.
        QCOMPARE(menu.first().first().toPoint(), settingsButton->mapToGlobal(QPoint(0, settingsButton->height() + 2)));
    }

    // Passes as long as the picture can be written; it is meant for looking at and is compared
    // with nothing.
    void screenshot()
    {
        panel->addFiles({source("first document.pdf"), source("second.pdf")});
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
        QVERIFY(panel->grab().save(QDir::current().filePath("pdfconverterframe.png")));
    }

private:
    // True only if all four bytes were taken. The folder must exist, as opening a file does not
    // create it.
    static bool pdfsaving_write(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("text") == 4;
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included at
// the end, after the class; without it the program does not link.
VELQUOR_TEST_MAIN(TestPdfConverterFrame)
#include "tst_pdfconverterframe.moc"
#include "moc_pdftestkit.cpp"
