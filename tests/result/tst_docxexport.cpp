// The DOCX export's decisions: what each reply of the chain leads to, with
// its log line and remote log, the output's path, the free "Doc%1.docx"
// name, and the write that either puts the whole document under a free
// name or leaves nothing.
#include "apihandler.h"
#include "conversionoutputresult.h"
#include "conversionresult.h"
#include "docxexport.h"
#include "filesizelimit.h"
#include "testmain.h"
#include "umaskscope.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <memory>

using docxexport::Action;
using VelquorAPI::ResultPtr;

// Feeds hand-built replies to the decision functions of the export chain and runs its file writing
// in temporary folders, so no slot needs a network. The builders below make the replies, and table
// rows pair each with the expected action, log line and remote log flag. The later slots call save
// directly and then compare the returned path, the contents and the whole folder listing. The two
// types are declared to Qt's meta-type system because the test tables carry them as columns.
Q_DECLARE_METATYPE(docxexport::Action)
Q_DECLARE_METATYPE(VelquorConversionPtr)

namespace {

// Shared by the reply builders and the expected log lines, so both sides of a comparison change
// together.
const QString kNetworkText = QStringLiteral("Connection closed");

// Both maps are keyed by format name. Without the second argument the job has statuses but no
// output paths.
VelquorConversionPtr job(const QMap<QString, QString>& statuses, const QMap<QString, QString>& outputs = {})
{
    auto conversion = std::make_shared<VelquorConversion>();
    conversion->id = QStringLiteral("job-1");
    conversion->conversionStatus = statuses;
    conversion->outputFormats = outputs;
    return conversion;
}

// A null conversion is allowed and stands for a reply without a job. A net code of 0 leaves
// netError as constructed. The two kinds of error are independent, so one reply can carry both,
// which the rows on precedence rely on.
ResultPtr conversionReply(const VelquorConversionPtr& conversion, int netCode = 0,
                          const QStringList& errorMessages = {})
{
    auto result = std::make_shared<VelquorAPI::ConversionResult>();
    result->conversion = conversion;
    if (netCode)
        result->netError = VelquorAPI::NetError{netCode, kNetworkText};
    for (const QString& message : errorMessages)
        result->apiErrors.append(VelquorAPI::ApiError{QStringLiteral("some_id"), message});
    return result;
}

// A failed reply that the service answered, with its HTTP status.
ResultPtr answered(ResultPtr result, int status, const QString& reason, const QString& message = QString())
{
    // The reply behind the shared pointer is changed in place, and the net code set by the builder
    // stays. A row can thus hold Qt's code 401 and HTTP status 500 at once and show which one
    // reaches the log line.
    result->netError.status = status;
    result->netError.reason = reason;
    result->netError.serviceMessage = message;
    return result;
}

// Builds three shapes of reply: an output backed by a temporary file, an output object without a
// file when the data is null, and no output at all when withOutput is false. In the last case the
// data argument is ignored.
ResultPtr outputReply(const QByteArray& data, bool withOutput = true, int netCode = 0,
                      const QStringList& errorMessages = {})
{
    auto result = std::make_shared<VelquorAPI::ConversionOutputResult>();
    // The test is isNull, not isEmpty: QByteArray("") is empty but not null, so it goes on to the
    // file branch and becomes a valid document of zero bytes.
    if (withOutput && data.isNull()) {
        result->output = std::make_shared<VelquorConversionOutput>();
    } else if (withOutput) {
        auto file = std::make_unique<QTemporaryFile>();
        if (file->open())
            file->write(data);
        result->output = std::make_shared<VelquorConversionOutput>(std::move(file));
    }
    if (netCode)
        result->netError = VelquorAPI::NetError{netCode, kNetworkText};
    for (const QString& message : errorMessages)
        result->apiErrors.append(VelquorAPI::ApiError{QStringLiteral("some_id"), message});
    return result;
}

// Hidden and system files are listed too, so a leftover temporary file with a leading dot makes a
// comparison fail. Sorting by name gives the lists a fixed order; folders are left out.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The marker keeps a file that cannot be opened from comparing equal to an empty one.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

// Run as a child process by aWriteFailingMidwayLeavesNothing, which keeps the file size limit away
// from the other tests. The folder comes in through the FOLDER variable and already holds
// Doc1.docx, hence the expected Doc2.docx. The parent checks the exit code, then looks at what is
// left in the folder.
VELQUOR_CHILD_CASE(docxWriteFailsMidway)
{
    CHILD_VERIFY(limitFileSize(4096));
    // 100000 bytes against a limit of 4096: the file can be started but not finished.
    const docxexport::Saved saved = docxexport::save(qEnvironmentVariable("FOLDER"), QByteArray(100000, 'd'));
    CHILD_VERIFY(!saved.ok);
    // A failed save still reports the path it was trying to write.
    CHILD_COMPARE(saved.path, qEnvironmentVariable("FOLDER") + "/Doc2.docx");
    CHILD_VERIFY(!saved.error.isEmpty());
    return 0;
}

class TestDocxExport : public QObject
{
    Q_OBJECT

private slots:
    void createReply_data()
    {
        QTest::addColumn<ResultPtr>("result");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("logLine");

        const auto running = job({{"docx", "processing"}});
        QTest::newRow("a job") << conversionReply(running) << Action::PollAgain << "";
        // The first reply does not lead straight to a download, even when the status is already
        // completed.
        QTest::newRow("a finished job is polled first") << conversionReply(job({{"docx", "completed"}}))
                                                        << Action::PollAgain << "";
        QTest::newRow("another kind of result") << outputReply("x") << Action::Fail << "Invalid request result";
        // A null pointer has to be tolerated and is treated like a reply of the wrong type.
        QTest::newRow("no result") << ResultPtr() << Action::Fail << "Invalid request result";
        // From here on the step fails with an empty log line, unlike the same errors in the poll
        // step, which do produce one.
        QTest::newRow("network error") << conversionReply(running, 3) << Action::Fail << "";
        QTest::newRow("service errors") << conversionReply(running, 0, {"Too many"}) << Action::Fail << "";
        QTest::newRow("no job") << conversionReply(nullptr) << Action::Fail << "";
    }

