// The PDF requests against the stand-in service: upload with its form and
// progress, reading a record until the service has read the document, the
// list's query, pages and unusable entries, dropping a listing, deletion,
// and each class's handling of the service's errors.
#include "deletepdfrequest.h"
#include "getpdfrequest.h"
#include "getpdfsrequest.h"
#include "pdfresult.h"
#include "pdfsresult.h"
#include "requesttestkit.h"
#include "serveraddresses.h"
#include "testmain.h"
#include "transferprogress.h"
#include "uploadpdfrequest.h"

#include "documentarea.h"

#include <QTemporaryDir>

#include <chrono>
#include <future>

using namespace VelquorAPI;
using namespace requesttestkit;

class TestPdfRequests : public QObject
{
    Q_OBJECT

private:
    // Started once and reset between rows, not rebuilt. Uploaded PDFs have to outlast that reset,
    // because listByNameFindsExactlyThatFile uploads in its first row only and searches in all of
    // them.
    Standin standin;
    // One folder for all test functions, deleted with this object. A name used twice is
    // overwritten, so a test that compares file contents should pick a name of its own.
    QTemporaryDir files;

    // The file is a 9-byte header line followed by `size` filler bytes, so the default gives 2009
    // bytes. It is no readable document, which is enough while nothing here parses it. An empty
    // path means the file could not be opened.
    QString writePdf(const QString& name, int size = 2000)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        QByteArray data("%PDF-1.4\n");
        data += QByteArray(size, 'x');
        // The bytes may still sit in QFile's buffer after this call; they reach the disk when
        // `file` is destroyed on return, before the caller can use the path.
        file.write(data);
        return path;
    }

    // The result is shared, so it outlives the request, which ends with this function. Callers
    // check it for null before they read it.
    std::shared_ptr<PdfResult> upload(const QString& path, const QByteArray& options = "{}")
    {
        UploadPdfRequest request(&standin.network, standin.token);
        // The spy has to be in place before exec: an upload whose file can't be opened emits
        // finished inside exec, and a later spy would miss it.
        QSignalSpy spy(&request, &Request::finished);
        request.exec(path, options);
        return answer<PdfResult>(spy);
    }

    // The caller owns the request, so one object can fetch several pages in turn or be aborted
    // afterwards. A limit of -1 leaves the limit out of the query, while 0 is sent as limit=0. The
    // spy is new on each call and sees this listing's signals only.
    std::shared_ptr<PdfsResult> list(GetPdfsRequest& request, const QString& inputFile, int limit,
                                     const QString& extra = QString())
    {
        QSignalSpy spy(&request, &Request::finished);
        request.exec(inputFile, limit, extra);
        return answer<PdfsResult>(spy);
    }

    void setPollsUntilCompleted(int polls)
    {
        auto guard = standin.state.lock();
        standin.state.area<standin::DocumentArea>().pollsUntilPdfCompleted = polls;
    }

