// The conversion job against the stand-in service: the ways through the
// steps (new upload, existing PDF, "Upload anyway", the "vmd" shortcut, a
// format already converted, Overleaf), its failures (usage limit, upload
// time-out), replies and re-polls of a job that has ended, the size limit,
// and the conversion options.
#include "metatypes.h"
#include "pdfconversionjob.h"
#include "pdftestkit.h"
#include "resultformat.h"
#include "settingskeys.h"
#include "testmain.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace pdftestkit;


namespace {

// Statuses with consecutive repeats folded, as names.
QStringList folded(const QList<PdfConversionStatus>& statuses)
{
    // Indexed by the enum's numeric value, so the names have to stand in the enum's own order,
    // starting with Idle at 0. A status added to the enum needs its name added here at the same
    // place, or the later names shift and a value past the end reads outside the array.
    static const char* const names[] = {"Idle",          "Queued",         "Checking",
                                        "Uploading",     "Recognition",    "Converting",
                                        "Downloading",   "Completed",      "Failed"};
    QStringList out;
    for (PdfConversionStatus status : statuses) {
        const QString name = QLatin1String(names[status]);
        // Compares with the last name kept, so a status that comes back later is listed again:
        // Uploading, Uploading, Recognition, Uploading gives Uploading, Recognition, Uploading.
        if (out.isEmpty() || out.last() != name)
            out.append(name);
    }
    return out;
}

// Whether `needles` appear in `haystack` in this order.
bool inOrder(const QList<int>& haystack, const QList<int>& needles)
{
    // The number of needles matched so far, which is also the index of the next one to look for.
    // With needles 20, 21, 40 and haystack 0, 20, 21, 21, 40 it goes 0, 1, 2, 2, 3, and 3 equals
    // the size, so the answer is true. Other values in between are passed over, and an empty list
    // of needles is found in anything.
    int at = 0;
    for (int value : haystack) {
        if (at < needles.size() && value == needles.at(at))
            ++at;
    }
    return at == needles.size();
}

// Waits for the answer of a request the provider sent, whoever sent it:
// once wait() returns, the answer has reached the request's receivers.
class ReplyWatch
{
public:
    ReplyWatch(QNetworkAccessManager::Operation operation, const QString& path)
    {
        // The manager's signal covers requests sent by any code through the provider, so the test
        // needs no handle on the job's reply. The path is compared whole, without the query, so a
        // path with an id in it has to be given with that id. Answers that came before this object
        // was made are not counted.
        QObject::connect(VelquorAPI::Provider::instance()->networkAccessManager(), &QNetworkAccessManager::finished,
                         &m_context, [this, operation, path](QNetworkReply* reply) {
                             if (reply->operation() == operation && reply->url().path() == path)
                                 m_answered = true;
                         });
    }
    bool wait(int milliseconds)
    {
        // The flag may be set while other receivers of the same answer are still to run, but the
        // condition is looked at between rounds of event handling, after the signal's direct
        // receivers have all returned.
        return QTest::qWaitFor([this] { return m_answered; }, milliseconds);
    }

private:
    // The context of the connection: when the watch goes out of scope this object is destroyed and
    // the connection goes with it, so a later answer can't reach the lambda's dangling `this`.
    QObject m_context;
    bool m_answered = false;
};

// One job and what it reports.
struct Watched
{
    // The name appears in the job's log lines, as in "[TestJob::onPollPdfFinished]", and the tests
    // below search the log for it.
    PdfConversionJob job{QStringLiteral("TestJob")};
    QList<PdfConversionStatus> statuses;
    QList<int> progress;
    // The bytes of each delivered file with the format it was announced under.
    QList<QPair<QByteArray, QString>> downloads;
    QStringList limits;
    int existing = 0;

    Watched()
    {
        // A short interval keeps the cases quick, since each waits for several polls. A test that
        // has to look at the job between two polls sets a longer one afterwards.
        job.setRepollInterval(20);
        // Reads the status from the job at the time of the signal, so a refresh without a change
        // adds the same status once more; folded() takes such repeats out.
        QObject::connect(&job, &PdfConversionJob::statusRefreshed, [this] { statuses.append(job.status()); });
        QObject::connect(&job, &PdfConversionJob::progressChanged, [this](int p) { progress.append(p); });
        QObject::connect(&job, &PdfConversionJob::downloaded,
                         [this](const VelquorConversionOutputPtr& output, const QString& format) {
            downloads.append({bytesOf(output), format});
            // The file comes before the status that ends the job.
            statuses.append(job.status());
        });
        QObject::connect(&job, &PdfConversionJob::maxLimitError, [this](const QString& id) { limits.append(id); });
        QObject::connect(&job, &PdfConversionJob::existingPdfFound, [this] { ++existing; });
    }

    // Starts the record afresh between the file check and the job itself. Downloads, limits and
    // the count of existing PDFs are kept, so they add up over the life of the object.
    void clear()
    {
        statuses.clear();
        progress.clear();
    }