    void createReply()
    {
        QFETCH(ResultPtr, result);
        const docxexport::Step step = docxexport::afterCreate(result);
        QTEST(step.action, "action");
        QTEST(step.logLine, "logLine");
        QVERIFY(!step.remoteLog);
    }

    void pollReply_data()
    {
        QTest::addColumn<ResultPtr>("result");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<bool>("remoteLog");

        // Several rows share this job. That works because answered() writes to the reply around it
        // and leaves the job itself alone.
        const auto running = job({{"docx", "processing"}});
        const auto done = job({{"docx", "completed"}}, {{"docx", "/v1/conversions/job-1/outputs/docx"}});
        QTest::newRow("still at work") << conversionReply(running) << qint64(0) << Action::PollAgain << "" << false;
        // With the bound of 120000 ms passed in pollReply, 119999 still polls again while exactly
        // 120000 fails: the bound itself counts as too late.
        QTest::newRow("queued, just before the bound")
            << conversionReply(job({{"docx", "queued"}})) << qint64(119999) << Action::PollAgain << "" << false;
        QTest::newRow("completed") << conversionReply(done) << qint64(5000) << Action::Download << "" << false;
        // A completed status wins over the time limit, so a job found finished at 500000 ms is
        // still downloaded.
        QTest::newRow("completed after the bound")
            << conversionReply(done) << qint64(500000) << Action::Download << "" << false;
        QTest::newRow("the bound reached")
            << conversionReply(running) << qint64(120000) << Action::Fail << "Conversion not completed after 120 s"
            << true;
        QTest::newRow("status error") << conversionReply(job({{"docx", "error"}})) << qint64(0) << Action::Fail
                                      << "Conversion failed, status: error" << true;
        // One failed format fails the job although docx itself is completed, so the check has to
        // look beyond the docx status.
        QTest::newRow("status failed")
            << conversionReply(job({{"docx", "completed"}, {"pdf", "failed"}}), 0) << qint64(0) << Action::Fail
            << "Conversion failed, status: failed" << true;
        QTest::newRow("another kind of result")
            << outputReply("x") << qint64(0) << Action::Fail << "Invalid request result" << false;
        // The reply has service messages and net code 203 together. The messages win, each ended
        // by a line break, and nothing goes to the remote log.
        QTest::newRow("service errors first")
            << conversionReply(running, 203, {"First", "Second"}) << qint64(0) << Action::Fail
            << "First\nSecond\n" << false;
        // Without an HTTP status the line falls back to Qt's numeric code and error text.
        QTest::newRow("network error")
            << conversionReply(running, 401) << qint64(0) << Action::Fail
            << "Poll conversion failed, net error: 401 " + kNetworkText << true;
        // Qt's code for an answer of 500 is 401: the line says the status.
        QTest::newRow("the service answered 500")
            << answered(conversionReply(running, 401), 500, "Internal Server Error") << qint64(0)
            << Action::Fail << "Poll conversion failed, net error: HTTP 500 Internal Server Error" << true;
        QTest::newRow("the service answered 503 with a message")
            << answered(conversionReply(running, 403), 503, "Service Unavailable", "Converter paused.")
            << qint64(0) << Action::Fail
            << "Poll conversion failed, net error: HTTP 503 Service Unavailable: Converter paused." << true;
        QTest::newRow("no job") << conversionReply(nullptr) << qint64(0) << Action::Fail
                                << APIHandler::kGenericErrorText << false;
    }

