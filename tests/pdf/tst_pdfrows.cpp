// The two row widgets: what a row of the Convert-PDF panel shows for each
// state of its job, the existing-PDF box and its three answers; the PDF
// list row's download menu, the original PDF, retry and deletion.
#include "pdfconverteritemframe.h"
#include "pdflistitemframe.h"
#include "pdftestkit.h"
#include "pdfsresult.h"
#include "testmain.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace pdftestkit;

class TestPdfRows : public QObject, private PdfWindowKit
{
    Q_OBJECT

private:
    // Shared by all tests of the class, so a PDF written for one data row is still there in the
    // next. It is removed with the test object.
    QTemporaryDir files;

    // Callers use the returned button at once, so the name must match the object name set in the
    // row widget.
    template <class Row>
    static QPushButton* button(Row& row, const char* name)
    {
        // The word template is required because the type of row depends on Row; without it the
        // compiler reads the < as a comparison.
        return row.template findChild<QPushButton*>(QString::fromLatin1(name));
    }

    // setFile() leaves work running, and process() should start from a settled row. False means
    // the row was not Idle after 15 seconds, so callers wrap the call in QVERIFY.
    static bool waitIdle(PdfConverterItemFrame& row)
    {
        return QTest::qWaitFor([&] { return row.status() == Idle; }, 15000);
    }

    VelquorPDFPtr storedPdf(const QString& name, const QStringList& converted = {})
    {
        const QString id = standin.addPdf(name, true, converted);
        VelquorPDFPtr pdf = std::make_shared<VelquorPDF>();
        pdf->id = id;
        pdf->status = "completed";
        pdf->inputFile = name;
        // The same route the retry test puts its fault on. listRowMenu() empties this field to get
        // a row that has no original to offer.
        pdf->pdf = "/v1/pdfs/" + id + "/file";
        return pdf;
    }

private slots:
    void initTestCase()
    {
        // When a check fails here, Qt Test runs none of the test functions, so no test meets a kit
        // that has not started.
        QVERIFY(startKit());
        QVERIFY(files.isValid());
    }

    void cleanupTestCase() { stopKit(); }

    void init()
    {
        // Runs before every data row, not just once per test function, so the polls that
        // listRowDelivers() sets do not carry over into the next test.
        resetKit();
        standin.setPolls(0, 0);
    }

