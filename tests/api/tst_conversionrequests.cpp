// The conversion and export requests against the stand-in service: the two
// kinds of creation, polling to completion, downloading an output with
// progress and by its content type, the export upload, and each class's
// handling of the service's errors.
#include "conversionoutputresult.h"
#include "conversionresult.h"
#include "base64jsonbody.h"
#include "createconversionrequest.h"
#include "getconversionoutputrequest.h"
#include "getconversionrequest.h"
#include "requesttestkit.h"
#include "replybounds.h"
#include "testmain.h"
#include "uploadfilerequest.h"
#include "uploadfileresult.h"

#include "documentarea.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QDir>
#include <QTimer>
#include <algorithm>
#include <memory>

using namespace VelquorAPI;
using namespace requesttestkit;

namespace {

// A file's bytes that note how much of them was read at once and how far.
class WatchedSource : public QBuffer
{
public:
    // The largest single read so far, in bytes.
    qint64 mostAtOnce = 0;
    // The end of the furthest read so far, counted from the start of the data.
    qint64 furthest = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // The position is taken before the read, as the place where this read starts: 300 bytes
        // read from 600 make furthest 900.
        const qint64 from = pos();
        const qint64 got = QBuffer::readData(data, maxSize);
        mostAtOnce = std::max(mostAtOnce, got);
        furthest = std::max(furthest, from + got);
        return got;
    }
};

} // namespace

class TestConversionRequests : public QObject
{
    Q_OBJECT

private:
    Standin standin;

    // A PDF the service has read, as an upload leaves it.
    QString storePdf(const QString& id, const QString& name)
    {
        // The guard is held until the function returns, since both the sequence number and the
        // insert change state shared with the service.
        auto guard = standin.state.lock();
        auto& area = standin.state.area<standin::DocumentArea>();
        standin::StoredPdf pdf;
        pdf.id = id;
        pdf.accountId = standin.account.id;
        pdf.inputFile = name;
        pdf.data = "%PDF-1.4 stand-in";
        pdf.status = "completed";
        // Taking the number and advancing the counter in one step gives each stored PDF a number
        // of its own, higher than that of the one before.
        pdf.sequence = area.nextSequence++;
        area.pdfs.insert(id, pdf);
        return id;
    }

    // Asks once for the state of a conversion; asking again until it is completed is up to the
    // caller. The result is shared and outlives the request.
    std::shared_ptr<ConversionResult> poll(const QString& id)
    {
        GetConversionRequest request(&standin.network, standin.token);
        QSignalSpy spy(&request, &Request::finished);
        request.exec(id);
        return answer<ConversionResult>(spy);
    }

    // Fetches one output and returns null unless the request emitted exactly one result, so the
    // callers' null check also covers a missing or doubled answer. When progress is given, the
    // reported values are added to it in order.
    std::shared_ptr<ConversionOutputResult> download(const QString& path, QList<int>* progress = nullptr)
    {
        GetConversionOutputRequest request(&standin.network, standin.token);
        // Both spies are connected before exec(), so no early signal is missed.
        QSignalSpy progressSpy(&request, &GetConversionOutputRequest::progress);
        QSignalSpy spy(&request, &Request::finished);
        request.exec(path);
        int emissions = 0;
        auto result = answer<ConversionOutputResult>(spy, &emissions);
        if (emissions != 1)
            return nullptr;
        if (progress) {
            for (const QList<QVariant>& emission : progressSpy)
                progress->append(emission.first().toInt());
        }
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(standin.start());
    }

    void init()
    {
        standin.reset();
    }