    void pollReply()
    {
        QFETCH(ResultPtr, result);
        QFETCH(qint64, elapsedMs);
        const docxexport::Step step = docxexport::afterPoll(result, elapsedMs, 120000);
        QTEST(step.action, "action");
        QTEST(step.logLine, "logLine");
        QTEST(step.remoteLog, "remoteLog");
    }

    void downloadReply_data()
    {
        QTest::addColumn<ResultPtr>("result");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<bool>("remoteLog");

        QTest::newRow("a document") << outputReply("PK\x03\x04") << Action::Save << "" << false;
        // Zero bytes count as a document here, in contrast to the next row, where the output
        // object has no file behind it.
        QTest::newRow("an empty document") << outputReply(QByteArray("")) << Action::Save << "" << false;
        QTest::newRow("null data") << outputReply(QByteArray()) << Action::Fail << "Conversion output is not valid"
                                   << false;
        QTest::newRow("another kind of result") << conversionReply(job({{"docx", "completed"}})) << Action::Fail
                                                << "Invalid request result" << false;
        // No output is attached, so "x" is unused and the outcome depends on the service message
        // alone.
        QTest::newRow("service errors") << outputReply("x", false, 0, {"Expired"}) << Action::Fail << "Expired\n"
                                        << false;
        QTest::newRow("network error") << outputReply("x", false, 2) << Action::Fail
                                       << "Download conversion failed, net error: 2 " + kNetworkText << true;
        // Neither an error nor an output: the generic text is all there is to log.
        QTest::newRow("no output") << outputReply("x", false) << Action::Fail << APIHandler::kGenericErrorText
                                   << false;
    }

    void downloadReply()
    {
        QFETCH(ResultPtr, result);
        const docxexport::Step step = docxexport::afterDownload(result);
        QTEST(step.action, "action");
        QTEST(step.logLine, "logLine");
        QTEST(step.remoteLog, "remoteLog");
    }

    void outputPath_data()
    {
        QTest::addColumn<VelquorConversionPtr>("conversion");
        QTest::addColumn<QString>("path");
        const QString path = QStringLiteral("/v1/conversions/job-1/outputs/docx");
        // A path comes back when the docx status is completed and a docx output is listed. The
        // rows below each break one of these conditions and expect an empty string.
        QTest::newRow("completed") << job({{"docx", "completed"}}, {{"docx", path}}) << path;
        QTest::newRow("no job") << VelquorConversionPtr() << "";
        QTest::newRow("docx missing from the statuses") << job({{"pdf", "completed"}}, {{"docx", path}}) << "";
        QTest::newRow("no docx output") << job({{"docx", "completed"}}, {{"pdf", path}}) << "";
        QTest::newRow("docx still at work") << job({{"docx", "processing"}}, {{"docx", path}}) << "";
    }

    void outputPath()
    {
        QFETCH(VelquorConversionPtr, conversion);
        // Qt compares a null QString equal to an empty one, so either satisfies the rows that
        // expect no path.
        QTEST(docxexport::outputPath(conversion), "path");
    }