    // One data row per state. Only the size warning changes the height, from 43 to 73, which
    // leaves 30 pixels for its line. The file can be removed in every state but the running
    // upload, and the web link needs a PDF that the service already has.
    void converterRowShowsItsState_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("failedBadge");
        QTest::addColumn<bool>("sizeLine");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("removable");
        QTest::addColumn<bool>("webLink");
        QTest::newRow("new file") << "new" << false << false << 43 << true << false;
        QTest::newRow("too large") << "large" << false << true << 73 << true << false;
        QTest::newRow("uploading") << "busy" << false << false << 43 << false << false;
        QTest::newRow("failed") << "failed" << true << false << 43 << true << false;
        QTest::newRow("completed") << "done" << false << false << 43 << true << true;
    }

    void converterRowShowsItsState()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, failedBadge);
        QFETCH(bool, sizeLine);
        QFETCH(int, height);
        QFETCH(bool, removable);
        QFETCH(bool, webLink);

        QString path = writePdf(files.path(), scenario + ".pdf");
        if (scenario == "large") {
            QFile file(path);
            // Growing the file to exactly the limit is enough: the row must already call that size
            // too large. It happens before setFile(), so the row sees the final size.
            QVERIFY(file.resize(PdfConversionJob::kFileSizeLimit));
        }
        PdfConverterItemFrame row;
        row.resize(400, 43);
        row.show();
        row.setFile(path);
        QVERIFY(waitIdle(row));
        if (scenario == "busy") {
            // The late answer holds the row in UploadingPdf long enough for the checks below to
            // see that state.
            standin.delay("POST", "/v1/pdfs", 1500);
            row.process("docx");
            QTRY_COMPARE(row.status(), UploadingPdf);
        } else if (scenario == "failed") {
            standin.answerErrors("POST", "/v1/pdfs", 500, {"server_error"});
            row.process("docx");
            QTRY_COMPARE_WITH_TIMEOUT(row.status(), Failed, 10000);
        } else if (scenario == "done") {
            row.process("docx");
            QTRY_COMPARE_WITH_TIMEOUT(row.status(), DownloadCompleted, 10000);
        }

        // isHidden() tells whether the widget itself was hidden, whatever its parents do. The
        // failure badge and the retry button must come and go together.
        QCOMPARE(!button(row, "failureNotificationButton")->isHidden(), failedBadge);
        QCOMPARE(!button(row, "retryButton")->isHidden(), failedBadge);
        QCOMPARE(!row.findChild<QWidget*>("horizontalWidgetWarning")->isHidden(), sizeLine);
        // Equal minimum and maximum make the height fixed, so a layout cannot stretch or squeeze
        // the row.
        QCOMPARE(row.minimumHeight(), height);
        QCOMPARE(row.maximumHeight(), height);
        QCOMPARE(row.isFileSizeValid(), !sizeLine);
        QCOMPARE(row.findChild<QLabel*>("uploadedFileNameLabel")->styleSheet(),
                 sizeLine ? QString("border: none; color: gray;") : QString("border: none;"));
        QCOMPARE(button(row, "clearFileButton")->isEnabled(), removable);
        QCOMPARE(button(row, "openInQuillonWebButton")->isEnabled(), webLink);
        QCOMPARE(button(row, "openInQuillonWebButton")->toolTip(),
                 webLink ? QString("Open PDF in Quillon Web") : QString("Link will be available after upload"));
        if (failedBadge) {
            // The tooltip only has to start with the step that failed; a click on the badge then
            // shows the row's whole error text in a box.
            QVERIFY(button(row, "failureNotificationButton")->toolTip().startsWith("Upload PDF failed. "));
            QTest::mouseClick(button(row, "failureNotificationButton"), Qt::LeftButton);
            QCOMPARE(asker.texts("box"), QStringList{row.errorText()});
        }
        if (webLink) {
            QTest::mouseClick(button(row, "openInQuillonWebButton"), Qt::LeftButton);
            QCOMPARE(urls.opened.size(), 1);
            // The link is built from the id the PDF got in the upload, which is why the button
            // stays off until then.
            QVERIFY(urls.opened.first().toString().contains("/pdfs/" + row.job()->pdf()->id + "/view"));
        }
        // The delayed upload is still running here. Waiting for its end keeps it from outliving
        // the row, a local object, and from reaching into the next test.
        if (scenario == "busy")
            QTRY_VERIFY_WITH_TIMEOUT(!row.isProcessing(), 15000);
    }

    void longNamesAreElidedInTheMiddle()
    {
        // 8 times 17 characters plus "end.pdf" gives 143, far more than a row 300 pixels wide can
        // show, yet still valid as a file name.
        const QString name = QString("a-very-long-name-").repeated(8) + "end.pdf";
        PdfConverterItemFrame row;
        row.resize(300, 43);
        row.show();
        row.setFile(writePdf(files.path(), name));
        QVERIFY(waitIdle(row));
        const QString shown = row.findChild<QLabel*>("uploadedFileNameLabel")->text();
        QVERIFY(shown.startsWith("a-very"));
        QVERIFY(shown.endsWith("end.pdf"));
        // U+2026 is the single ellipsis character, not three dots. With both ends of the name
        // still there, the cut must lie in the middle.
        QVERIFY(shown.contains(QChar(0x2026)));
    }

    // A list row in its list: the name is elided to the room its label has
    // once the list shows, also for a row made while the list was hidden,
    // and again when the room changes.
    void listRowNameFollowsItsRoom()
    {
        // 75 characters, chosen to fit in a list 1200 pixels wide but not in one of 300.
        const QString name = QString("a-very-long-name-").repeated(4) + "end.pdf";
        QWidget list;
        auto* layout = new QVBoxLayout(&list);
        auto* row = new PdfListItemFrame(&list);
        layout->addWidget(row);
        // The list is not shown yet, so the label does not have its final width. An elision worked
        // out now must be done again after show().
        row->setPdf(storedPdf(name));
        auto* label = row->findChild<QLabel*>("uploadedFileNameLabel");
        list.resize(1200, 60);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // The new width arrives with layout events, so the text is polled for, not compared once.
        QTRY_COMPARE(label->text(), name);
        list.resize(300, 60);
        QTRY_VERIFY(label->text().contains(QChar(0x2026)));
        // An ellipsis alone would not prove a fit: the shortened text, measured in the label's own
        // font, must not be wider than the label.
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
        list.resize(1200, 60);
        QTRY_COMPARE(label->text(), name);
    }

    // The answer is the index of the chosen button in the box, with -1 for none. Closing the box
    // keeps the warning, yet a conversion started afterwards still takes the existing PDF and
    // uploads nothing, just as for answer 1.
    void existingPdfBox_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("warningStays");
        QTest::addColumn<bool>("uploads");
        QTest::newRow("upload anyway") << 0 << false << true;
        QTest::newRow("use existing file") << 1 << false << false;
        QTest::newRow("closed without a choice") << -1 << true << false;
    }

    void existingPdfBox()
    {
        QFETCH(int, answer);
        QFETCH(bool, warningStays);
        QFETCH(bool, uploads);
        // The service must know the PDF before setFile(), because the row looks for a match while
        // it settles into Idle.
        standin.addPdf("known.pdf");
        PdfConverterItemFrame row;
        row.show();
        row.setFile(writePdf(files.path(), "known.pdf"));
        QVERIFY(waitIdle(row));
        QVERIFY(row.hasExistingPdfWarning());
        // The existing PDF has an id already, so its link works before anything is uploaded.
        QVERIFY(button(row, "openInQuillonWebButton")->isEnabled());

        const QString webUrl = row.pdfWebUrl();
        QVERIFY(webUrl.endsWith("/pdfs/" + row.job()->pdf()->id + "/view"));
        // Set before the click because the box is answered within it: the next check reads the
        // record without waiting.
        asker.boxAnswer = [&](const PdfAsker::Box&) { return answer; };
        QTest::mouseClick(button(row, "warningButton"), Qt::LeftButton);
        QCOMPARE(asker.asked.size(), 1);
        const PdfAsker::Box box = asker.asked.first().box;
        QVERIFY(box.text.startsWith("<h3>This PDF file already exists in Quillon Web.</h3>"));
        QVERIFY(box.text.contains("<a href=\"" + webUrl + "\">existing file</a>"));
        QCOMPARE(box.buttons.size(), 3);
        QCOMPARE(box.buttons.at(0).text, QString("  Upload anyway  "));
        QCOMPARE(box.buttons.at(1).text, QString("  Use existing file  "));
        QVERIFY(box.buttons.at(2).hidden);
        // Index 1 is "Use existing file", so pressing Enter does not upload a second copy.
        QCOMPARE(box.defaultButton, 1);
        QCOMPARE(row.hasExistingPdfWarning(), warningStays);

        // Drops what setFile() asked the service, so the counts below belong to process() alone.
        // It may upload once or not at all, and must not fetch the PDF list again.
        standin.service.clearRequests();
        row.process("md");
        QTRY_VERIFY_WITH_TIMEOUT(row.status() == DownloadCompleted, 10000);
        QCOMPARE(standin.service.requests("POST", "/v1/pdfs").size(), uploads ? 1 : 0);
        QCOMPARE(standin.service.requests("GET", "/v1/pdfs").size(), 0);
    }

    void realBoxOfADescription()
    {
        // The default asker builds the box as described.
        PdfAsker::Box box = PdfAsker::warning("Text & more");
        // QMessageBox with several buttons can be closed by Escape or its window button only if
        // one of them counts as the escape button. A Cancel button does, even when hidden.
        PdfAsker::Button hidden;
        hidden.standard = QMessageBox::Cancel;
        hidden.hidden = true;
        box.buttons.append(hidden);
        // An index into box.buttons, not a standard button value; 0 is the Ok that warning() put
        // there.
        box.defaultButton = 0;
        QList<QAbstractButton*> buttons;
        // The box has no parent to delete it, so the unique_ptr owns it. The list receives the
        // buttons in the order of the description, hidden ones included.
        std::unique_ptr<QMessageBox> made(PdfAsker::buildBox(nullptr, box, &buttons));
        QCOMPARE(made->icon(), QMessageBox::Warning);
        QCOMPARE(made->windowTitle(), QApplication::applicationName());
        QCOMPARE(made->text(), QString("Text & more"));
        // Plain text shows file names and error texts letter by letter, even where they contain &
        // or <.
        QCOMPARE(made->textFormat(), Qt::PlainText);
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(made->standardButton(buttons.at(0)), QMessageBox::Ok);
        QVERIFY(buttons.at(1)->isHidden());
        QCOMPARE(made->defaultButton(), buttons.at(0));
    }

    void listRowMenu_data()
    {
        QTest::addColumn<bool>("withOriginal");
        QTest::newRow("with the original") << true;
        QTest::newRow("without a pdf path") << false;
    }

    // No menu answer is set, so the asker records the entries and chooses nothing. The row must
    // then stay Idle.
    void listRowMenu()
    {
        QFETCH(bool, withOriginal);
        VelquorPDFPtr pdf = storedPdf("menu.pdf");
        if (!withOriginal)
            pdf->pdf.clear();
        PdfListItemFrame row;
        row.show();
        row.setPdf(pdf);
        QTest::mouseClick(button(row, "downloadButton"), Qt::LeftButton);
        QCOMPARE(asker.asked.size(), 1);
        QStringList keys;
        QStringList texts;
        for (const PdfAsker::MenuEntry& entry : asker.asked.first().entries) {
            keys.append(entry.key);
            texts.append(entry.text);
        }
        // The order counts, since the lists are compared whole: ten keys, or eleven with "pdf" in
        // front.
        QStringList expected{"md", "md.zip", "vmd", "vmd.zip", "docx", "pptx", "xlsx", "tex.zip", "html", "overleaf"};
        if (withOriginal)
            expected.prepend("pdf");
        QCOMPARE(keys, expected);
        QCOMPARE(texts.first(), withOriginal ? QString("Original PDF") : QString("Markdown"));
        QCOMPARE(texts.last(), QString("Overleaf"));
        QCOMPARE(row.status(), Idle); // nothing chosen
    }

    void listRowDelivers_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("original PDF") << "pdf";
        QTest::newRow("a format") << "docx";
    }

    void listRowDelivers()
    {
        QFETCH(QString, key);
        // Makes the conversion go through polling, with a short interval on the row's job to keep
        // the wait small. Both are set before the click that starts the job.
        standin.setPolls(1, 1);
        PdfListItemFrame row;
        row.job()->setRepollInterval(20);
        row.show();
        row.setPdf(storedPdf("report.final.pdf"));
        QSignalSpy delivered(&row, &PdfListItemFrame::fileDownloaded);
        QList<PdfConversionStatus> statusesAtDelivery;
        // The lambda runs inside the emit and so catches the status at that very moment. The file
        // must be handed over while the row is still DownloadingFile, so that a listener that
        // waits for DownloadCompleted finds it delivered.
        connect(&row, &PdfListItemFrame::fileDownloaded, this, [&] { statusesAtDelivery.append(row.status()); });
        asker.menuAnswer = [&](const QList<PdfAsker::MenuEntry>&) { return key; };
        QTest::mouseClick(button(row, "downloadButton"), Qt::LeftButton);
        // Checked straight after the click: no second download and no deletion may start while
        // this one runs.
        QVERIFY(!button(row, "downloadButton")->isEnabled());
        QVERIFY(!button(row, "deleteFileButton")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(row.status(), DownloadCompleted, 10000);
        QCOMPARE(delivered.size(), 1);
        QCOMPARE(statusesAtDelivery, QList<PdfConversionStatus>{DownloadingFile});
        const auto file = delivered.first().first().value<DownloadedFileWithFormat>();
        // The delivered name is that of the source PDF, suffix included. Turning it into the name
        // of the result is left to the saving code.
        QCOMPARE(file.fileName, QString("report.final.pdf"));
        QCOMPARE(file.format, key);
        if (key == "pdf")
            QCOMPARE(bytesOf(file.output), QByteArray("%PDF-1.4\nreport.final.pdf"));
        else
            QVERIFY(bytesOf(file.output).contains("(docx) converted from report.final.pdf"));
        QCOMPARE(row.progress(), 100);
        QVERIFY(button(row, "downloadButton")->isEnabled());
    }

    void listRowRetryFetchesTheOriginalAgain()
    {
        PdfListItemFrame row;
        row.show();
        row.setPdf(storedPdf("retry.pdf"));
        standin.answerErrors("GET", "/v1/pdfs/{id}/file", 500, {"server_error"});
        asker.menuAnswer = [](const QList<PdfAsker::MenuEntry>&) { return QString("pdf"); };
        QTest::mouseClick(button(row, "downloadButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(row.status(), Failed, 10000);
        QVERIFY(row.errorText().startsWith("Downloading original PDF failed. "));
        QVERIFY(!button(row, "retryButton")->isHidden());

        // The fault must be gone before the retry click. Clearing the requests as well leaves the
        // trace with the retry alone.
        standin.service.clearFaults();
        standin.service.clearRequests();
        // Made after the failed attempt, so the first signal it holds can only come from the
        // retry.
        QSignalSpy delivered(&row, &PdfListItemFrame::fileDownloaded);
        QTest::mouseClick(button(row, "retryButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(row.status(), DownloadCompleted, 10000);
        // A single request proves that the row remembered the choice of the original: the retry
        // neither converts nor asks the service for anything else.
        QCOMPARE(standin.trace(), QStringList{"GET /v1/pdfs/{id}/file"});
        QCOMPARE(delivered.first().first().value<DownloadedFileWithFormat>().format, QString("pdf"));
    }

    void deletion_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::newRow("service error") << "api";
        QTest::newRow("network error") << "network";
        QTest::newRow("deleted") << "ok";
        QTest::newRow("cancelled") << "cancel";
    }

    // The click leads to a confirmation box, then to the DELETE request, and ends in either the
    // fileDeleted signal or a message. A cancelled confirmation ends the path before any request.
    void deletion()
    {
        QFETCH(QString, outcome);
        PdfListItemFrame row;
        row.show();
        row.setPdf(storedPdf("gone.pdf"));
        if (outcome == "api") {
            standin.answerErrors("DELETE", "/v1/pdfs/{id}", 404, {"unknown_pdf_id"});
        } else if (outcome == "network") {
            standin::Fault fault;
            // Dropping the connection gives the row no HTTP answer at all, which takes it down
            // another error path than the 404 of the "api" row.
            fault.dropConnection = true;
            standin.service.setFault("DELETE", "/v1/pdfs/{id}", fault);
        }
        QSignalSpy deleted(&row, &PdfListItemFrame::fileDeleted);
        int confirmations = 0;
        // Serves every box of the test. Only the confirmation is counted, where 0 is "Delete PDF"
        // and 1 backs out.
        asker.boxAnswer = [&](const PdfAsker::Box& box) {
            if (box.text.contains("Are you sure")) {
                ++confirmations;
                return outcome == "cancel" ? 1 : 0;
            }
            return 0;
        };
        QTest::mouseClick(button(row, "deleteFileButton"), Qt::LeftButton);
        QCOMPARE(confirmations, 1);
        const PdfAsker::Box confirm = asker.asked.first().box;
        QCOMPARE(confirm.buttons.first().text, QString("Delete PDF"));
        QCOMPARE(confirm.buttons.first().standard, QMessageBox::Yes);
        if (outcome == "cancel") {
            QVERIFY(standin.service.requests("DELETE", "/v1/pdfs/{id}").isEmpty());
            // Nothing is under way after a cancelled confirmation, so there is nothing to wait
            // for.
            return;
        }
        // The answer cannot have been handled yet, as no events have run since the click. Deleting
        // again or opening the PDF is blocked meanwhile.
        QVERIFY(row.isDeleting());
        QVERIFY(!button(row, "deleteFileButton")->isEnabled());
        QVERIFY(!button(row, "openInQuillonWebButton")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!row.isDeleting(), 10000);
        QCOMPARE(standin.service.requests("DELETE", "/v1/pdfs/{id}").size(), 1);
        if (outcome == "ok") {
            QCOMPARE(deleted.size(), 1);
            QCOMPARE(asker.asked.size(), 1);
        } else {
            QCOMPARE(deleted.size(), 0);
            // The confirmation plus one failure message. After a success the confirmation stays
            // the only question, as checked above.
            QCOMPARE(asker.asked.size(), 2);
            QCOMPARE(asker.asked.last().caption, QString("PDF deletion failed"));
            QCOMPARE(asker.asked.last().text, QString("Failed to delete PDF \"gone.pdf\"."));
            // A failed deletion is not a failed job: the row goes back to Idle and the deletion
            // can be tried again.
            QCOMPARE(row.status(), Idle);
            QVERIFY(button(row, "deleteFileButton")->isEnabled());
        }
        if (outcome == "network") {
            QVERIFY(LogCapture::has("[PdfListItemFrame::onDeletePdfFinished] Delete PDF failed, net error: "));
        }
    }
};

// The class has Q_OBJECT in a .cpp file, so its moc code must be included after the class, as
// below.
VELQUOR_TEST_MAIN(TestPdfRows)
#include "tst_pdfrows.moc"
#include "moc_pdftestkit.cpp"