private slots:
    void initTestCase()
    {
        // A failed check here makes Qt Test skip every test function, so none of them has to ask
        // again whether the service runs or the folder exists.
        QVERIFY(standin.start());
        QVERIFY(files.isValid());
    }

    void init()
    {
        standin.reset();
        // With 2, the first read of a new PDF still says processing and the second says completed,
        // which readingFollowsTheServiceUntilCompleted counts on. Tests that need another figure
        // set it themselves, and it lasts until the next row.
        setPollsUntilCompleted(2);
    }

    void uploadSendsTheFormAndReportsProgress()
    {
        const QString path = writePdf("report one.pdf", 300000);
        // The line breaks and indentation matter: the options part is compared byte for byte
        // below, so a request that parsed the JSON and wrote it out again would fail.
        const QByteArray options = "{\n    \"math_inline_delimiters\": [\"$\", \"$\"]\n}\n";
        UploadPdfRequest request(&standin.network, standin.token);
        QSignalSpy progress(&request, &UploadPdfRequest::progress);
        QSignalSpy spy(&request, &Request::finished);
        request.exec(path, options);
        int emissions = 0;
        const auto result = answer<PdfResult>(spy, &emissions);
        QVERIFY(result);
        // One upload must end in one finished signal, however many progress signals came before
        // it.
        QCOMPARE(emissions, 1);
        QVERIFY(!result->isError());
        QVERIFY(!result->isCompleted());
        QCOMPARE(result->pdf->status, QString("processing"));
        QCOMPARE(result->pdf->inputFile, QString("report one.pdf"));

        const standin::RecordedRequest sent = standin.lastRequest();
        QCOMPARE(sent.method, QString("POST"));
        QCOMPARE(sent.path, QString("/v1/pdfs"));
        QCOMPARE(sent.header("authorization"), "Bearer " + standin.token.toUtf8());
        QCOMPARE(QString::fromUtf8(sent.header("user-agent")), utils::userAgent());
        // The boundary differs from one request to the next, so only the fixed start of the header
        // is compared; the parts checked below show that the form could be split at it.
        QVERIFY(sent.header("content-type").startsWith("multipart/form-data; boundary="));
        QCOMPARE(sent.parts.size(), 2);
        QCOMPARE(sent.parts.at(0).name, QString("file"));
        QCOMPARE(sent.parts.at(0).fileName, QString("report one.pdf"));
        QCOMPARE(sent.parts.at(0).contentType, QByteArray("application/pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(sent.parts.at(0).data, file.readAll());
        QCOMPARE(sent.parts.at(1).name, QString("options_json"));
        QVERIFY(sent.parts.at(1).contentType.isEmpty());
        QCOMPARE(sent.parts.at(1).data, options);

        QVERIFY(!progress.isEmpty());
        // Starting at -1 lets a first figure of 0 pass. Figures may repeat but not fall: 0, 40,
        // 40, 100 is accepted, 40, 39 is not.
        int last = -1;
        for (const QList<QVariant>& emission : progress) {
            const int percent = emission.first().toInt();
            QVERIFY(percent >= last && percent <= 100);
            last = percent;
        }
        QCOMPARE(last, 100);
    }

    void readingFollowsTheServiceUntilCompleted()
    {
        const auto uploaded = upload(writePdf("poll.pdf"));
        QVERIFY(uploaded && !uploaded->isError());
        QStringList statuses;
        // Each turn uses a new request, as the count of polls is kept by the service and not by
        // the request object. Two turns match the 2 set in init().
        for (int poll = 0; poll < 2; ++poll) {
            GetPdfRequest request(&standin.network, standin.token);
            QSignalSpy spy(&request, &Request::finished);
            request.exec(uploaded->pdf->id);
            const auto result = answer<PdfResult>(spy);
            QVERIFY(result && !result->isError());
            QCOMPARE(standin.lastRequest().path, "/v1/pdfs/" + uploaded->pdf->id);
            QCOMPARE(standin.lastRequest().header("authorization"), "Bearer " + standin.token.toUtf8());
            statuses.append(result->pdf->status);
            // Checked on both turns, so isCompleted() is seen to be false for processing as well
            // as true for completed.
            QCOMPARE(result->isCompleted(), result->pdf->status == "completed");
        }
        QCOMPARE(statuses, (QStringList{"processing", "completed"}));
    }

    void uploadOfAnUnreadableFileSendsNothing()
    {
        UploadPdfRequest request(&standin.network, standin.token);
        QSignalSpy spy(&request, &Request::finished);
        request.exec(files.filePath("missing.pdf"), "{}");
        // No event loop has run yet, so this also shows that finished is emitted before exec
        // returns. A caller must therefore connect before it calls exec.
        QCOMPARE(spy.count(), 1);
        const auto result = std::dynamic_pointer_cast<PdfResult>(spy.first().first().value<ResultPtr>());
        QVERIFY(result);
        QVERIFY(result->isError());
        // Nothing went over the network and the service reported nothing, so both error fields
        // stay empty. isError() is the only sign of failure in the result; the reason is in the
        // log.
        QVERIFY(!result->netError.isError());
        QVERIFY(result->apiErrors.isEmpty());
        QVERIFY(LogCapture::has("[UploadPdfRequest] Can't open file"));
        // Lets anything exec may have queued run before the requests are counted; without it the
        // count could be 0 merely because nothing had been sent yet.
        QCoreApplication::processEvents();
        QCOMPARE(standin.service.requestCount(), 0);
    }

    // The parts come in a fixed order: deleted, input_file, limit, extra. An empty name or a limit
    // of -1 drops its part, and `extra` is appended as it is, since it is already a query.
    void listQuery_data()
    {
        QTest::addColumn<QString>("inputFile");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("query");
        QTest::newRow("nothing") << "" << -1 << "" << "deleted=0";
        QTest::newRow("name and limit") << "a.pdf" << 1 << "" << "deleted=0&input_file=a.pdf&limit=1";
        QTest::newRow("limit 0") << "" << 0 << "" << "deleted=0&limit=0";
        QTest::newRow("extra last") << "" << 5 << "before=3" << "deleted=0&limit=5&before=3";
        // Unencoded, the ampersand would end the value after "R" and the hash would cut off the
        // rest of the query. The space is expected as %20.
        QTest::newRow("ampersand and hash") << "R&D #2.pdf" << -1 << "" << "deleted=0&input_file=R%26D%20%232.pdf";
        // A plus left as it is could be read as a space by the service, so it has to become %2B;
        // the percent sign becomes %25 lest it start an escape.
        QTest::newRow("plus, equals, percent") << "a+b=c%.pdf" << -1 << "" << "deleted=0&input_file=a%2Bb%3Dc%25.pdf";
        // The name is encoded as UTF-8, which makes the first letter two bytes, C3 and 9C.
        QTest::newRow("non-ASCII") << QString::fromUtf8("Übung.pdf") << 3 << "before=9"
                                   << "deleted=0&input_file=%C3%9Cbung.pdf&limit=3&before=9";
    }

    void listQuery()
    {
        QFETCH(QString, inputFile);
        QFETCH(int, limit);
        QFETCH(QString, extra);
        QFETCH(QString, query);
        GetPdfsRequest request(&standin.network, standin.token);
        const auto result = list(request, inputFile, limit, extra);
        QVERIFY(result);
        const standin::RecordedRequest sent = standin.lastRequest();
        QCOMPARE(sent.method, QString("GET"));
        QCOMPARE(sent.path, QString("/v1/pdfs"));
        // The raw query is compared, not its decoded items, because decoding would hide the
        // differences in escaping and order that the rows are about.
        QCOMPARE(sent.rawQuery, query);
        QCOMPARE(sent.header("connection"), QByteArray("close"));
        QCOMPARE(sent.header("authorization"), "Bearer " + standin.token.toUtf8());
        QVERIFY(!sent.hasHeader("content-type"));
    }

    void listByNameFindsExactlyThatFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("ampersand and hash") << "R&D #2.pdf";
        QTest::newRow("plus and equals") << "a+b=c%.pdf";
        QTest::newRow("plain") << "plain.pdf";
    }

    void listByNameFindsExactlyThatFile()
    {
        QFETCH(QString, name);
        // Static, so it spans the data rows: Qt Test calls this function once per row, and
        // uploading again would give two records of each name and break the count of 1 below.
        static bool uploaded = false;
        if (!uploaded) {
            // Names a query that is not encoded would find instead.
            setPollsUntilCompleted(0);
            // "R" is what "R&D #2.pdf" shrinks to when cut at the ampersand, and "a b=c%.pdf" is
            // what "a+b=c%.pdf" turns into when the plus is read as a space. With these present, a
            // wrong query finds a wrong file instead of none.
            for (const char* file : {"R&D #2.pdf", "R", "a+b=c%.pdf", "a b=c%.pdf", "plain.pdf"})
                QVERIFY(upload(writePdf(file)));
            uploaded = true;
        }
        GetPdfsRequest request(&standin.network, standin.token);
        const auto result = list(request, name, -1);
        QVERIFY(result && !result->isError());
        QCOMPARE(result->pdfs.size(), 1);
        QCOMPARE(result->pdfs.first()->inputFile, name);
        // In later rows init() has put the poll count back to 2, yet the files uploaded while it
        // was 0 must still be listed as completed.
        QVERIFY(result->isCompleted());
    }

    void listPagesWithTheServiceCursor()
    {
        // An account of its own keeps the PDFs uploaded by other test functions out of the pages,
        // which are compared name by name.
        const standin::Account other = standin.state.addAccount("pages@example.org", "pw");
        const QString token = standin.state.issueToken(other.id);
        {
            auto guard = standin.state.lock();
            auto& area = standin.state.area<standin::DocumentArea>();
            for (int i = 1; i <= 5; ++i) {
                standin::StoredPdf pdf;
                pdf.id = QString("page-pdf-%1").arg(i);
                pdf.accountId = other.id;
                pdf.inputFile = QString("doc%1.pdf").arg(i);
                pdf.status = i == 2 ? "processing" : "completed";
                // The sequence decides the order of the listing, newest first, so doc5 with the
                // highest number leads the first page.
                pdf.sequence = area.nextSequence++;
                area.pdfs.insert(pdf.id, pdf);
            }
        }
        GetPdfsRequest request(&standin.network, token);
        QStringList names;
        QString cursor;
        QList<bool> completed;
        int pages = 0;
        // Each page's olderQuery goes back unchanged as the next `extra`, and an empty one ends
        // the loop. The cap of 10 turns a cursor that never runs out into a failed count instead
        // of an endless test.
        do {
            const auto result = list(request, QString(), 2, cursor);
            QVERIFY(result && !result->isError());
            for (const VelquorPDFPtr& pdf : result->pdfs)
                names.append(pdf->inputFile);
            completed.append(result->isCompleted());
            cursor = result->olderQuery;
            ++pages;
        } while (!cursor.isEmpty() && pages < 10);
        QCOMPARE(pages, 3);
        QCOMPARE(names, (QStringList{"doc5.pdf", "doc4.pdf", "doc3.pdf", "doc2.pdf", "doc1.pdf"}));
        // Five PDFs at two a page give doc5 and doc4, doc3 and doc2, then doc1. Only doc2 is still
        // processing, so only the middle page is not completed.
        QCOMPARE(completed, (QList<bool>{true, false, true}));
        QVERIFY(standin.lastRequest().rawQuery.startsWith("deleted=0&limit=2&before="));
    }

    void listReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("olderQuery");
        QTest::addColumn<QString>("log");
        QTest::addColumn<bool>("completed");
        // Reading stops at the first unusable entry: p1 and p2 are kept, while p4 behind the bad
        // one is lost, though it has an id. The cursor is not taken over either, despite the valid
        // before=1.
        QTest::newRow("bad third element")
            << QByteArray(R"({"pdfs": [{"id": "p1", "status": "completed"}, {"id": "p2", "status": "processing"},)"
                          R"( 7, {"id": "p4"}], "pagination": {"older_query": "before=1"}})")
            << QStringList{"p1", "p2"} << "" << "[GetPdfsRequest] Received invalid results:" << false;
        QTest::newRow("third without id")
            << QByteArray(R"({"pdfs": [{"id": "p1"}, {"id": "p2"}, {"status": "completed"}]})")
            << QStringList{"p1", "p2"} << "" << "[GetPdfsRequest] Received invalid results:" << false;
        // A list with no PDFs counts as completed, since none of them is still being read.
        QTest::newRow("empty, no pagination") << QByteArray(R"({"pdfs": []})") << QStringList() << ""
                                              << "" << true;
        // A cursor of the wrong type is taken as no cursor, so paging ends there; the PDFs are
        // kept.
        QTest::newRow("cursor not a string")
            << QByteArray(R"({"pdfs": [{"id": "p1", "status": "completed"}], "pagination": {"older_query": 3}})")
            << QStringList{"p1"} << "" << "" << true;
        QTest::newRow("cursor") << QByteArray(R"({"pdfs": [], "pagination": {"older_query": "before=7&x=1"}})")
                                << QStringList() << "before=7&x=1" << "" << true;
        QTest::newRow("no pdfs array") << QByteArray(R"({"pdf": []})") << QStringList() << ""
                                       << "[GetPdfsRequest] Response doesn't contain pdfs array:" << true;
    }

    void listReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, ids);
        QFETCH(QString, olderQuery);
        QFETCH(QString, log);
        QFETCH(bool, completed);
        standin.answerExactly("GET", "/v1/pdfs", body);
        GetPdfsRequest request(&standin.network, standin.token);
        QSignalSpy spy(&request, &Request::finished);
        request.exec(QString(), -1, QString());
        int emissions = 0;
        const auto result = answer<PdfsResult>(spy, &emissions);
        QVERIFY(result);
        QCOMPARE(emissions, 1);
        QStringList got;
        for (const VelquorPDFPtr& pdf : result->pdfs)
            got.append(pdf->id);
        QCOMPARE(got, ids);
        QCOMPARE(result->olderQuery, olderQuery);
        // Holds for every row: even a body without the pdfs array is only logged, and the caller
        // gets an empty list rather than an error.
        QVERIFY(!result->isError());
        QCOMPARE(result->isCompleted(), completed);
        if (!log.isEmpty())
            QVERIFY(LogCapture::has(log));
    }

    // A second exec while the first listing still runs: the first one
    // finishing must leave the second one within reach of abort(). The
    // stand-in answers the first listing only once the second has arrived,
    // and the second only after the abort: the order is fixed, whatever the
    // machine's speed.
    void abortReachesTheLatestListing()
    {
        // Opened by the test; also on failure, so no stand-in thread waits on.
        struct Gate
        {
            // Must stay declared before `opened`, which is initialised from it; members are
            // initialised in the order of their declaration.
            std::promise<void> promise;
            std::shared_future<void> opened = promise.get_future().share();
            bool open = false;
            void release()
            {
                // Setting a promise twice throws, and release() runs again in the destructor after
                // the test has called it, so the flag makes further calls harmless.
                if (!open)
                    promise.set_value();
                open = true;
            }
            ~Gate() { release(); }
        };
        auto first = std::make_shared<Gate>();
        auto second = std::make_shared<Gate>();
        struct RoutesBack
        {
            Standin& standin;
            // Runs on every way out, including a failed check, which returns from the test
            // function. Without it the gated route would go on answering the listings of later
            // test functions.
            ~RoutesBack() { standin::registerServiceRoutes(standin.service, standin.state); }
        } routesBack{standin};
        int answered = 0;
        standin.service.route("GET", "/v1/pdfs", [&answered, first, second](const standin::RecordedRequest&) {
            // The first listing to arrive waits at the first gate, any later one at the second.
            // The third listing shares the second gate, which is open by then, so it is answered
            // at once.
            const std::shared_future<void> gate = answered++ == 0 ? first->opened : second->opened;
            // The limit is well above the 15 seconds the test waits for a signal, so a gate that
            // stays shut fails the test rather than letting an early answer through.
            gate.wait_for(std::chrono::seconds(60));
            return standin::Reply::json(QJsonObject{{"pdfs", QJsonArray()}});
        });

        GetPdfsRequest request(&standin.network, standin.token);
        QSignalSpy spy(&request, &Request::finished);
        request.exec(QString(), 1, QString());
        // Gates are given out by order of arrival, so the second listing may start only once the
        // first has reached the service.
        QTRY_COMPARE(standin.service.requestCount(), 1);
        request.exec(QString(), 2, QString());
        QTRY_COMPARE(standin.service.requestCount(), 2);
        first->release();
        QVERIFY(spy.wait(15000));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(standin.service.requests().first().query().queryItemValue("limit"), QStringLiteral("1"));
        // The first listing has already finished, so the log line checked next can only come from
        // the second. If the first one's end had cleared the record of the running reply, abort()
        // would find nothing to stop.
        request.abort();
        QVERIFY(LogCapture::has("[GetPdfsRequest] aborting in-flight request"));

        // The second answer now comes, and goes nowhere: a third listing
        // is the only further answer.
        second->release();
        request.exec(QString(), 3, QString());
        QVERIFY(spy.wait(15000));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(standin.service.requestCount(), 3);

        // Once nothing runs, abort does nothing.
        LogCapture::clear();
        request.abort();
        QVERIFY(!LogCapture::has("[GetPdfsRequest] aborting"));
    }

    void abortAfterTheReplyIsANoOp()
    {
        GetPdfsRequest request(&standin.network, standin.token);
        const auto result = list(request, QString(), -1);
        QVERIFY(result);
        // Cleared first, so that the check below can only be about the abort() that follows.
        LogCapture::clear();
        request.abort();
        QVERIFY(!LogCapture::has("[GetPdfsRequest] aborting"));
    }

    void deleteRemovesThePdf()
    {
        const auto uploaded = upload(writePdf("gone.pdf"));
        QVERIFY(uploaded && !uploaded->isError());
        DeletePdfRequest request(&standin.network, standin.token);
        QSignalSpy spy(&request, &Request::finished);
        request.exec(uploaded->pdf->id);
        const auto result = answer<Result>(spy);
        QVERIFY(result);
        QVERIFY(!result->isError());
        QCOMPARE(result->message, QString("PDF deleted."));
        QCOMPARE(standin.lastRequest().method, QString("DELETE"));
        QCOMPARE(standin.lastRequest().path, "/v1/pdfs/" + uploaded->pdf->id);
        QCOMPARE(standin.lastRequest().header("authorization"), "Bearer " + standin.token.toUtf8());

        GetPdfRequest get(&standin.network, standin.token);
        QSignalSpy getSpy(&get, &Request::finished);
        get.exec(uploaded->pdf->id);
        const auto gone = answer<PdfResult>(getSpy);
        QVERIFY(gone);
        // Qt reports HTTP status 404 under this code. Reading the deleted PDF back shows that the
        // record is gone from the service, not only that the deletion was answered kindly.
        QCOMPARE(gone->netError.code, int(QNetworkReply::ContentNotFoundError));
        QVERIFY(gone->apiErrors.isEmpty()); // 404 is not examined by this request
        QVERIFY(gone->isError());
    }

    void pdfRecordReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("hasPdf");
        QTest::addColumn<QString>("log");
        QTest::newRow("record") << QByteArray(R"({"pdf": {"id": "p", "status": "completed"}})") << true << "";
        // A record without an id is dropped whole, even with a usable status, so a caller that
        // gets a PDF can rely on its id.
        QTest::newRow("record without id") << QByteArray(R"({"pdf": {"status": "completed"}})") << false
                                           << "[GetPdfRequest] Received invalid results:";
        QTest::newRow("no record") << QByteArray(R"({"pdfs": {}})") << false
                                   << "[GetPdfRequest] Response doesn't contain pdf object:";
        QTest::newRow("not an object") << QByteArray("[1]") << false << "[GetPdfRequest] Failed to parse json:";
        QTest::newRow("errors") << errorsBody({"a", "b"}) << false << "[GetPdfRequest] Received error:";
    }

    void pdfRecordReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, hasPdf);
        QFETCH(QString, log);
        standin.answerExactly("GET", "/v1/pdfs/{id}", body);
        GetPdfRequest request(&standin.network, standin.token);
        QSignalSpy spy(&request, &Request::finished);
        request.exec("p");
        int emissions = 0;
        const auto result = answer<PdfResult>(spy, &emissions);
        QVERIFY(result);
        QCOMPARE(emissions, 1);
        QCOMPARE(bool(result->pdf), hasPdf);
        QCOMPARE(result->isError(), !hasPdf);
        // Matches hasPdf only because the one usable record in the rows is completed; a row with a
        // processing record would need a column of its own.
        QCOMPARE(result->isCompleted(), hasPdf);
        if (!log.isEmpty())
            QVERIFY2(LogCapture::has(log), qPrintable(LogCapture::lines().join('\n')));
    }

    // `ids` are the errors the service sends, `kept` those the result must still hold, in order.
    // The request classes differ: reading and listing keep only the limit errors they look for,
    // while upload and deletion keep the whole list for the statuses they examine.
    void errorPolicies_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QString>("log");
        const QStringList none;
        QTest::newRow("get 403 max limit") << "get" << 403 << QStringList{"pdf_page_max_limit", "x"}
                                           << QStringList{"pdf_page_max_limit"} << "Found 403.";
        QTest::newRow("get 403 delinquent") << "get" << 403 << QStringList{"delinquent_org"} << none << "Net error:";
        // Only the rate limit id is kept; the max limit id beside it is dropped, because under 429
        // this request does not look for it.
        QTest::newRow("get 429 first only") << "get" << 429 << QStringList{"too_many_requests_day", "vuza_max_limit"}
                                            << QStringList{"too_many_requests_day"} << "Found 429.";
        QTest::newRow("get 429 no rate id") << "get" << 429 << QStringList{"vuza_max_limit"} << none << "Net error:";
        QTest::newRow("get 400") << "get" << 400 << QStringList{"too_many_requests_day"} << none << "Net error:";
        QTest::newRow("list 403 max limit") << "list" << 403 << QStringList{"pdf_page_org_max_limit"}
                                            << QStringList{"pdf_page_org_max_limit"} << "Found 403.";
        QTest::newRow("list 429 empty list") << "list" << 429 << none << none << "Net error:";
        QTest::newRow("upload 400 whole list") << "upload" << 400 << QStringList{"invalid_pdf", "other"}
                                               << QStringList{"invalid_pdf", "other"} << "Net error:";
        // The log says 429 although the status is 400: the wording follows the id found in the
        // list, not the HTTP status.
        QTest::newRow("upload 400 rate limit") << "upload" << 400 << QStringList{"too_many_requests_minute", "b"}
                                               << QStringList{"too_many_requests_minute", "b"} << "Found 429.";
        QTest::newRow("upload 403 delinquent") << "upload" << 403 << QStringList{"delinquent_user", "x"}
                                               << QStringList{"delinquent_user", "x"} << "Net error:";
        QTest::newRow("upload 403 max limit") << "upload" << 403 << QStringList{"pdf_page_pro_max_limit"}
                                              << QStringList{"pdf_page_pro_max_limit"} << "Found 403.";
        // Status 500 is not among those whose error list the upload reads, so the id is dropped
        // and only the net error remains.
        QTest::newRow("upload 500") << "upload" << 500 << QStringList{"x"} << none << "Net error:";
        QTest::newRow("delete 429") << "delete" << 429 << QStringList{"too_many_requests_month", "y"}
                                    << QStringList{"too_many_requests_month", "y"} << "Found 429.";
        QTest::newRow("delete 404") << "delete" << 404 << QStringList{"unknown_pdf_id"} << none << "Net error:";
    }

    void errorPolicies()
    {
        QFETCH(QString, request);
        QFETCH(int, status);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, kept);
        QFETCH(QString, log);
        // Both paths get the failure, as listing and upload use the first, reading and deletion
        // the second.
        standin.answerErrors("*", "/v1/pdfs", status, ids);
        standin.answerErrors("*", "/v1/pdfs/{id}", status, ids);

        // Owned through the base class for the common check at the end. The typed pointers are
        // needed only because each exec takes different arguments.
        std::unique_ptr<Request> sent;
        if (request == "get") {
            auto* get = new GetPdfRequest(&standin.network, standin.token);
            sent.reset(get);
            get->exec("p1");
        } else if (request == "list") {
            auto* pdfs = new GetPdfsRequest(&standin.network, standin.token);
            sent.reset(pdfs);
            pdfs->exec(QString(), -1, QString());
        } else if (request == "upload") {
            auto* up = new UploadPdfRequest(&standin.network, standin.token);
            sent.reset(up);
            up->exec(writePdf("limits.pdf"), "{}");
        } else {
            auto* del = new DeletePdfRequest(&standin.network, standin.token);
            sent.reset(del);
            del->exec("p1");
        }
        // Connecting after exec works here because the answer arrives through the event loop,
        // which has not run yet. An upload whose file can't be opened would finish inside exec and
        // be missed, so writePdf has to succeed.
        QSignalSpy spy(sent.get(), &Request::finished);
        verifyFailedAnswer(spy, sent->className(), kept, log);
    }

    void progressFigures_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent"); // -1: nothing reported
        QTest::newRow("total 0") << qint64(5) << qint64(0) << -1;
        QTest::newRow("nothing of 0") << qint64(0) << qint64(0) << -1;
        // A total of -1 means the size is not known. With nothing transferred the figure is 0, but
        // from the first byte on no percentage can be given.
        QTest::newRow("unknown total, nothing yet") << qint64(0) << qint64(-1) << 0;
        QTest::newRow("unknown total") << qint64(10) << qint64(-1) << -1;
        // 2 of 3 is 66.67 percent and is cut to 66, so 100 is not shown before everything has been
        // transferred.
        QTest::newRow("truncated") << qint64(2) << qint64(3) << 66;
        QTest::newRow("half") << qint64(50) << qint64(100) << 50;
        QTest::newRow("all") << qint64(100) << qint64(100) << 100;
        // 202 of 200 would be 101 percent; nothing is reported rather than a figure above 100 or
        // one cut down to it.
        QTest::newRow("beyond the total") << qint64(202) << qint64(200) << -1;
        // Both numbers are too large for 32 bits, so the row fails if the sizes are narrowed
        // anywhere on the way to 75.
        QTest::newRow("64-bit") << qint64(30000000000) << qint64(40000000000) << 75;
    }

    void progressFigures()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        const std::optional<int> figure = transferPercent(done, total);
        // Whether there is a figure is compared first, which makes it right to skip the value when
        // there is none.
        QCOMPARE(figure.has_value(), percent >= 0);
        if (figure)
            QCOMPARE(*figure, percent);
    }

    void uploadEndsAtItsTransferTimeout()
    {
        // Pins the default of three minutes, since the rest of the test replaces it with a short
        // one and would not notice a change.
        QCOMPARE(UploadPdfRequest::kTransferTimeoutMs, 180000);
        standin::Fault slow;
        // Ten times the timeout set below, so on a slow machine too the timeout comes well before
        // the answer.
        slow.delayMs = 3000;
        standin.service.setFault("POST", "/v1/pdfs", slow);
        UploadPdfRequest request(&standin.network, standin.token);
        // Set before exec, so that it applies to the transfer exec starts.
        request.setTransferTimeout(300);
        QSignalSpy spy(&request, &Request::finished);
        request.exec(writePdf("slow.pdf"), "{}");
        int emissions = 0;
        const auto result = answer<PdfResult>(spy, &emissions);
        QVERIFY(result);
        QCOMPARE(emissions, 1);
        QVERIFY(result->netError.isTimeout());
        QVERIFY(result->isError());
        QVERIFY(!result->pdf);
    }
};

// The test class is defined in a .cpp file, so the output of moc has to be included after it;
// without that include the program does not link.
VELQUOR_TEST_MAIN(TestPdfRequests)
#include "tst_pdfrequests.moc"