    // True for either outcome, so a test that waits for it still has to check which one it was.
    // Idle does not count: a job that was reset has not ended in this sense.
    bool ended() const
    {
        return job.status() == DownloadCompleted || job.status() == Failed;
    }
};

} // namespace

class TestPdfConversionJob : public QObject
{
    Q_OBJECT

private:
    PdfStandin standin;
    // Tests may reuse a file name, since writePdf() overwrites the file. The service knows a PDF
    // by its file name too, which is why init() has to clear its documents: a leftover one would
    // be found as existing and change the job's course.
    QTemporaryDir files;
    UrlRecorder urls;

    // Sets the file and waits for its check.
    static bool setFileAndWait(Watched& watched, const QString& path)
    {
        // The wait is for Idle, the status the job returns to after the check. It looks at the
        // status at once, so it relies on setFile() having left Idle before it returns whenever
        // there is a check to wait for. A PDF meant to be found has to be on the service before
        // this call.
        watched.job.setFile(path);
        return QTest::qWaitFor([&] { return watched.job.status() == Idle; }, 15000);
    }

private slots:
    void initTestCase()
    {
        // The settings' own value types, as the program has them from its start.
        metatypes::registerValueTypes();
        // This also signs the provider in and registers the types that the job's signals carry, so
        // it has to come before the first job is made.
        QVERIFY(standin.start());
        QVERIFY(files.isValid());
        // From here on the recorder takes the addresses that the Overleaf cases open, so they can
        // be read back from urls.opened.
        urls.install();
    }

    void cleanupTestCase() { urls.uninstall(); }

    void init()
    {
        standin.reset();
        standin.clearDocuments();
        // Both the reading and the conversion are complete at the second poll. The expected
        // request lists in jobs_data() count on this: each has its status request twice in a row.
        standin.setPolls(2, 2);
        // The recorder is installed once for all cases, so its list is emptied here for the checks
        // that exactly one page was opened.
        urls.opened.clear();
    }

