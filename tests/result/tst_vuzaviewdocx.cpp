// The vuza view's DOCX export against the stand-in service: the button and
// the "Open DOCX" row start it, the job is polled, the document lands under
// the next free "Doc%1.docx" of the download folder and is opened (caught by
// the test's "file" handler); every failure script ends in its box, log line
// and remote log, with nothing saved or opened and the button given back.
#include "apihandler.h"
#include "clientreports.h"
#include "documentarea.h"
#include "filesizelimit.h"
#include "imagecreator.h"
#include "metatypes.h"
#include "provider.h"
#include "repliesontheirway.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "standinservice.h"
#include "testmain.h"
#include "timerwait.h"
#include "signedinview.h"
#include "vuzacontrollerswitch.h"
#include "vuzascontroller.h"
#include "webviewwrapper.h"

#include "pagescript.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QTabWidget>

#include <memory>

namespace {

// These openings end in a space because scripts_data() appends the reason straight to them.
// kNotMade + "Internal error." gives "The DOCX document could not be made. Internal error.", and
// scripts() compares the box text with that sum character by character.
const QString kNotMade = QStringLiteral("The DOCX document could not be made. ");
const QString kNotDownloaded = QStringLiteral("The DOCX document could not be downloaded. ");
const QString kCut =
    QStringLiteral("The connection was cut before the service's whole answer arrived. Please try again.");

// Filled by captureMessage() and emptied by init(), so a case finds only its own warnings here. It
// is a global because a Qt message handler is a plain function and has no object to keep state in.
QStringList capturedLog;
QtMessageHandler previousHandler = nullptr;

// Keeps the warnings for loggedLine() and passes each message on, so the test's normal output
// stays complete.
void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Only warnings are kept: a failure line logged at another level would not be found by
    // loggedLine(), and its row in scripts() would fail.
    if (type == QtWarningMsg)
        capturedLog.append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

// The text after the tag of the first warning that holds `text`; empty when
// none does.
QString loggedLine(const QString& text)
{
    // The match may start anywhere in the line, and the rest of the line is returned with it. A
    // row can therefore name just the fixed start of a message while scripts() still gets its
    // variable end.
    for (const QString& line : qAsConst(capturedLog)) {
        const int at = line.indexOf(text);
        if (at >= 0)
            return line.mid(at);
    }
    return QString();
}

// init() removes this folder with all it holds, so the tests need a download location of their
// own.
QString downloadFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

// Hidden and system files are listed too, so a partly written file under a dotted name would also
// count as something left behind. Sorting by name lets the result be compared with a fixed list,
// and a folder that does not exist gives an empty one.
QStringList downloadedFiles()
{
    return QDir(downloadFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A file that can't be opened gives the same empty array as an empty file. The callers compare
// with content that is not empty, so a missing document fails there.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the stand-in serves for a text conversion.
QByteArray standinDocument(const QString& fileName, const QString& text)
{
    // The name is the one sent with the conversion request, not the one the file is saved under,
    // so the content shows which name the job was started with.
    return (fileName + " (docx) converted from text by the stand-in service\n" + text).toUtf8();
}

} // namespace

// Stands in for the desktop's own opener. QDesktopServices calls the handler's slot by its name,
// so the slot has to stay a slot and match the "open" given to setUrlHandler().
class UrlCatcher : public QObject
{
    Q_OBJECT

public slots:
    void open(const QUrl& url) { urls.append(url); }

public:
    QList<QUrl> urls;
};

// One stand-in, store and view with a vuza shown, for the child case.
struct DocxFixture : SignedInView
{
    // Counts up for each vuza added, which keeps the ids distinct (docx-1, docx-2) and the times
    // rising by one.
    int serial = 0;

    // Polls every 20 ms so that the cases run quickly, with a limit of 60000 ms that a normal job
    // does not reach. Cases that need other values set them on the view, and init() puts these
    // back.
    bool start()
    {
        if (!SignedInView::start(QStringLiteral("docx@velquor.example"), 60000))
            return false;
        host->view->setDocxPolling(20, 60000);
        giveMathMlFormat();
        return true;
    }

    // Adds the vuza to the history without showing it; the caller passes the result to show(). An
    // empty `text` is allowed and makes the export fall back on `latex`.
    VelquorVuzaPtr addVuza(const QString& latex, const QString& text)
    {
        ++serial;
        auto vuza = std::make_shared<VelquorVuza>(QStringLiteral("docx-%1").arg(serial), 1767225600 + serial,
                                                  1767225600 + serial);
        vuza->latex = latex;
        vuza->text = text;
        vuza->confidence = 0.9;
        history->addVuza(vuza, true);
        return vuza;
    }

    // Returns true once the vuza is ready to be exported, and false when either wait of 10 seconds
    // runs out.
    bool show(const VelquorVuzaPtr& vuza)
    {
        VuzaViewFrame* view = host->view;
        view->showVuza(vuza);
        // The id is checked along with the formats, since formats received for the vuza shown
        // before could otherwise end the wait too early. The page may still be busy after that,
        // hence the second wait.
        return QTest::qWaitFor([&] { return view->currentVuzaId() == vuza->id && view->hasFormatsReceived(); },
                               10000) &&
               QTest::qWaitFor([&] { return !view->resultBridge()->isBusy(); }, 10000);
    }

    // Hands out a reference into the state shared with the service, so callers take state.lock()
    // first and hold it while they use the reference.
    standin::DocumentArea& documents() { return state.area<standin::DocumentArea>(); }
};

// The disk fills up while the document is written: nothing is left in the
// download folder, nothing is opened, the user is told and the button is
// given back.
VELQUOR_CHILD_CASE(docxWriteFailsMidway)
{
    // This case runs in a process of its own, started by aWriteFailingMidwayLeavesNothing(),
    // because the file size limit set below holds for the process and would spoil the cases after
    // it.
    DocxFixture fixture;
    CHILD_VERIFY(fixture.start());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    {
        // The inner block releases the lock before the service is needed again. With 0 polls the
        // first question about the job already finds it completed.
        auto guard = fixture.state.lock();
        fixture.documents().pollsUntilConversionCompleted = 0;
    }
    CHILD_VERIFY(fixture.show(fixture.addVuza("x", QString(100000, QChar('x')))));
    // The web engine shares memory through files as its pages load: the
    // picture page, which loads once the result page has been left alone a
    // while, is loaded before the limit, so that only the document's write
    // meets it.
    ImageCreator* pictures = fixture.host->view->renderer();
    CHILD_VERIFY(QTest::qWaitFor([pictures] { return pictures->bridge()->isLoaded(); }, 30000));
    CHILD_VERIFY(limitFileSize(4096));

    Ui_LatexResultDialog* ui = fixture.host->view->form();
    BoxAnswerer box;
    QTest::mouseClick(ui->openDocxButton, Qt::LeftButton);
    // Waits for the first box, and the exact count after it catches a failure that is reported
    // twice.
    CHILD_VERIFY(QTest::qWaitFor([&] { return box.boxes > 0; }, 20000));
    CHILD_COMPARE(box.boxes, 1);
    CHILD_COMPARE(box.title, QStringLiteral("Warning"));
    CHILD_COMPARE(box.text, QStringLiteral("Can't access the file %1/Doc1.docx").arg(downloadFolder()));
    CHILD_VERIFY(ui->openDocxButton->isEnabled());
    CHILD_VERIFY(downloadedFiles().isEmpty());
    CHILD_VERIFY(catcher.urls.isEmpty());
    // The document was asked for once, which shows that the export got as far as the download and
    // failed while saving, not earlier.
    CHILD_COMPARE(fixture.service.requests("GET", "/v1/conversions/{id}/outputs/{format}").size(), 1);
    // The handler is taken back while `catcher` still exists, as it is a local object.
    QDesktopServices::unsetUrlHandler("file");
    return 0;
}

class TestVuzaViewDocx : public QObject
{
    Q_OBJECT

private:
    DocxFixture fixture;
    // `view` and `ui` belong to fixture.host: they are set in initTestCase() and must not be used
    // once cleanupTestCase() has reset the host.
    VuzaViewFrame* view = nullptr;
    Ui_LatexResultDialog* ui = nullptr;
    UrlCatcher catcher;

    // Sets how many polls a job takes and the status it ends with. Because `end` has a default,
    // the setPolls(2) in init() also undoes the "error" that a script before it has set.
    void setPolls(int polls, const QString& end = QStringLiteral("completed"))
    {
        auto guard = fixture.state.lock();
        fixture.documents().pollsUntilConversionCompleted = polls;
        fixture.documents().textConversionEnd = end;
    }

    // Returns copies of this account's error entries, so the caller can go through them without
    // holding the lock.
    QList<QJsonObject> remoteErrors()
    {
        // Entries still waiting in the program are sent first, or an error logged a moment ago
        // could be missed. This comes before the lock is taken.
        APIHandler::flushLogs();
        auto guard = fixture.state.lock();
        QList<QJsonObject> entries;
        for (const QJsonObject& entry :
             fixture.state.area<standin::ClientReports>().logEntriesOf(fixture.accountId))
            if (entry.value("event").toString() == "log" && entry.value("level").toString() == "error")
                entries.append(entry);
        return entries;
    }

    // The whole message has to match, not just its start, so the remote log must carry the same
    // variable details as the local warning.
    bool remotelyLogged(const QString& message)
    {
        for (const QJsonObject& entry : remoteErrors())
            if (entry.value("message").toString() == message)
                return true;
        return false;
    }

    // Picks the tab by its label, so the order of the tabs doesn't matter. A label that no tab has
    // leaves the current tab as it is.
    void selectTab(const QString& text)
    {
        for (int i = 0; i < ui->tab_scanResult->count(); ++i)
            if (ui->tab_scanResult->tabText(i) == text)
                ui->tab_scanResult->setCurrentIndex(i);
    }

    QLineEdit* docxRow() const
    {
        // value(0) copes with an empty list, where at(0) would not. The DOCX row has to be the
        // first data row; with any other kind there the result is null, and the callers check for
        // that.
        const ResultRow row = view->dataRowList().value(0);
        return row.kind == ResultRow::kDocxRow ? row.lineEdit : nullptr;
    }

private slots:
    void initTestCase()
    {
        // Installed before the fixture starts, and the handler it replaces is kept so that
        // captureMessage() can pass messages on and cleanupTestCase() can restore it.
        previousHandler = qInstallMessageHandler(captureMessage);
        QVERIFY(fixture.start());
        view = fixture.host->view;
        ui = view->form();
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        // With the automatic copy off, showing a vuza does not write to the clipboard on its own.
        settings::kAutocopyVuza.setValue(false);
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler("file");
        // The view goes while the message handler is still in place, so warnings from its
        // destruction take the same path as the others.
        fixture.host.reset();
        qInstallMessageHandler(previousHandler);
    }

    void init()
    {
        // The folder itself goes too, so a case that puts files there has to create it first, and
        // in the others the export has to cope with a missing folder.
        QDir(downloadFolder()).removeRecursively();
        fixture.service.clearFaults();
        fixture.service.clearRequests();
        setPolls(2);
        // Undoes the short limit of "never completed" and the longer intervals that some cases
        // set.
        view->setDocxPolling(20, 60000);
        catcher.urls.clear();
        capturedLog.clear();
        // Entries left over from the case before are sent first and then cleared. The other way
        // round they would arrive later and count for this case.
        APIHandler::flushLogs();
        auto guard = fixture.state.lock();
        fixture.state.area<standin::ClientReports>().logEntries.clear();
    }

    // Runs first: no vuza has been shown yet.
    void nothingToExport()
    {
        // The answerer is made before the click, since a modal box would otherwise wait for a
        // user.
        BoxAnswerer box;
        QTest::mouseClick(ui->openDocxButton, Qt::LeftButton);
        QTRY_COMPARE(box.boxes, 1);
        QCOMPARE(box.title, QStringLiteral("Velquor Quarvint Tool"));
        QCOMPARE(box.text, QStringLiteral("Nothing to export"));
        QVERIFY(ui->openDocxButton->isEnabled());
        // The export stops before the service is asked for anything.
        QCOMPARE(fixture.service.requests("POST", "/v1/conversions").size(), 0);
    }

    void scripts_data()
    {
        // Names the fault that scripts() sets up; an empty script leaves the service working
        // normally.
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("polls");
        QTest::addColumn<bool>("saved");
        // A part of the expected warning, from its tag on. It may stop early where the rest
        // varies, such as the seconds or the details of a network error.
        QTest::addColumn<QString>("logLine");
        // Whether the message also reaches the service as an error entry. A false is checked as
        // strictly as a true, so a needless remote entry fails the row.
        QTest::addColumn<bool>("remoteLog");

        QTest::addColumn<QString>("shown"); // the failure box's text, or its start

        QTest::newRow("completed at once") << "" << 0 << true << "" << false << "";
        QTest::newRow("two polls") << "" << 2 << true << "" << false << "";
        QTest::newRow("docx missing") << "docx missing" << 0 << false
                                      << "[VuzaViewFrame::downloadConversionOutput] Output format is not found"
                                      << false
                                      << kNotDownloaded + "The service gave no address for the finished document.";
        QTest::newRow("address elsewhere") << "address elsewhere" << 0 << false
                                           << "[VuzaViewFrame::onDownloadOutputFormatFinished] Download conversion "
                                              "failed, net error: "
                                           << true
                                           << kNotDownloaded
                                                  + "The service named an address the program does not fetch from.";
        // The fault answers each poll, so the job's own count of 2 is not what ends this export.
        QTest::newRow("500 on a poll") << "500 on a poll" << 2 << false
                                       << "[VuzaViewFrame::onPollConversionFinished] Poll conversion failed, "
                                          "net error: HTTP 500 Internal Server Error: Internal error."
                                       << true << kNotMade + "Internal error.";
        QTest::newRow("errors on the download")
            << "errors on the download" << 0 << false
            << "[VuzaViewFrame::onDownloadOutputFormatFinished] Output expired\n" << false
            << kNotDownloaded + "Output expired";
        QTest::newRow("download dropped")
            << "download dropped" << 0 << false
            << "[VuzaViewFrame::onDownloadOutputFormatFinished] Download conversion failed, net error: 2 " << true
            << kNotDownloaded + kCut;
        QTest::newRow("download cut half-way")
            << "download cut" << 0 << false
            << "[VuzaViewFrame::onDownloadOutputFormatFinished] Download conversion failed, net error: 2 " << true
            << kNotDownloaded + kCut;
        // With neither a length nor chunks a cut can't be told from an end:
        // cut or whole, it is refused.
        for (const char* script : {"unframed cut", "unframed whole"})
            QTest::newRow(qPrintable(QStringLiteral("download without length or chunks, %1").arg(script + 9)))
                << script << 0 << false
                << "[VuzaViewFrame::onDownloadOutputFormatFinished] Download conversion failed, net error: 2 The "
                   "download came with neither its length nor chunks"
                << true << kNotDownloaded + kCut;
        QTest::newRow("error status") << "error status" << 1 << false
                                      << "[VuzaViewFrame::onPollConversionFinished] Conversion failed, status: error"
                                      << true
                                      << kNotMade + "The service could not convert the text: it reports \"error\".";
        // A million polls at 20 ms would take 20000 seconds, so the limit of 400 ms that scripts()
        // sets always comes first.
        QTest::newRow("never completed")
            << "never completed" << 1000000 << false
            // After however many whole seconds the polling took on this machine.
            << "[VuzaViewFrame::onPollConversionFinished] Conversion not completed after " << true
            << kNotMade + "The service did not finish it within ";
    }

    // Runs one row of scripts_data(): sets the fault, starts the export with the button, and
    // checks either the saved file or the traces of the failure.
    void scripts()
    {
        QFETCH(QString, script);
        QFETCH(int, polls);
        QFETCH(bool, saved);
        QFETCH(QString, logLine);
        QFETCH(bool, remoteLog);
        QFETCH(QString, shown);

        setPolls(polls, script == "error status" ? QStringLiteral("error") : QStringLiteral("completed"));
        standin::Fault fault;
        if (script == "docx missing") {
            // The job is reported as completed, but output_formats is empty, so there is no
            // address to download from.
            fault.status = 200;
            fault.exactBody = true;
            fault.body = R"({"conversion": {"id": "job-x", "conversion_status": {"docx": {"status": "completed"}},
                            "output_formats": {}}})";
            fixture.service.setFault("GET", "/v1/conversions/{id}", fault);
        } else if (script == "500 on a poll") {
            fault.status = 500;
            fault.errorIds = QStringList{"internal_error"};
            fixture.service.setFault("GET", "/v1/conversions/{id}", fault);
        } else if (script == "errors on the download") {
            // The status is 200 and only the body tells of the error, so a check of the status
            // alone would save this JSON as the document.
            fault.status = 200;
            fault.exactBody = true;
            fault.body = R"({"errors": [{"id": "output_expired", "message": "Output expired"}]})";
            fixture.service.setFault("GET", "/v1/conversions/{id}/outputs/{format}", fault);
        } else if (script == "address elsewhere") {
            fault.status = 200;
            fault.exactBody = true;
            // The address is present but on another host, and the export has to refuse it with the
            // box text of this row.
            fault.body = R"({"conversion": {"id": "job-x", "conversion_status": {"docx": {"status": "completed"}},
                            "output_formats": {"docx": "http://elsewhere.example/doc.docx"}}})";
            fixture.service.setFault("GET", "/v1/conversions/{id}", fault);
        } else if (script == "download dropped") {
            fault.dropConnection = true;
            fixture.service.setFault("GET", "/v1/conversions/{id}/outputs/{format}", fault);
        } else if (script == "download cut") {
            fault.cutHalfway = true;
            fixture.service.setFault("GET", "/v1/conversions/{id}/outputs/{format}", fault);
        } else if (script.startsWith("unframed")) {
            // Serves both rows whose script begins with "unframed"; only "unframed cut" also loses
            // half of the answer, yet both have to end in the same refusal.
            fault.unframed = true;
            fault.cutHalfway = script == "unframed cut";
            fixture.service.setFault("GET", "/v1/conversions/{id}/outputs/{format}", fault);
        } else if (script == "never completed") {
            view->setDocxPolling(20, 400);
        }

        const QString text = QStringLiteral("A result with $x^2$ in it.");
        QVERIFY(fixture.show(fixture.addVuza("x^2", text)));
        BoxAnswerer box;
        QStringList filesWhileShown;
        // Looks into the folder while the box is still up, since a check after it closes would
        // miss a partial file that is removed only then.
        box.seen = [&] { filesWhileShown = downloadedFiles(); };
        QTest::mouseClick(ui->openDocxButton, Qt::LeftButton);
        // The button is disabled within the click itself, before any answer can have come, so a
        // second click can't start another job.
        QVERIFY(!ui->openDocxButton->isEnabled());
        // Either ending stops the wait, so a row that ends the wrong way fails at the checks below
        // and not by a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(box.boxes > 0 || !catcher.urls.isEmpty(), 20000);
        QTRY_VERIFY(ui->openDocxButton->isEnabled());

        const QString path = downloadFolder() + "/Doc1.docx";
        if (saved) {
            QCOMPARE(box.boxes, 0);
            QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
            QCOMPARE(downloadedFiles(), QStringList{"Doc1.docx"});
            QCOMPARE(contentOf(path), standinDocument("Doc1.docx", text));
            // Even a job that is ready at once takes one poll to find out: 0 polls expect 1
            // request, and 2 polls expect 2.
            QCOMPARE(fixture.service.requests("GET", "/v1/conversions/{id}").size(), qMax(polls, 1));
            QVERIFY(capturedLog.filter("VuzaViewFrame::on").isEmpty());
        } else {
            QCOMPARE(box.boxes, 1);
            QCOMPARE(box.title, QStringLiteral("Warning"));
            // The start is checked for all failures and the whole text for all but "never
            // completed", whose text ends in a time that varies between runs.
            QVERIFY2(box.text.startsWith(shown), qPrintable(box.text));
            if (script != "never completed")
                QCOMPARE(box.text, shown);
            QVERIFY(catcher.urls.isEmpty());
            // Nothing of the download is left by the time its failure shows.
            QCOMPARE(filesWhileShown, QStringList());
            QVERIFY(downloadedFiles().isEmpty());
            const QString line = loggedLine(logLine);
            QVERIFY2(!line.isEmpty(), qPrintable(capturedLog.join('\n')));
            // Drops the tag, which the remote entry does not carry:
            // "[VuzaViewFrame::onPollConversionFinished] Conversion failed, status: error" becomes
            // "Conversion failed, status: error".
            const QString message = line.mid(line.indexOf("] ") + 2);
            QCOMPARE(remotelyLogged(message), remoteLog);
        }
        // Success or failure, the job was started once: a failed export does not start again by
        // itself.
        QCOMPARE(fixture.service.requests("POST", "/v1/conversions").size(), 1);
    }

    // With Doc1 and Doc3 taken, the gap at Doc2 has to be used, not the number after the highest.
    void freeNameAndExactBytes()
    {
        QVERIFY(QDir().mkpath(downloadFolder()));
        for (const char* name : {"Doc1.docx", "Doc3.docx"}) {
            // Each file holds its own name, so the checks below can tell if one was overwritten.
            // It is closed, and so written out, at the end of each turn of the loop.
            QFile file(downloadFolder() + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(name);
        }
        // A vuza without text is exported from its LaTeX.
        const QString latex = QStringLiteral("\\frac{a}{b}");
        QVERIFY(fixture.show(fixture.addVuza(latex, QString())));
        QTest::mouseClick(ui->openDocxButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(catcher.urls.size(), 1, 20000);

        const QString path = downloadFolder() + "/Doc2.docx";
        QCOMPARE(catcher.urls.first(), QUrl::fromLocalFile(path));
        QCOMPARE(contentOf(path), standinDocument("Doc2.docx", latex));
        QCOMPARE(contentOf(downloadFolder() + "/Doc1.docx"), QByteArray("Doc1.docx"));
        QCOMPARE(contentOf(downloadFolder() + "/Doc3.docx"), QByteArray("Doc3.docx"));
        QCOMPARE(downloadedFiles(), (QStringList{"Doc1.docx", "Doc2.docx", "Doc3.docx"}));

        const auto posts = fixture.service.requests("POST", "/v1/conversions");
        QCOMPARE(posts.size(), 1);
        // The LaTeX is sent as it is, without dollar signs around it, and the free name has
        // already been chosen when the job is requested.
        QCOMPARE(posts.first().json(), (QJsonObject{{"vmd", latex},
                                                    {"filename", "Doc2.docx"},
                                                    {"formats", QJsonObject{{"docx", true}}},
                                                    {"originalFileType", "vuza"}}));
    }

    void theNameIsChosenAgainWhenSaving()
    {
        // A file that appears while the job runs takes the name sent with it.
        setPolls(3);
        // Three polls 100 ms apart leave time to create the other file before the document is
        // saved.
        view->setDocxPolling(100, 60000);
        QVERIFY(fixture.show(fixture.addVuza("y", "$y$")));
        QTest::mouseClick(ui->openDocxButton, Qt::LeftButton);
        // Once the request is out, the name Doc1.docx has been sent with it; a file made earlier
        // would only change the first choice.
        QTRY_COMPARE(fixture.service.requests("POST", "/v1/conversions").size(), 1);
        QVERIFY(QDir().mkpath(downloadFolder()));
        QFile other(downloadFolder() + "/Doc1.docx");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("another program's file");
        other.close();
        QTRY_COMPARE_WITH_TIMEOUT(catcher.urls.size(), 1, 20000);
        QCOMPARE(catcher.urls.first(), QUrl::fromLocalFile(downloadFolder() + "/Doc2.docx"));
        QCOMPARE(contentOf(downloadFolder() + "/Doc1.docx"), QByteArray("another program's file"));
        // The content still names Doc1.docx, the name in the request, while the file is saved as
        // Doc2.docx.
        QCOMPARE(contentOf(downloadFolder() + "/Doc2.docx"), standinDocument("Doc1.docx", "$y$"));
    }

    void aSecondStartFromTheRowSavesOneFile()
    {
        // Three polls at 50 ms keep the first job unfinished while the double click starts the
        // second.
        setPolls(3);
        view->setDocxPolling(50, 60000);
        QVERIFY(fixture.show(fixture.addVuza("z", "$z$")));
        selectTab("Data");
        QLineEdit* row = docxRow();
        QVERIFY(row);
        QTest::mouseClick(ui->openDocxButton, Qt::LeftButton);
        // The first poll shows that the first job exists and is being followed, so the double
        // click interrupts a running export.
        QTRY_VERIFY(!fixture.service.requests("GET", "/v1/conversions/{id}").isEmpty());
        // The button is disabled, the row is not: a double click starts over.
        QTest::mouseDClick(row, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(catcher.urls.size(), 1, 20000);
        QTRY_VERIFY(ui->openDocxButton->isEnabled());
        // The first job's timer and replies are gone: a poll due by now has
        // come, and no request of a conversion is on its way.
        QVERIFY(timerOfLengthFired(50));
        // Requests may go through the program's own network manager or the fixture's, so both are
        // counted.
        QTRY_COMPARE(repliesOnTheirWay(VelquorAPI::Provider::instance()->networkAccessManager(), "/v1/conversions")
                     + repliesOnTheirWay(&fixture.network, "/v1/conversions"),
                 0);
        // Compared again after things have settled, as a late save by the first job would add a
        // second URL or a Doc2.docx.
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(downloadedFiles(), QStringList{"Doc1.docx"});
        // Both starts requested a job, but only one document was fetched: the first job was
        // dropped before its download.
        QCOMPARE(fixture.service.requests("POST", "/v1/conversions").size(), 2);
        QCOMPARE(fixture.service.requests("GET", "/v1/conversions/{id}/outputs/{format}").size(), 1);
        // Goes back to the tab the other cases expect, because the view is shared.
        selectTab("OCR");
    }

    void returnOnTheRowStartsAnExport()
    {
        setPolls(0);
        QVERIFY(fixture.show(fixture.addVuza("w", "$w$")));
        selectTab("Data");
        QLineEdit* row = docxRow();
        QVERIFY(row);
        // The key press is meant for the row, so it gets the focus first, on the tab that was just
        // brought to the front.
        row->setFocus();
        QTest::keyClick(row, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(catcher.urls.size(), 1, 20000);
        QCOMPARE(downloadedFiles(), QStringList{"Doc1.docx"});
        selectTab("OCR");
    }

    void aWriteFailingMidwayLeavesNothing()
    {
        const ChildResult result = ChildProcess::run("docxWriteFailsMidway");
        // On failure the last 4000 bytes of the child's output are shown, as its own checks report
        // there and not in this process.
        QVERIFY2(result.exitCode == 0, result.output.right(4000).constData());
    }
};

VELQUOR_TEST_MAIN(TestVuzaViewDocx)
#include "tst_vuzaviewdocx.moc"