    void freeNames()
    {
        QTemporaryDir dir;
        QCOMPARE(docxexport::nextFreeName(dir.path()), QStringLiteral("Doc1.docx"));
        // A folder that does not exist has no names taken, so numbering starts at 1 without an
        // error.
        QCOMPARE(docxexport::nextFreeName(dir.filePath("missing")), QStringLiteral("Doc1.docx"));
        // Names are matched exactly: Doc02.docx and doc2.docx do not occupy number 2. With 1 and 3
        // taken, the lowest gap, 2, is chosen rather than the number after the highest.
        for (const char* name : {"Doc1.docx", "Doc3.docx", "Doc02.docx", "doc2.docx"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(docxexport::nextFreeName(dir.path()), QStringLiteral("Doc2.docx"));
        // A folder occupies a name just as a file does. With 2 now taken as well as 1 and 3, the
        // next free number is 4.
        QVERIFY(QDir(dir.path()).mkdir("Doc2.docx"));
        QCOMPARE(docxexport::nextFreeName(dir.path()), QStringLiteral("Doc4.docx"));
    }

    void savesUnderTheFreeName()
    {
        QTemporaryDir dir;
        for (const char* name : {"Doc1.docx", "Doc3.docx"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(name);
        }
        // The length is explicit because a plain C string would end at the inner zero byte. The 33
        // bytes are the 32 written characters, that zero included, plus the literal's closing
        // zero.
        const QByteArray data("PK\x03\x04 a document\0with a zero byte", 33);
        // A new file's usual 0666 without the bits of 0027 gives the 0640 expected below.
        // QTemporaryFile creates files as 0600, so a temporary file moved into place without a
        // mode change would fail the check.
        UmaskScope umask(0027);
        const docxexport::Saved saved = docxexport::save(dir.path(), data);
        QVERIFY2(saved.ok, qPrintable(saved.error));
        QCOMPARE(saved.path, dir.filePath("Doc2.docx"));
        QCOMPARE(contentOf(saved.path), data);
        // An export into the user's own folder has the mode the umask gives.
        QCOMPARE(UmaskScope::modeOf(saved.path), 0640);
        QCOMPARE(contentOf(dir.filePath("Doc1.docx")), QByteArray("Doc1.docx"));
        // The exact listing also shows that no temporary file stayed behind.
        QCOMPARE(filesIn(dir.path()), (QStringList{"Doc1.docx", "Doc2.docx", "Doc3.docx"}));

        // An empty document is a document.
        QVERIFY(docxexport::save(dir.path(), QByteArray("")).ok);
        // Doc1 to Doc3 are taken by now, so the empty document lands on number 4.
        QCOMPARE(QFileInfo(dir.filePath("Doc4.docx")).size(), 0);
    }

    // A document downloaded into the folder already is moved to the free
    // name, with the mode of the user's documents, never replacing a file.
    void aDownloadedDocumentIsMovedIntoPlace()
    {
        QTemporaryDir dir;
        QFile first(dir.filePath("Doc1.docx"));
        QVERIFY(first.open(QIODevice::WriteOnly));
        first.write("first");
        first.close();
        // The download sits in the destination folder under a hidden name. The listing at the end,
        // which includes hidden files, shows that it was moved and not copied.
        auto file = std::make_unique<QTemporaryFile>(dir.filePath(".velquor-download-XXXXXX.part"));
        QVERIFY(file->open());
        file->write("PK downloaded");
        VelquorConversionOutput output(std::move(file));
        UmaskScope umask(0027);
        QStringList tried;
        // The callback receives each candidate path just before the move. On the first call it
        // creates a file there, so the move to Doc2.docx must give way and the save goes on to
        // Doc3.docx.
        const docxexport::Saved saved = docxexport::save(dir.path(), output, [&](const QString& path) {
            tried.append(QFileInfo(path).fileName());
            if (tried.size() == 1) {
                QFile other(path);
                // Inside the lambda a failing QVERIFY records the failure and returns from the
                // lambda alone; the test function runs on. The lambda must therefore return void.
                QVERIFY(other.open(QIODevice::WriteOnly));
                other.write("other program");
            }
        });
        QVERIFY2(saved.ok, qPrintable(saved.error));
        QCOMPARE(tried, (QStringList{"Doc2.docx", "Doc3.docx"}));
        QCOMPARE(saved.path, dir.filePath("Doc3.docx"));
        QCOMPARE(contentOf(saved.path), QByteArray("PK downloaded"));
        QCOMPARE(UmaskScope::modeOf(saved.path), 0640);
        QCOMPARE(contentOf(dir.filePath("Doc2.docx")), QByteArray("other program"));
        QCOMPARE(filesIn(dir.path()), (QStringList{"Doc1.docx", "Doc2.docx", "Doc3.docx"}));
    }

    void aNameTakenMeanwhileIsNeverReplaced()
    {
        QTemporaryDir dir;
        QStringList tried;
        // The same race for a document given as bytes: the callback takes Doc1.docx and Doc2.docx
        // in turn, and the third attempt finds its name free.
        const docxexport::Saved saved =
            docxexport::save(dir.path(), QByteArray("new"), [&](const QString& path) {
                tried.append(QFileInfo(path).fileName());
                // Another program takes the name just before the move, twice.
                if (tried.size() <= 2) {
                    QFile other(path);
                    QVERIFY(other.open(QIODevice::WriteOnly));
                    other.write("other program");
                }
            });
        QVERIFY2(saved.ok, qPrintable(saved.error));
        QCOMPARE(tried, (QStringList{"Doc1.docx", "Doc2.docx", "Doc3.docx"}));
        QCOMPARE(saved.path, dir.filePath("Doc3.docx"));
        QCOMPARE(contentOf(dir.filePath("Doc1.docx")), QByteArray("other program"));
        QCOMPARE(contentOf(dir.filePath("Doc2.docx")), QByteArray("other program"));
        QCOMPARE(contentOf(saved.path), QByteArray("new"));
        // The two lost attempts must leave no temporary files of their own.
        QCOMPARE(filesIn(dir.path()), (QStringList{"Doc1.docx", "Doc2.docx", "Doc3.docx"}));
    }

    void theFolderIsCreatedWhenMissing()
    {
        QTemporaryDir dir;
        // Two levels are missing, home and Downloads, so the whole path has to be created and not
        // just the last folder.
        const QString folder = dir.filePath("home/Downloads");
        const docxexport::Saved saved = docxexport::save(folder, QByteArray("doc"));
        QVERIFY2(saved.ok, qPrintable(saved.error));
        QCOMPARE(saved.path, folder + "/Doc1.docx");
        QCOMPARE(contentOf(saved.path), QByteArray("doc"));
    }

    void aFolderThatCannotBeMadeLeavesNothing()
    {
        QTemporaryDir dir;
        // A regular file stands where a parent folder would be needed, so creating the folder
        // fails whatever rights the test runs with.
        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString folder = dir.filePath("file/Downloads");
        const docxexport::Saved saved = docxexport::save(folder, QByteArray("doc"));
        QVERIFY(!saved.ok);
        // The name is still worked out for the missing folder, so the failure can report a full
        // path.
        QCOMPARE(saved.path, folder + "/Doc1.docx");
        QVERIFY(!saved.error.isEmpty());
        QCOMPARE(filesIn(dir.path()), QStringList{"file"});
    }

    void aWriteFailingMidwayLeavesNothing()
    {
        QTemporaryDir dir;
        // Takes the first name, so the child's write goes to Doc2.docx and this file shows whether
        // a failed save touches its neighbours.
        QFile first(dir.filePath("Doc1.docx"));
        QVERIFY(first.open(QIODevice::WriteOnly));
        first.write("kept");
        first.close();

        // The child starts from the full system environment, with the folder added as its one
        // input from this test.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("FOLDER", dir.path());
        // The name must match the one given to VELQUOR_CHILD_CASE above.
        const ChildResult result = ChildProcess::run("docxWriteFailsMidway", environment);
        // The child's own output becomes the failure message, since its checks report nothing here
        // directly.
        QVERIFY2(result.exitCode == 0, result.output.constData());
        // No partial Doc2.docx and no hidden temporary file may remain after the broken write.
        QCOMPARE(filesIn(dir.path()), QStringList{"Doc1.docx"});
        QCOMPARE(contentOf(dir.filePath("Doc1.docx")), QByteArray("kept"));
    }
};

// The moc file included after this is needed because the Q_OBJECT class is defined in a source
// file and not in a header.
VELQUOR_TEST_MAIN(TestDocxExport)
#include "tst_docxexport.moc"