    // A PDF or a conversion the service reports failed ends the job with the
    // service's word, and so does work that the service reports unchanged
    // for too long; no poll follows.
    void serviceFailuresEndTheJob_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error");
        // The placeholder takes the service's status word, so the row for "failed" expects a text
        // ending in: it reports "failed".
        const QString read = "The service could not read this PDF: it reports \"%1\".";
        const QString convert = "The service could not convert this PDF to docx: it reports \"%1\".";
        QTest::newRow("reading: error") << "pdf" << "error" << read.arg("error");
        QTest::newRow("reading: failed") << "pdf" << "failed" << read.arg("failed");
        QTest::newRow("conversion: error") << "conversion" << "error" << convert.arg("error");
        QTest::newRow("conversion: failed") << "conversion" << "failed" << convert.arg("failed");
        // No status is set for this row, and the text stops before the duration because the test
        // compares the start of the message alone.
        QTest::newRow("reading never changes") << "stalled" << "" << "The service reported no change for";
    }

    void serviceFailuresEndTheJob()
    {
        QFETCH(QString, stage);
        QFETCH(QString, status);
        QFETCH(QString, error);
        // The service looks up the end status by file name, so the name here has to be the one
        // written below. In the last case the reading would need a million polls, so the stall
        // limit is what ends the job.
        if (stage == "pdf")
            standin.endReadingIn("broken.pdf", status);
        else if (stage == "conversion")
            standin.endConversionsIn("broken.pdf", status);
        else
            standin.setPolls(1000000, 2);
        Watched watched;
        // Set for each row, though one row is meant to reach it: with polls 20 apart and two of
        // them enough, ordinary work is over long before 300.
        watched.job.setStallLimit(300);
        QVERIFY(setFileAndWait(watched, writePdf(files.path(), "broken.pdf")));
        watched.job.start("docx");
        QTRY_VERIFY2_WITH_TIMEOUT(watched.ended(), qPrintable(standin.trace().join(", ")), 15000);
        QCOMPARE(watched.job.status(), Failed);
        QVERIFY2(watched.job.errorText().startsWith(error), qPrintable(watched.job.errorText()));
        // A failed job stands at 100 as well, so full progress means that the job is over and not
        // that it succeeded.
        QCOMPARE(watched.job.progress(), 100);
        QVERIFY(!watched.job.isRepollPending()); // no poll follows
    }

    void jobs_data()
    {
        // The script name selects what the service holds beforehand and is also the name of the
        // PDF: "vmd" works on vmd.pdf.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("statuses");
        // These values have to occur in this order, with others allowed between them, whereas the
        // statuses (once folded) and the requests have to match exactly.
        QTest::addColumn<QList<int>>("progress");
        QTest::addColumn<QStringList>("requests");

        // The status request stands twice because init() lets the reading complete at the second
        // poll; trace() has put {id} in place of the real ids.
        const QStringList upload{"GET /v1/pdfs", "POST /v1/pdfs", "GET /v1/pdfs/{id}", "GET /v1/pdfs/{id}"};
        // A PDF that lists no output has no conversion yet: it is created
        // without asking for one that does not exist.
        const QStringList convert{"POST /v1/conversions", "GET /v1/conversions/{id}", "GET /v1/conversions/{id}"};

        QTest::newRow("new upload, conversion created")
            << "new" << "docx"
            << QStringList{"Checking", "Uploading", "Recognition", "Converting", "Downloading", "Completed"}
            << QList<int>{0, 20, 21, 40, 59, 60, 61, 80, 100}
            << upload + convert + QStringList{"GET /v1/conversions/{id}/outputs/docx"};
        // The stored PDF is still being read, so the job has to poll it before it can create a
        // conversion. The look-up that found the PDF is missing from the list because it ran
        // during the file check, before the requests were cleared.
        QTest::newRow("existing PDF reused without upload")
            << "existing" << "docx"
            << QStringList{"Recognition", "Converting", "Downloading", "Completed"}
            << QList<int>{20, 21, 40, 59, 60, 61, 80, 100}
            << QStringList{"GET /v1/pdfs/{id}", "GET /v1/pdfs/{id}"} + convert
                   + QStringList{"GET /v1/conversions/{id}/outputs/docx"};
        // The service holds the same unfinished PDF as in the row before, but the job has been
        // told to forget it. It uploads at once, without the Checking status or the list request
        // of a new file.
        QTest::newRow("upload anyway")
            << "anyway" << "md"
            << QStringList{"Uploading", "Recognition", "Converting", "Downloading", "Completed"}
            << QList<int>{0, 20, 21, 40, 59, 60, 61, 80, 100}
            << QStringList{"POST /v1/pdfs", "GET /v1/pdfs/{id}", "GET /v1/pdfs/{id}"} + convert
                   + QStringList{"GET /v1/conversions/{id}/outputs/md"};
        // Neither the PDF nor the conversion is asked about: the format is already known from the
        // PDF, so the download is the one request.
        QTest::newRow("vmd listed on the PDF: straight to the download")
            << "vmd" << "vmd" << QStringList{"Recognition", "Downloading", "Completed"} << QList<int>{80, 100}
            << QStringList{"GET /v1/conversions/{id}/outputs/vmd"};
        // One look at the conversion shows html as completed, so nothing is created or polled and
        // the progress goes from 0 to 80.
        QTest::newRow("format already converted")
            << "converted" << "html" << QStringList{"Recognition", "Downloading", "Completed"}
            << QList<int>{0, 80, 100}
            << QStringList{"GET /v1/conversions/{id}", "GET /v1/conversions/{id}/outputs/html"};
        // The conversion holds md but not docx. The first request finds that out, the second
        // creates docx, and the two that follow are the usual polls.
        QTest::newRow("another format converted before")
            << "other" << "docx"
            << QStringList{"Recognition", "Converting", "Downloading", "Completed"}
            << QList<int>{0, 40, 59, 60, 61, 80, 100}
            << QStringList{"GET /v1/conversions/{id}", "POST /v1/conversions", "GET /v1/conversions/{id}",
                           "GET /v1/conversions/{id}", "GET /v1/conversions/{id}/outputs/docx"};
    }

    void jobs()
    {
        QFETCH(QString, script);
        QFETCH(QString, format);
        QFETCH(QStringList, statuses);
        QFETCH(QList<int>, progress);
        QFETCH(QStringList, requests);

        Watched watched;
        const QString name = script + ".pdf";
        const QString path = writePdf(files.path(), name);
        // Both store the PDF as still processing; the other scripts store a completed one together
        // with a conversion into the given format.
        if (script == "existing" || script == "anyway")
            standin.addPdf(name, false);
        else if (script == "vmd")
            standin.addPdf(name, true, {"vmd"});
        else if (script == "converted")
            standin.addPdf(name, true, {"html"});
        else if (script == "other")
            standin.addPdf(name, true, {"md"});
        QVERIFY(setFileAndWait(watched, path));
        QCOMPARE(watched.existing, script == "new" ? 0 : 1);
        if (script == "anyway") {
            // Done after the check has found the PDF and before start(), so that the job has no
            // known PDF to go on from.
            watched.job.setUploadAnyway(true);
            watched.job.forgetPdf();
        }

        // Drops what the file check sent and reported, so that the lists compared below begin with
        // start().
        standin.service.clearRequests();
        watched.clear();
        watched.job.start(format);
        QTRY_VERIFY_WITH_TIMEOUT(watched.ended(), 15000);
        // Compared before the statuses, so that a failed job shows its reason instead of a
        // difference between two lists.
        QCOMPARE(watched.job.errorText(), QString());
        QCOMPARE(folded(watched.statuses), statuses);
        QVERIFY2(inOrder(watched.progress, progress), qPrintable(QString("progress %1").arg(
            [&] { QStringList l; for (int p : watched.progress) l << QString::number(p); return l.join(' '); }())));
        QCOMPARE(watched.progress.last(), 100);
        QCOMPARE(standin.trace(), requests);
        QCOMPARE(watched.downloads.size(), 1);
        QCOMPARE(watched.downloads.first().second, format);
        QVERIFY(watched.downloads.first().first.contains(("(" + format + ") converted from " + name).toUtf8()));
        // The file was announced while the job was still downloading.
        QCOMPARE(watched.statuses.at(watched.statuses.size() - 2), DownloadingFile);
        QCOMPARE(watched.statuses.last(), DownloadCompleted);

        if (script == "new" || script == "anyway") {
            const standin::RecordedRequest upload = standin.service.requests("POST", "/v1/pdfs").first();
            QCOMPARE(upload.parts.at(0).fileName, name);
            const standin::RecordedRequest created = standin.service.requests("POST", "/v1/conversions").first();
            // The conversion is created under the file name without its ending: new.pdf gives
            // "new", which is the script's name. The formats object holds the requested format and
            // nothing else.
            QCOMPARE(created.json().value("filename").toString(), script);
            QCOMPARE(created.json().value("formats").toObject(), QJsonObject({{format, true}}));
        }
    }

    // A poll that fails for a passing reason is asked again at the next
    // tick, a few times in a row, before the file fails; a failure that
    // will not pass ends the job at once.
    void passingPollFailuresAreAskedAgain_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fault");
        // How many requests the service answers with the fault before it behaves again. As many as
        // the job allows must still lead to a result; one more must fail it.
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("error"); // empty: the job goes through
        QTest::addColumn<QString>("logged"); // the line that says it asks again; an answer by its HTTP status
        // Taken from the job, so the rows keep testing both sides of the limit when it changes.
        const int allowed = PdfConversionJob::kPassingPollFailures;
        const QString pdf = "/v1/pdfs/{id}";
        const QString conversion = "/v1/conversions/{id}";
        const QString polling = "PDF was uploaded and conversion was created, but fetching conversion status failed. ";
        const QString reading = "[TestJob::onPollPdfFinished] Get PDF failed, net error: ";
        const QString converting = "[TestJob::onPollConversionFinished] Poll conversion failed, net error: ";
        const QString readingAgain = reading + "HTTP 500 Internal Server Error - asking again";
        // A dropped connection has no HTTP status, so the log line carries Qt's error number and a
        // space instead, here "2 ".
        const QString cut = QString::number(int(QNetworkReply::RemoteHostClosedError)) + " ";
        QTest::newRow("reading, service error") << pdf << "500" << allowed << QString() << readingAgain;
        QTest::newRow("reading, dropped connection") << pdf << "drop" << allowed << QString() << reading + cut;
        QTest::newRow("conversion, service unavailable")
            << conversion << "503" << allowed << QString() << converting + "HTTP 503 Service Unavailable - asking again";
        QTest::newRow("conversion, dropped connection")
            << conversion << "drop" << allowed << QString() << converting + cut;
        QTest::newRow("reading, one failure too many")
            << pdf << "500" << allowed + 1
            << "Check available PDF conversions failed. The service ran into an error (HTTP 500). Please try again "
               "later."
            << readingAgain;
        QTest::newRow("conversion, one failure too many")
            << conversion << "drop" << allowed + 1
            << polling + "The connection was cut before the service's whole answer arrived. Please try again."
            << converting + cut;
        // One failure is enough for this row: if the job did ask again, the second answer would be
        // good and the job would go through, which the expected error rules out. With no log line
        // expected, the log is not looked at.
        QTest::newRow("conversion, not found: not asked again")
            << conversion << "404" << 1 << polling + "Not found." << QString();
    }

    void passingPollFailuresAreAskedAgain()
    {
        QFETCH(QString, path);
        QFETCH(QString, fault);
        QFETCH(int, times);
        QFETCH(QString, error);
        standin::Fault failure;
        failure.times = times;
        if (fault == "drop")
            failure.dropConnection = true;
        else
            failure.status = fault.toInt();
        if (fault == "404") {
            // An error answer in the service's own form, so its message "Not found." becomes the
            // end of the job's error text. The other statuses get a plain body without a message,
            // and the job has to word the error from the status.
            failure.body = R"({"errors": [{"id": "not_found", "message": "Not found."}]})";
        } else if (failure.status != 0) {
            failure.body = "Internal Server Error";
            failure.exactBody = true;
        }
        standin.service.setFault("GET", path, failure);
        Watched watched;
        QVERIFY(setFileAndWait(watched, writePdf(files.path(), "passing.pdf")));
        watched.job.start("docx");
        QTRY_VERIFY2_WITH_TIMEOUT(watched.ended(), qPrintable(standin.trace().join(", ")), 15000);
        QCOMPARE(watched.job.errorText(), error);
        QVERIFY2(watched.job.status() == (error.isEmpty() ? DownloadCompleted : Failed),
                 qPrintable(QString("status %1: %2").arg(watched.job.status()).arg(standin.trace().join(", "))));
        QCOMPARE(watched.downloads.size(), error.isEmpty() ? 1 : 0);
        // Asking again repeats the poll alone: even the rows that fail sent the file once.
        QCOMPARE(standin.service.requests("POST", "/v1/pdfs").size(), 1);
        QFETCH(QString, logged);
        if (!logged.isEmpty())
            QVERIFY2(LogCapture::has(logged), qPrintable(LogCapture::lines().join('\n').right(600)));
    }

    // A retry after a failed poll goes on from what the service already
    // has: the PDF is not uploaded again, nor its conversion made again.
    void retryGoesOnFromTheServicesWork_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("notAgain");
        QTest::newRow("reading") << "/v1/pdfs/{id}" << QStringList{"POST /v1/pdfs"};
        QTest::newRow("conversion") << "/v1/conversions/{id}"
                                    << QStringList{"POST /v1/pdfs", "POST /v1/conversions"};
    }

    void retryGoesOnFromTheServicesWork()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, notAgain);
        standin::Fault failure;
        failure.status = 500;
        // This fault has to outlast the poll failures that the job lets pass, or the first run
        // would recover by itself and there would be nothing to retry.
        standin.service.setFault("GET", path, failure);
        Watched watched;
        QVERIFY(setFileAndWait(watched, writePdf(files.path(), "again.pdf")));
        watched.job.start("docx");
        QTRY_VERIFY_WITH_TIMEOUT(watched.ended(), 15000);
        QCOMPARE(watched.job.status(), Failed);

        standin.service.clearFaults();
        standin.service.clearRequests();
        // The wait that follows has a meaning only if retry() has left Failed by the time it
        // returns; otherwise ended() would still be true from the first run.
        watched.job.retry();
        QTRY_VERIFY2_WITH_TIMEOUT(watched.ended(), qPrintable(standin.trace().join(", ")), 15000);
        QCOMPARE(watched.job.status(), DownloadCompleted);
        const QStringList trace = standin.trace();
        for (const QString& request : notAgain)
            QVERIFY2(!trace.contains(request), qPrintable(trace.join(", ")));
        QCOMPARE(trace.last(), QString("GET /v1/conversions/{id}/outputs/docx"));
        // The first run failed before any download, so the first entry is the one from the retry.
        QVERIFY(watched.downloads.first().first.contains("(docx) converted from again.pdf"));
    }

    void pageLimitOfTheUpload()
    {
        standin.answerErrors("POST", "/v1/pdfs", 403, {"pdf_page_max_limit"});
        Watched watched;
        QVERIFY(setFileAndWait(watched, writePdf(files.path(), "limit.pdf")));
        watched.job.start("docx");
        QTRY_VERIFY_WITH_TIMEOUT(watched.ended(), 15000);
        QCOMPARE(watched.job.status(), Failed);
        // The signal carries the id as the service sent it, while the error text gives it in words
        // after the name of the failed step.
        QCOMPARE(watched.limits, QStringList{"pdf_page_max_limit"});
        QCOMPARE(watched.job.errorText(), QString("Upload PDF failed. Pdf page max limit."));
        QCOMPARE(watched.job.progress(), 100);
        QVERIFY(watched.downloads.isEmpty());
    }

    void uploadTimeOut()
    {
        // The service answers after 3000 ms and the job gives up after 300, so the time-out comes
        // first by a wide margin.
        standin.delay("POST", "/v1/pdfs", 3000);
        Watched watched;
        watched.job.setUploadTransferTimeout(300);
        QVERIFY(setFileAndWait(watched, writePdf(files.path(), "slow.pdf")));
        watched.job.start("docx");
        QTRY_VERIFY_WITH_TIMEOUT(watched.ended(), 15000);
        QCOMPARE(watched.job.status(), Failed);
        QCOMPARE(watched.job.errorText(), "Upload PDF failed. " + PdfConversionJob::kUploadTimeoutMessage);
        QVERIFY(watched.limits.isEmpty());
        QVERIFY(LogCapture::has("[TestJob::onUploadPdfFinished] Upload PDF failed, net error: "));

        // The summary reaches the service's event log at level "error".
        APIHandler::flushLogs();
        const QList<standin::RecordedRequest> logs = standin.service.requests("POST", "/v1/logs");
        QVERIFY(!logs.isEmpty());
        const QString body = QString::fromUtf8(logs.last().body);
        // The number is Qt's error code: 4 is TimeoutError and 5 is OperationCanceledError, and a
        // transfer time-out may be reported as either. The capital letter after it is the start of
        // the message.
        QVERIFY2(body.contains(QRegularExpression("Upload PDF failed, net error: [45] [A-Z]")), qPrintable(body));
        QVERIFY(body.contains("\"error\""));
    }

    // A failed step says what failed in words: the service's own message
    // when its error answer has one, else what the status or the broken
    // connection means; a download cut short delivers nothing.
    void failureTexts_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged"); // the start of the log line; an answer by its HTTP status
        QTest::newRow("creating, service error with its message")
            << "POST"
            << "/v1/conversions"
            << "message"
            << "PDF was uploaded, but creating conversion failed. The converter is down."
            << "[TestJob::onCreateConversionFinished] Create conversion failed, net error: HTTP 500 Internal "
               "Server "
               "Error: The converter is down.";
        QTest::newRow("polling, service error without a message")
            << "GET"
            << "/v1/conversions/{id}"
            << "500"
            << "PDF was uploaded and conversion was created, but fetching conversion status failed. The "
               "service "
               "ran into an error (HTTP 500). Please try again later."
            << "[TestJob::onPollConversionFinished] Poll conversion failed, net error: HTTP 500 Internal "
               "Server Error";
        // The log line is given up to the error number, as the wording after it is not part of
        // what is tested.
        QTest::newRow("download cut half-way")
            << "GET"
            << "/v1/conversions/{id}/outputs/{format}"
            << "cut"
            << "PDF was uploaded and conversion was created, but downloading conversion result failed. The "
               "connection was cut before the service's whole answer arrived. Please try again."
            << "[TestJob::onDownloadOutputFormatFinished] Download conversion failed, net error: ";
        // With neither a length nor chunks the end of the connection is the
        // only end: a cut can't be told from it, so even a whole one is
        // refused.
        for (const char* fault : {"unframed cut", "unframed whole"})
            QTest::newRow(qPrintable(QStringLiteral("download without length or chunks, %1").arg(fault + 9)))
                << "GET"
                << "/v1/conversions/{id}/outputs/{format}" << fault
                << "PDF was uploaded and conversion was created, but downloading conversion result failed. The "
                   "connection was cut before the service's whole answer arrived. Please try again."
                << "[TestJob::onDownloadOutputFormatFinished] Download conversion failed, net error: 2 The "
                   "download came with neither its length nor chunks";
    }

    void failureTexts()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, fault);
        QFETCH(QString, text);
        standin::Fault failure;
        if (fault == "message") {
            failure.status = 500;
            failure.body = R"({"errors": [{"id": "converter_down", "message": "The converter is down."}]})";
        } else if (fault == "500") {
            failure.status = 500;
            failure.body = "Internal Server Error";
            failure.exactBody = true;
        } else {
            // The three download faults combine two switches: "cut" sets cutHalfway alone,
            // "unframed cut" sets both, and "unframed whole" sets unframed alone, so that a
            // complete answer is sent without a length.
            failure.cutHalfway = fault != "unframed whole";
            failure.unframed = fault.startsWith("unframed");
        }
        standin.service.setFault(method, path, failure);
        Watched watched;
        QVERIFY(setFileAndWait(watched, writePdf(files.path(), "faulty.pdf")));
        watched.job.start("md");
        QTRY_VERIFY_WITH_TIMEOUT(watched.ended(), 15000);
        QCOMPARE(watched.job.status(), Failed);
        QCOMPARE(watched.job.errorText(), text);
        QVERIFY(watched.downloads.isEmpty());
        QFETCH(QString, logged);
        QVERIFY2(LogCapture::has(logged), qPrintable(LogCapture::lines().join('\n').right(600)));
    }

    void overleafImportGetsTheArchive()
    {
        Watched watched;
        QVERIFY(setFileAndWait(watched, writePdf(files.path(), "paper.pdf")));
        // "overleaf" is a destination and not a format of the service: the job turns it into
        // "tex.zip", which is what format() and the created conversion show further down.
        watched.job.start("overleaf");
        QTRY_VERIFY_WITH_TIMEOUT(watched.ended(), 15000);
        QCOMPARE(watched.job.errorText(), QString());
        QCOMPARE(watched.job.status(), DownloadCompleted);
        // The archive goes to Overleaf by its address, so it is not announced as a download.
        QVERIFY(watched.downloads.isEmpty());
        QCOMPARE(watched.job.format(), QString("tex.zip"));
        QCOMPARE(standin.service.requests("POST", "/v1/conversions").first().json().value("formats").toObject(),
                 QJsonObject({{"tex.zip", true}}));

        QCOMPARE(urls.opened.size(), 1);
        const QUrl page = urls.opened.first();
        // Cuts the import address at its "?" so that the fixed part alone is compared.
        QVERIFY(page.toString().startsWith(PdfConversionJob::overleafImportUrl(QString()).section('?', 0, 0)));
        QVERIFY(PdfConversionJob::overleafImportUrl(QString()).startsWith("https://"));
        QCOMPARE(page.path(), QString("/docs"));
        const QUrlQuery query(page);
        // The exported address has an "&" of its own before "signature=". Left unescaped it would
        // split the query into two items and the page would get half an address.
        QCOMPARE(query.queryItems().size(), 1); // the address's own "&" parts stay inside it
        const QString exported = query.queryItemValue("vuza_uri", QUrl::FullyDecoded);
        QVERIFY2(exported.contains("?expires=") && exported.contains("&signature="), qPrintable(exported));

        // The page fetches the archive from that address.
        QNetworkAccessManager network;
        // This manager has no part in the provider's sign-in, so the address has to work by
        // itself. The reply is declared after the manager and is therefore deleted first; the
        // other way round, the manager would delete its child and the pointer would do so again.
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(exported, QUrl::StrictMode))));
        QSignalSpy done(reply.get(), &QNetworkReply::finished);
        QVERIFY(done.wait(10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY(reply->readAll().contains("(tex.zip) converted from paper.pdf"));
    }

    void retryOfAnOverleafJobGoesToOverleafAgain()
    {
        // Reading, conversion and download all succeed; the step that hands the archive to
        // Overleaf is the one that fails.
        standin.answerErrors("POST", "/v1/export/upload", 500, {"server_error"});
        Watched watched;
        QVERIFY(setFileAndWait(watched, writePdf(files.path(), "again.pdf")));
        watched.job.start("overleaf");
        QTRY_VERIFY_WITH_TIMEOUT(watched.ended(), 15000);
        QCOMPARE(watched.job.status(), Failed);
        QVERIFY(watched.job.errorText().startsWith(
            "PDF was uploaded and conversion was created, but uploading file to S3 for Overleaf failed. "));
        standin.service.clearFaults();
        standin.service.clearRequests();
        watched.job.retry();
        QTRY_VERIFY_WITH_TIMEOUT(watched.ended(), 15000);
        QCOMPARE(watched.job.status(), DownloadCompleted);
        QVERIFY(watched.downloads.isEmpty());
        QCOMPARE(urls.opened.size(), 1);
        // The retry skips upload, reading and conversion. It fetches the archive again and exports
        // it, and it still ends at Overleaf instead of delivering a tex.zip file.
        QCOMPARE(standin.trace(), (QStringList{"GET /v1/conversions/{id}/outputs/tex.zip", "POST /v1/export/upload"}));
    }

    void repliesAfterSetFileAreIgnored()
    {
        Watched watched;
        QVERIFY(setFileAndWait(watched, writePdf(files.path(), "first.pdf")));
        // Holds the upload's answer back long enough for the file to be changed while the job is
        // in UploadingPdf.
        standin.delay("POST", "/v1/pdfs", 600);
        // Made before start(), so the upload's answer can't slip by unseen.
        ReplyWatch uploadAnswered(QNetworkAccessManager::PostOperation, "/v1/pdfs");
        watched.job.start("docx");
        QTRY_COMPARE_WITH_TIMEOUT(watched.job.status(), UploadingPdf, 10000);

        // A new file while the upload is on its way: the upload's answer and
        // everything after it belong to the old job.
        const QString second = writePdf(files.path(), "second.pdf");
        standin.addPdf("second.pdf");
        QVERIFY(setFileAndWait(watched, second));
        QCOMPARE(watched.existing, 1);
        // Waits until the service has recorded the old upload, so that clearing the requests
        // removes it. Otherwise it could turn up later and spoil the check for an empty trace.
        QTRY_COMPARE_WITH_TIMEOUT(standin.service.requests("POST", "/v1/pdfs").size(), 1, 10000);
        standin.service.clearRequests();
        QVERIFY(uploadAnswered.wait(10000)); // the old job's answer came and was handled
        QCOMPARE(watched.job.status(), Idle);
        QCOMPARE(watched.job.pdf()->inputFile, QString("second.pdf"));
        QVERIFY(!watched.job.isRepollPending());
        // Had the old answer been taken up, the job would have gone on to poll the uploaded PDF
        // and the request would stand here.
        QVERIFY(standin.trace().isEmpty());
    }

    void pendingRepollAfterEndOfJob_data()
    {
        QTest::addColumn<bool>("bySetFile");
        QTest::newRow("reset") << false;
        QTest::newRow("setFile") << true;
    }

    void pendingRepollAfterEndOfJob()
    {
        QFETCH(bool, bySetFile);
        // Fifty polls at 400 keep the job in its reading phase, and the long interval leaves the
        // test time to act while the next poll is still waiting.
        standin.setPolls(50, 2);
        Watched watched;
        watched.job.setRepollInterval(400);
        QVERIFY(setFileAndWait(watched, writePdf(files.path(), "wait.pdf")));
        watched.job.start("docx");
        // The first poll's answer: the PDF is not read yet, a re-poll waits.
        QTRY_VERIFY_WITH_TIMEOUT(watched.job.progress() == 21, 10000);
        QVERIFY(watched.job.isRepollPending());
        if (bySetFile)
            watched.job.setFile(QString());
        else
            watched.job.reset();
        // Checked without waiting: both ways have to stop the job and its timer before they
        // return. An empty file name leaves nothing to check, so the job is Idle at once.
        QCOMPARE(watched.job.status(), Idle);
        QVERIFY(!watched.job.isRepollPending()); // no poll follows
        QCOMPARE(watched.job.errorText(), QString());
    }

    void sizeLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("valid");
        // The limit itself is already too large: the last size accepted is one byte below it.
        QTest::newRow("1 GiB less one byte") << PdfConversionJob::kFileSizeLimit - 1 << true;
        QTest::newRow("exactly 1 GiB") << PdfConversionJob::kFileSizeLimit << false;
        // A file that isn't there has no size to object to, so it passes this check. The cast
        // keeps the value in the column's type, which Qt Test insists on.
        QTest::newRow("missing file") << qint64(-1) << true;
    }

    void sizeLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, valid);
        // For the missing file this gives "sparse--1.pdf", which no row creates.
        const QString path = files.filePath(QString("sparse-%1.pdf").arg(size));
        if (size >= 0) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(size)); // sparse: nothing is written
        }
        Watched watched;
        // The check comes back to Idle for a file that is too large as well; isFileSizeValid() is
        // what tells the two apart.
        QVERIFY(setFileAndWait(watched, path));
        QCOMPARE(watched.job.isFileSizeValid(), valid);
        if (size >= 0)
            QFile::remove(path);
    }

    void conversionOptions_data()
    {
        QTest::addColumn<int>("inlineMode");
        QTest::addColumn<int>("displayMode");
        QTest::addColumn<bool>("itemize");
        // An undefined value stands for an option that is left out: QJsonObject::value() returns
        // just that for a key it doesn't have. Inline mode 2 and display mode 4 are the ones
        // expected to leave theirs out.
        QTest::addColumn<QJsonValue>("inlineDelimiters");
        QTest::addColumn<QJsonValue>("displayDelimiters");
        QTest::newRow("dollars") << 0 << 0 << true << QJsonValue(QJsonArray{"$", "$"})
                                 << QJsonValue(QJsonArray{"\n$$\n", "\n$$\n"});
        QTest::newRow("brackets") << 1 << 1 << false << QJsonValue(QJsonArray{"\\(", "\\)"})
                                  << QJsonValue(QJsonArray{"\n\\[\n", "\n\\]\n"});
        QTest::newRow("equation, no inline") << 2 << 2 << true << QJsonValue(QJsonValue::Undefined)
                                             << QJsonValue(QJsonArray{"\n\\begin{equation*}\n", "\n\\end{equation*}\n"});
        QTest::newRow("align") << 0 << 3 << true << QJsonValue(QJsonArray{"$", "$"})
                               << QJsonValue(QJsonArray{"\n\\begin{align*}\n", "\n\\end{align*}\n"});
        QTest::newRow("no display") << 0 << 4 << true << QJsonValue(QJsonArray{"$", "$"})
                                    << QJsonValue(QJsonValue::Undefined);
    }

    void conversionOptions()
    {
        QFETCH(int, inlineMode);
        QFETCH(int, displayMode);
        QFETCH(bool, itemize);
        QFETCH(QJsonValue, inlineDelimiters);
        QFETCH(QJsonValue, displayDelimiters);
        utils::ResultFormat format;
        format.inlineDelim = inlineMode;
        format.blockDelim = displayMode;
        // The options are built from the stored settings and not from a job, so the settings have
        // to be written before buildConversionOptions() is called.
        utils::setResultFormat(format);
        settings::kItemizeLists.setValue(itemize);

        const QByteArray text = PdfConversionJob::buildConversionOptions();
        QVERIFY(text.contains("\n    ")); // the indented form
        const QJsonObject options = QJsonDocument::fromJson(text).object();
        QCOMPARE(options.value("include_equation_tags"), QJsonValue(true));
        // The option is the opposite of the setting: itemized lists switched on are sent as
        // disable_itemize false.
        QCOMPARE(options.value("disable_itemize"), QJsonValue(!itemize));
        QCOMPARE(options.value("metadata").toObject().value("version").toString(), QString("03.00.0160"));
        QCOMPARE(options.value("metadata").toObject().value("platform").toString(), QSysInfo::prettyProductName());
        QCOMPARE(options.value("math_inline_delimiters"), inlineDelimiters);
        QCOMPARE(options.value("math_display_delimiters"), displayDelimiters);
        // The settings outlast the row, so they go back to itemized lists and a default result
        // format for whatever runs next.
        settings::kItemizeLists.setValue(true);
        utils::setResultFormat(utils::ResultFormat());
    }
};

VELQUOR_TEST_MAIN(TestPdfConversionJob)
#include "tst_pdfconversionjob.moc"
#include "moc_pdftestkit.cpp"