    void createFromAPdfPollAndDownload()
    {
        const QString pdfId = storePdf("pdf-docx", "lecture.pdf");
        CreateConversionRequest request(&standin.network, standin.token);
        QSignalSpy spy(&request, &Request::finished);
        request.exec(pdfId, "lecture", "docx");
        const auto created = answer<ConversionResult>(spy);
        QVERIFY(created);
        QVERIFY(!created->isError());
        QVERIFY(!created->isCompleted());
        // A conversion made from a PDF goes by that PDF's id, which is why the polling below can
        // use pdfId.
        QCOMPARE(created->conversion->id, pdfId);

        const standin::RecordedRequest sent = standin.lastRequest();
        QCOMPARE(sent.method, QString("POST"));
        QCOMPARE(sent.path, QString("/v1/conversions"));
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        QCOMPARE(sent.header("authorization"), "Bearer " + standin.token.toUtf8());
        QVERIFY(sent.body.contains("\n    \"")); // the indented form
        // The wanted format is a member set to true inside an object, not a plain string.
        QCOMPARE(sent.json(), (QJsonObject{{"pdf_uuid", pdfId},
                                           {"filename", "lecture"},
                                           {"formats", QJsonObject{{"docx", true}}}}));

        std::shared_ptr<ConversionResult> polled;
        // Polls up to five times and stops at the first completed answer. The check after the loop
        // fails if the fifth is still unfinished.
        for (int i = 0; i < 5 && !(polled && polled->isCompleted()); ++i) {
            polled = poll(pdfId);
            QVERIFY(polled && !polled->isError());
            QCOMPARE(standin.lastRequest().path, "/v1/conversions/" + pdfId);
        }
        QVERIFY(polled->isCompleted());
        QVERIFY(polled->conversion->isFormatCompleted("docx"));

        QList<int> progress;
        // The path is taken from the conversion's own list of outputs and passed on as it is; the
        // path check below shows what it looks like.
        const auto output = download(polled->conversion->outputFormats.value("docx"), &progress);
        QVERIFY(output);
        QVERIFY(!output->isError());
        QVERIFY(output->isCompleted());
        QVERIFY(output->output->readAll().startsWith("lecture (docx) converted from lecture.pdf"));
        QCOMPARE(standin.lastRequest().path, "/v1/conversions/" + pdfId + "/outputs/docx");
        // The download has no body, yet it is sent with the JSON content type like the other
        // requests.
        QCOMPARE(standin.lastRequest().header("content-type"), QByteArray("application/json"));
        QVERIFY(!progress.isEmpty());
        // The steps in between depend on how the data arrives, so just the last value is fixed.
        QCOMPARE(progress.last(), 100);
    }

    void createFromText()
    {
        CreateConversionRequest request(&standin.network, standin.token);
        QSignalSpy spy(&request, &Request::finished);
        // The text takes the place of a PDF id: the body carries vmd and originalFileType, and
        // pdf_uuid is left out altogether.
        request.execText("# Title\n\n$x^2$", "notes", "md");
        const auto created = answer<ConversionResult>(spy);
        QVERIFY(created && !created->isError());
        const QJsonObject body = standin.lastRequest().json();
        QCOMPARE(body, (QJsonObject{{"vmd", "# Title\n\n$x^2$"},
                                    {"filename", "notes"},
                                    {"formats", QJsonObject{{"md", true}}},
                                    {"originalFileType", "vuza"}}));
        QVERIFY(!body.contains("pdf_uuid"));
    }

    void createReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("hasConversion");
        QTest::addColumn<QString>("log");
        // The conversion object is there, but an empty id leaves nothing to poll for, so the
        // result holds no conversion and counts as an error.
        QTest::newRow("empty id") << QByteArray(R"({"conversion": {"id": "", "conversion_status": {}}})") << false
                                  << "[CreateConversionRequest] Received invalid results:";
        QTest::newRow("missing") << QByteArray(R"({"other": 1})") << false
                                 << "[CreateConversionRequest] Response doesn't contain conversion object:";
        QTest::newRow("errors") << errorsBody({"invalid_formats"}) << false
                                << "[CreateConversionRequest] Received error:";
        // An id is enough: a conversion without a status is accepted.
        QTest::newRow("good") << QByteArray(R"({"conversion": {"id": "c1"}})") << true << "";
    }

    void createReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, hasConversion);
        QFETCH(QString, log);
        standin.answerExactly("POST", "/v1/conversions", body);
        CreateConversionRequest request(&standin.network, standin.token);
        QSignalSpy spy(&request, &Request::finished);
        request.exec("p", "f", "docx");
        int emissions = 0;
        const auto result = answer<ConversionResult>(spy, &emissions);
        QVERIFY(result);
        QCOMPARE(emissions, 1);
        QCOMPARE(bool(result->conversion), hasConversion);
        // In these rows a result without a conversion is an error and one with a conversion is
        // not; there is no third outcome.
        QCOMPARE(result->isError(), !hasConversion);
        if (!log.isEmpty())
            QVERIFY2(LogCapture::has(log), qPrintable(LogCapture::lines().join('\n')));
    }

    void unknownConversion()
    {
        const auto result = poll("no-such-conversion");
        QVERIFY(result);
        // Qt reports HTTP status 404 with this code.
        QCOMPARE(result->netError.code, int(QNetworkReply::ContentNotFoundError));
        // Polling keeps the service's error entries on a 404, where a download drops them, as the
        // rows of errorPolicies_data() show.
        QCOMPARE(idsOf(result->apiErrors), QStringList{"unknown_conversion_id"});
        QVERIFY(LogCapture::has("[GetConversionRequest] Net error:"));
        QVERIFY(result->isError());
    }

    void downloadByContentType_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("log");
        const QByteArray errors = errorsBody({"output_not_ready"});
        QTest::newRow("document") << QByteArray("application/vnd.openxmlformats-officedocument.wordprocessingml.document")
                                  << QByteArray("PK\x03\x04 docx") << true << QStringList() << "";
        // The JSON type alone does not decide: the body is looked into, and an error list in it
        // turns the download into a failure.
        QTest::newRow("json errors") << QByteArray("application/json") << errors << false
                                     << QStringList{"output_not_ready"} << "Received error:";
        QTest::newRow("json errors with charset") << QByteArray("application/json; charset=utf-8") << errors << false
                                                  << QStringList{"output_not_ready"} << "Received error:";
        // The media type is compared without regard to case, and the charset and the blank before
        // the semicolon are ignored.
        QTest::newRow("json errors, other case") << QByteArray("Application/JSON ;charset=UTF-8") << errors << false
                                                 << QStringList{"output_not_ready"} << "Received error:";
        // A JSON object without an error list is the converted file itself and is stored.
        QTest::newRow("json without errors") << QByteArray("application/json") << QByteArray(R"({"cells": [1, 2]})")
                                             << true << QStringList() << "";
        // An array cannot be the service's answer object, so the download fails with a parse
        // message but without error ids.
        QTest::newRow("json not an object") << QByteArray("application/json; charset=utf-8") << QByteArray("[1]")
                                            << false << QStringList() << "Failed to parse json:";
        // These are the same bytes as in the error rows, but under a text type they are not
        // examined and are stored as the file.
        QTest::newRow("text that looks like errors") << QByteArray("text/markdown; charset=utf-8") << errors << true
                                                     << QStringList() << "";
    }

    void downloadByContentType()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, stored);
        QFETCH(QStringList, ids);
        QFETCH(QString, log);
        standin.service.route("GET", "/v1/testing/output", [contentType, body](const standin::RecordedRequest&) {
            return standin::Reply::raw(200, body, contentType);
        });
        const auto result = download("/v1/testing/output");
        QVERIFY(result);
        QCOMPARE(bool(result->output), stored);
        // In each row the result either holds the file or is an error, never both.
        QCOMPARE(result->isError(), !stored);
        if (stored)
            QCOMPARE(result->output->readAll(), body);
        QCOMPARE(idsOf(result->apiErrors), ids);
        if (!log.isEmpty())
            QVERIFY(LogCapture::has("[GetConversionOutputRequest] " + log));
    }

    // A kept download is written to disk as it arrives, in the folder
    // given (beside where it is to go), so that no more than a few
    // megabytes of it are ever held; whole, the result holds that file, and
    // the file goes with the result. Cut half-way, nothing is left.
    void downloadIsWrittenToDiskAsItArrives_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::newRow("whole") << false;
        QTest::newRow("cut") << true;
    }

    void downloadIsWrittenToDiskAsItArrives()
    {
        QFETCH(bool, cut);
        const qint64 mb = 1024 * 1024;
        QTemporaryDir folder;
        const QByteArray body(24 * mb, 'd');
        standin.service.route("GET", "/v1/testing/big.docx", [body](const standin::RecordedRequest&) {
            return standin::Reply::raw(200, body, "application/octet-stream");
        });
        standin::Fault fault;
        // Cut: half of it, then the connection closes. Whole: half of it,
        // then the rest a while later.
        fault.cutHalfway = cut;
        // Holding the second half back for 8 seconds leaves time to look at the folder while the
        // download is still under way.
        fault.holdMs = cut ? 0 : 8000;
        standin.service.setFault("GET", "/v1/testing/big.docx", fault);
        GetConversionOutputRequest request(&standin.network, standin.token);
        // The folder is set before exec(), so it is known before the first bytes come in.
        request.setFolder(folder.path());
        QSignalSpy finished(&request, &Request::finished);
        request.exec("/v1/testing/big.docx");
        // Gives the size of the one file in the folder, or -1 when there is none or more than one,
        // which cannot be mistaken for a size. Hidden files are listed too, so the file is found
        // whatever its name.
        const auto onDisk = [&] {
            const QFileInfoList files = QDir(folder.path()).entryInfoList(QDir::Files | QDir::Hidden);
            return files.size() == 1 ? files.first().size() : qint64(-1);
        };
        if (!cut) {
            // The first half is on disk while the second is held back.
            QTRY_VERIFY_WITH_TIMEOUT(onDisk() >= 12 * mb || !finished.isEmpty(), 30000);
            // The wait above also stops when the request finishes. If it had finished, the file's
            // size would say nothing about writing during the arrival, so that case fails here.
            QVERIFY(finished.isEmpty());
        }
        // The signal cannot have been missed: in the cut case no event loop has run since exec(),
        // and in the other the spy was just seen to be empty.
        QVERIFY(finished.wait(90000));
        auto result = std::static_pointer_cast<ConversionOutputResult>(finished.first().first().value<ResultPtr>());
        if (cut) {
            QVERIFY(result->isError());
            QVERIFY(!result->output);
            // The partial file is already gone when finished is emitted, not at some later time.
            QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
            return;
        }
        QVERIFY(!result->isError());
        QCOMPARE(result->output->size(), 24 * mb);
        // Both paths go through QFileInfo, so they are compared in the same absolute form.
        QCOMPARE(QFileInfo(result->output->path()).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
        QVERIFY(result->output->readAll() == body);
        // The file goes with the result.
        result.reset();
        // The spy's recorded arguments hold a second reference to the result. Without this clear
        // the result would live on after reset(), and its file with it.
        finished.clear();
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A download typed as JSON but larger than a JSON answer may be (the
    // bound shortened here) is the file itself: kept whole, never parsed,
    // even when it reads as the service's errors.
    void jsonTypedDownloadPastTheJsonBoundIsTheFile()
    {
        // The call sets the new bound and returns the former one, which is kept for putting back.
        const utils::ReplyBound bound = utils::setReplyBound(utils::AnswerKind::Json, {64 * 1024, 64 * 1024});
        // A shared_ptr runs its deleter even when it holds a null pointer, so the former bound is
        // restored however the test ends, including the early return of a failed QVERIFY. The
        // bound is copied because the deleter runs last.
        const std::shared_ptr<void> restore(nullptr, [bound](void*) {
            utils::setReplyBound(utils::AnswerKind::Json, bound);
        });
        QByteArray body = errorsBody({"output_not_ready"});
        // Blanks after the closing brace are still valid JSON, so the body would parse as errors.
        // Its size alone, over 102400 bytes against a bound of 65536, makes it a file.
        body += QByteArray(100 * 1024, ' ');
        standin.service.route("GET", "/v1/testing/large-json", [body](const standin::RecordedRequest&) {
            return standin::Reply::raw(200, body, "application/json");
        });
        const auto result = download("/v1/testing/large-json");
        QVERIFY(result);
        QVERIFY(!result->isError());
        QVERIFY(result->apiErrors.isEmpty());
        QVERIFY(result->output);
        QVERIFY(result->output->readAll() == body);
        QVERIFY(!LogCapture::has("[GetConversionOutputRequest] Received error:"));
    }

    void downloadOfAnEmptyBody()
    {
        standin.service.route("GET", "/v1/testing/empty", [](const standin::RecordedRequest&) {
            return standin::Reply::empty(200);
        });
        const auto result = download("/v1/testing/empty");
        QVERIFY(result);
        QVERIFY(result->output);
        QVERIFY(result->output->readAll().isEmpty());
        // An empty body still gives an output object, but one that is not valid. This is logged,
        // while the result counts as completed and not as an error.
        QVERIFY(!result->output->isValid());
        QVERIFY(!result->isError());
        QVERIFY(result->isCompleted());
        QVERIFY(LogCapture::has("[GetConversionOutputRequest] Received invalid results:"));
    }

    void failedDownloadKeepsNoBytes()
    {
        standin::Fault drop;
        drop.dropConnection = true;
        standin.service.setFault("GET", "/v1/testing/dropped", drop);
        const auto result = download("/v1/testing/dropped");
        QVERIFY(result);
        QVERIFY(result->netError.isError());
        // There is no output object at all here, unlike after an empty body, where one exists
        // without content.
        QVERIFY(!result->output);
        QVERIFY(result->isError());
    }

    // A download is whole or fails: cut half-way (sent compressed when the
    // client accepts it, as most servers do) it keeps no bytes; whole, it
    // keeps every byte, however many pieces it came in.
    void downloadIsWholeOrFails_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("cut");
        // The small body can arrive in one piece while the large one needs many, so both ways of
        // reaching the end, and of being cut off before it, are covered.
        QTest::newRow("small, cut") << 58 << true;
        QTest::newRow("large, cut") << 3 * 1024 * 1024 << true;
        QTest::newRow("small, whole") << 58 << false;
        QTest::newRow("large, whole") << 3 * 1024 * 1024 << false;
    }

    void downloadIsWholeOrFails()
    {
        QFETCH(int, size);
        QFETCH(bool, cut);
        QByteArray body;
        // The number at the start of each line makes every part of the body different, so a lost,
        // doubled or swapped piece shows up.
        for (int line = 0; body.size() < size; ++line)
            body += QByteArray::number(line) + " Some converted text with $x^2$.\n";
        // The loop stops after the first line that reaches the size, so it can overshoot. For 58
        // bytes it adds two lines of 34, 68 in all, and the last 10 are cut off.
        body.truncate(size);
        standin.service.route("GET", "/v1/testing/whole", [body](const standin::RecordedRequest&) {
            return standin::Reply::raw(200, body, "text/markdown; charset=utf-8");
        });
        if (cut) {
            standin::Fault fault;
            fault.cutHalfway = true;
            standin.service.setFault("GET", "/v1/testing/whole", fault);
        }
        // The fault is set by now, and the same path serves the cut and the whole case.
        const auto result = download("/v1/testing/whole");
        QVERIFY(result);
        if (cut) {
            QVERIFY(result->isError());
            QVERIFY(result->netError.isError());
            QVERIFY(!result->output);
            QVERIFY(LogCapture::has("[GetConversionOutputRequest] Net error:"));
        } else {
            QVERIFY(!result->isError());
            QVERIFY(result->output);
            QCOMPARE(result->output->size(), qint64(body.size()));
            QVERIFY(result->output->readAll() == body);
        }
        // The way it holds: the answer is asked for uncompressed.
        QCOMPARE(standin.lastRequest().header("Accept-Encoding"), QByteArray("identity"));
    }

    void exportUpload_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("fromFile");
        // Three full blocks and 2 bytes more leave a remainder of 2 when divided by 3, whatever
        // the block size is, so the Base64 text ends in one padding sign.
        QByteArray varied(3 * Base64JsonBody::kSourceBlock + 2, Qt::Uninitialized);
        for (int i = 0; i < varied.size(); ++i)
            varied[i] = char(i * 7 % 251);
        // Each set of bytes is sent twice, once from memory and once from a file, and both must
        // give the same body and the same stored export.
        for (const bool fromFile : {false, true}) {
            const char* from = fromFile ? ", from a file" : "";
            // The length is given because the bytes contain a zero: read as a plain C string, they
            // would end after the first 4.
            QTest::addRow("bytes%s", from) << QByteArray("PK\x03\x04\x00\xff binary", 13) << fromFile;
            QTest::addRow("empty%s", from) << QByteArray() << fromFile;
            QTest::addRow("large%s", from) << QByteArray(400000, 'z') << fromFile;
            QTest::addRow("several blocks, not a multiple of 3%s", from) << varied << fromFile;
        }
    }

    void exportUpload()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, fromFile);
        UploadFileRequest request(&standin.network, standin.token);
        QSignalSpy progress(&request, &UploadFileRequest::progress);
        QSignalSpy spy(&request, &Request::finished);
        // The folder is declared outside the branch, so the file stays on disk until the upload is
        // over.
        QTemporaryDir folder;
        if (fromFile) {
            QFile file(folder.filePath("paper.zip"));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
            // Closing writes out what QFile still buffers, so the request finds the complete file.
            file.close();
            request.execFile(file.fileName());
        } else {
            request.exec(data);
        }
        const auto result = answer<UploadFileResult>(spy);
        QVERIFY(result);
        QVERIFY(!result->isError());
        QVERIFY(result->isCompleted());
        const standin::RecordedRequest sent = standin.lastRequest();
        QCOMPARE(sent.path, QString("/v1/export/upload"));
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        QCOMPARE(sent.json().value("data"), QJsonValue(QString::fromLatin1(data.toBase64())));
        QVERIFY(!sent.body.contains("\\n")); // Base64 without line breaks

        // The last part of the path in the returned address is the id under which the service
        // stored the export.
        const QString id = QUrl(result->url).path().section('/', -1);
        auto guard = standin.state.lock();
        QCOMPARE(standin.state.area<standin::DocumentArea>().exports.value(id).data, data);
        // Progress is checked for bodies over 1000 bytes; for the tiny and empty ones nothing is
        // required of it.
        if (data.size() > 1000) {
            QVERIFY(!progress.isEmpty());
            QCOMPARE(progress.last().first().toInt(), 100);
        }
    }

    // A file that cannot be read is not sent; the answer says why.
    void exportUploadOfAMissingFile()
    {
        UploadFileRequest request(&standin.network, standin.token);
        QSignalSpy spy(&request, &Request::finished);
        // The folder does not exist, so the file cannot be opened.
        request.execFile(QDir::tempPath() + "/no-such-folder/paper.zip");
        QVERIFY(spy.isEmpty()); // answered as a reply would be, later
        const auto result = answer<UploadFileResult>(spy);
        QVERIFY(result);
        QVERIFY(result->isError());
        // The text is a fixed beginning followed by the reason the system gives for the failed
        // open.
        QCOMPARE(result->netError.userText(),
                 QString("The file to upload could not be read: No such file or directory"));
        // Every recorded request is looked at, not just the last, so an upload sent at any moment
        // of the test is noticed.
        for (const standin::RecordedRequest& sent : standin.service.requests())
            QVERIFY(sent.path != "/v1/export/upload");
    }

    // The body read in pieces of any size and from any place is the body
    // made whole at once.
    void exportBodyReadInPieces_data()
    {
        QTest::addColumn<int>("size");
        // Sizes 1, 2 and 3 give two, one and no padding signs, and 4 starts a second group. The
        // others lie just below, on and just above the end of a block, where a carried-over
        // remainder could go wrong.
        for (const int size : {0, 1, 2, 3, 4, int(Base64JsonBody::kSourceBlock) - 1, int(Base64JsonBody::kSourceBlock),
                               int(Base64JsonBody::kSourceBlock) + 1, 3 * int(Base64JsonBody::kSourceBlock) + 5})
            QTest::addRow("%d bytes", size) << size;
    }

    void exportBodyReadInPieces()
    {
        QFETCH(int, size);
        QByteArray data(size, Qt::Uninitialized);
        // As 13 is odd, 256 bytes in a row take each value from 0 to 255 once, so the Base64 text
        // is not uniform.
        for (int i = 0; i < size; ++i)
            data[i] = char(i * 13 % 256);
        // This is the body with an empty string, into which the encoded data is to go. For the
        // bytes of "abc" the value becomes "YWJj"; 4 bytes become 8 characters.
        const QByteArray empty = QJsonDocument(QJsonObject{{"data", ""}}).toJson(QJsonDocument::Indented);
        const QByteArray whole = QJsonDocument(QJsonObject{{"data", QString::fromLatin1(data.toBase64())}})
                                     .toJson(QJsonDocument::Indented);
        auto source = std::make_unique<QBuffer>();
        source->setData(data);
        // The source is opened before it is handed over, because the body takes ownership and the
        // test cannot reach it through this pointer afterwards.
        QVERIFY(source->open(QIODevice::ReadOnly));
        Base64JsonBody body(empty, std::move(source));
        // A device that is not sequential has a size before anything is read and can be read again
        // from the start; the loops below use both.
        QVERIFY(!body.isSequential());
        QCOMPARE(body.size(), qint64(whole.size()));
        // 7 and 65539 are not multiples of 4, so those reads end inside a group of four Base64
        // characters; 1 does so nearly every time.
        for (const int piece : {1, 7, 4096, 65536 + 3}) {
            QVERIFY(body.reset());
            QByteArray read;
            while (!body.atEnd()) {
                const QByteArray got = body.read(piece);
                // An empty read before the end would keep this loop going forever, so it fails the
                // test.
                QVERIFY(!got.isEmpty());
                read += got;
            }
            QCOMPARE(read, whole);
        }
        // The positions cover the start, the JSON in front of the data, two places further in, the
        // closing characters and the very end.
        for (const qint64 at : {qint64(0), qint64(5), qint64(whole.size() / 2), qint64(whole.size() / 3 + 1),
                                qint64(whole.size() - 3), qint64(whole.size())}) {
            QVERIFY(body.seek(at));
            // Fewer than 100 bytes may be left: 3 bytes before the end both sides give 3, and at
            // the end both give none.
            QCOMPARE(body.read(100), whole.mid(int(at), 100));
        }
    }

    // Read as the network reads it, the body holds a piece of the file at
    // a time: it reads no more of the file at once than the piece asked for
    // encodes, and no further than a block past what it has given.
    void exportBodyHoldsABlockAtATime()
    {
        const qint64 block = Base64JsonBody::kSourceBlock;
        const qint64 piece = 16 * 1024;
        // One byte past 20 blocks makes the last block as short as it can be.
        const QByteArray data(int(20 * block + 1), 'q');
        const QByteArray empty = QJsonDocument(QJsonObject{{"data", ""}}).toJson(QJsonDocument::Compact);
        auto source = std::make_unique<WatchedSource>();
        // Ownership moves into the body below, so this plain pointer is the test's way to the
        // counters; it stays valid as long as the body lives.
        WatchedSource* watched = source.get();
        source->setData(data);
        // With buffering, QIODevice would fetch its own larger portions from the source, and the
        // counters would show those and not what the body asks for.
        QVERIFY(source->open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        Base64JsonBody body(empty, std::move(source));
        qint64 given = 0;
        while (!body.atEnd()) {
            const QByteArray got = body.read(piece);
            QVERIFY(!got.isEmpty());
            given += got.size();
            // Four characters carry 3 bytes, so 16384 characters need 12288. The 3 added allow for
            // a piece that begins inside a group, which makes the bound 12291.
            QVERIFY2(watched->mostAtOnce <= piece / 4 * 3 + 3, QByteArray::number(watched->mostAtOnce));
            // After the first piece of 16384 characters the file may have been read up to byte
            // 12288 plus one block. The JSON around the data counts as given too, which loosens
            // the bound by a few bytes.
            QVERIFY2(watched->furthest <= given * 3 / 4 + block,
                     qPrintable(QString("%1 read for %2 given").arg(watched->furthest).arg(given)));
        }
        QCOMPARE(given, body.size());
        // The last byte of the file was reached, so the bounds above were not met by leaving
        // something out.
        QCOMPARE(watched->furthest, qint64(data.size()));
    }

    void exportUploadReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("log");
        QTest::newRow("url") << QByteArray("{\"url\": \"https://files.example/x.zip\"}")
                             << "https://files.example/x.zip" << "";
        // An address that is present but empty is logged as an invalid result, separately from one
        // that is missing.
        QTest::newRow("empty url") << QByteArray(R"({"url": ""})") << "" << "Received invalid results:";
        // A value that is not a string is treated as if the address were missing.
        QTest::newRow("number") << QByteArray(R"({"url": 5})") << "" << "Response doesn't contain uploaded file url:";
        QTest::newRow("missing") << QByteArray(R"({})") << "" << "Response doesn't contain uploaded file url:";
    }

    void exportUploadReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, url);
        QFETCH(QString, log);
        standin.answerExactly("POST", "/v1/export/upload", body);
        UploadFileRequest request(&standin.network, standin.token);
        QSignalSpy spy(&request, &Request::finished);
        request.exec("abc");
        const auto result = answer<UploadFileResult>(spy);
        QVERIFY(result);
        QCOMPARE(result->url, url);
        // In these rows the address decides: without one the result is an error.
        QCOMPARE(result->isError(), url.isEmpty());
        if (!log.isEmpty())
            QVERIFY(LogCapture::has("[UploadFileRequest] " + log));
    }

    void errorPolicies_data()
    {
        // The column ids holds what the service sends and kept what the result must still hold;
        // the log column tells which branch was taken.
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QString>("log");
        const QStringList none;
        // The log line follows from the rate limit id, though the status is 404. Polling keeps the
        // other entry as well.
        QTest::newRow("poll 404 rate limit") << "poll" << 404 << QStringList{"too_many_requests_minute", "x"}
                                             << QStringList{"too_many_requests_minute", "x"} << "Found 429.";
        QTest::newRow("poll 404 other") << "poll" << 404 << QStringList{"a", "b"} << QStringList{"a", "b"}
                                        << "Net error:";
        QTest::newRow("poll 403 max limit") << "poll" << 403 << QStringList{"pdf_page_max_limit", "y"}
                                            << QStringList{"pdf_page_max_limit", "y"} << "Found 403.";
        QTest::newRow("poll 403 delinquent") << "poll" << 403 << QStringList{"delinquent_user"}
                                             << QStringList{"delinquent_user"} << "Net error:";
        // Under 400 polling drops the entries, while the export row with the same status keeps
        // them.
        QTest::newRow("poll 400") << "poll" << 400 << QStringList{"a"} << none << "Net error:";
        // A download keeps just the limit entry that it recognised and drops the one after it.
        QTest::newRow("download 403 max limit") << "download" << 403 << QStringList{"vuza_pro_max_limit", "z"}
                                                << QStringList{"vuza_pro_max_limit"} << "Found 403.";
        QTest::newRow("download 429") << "download" << 429 << QStringList{"too_many_requests_day", "z"}
                                      << QStringList{"too_many_requests_day"} << "Found 429.";
        QTest::newRow("download 404") << "download" << 404 << QStringList{"output_not_ready"} << none
                                      << "Net error:";
        QTest::newRow("export 400 rate limit") << "export" << 400 << QStringList{"too_many_requests_month"}
                                               << QStringList{"too_many_requests_month"} << "Found 429.";
        // An export keeps each entry of a 400 answer, even without a limit among them.
        QTest::newRow("export 400 other") << "export" << 400 << QStringList{"invalid_data", "q"}
                                          << QStringList{"invalid_data", "q"} << "Net error:";
        QTest::newRow("export 403 max limit") << "export" << 403 << QStringList{"pdf_page_max_limit"}
                                              << QStringList{"pdf_page_max_limit"} << "Found 403.";
        QTest::newRow("create 403 every entry") << "create" << 403 << QStringList{"a", "b"}
                                                << QStringList{"a", "b"} << "Net error:";
        // Creation has no special treatment of limits: the id is kept like any other, and the log
        // shows the plain network error where a download would log "Found 429."
        QTest::newRow("create 429 every entry") << "create" << 429 << QStringList{"too_many_requests_day"}
                                                << QStringList{"too_many_requests_day"} << "Net error:";
        QTest::newRow("create 400") << "create" << 400 << QStringList{"a"} << none << "Net error:";
    }

    void errorPolicies()
    {
        QFETCH(QString, request);
        QFETCH(int, status);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, kept);
        QFETCH(QString, log);
        std::unique_ptr<Request> sent;
        if (request == "poll") {
            // The answer is set up before the request is sent, here and in the other branches, for
            // the route's pattern and not for the exact path.
            standin.answerErrors("GET", "/v1/conversions/{id}", status, ids);
            // exec() takes different arguments in each class, so it is called through the concrete
            // type, while the base pointer owns the request and serves the shared check at the
            // end.
            auto* get = new GetConversionRequest(&standin.network, standin.token);
            sent.reset(get);
            get->exec("c1");
        } else if (request == "download") {
            standin.answerErrors("GET", "/v1/conversions/{id}/outputs/{format}", status, ids);
            auto* get = new GetConversionOutputRequest(&standin.network, standin.token);
            sent.reset(get);
            get->exec("/v1/conversions/c1/outputs/docx");
        } else if (request == "export") {
            standin.answerErrors("POST", "/v1/export/upload", status, ids);
            auto* up = new UploadFileRequest(&standin.network, standin.token);
            sent.reset(up);
            up->exec("data");
        } else {
            // Whatever is not one of the three names above is taken as a creation, so a misspelt
            // name in a row would end up here.
            standin.answerErrors("POST", "/v1/conversions", status, ids);
            auto* create = new CreateConversionRequest(&standin.network, standin.token);
            sent.reset(create);
            create->exec("p", "f", "md");
        }
        // Connecting after exec() is early enough: the network's answer is delivered by the event
        // loop, which does not run between the two.
        QSignalSpy spy(sent.get(), &Request::finished);
        // The class name is passed along because the log lines begin with it, so one helper can
        // check the four kinds of request.
        verifyFailedAnswer(spy, sent->className(), kept, log);
    }
};

VELQUOR_TEST_MAIN(TestConversionRequests)
#include "tst_conversionrequests.moc"
