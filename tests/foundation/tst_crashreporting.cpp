#include "testmain.h"

#include "appdirs.h"
#include "buildrevision.h"
#include "crashreportclient.h"
#include "crashreporting.h"
#include "fatalsignals.h"
#include "minidumpwriter.h"
#include "serveraddresses.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "standinservice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <vector>

using standin::Reply;

namespace {

// An envelope file: header line, item header line, event payload line.
struct Envelope
{
    QJsonObject header;
    QJsonObject item;
    QJsonObject event;
};

// Content with fewer than three lines gives three empty objects, and a line that is not JSON gives
// an empty one, so a damaged file shows up as a failed comparison in the caller. The test is for
// at least three because a newline at the end adds an empty fourth part to the split.
Envelope readEnvelope(const QByteArray& bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    Envelope envelope;
    if (lines.size() >= 3) {
        envelope.header = QJsonDocument::fromJson(lines.at(0)).object();
        envelope.item = QJsonDocument::fromJson(lines.at(1)).object();
        envelope.event = QJsonDocument::fromJson(lines.at(2)).object();
    }
    return envelope;
}

// Sorted by file name. The names are event ids, so the first entry need not be the event captured
// first. A folder that does not exist gives an empty list.
QStringList envelopeFiles(const QString& folder)
{
    return QDir(folder).entryList({"*.envelope"}, QDir::Files, QDir::Name);
}

// A file that cannot be opened reads as empty, which callers notice when they compare the content.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Only "abort" raises SIGABRT. Any other text, also that of an unset variable, ends in the write
// through a null pointer and so in SIGSEGV.
void crashNow(const QByteArray& how)
{
    const rlimit noCore{0, 0}; // a test crash leaves no core file behind
    setrlimit(RLIMIT_CORE, &noCore);
    if (how == "abort")
        std::abort();
    // Pointing to volatile makes the store a side effect; a plain store that nobody reads could be
    // dropped and the process would live on.
    volatile int* nothing = nullptr;
    *nothing = 1;
}

// Recursion that ends only with the stack, and that the compiler cannot
// turn into a loop.
volatile bool keepRecursing = true;

// The addition after the recursive call keeps that call out of tail position, so each level needs
// a frame of its own.
int overflowStack(int depth)
{
    // Sets the pace: at 1 KiB or more a level, a stack of 8 MiB is used up after at most 8192
    // calls, long before depth could overflow.
    volatile char frame[1024];
    // The remainder keeps the index inside the frame, for example depth 1025 writes byte 1. The
    // write makes every level really touch its part of the stack.
    frame[depth % sizeof frame] = static_cast<char>(depth);
    if (!keepRecursing)
        return frame[0];
    return overflowStack(depth + 1) + frame[0];
}

void overflowStackNow()
{
    // The limit belongs to the process and not to the thread, so setting it from a worker thread
    // covers the whole child.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    overflowStack(0);
}

// Leaves captureCrashes at its default, which the crash cases count on to have the crash handlers
// installed. It sets no dsn, as the envelope has to stay in the folder for the parent to read.
bool initClientForCrash(int maxBreadcrumbs = 100)
{
    CrashReportOptions options;
    options.databasePath = qEnvironmentVariable("DATABASE_FOLDER");
    options.release = "crash-test";
    options.maxBreadcrumbs = maxBreadcrumbs;
    return CrashReportClient::init(options);
}

} // namespace

// The crash-file writer in a process that really crashes.
VELQUOR_CHILD_CASE(crashWithDumpWriter)
{
    // Must still be in scope when the crash comes: the handlers are installed only while a writer
    // exists, as dumpPathOnlyWithWriter checks.
    MiniDumpWriter writer(qEnvironmentVariable("DUMP_FOLDER"));
    crashNow(qgetenv("CRASH_HOW"));
    // Reached only if the crash did not end the process; the parent then sees a normal exit and
    // fails on its check of crashed.
    return 0;
}

// The client's own crash envelope in a process that really crashes.
VELQUOR_CHILD_CASE(crashWithClient)
{
    CrashReportOptions options;
    options.databasePath = qEnvironmentVariable("DATABASE_FOLDER");
    options.release = "crash-test";
    CHILD_VERIFY(CrashReportClient::init(options));
    // The tag, user and breadcrumb are set before the crash so that the parent can look for them
    // in the envelope. They must match the values in realCrashWritesClientEnvelope.
    CrashReportClient::setTag("revision", "r1");
    CrashReportClient::setUser(QJsonObject{{"email", "crash@velquor.example"}});
    CrashReportClient::addBreadcrumb(QJsonObject{{"message", "GET /v1/vuzas"}, {"category", "network"}});
    crashNow(qgetenv("CRASH_HOW"));
    return 0;
}

// A stack overflow, on the main thread or on a worker thread started the
// way the application starts its own.
VELQUOR_CHILD_CASE(overflowWithClient)
{
    CHILD_VERIFY(initClientForCrash());
    CrashReportClient::addBreadcrumb(QJsonObject{{"message", "deep"}, {"category", "recursion"}});
    // Does not return for "main", since the recursion ends the process. Any other value goes on to
    // the worker thread.
    if (qgetenv("OVERFLOW_WHERE") == "main")
        overflowStackNow();
    QThread* worker = QThread::create(&overflowStackNow);
    // Has to come before start(). Alternate signal stacks belong to a single thread, and with the
    // thread's normal stack used up a handler without one has no room to run, so the overflow
    // would leave no envelope.
    FatalSignals::prepareOnStart(worker);
    worker->start();
    worker->wait();
    return 0;
}

// Threads pile up breadcrumbs (and now and then change a tag) while one of
// them crashes.
VELQUOR_CHILD_CASE(crashAmidBreadcrumbs)
{
    // The parent checks the trail against this same limit of 50, so change both together.
    CHILD_VERIFY(initClientForCrash(50));
    std::atomic<int> added{0};
    std::vector<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it. added is shared by
        // reference, which holds because this function waits for the threads below and does not
        // leave before them.
        QThread* thread = QThread::create([t, &added] {
            for (int i = 0;; ++i) {
                // The fixed run of 200 letters makes a torn or mixed breadcrumb visible: the
                // parent's pattern asks for exactly that many.
                CrashReportClient::addBreadcrumb(
                    QJsonObject{{"message", QString("thread %1 breadcrumb %2 ").arg(t).arg(i) + QString(200, 'x')},
                                {"category", "stress"}});
                // True for i = 0 too, so thread 0 has set the tag before it can reach the crash
                // below. The parent relies on finding "round" in the envelope.
                if (i % 50 == 0)
                    CrashReportClient::setTag("round", QString::number(i));
                // Each breadcrumb is counted once: for thread 0 in this condition, for the others
                // in the last branch, because && skips the increment when t is not 0. Only thread
                // 0 crashes, at its first breadcrumb that finds the total above 4000. By then the
                // trail of 50 has been overwritten many times while the other threads are still
                // adding to it.
                if (t == 0 && ++added > 4000)
                    crashNow("segv");
                else if (t != 0)
                    ++added;
            }
        });
        FatalSignals::prepareOnStart(thread);
        threads.push_back(thread);
        thread->start();
    }
    // The threads loop without end, so this blocks until the crash takes the process down.
    for (QThread* thread : threads)
        thread->wait();
    return 0;
}

class TestCrashReporting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void clientScopeAndMessages();
    void clientBreadcrumbLimit();
    void clientWithoutDatabase();
    void uploadAtNextStart_data();
    void uploadAtNextStart();
    void emptyDsnSendsNothing();
    void unreachableServiceKeepsEnvelopes();
    void longAnswerIsTakenByItsHead();
    void shutdownKeepsTheRest();
    void initCrashReportingSetsTagsAndUser();
    void userAfterSignOut();
    void dumpPathOnlyWithWriter();
    void writeDumpCreatesExclusively();
    void realCrashWritesDumpOnce_data();
    void realCrashWritesDumpOnce();
    void realCrashWritesClientEnvelope();
    void stackOverflowIsReported_data();
    void stackOverflowIsReported();
    void crashAmidBreadcrumbsIsReadable();
    void threadsGetHandlerStacks();
    void crashTimeText_data();
    void crashTimeText();

private:
    // Built on each call because the port is known only once the service has started. The project
    // becomes part of the request path: dsn("7") leads to /api/7/envelope/.
    QString dsn(const QString& project = "42") const
    {
        return QString("http://0123456789abcdef0123456789abcdef@127.0.0.1:%1/%2").arg(service.port()).arg(project);
    }
    standin::StandinService service;
    // Read by the route handler at each request, so a test changes the answer by setting it,
    // without a new route. cleanup() puts it back to 200.
    int envelopeStatus = 200;
    // Makes the route answer with a long, slow body. It is read at each request and reset by
    // cleanup(), like the status.
    bool longAnswer = false;
};

void TestCrashReporting::initTestCase()
{
    QVERIFY(service.start());
    // The {project} part stands for whichever project the dsn names, so one route serves both
    // projects used here. Tests ask for the recorded requests with this same pattern.
    service.route("POST", "/api/{project}/envelope/", [this](const standin::RecordedRequest&) {
        Reply reply = Reply::json(QJsonObject{{"id", "accepted"}}, envelopeStatus);
        if (longAnswer) {
            // Far more than the status needs, slowly: 400 KiB over 20 s.
            reply.chunks = QList<QByteArray>();
            for (int i = 0; i < 100; ++i)
                reply.chunks.append(QByteArray(4096, 'x'));
            reply.chunkIntervalMs = 200;
        }
        return reply;
    });
}

// Runs after every test, also one that a failed check left early with its client still running;
// without it the next init() would return false. The shutdown comes first so that an upload still
// on its way cannot add a request after the list was cleared. It also runs when no client is left,
// so shutdown() has to bear that.
void TestCrashReporting::cleanup()
{
    CrashReportClient::shutdown();
    service.clearRequests();
    service.clearFaults();
    envelopeStatus = 200;
    longAnswer = false;
}

void TestCrashReporting::clientScopeAndMessages()
{
    QTemporaryDir dir;
    CrashReportOptions options;
    options.databasePath = dir.path();
    options.release = "Velquor test release";
    // Keeps the client from installing signal handlers in the test process itself; tests further
    // down check that none are installed.
    options.captureCrashes = false;
    QVERIFY(CrashReportClient::init(options));
    QVERIFY(CrashReportClient::isInitialized());
    QVERIFY(!CrashReportClient::init(options)); // one client per process
    QCOMPARE(CrashReportClient::envelopeFolder(), dir.path() + "/envelopes");

    CrashReportClient::setTag("revision", "main-1");
    CrashReportClient::setTag("revision", "main-2"); // replaced
    CrashReportClient::setUser(QJsonObject{{"email", QString::fromUtf8("jürgen@velquor.example")}});
    CrashReportClient::addBreadcrumb(QJsonObject{{"message", "POST /v1/logs"}, {"category", "network"}});

    const QString id = CrashReportClient::captureMessage(CrashReportClient::Level::Warning, "updater",
                                                         QString::fromUtf8("Update failed — ü"));
    QCOMPARE(id.size(), 32);
    const QStringList files = envelopeFiles(dir.path() + "/envelopes");
    // The event is on disk as soon as captureMessage returns, before any shutdown, and the
    // returned id is also the file name.
    QCOMPARE(files, QStringList{id + ".envelope"});
    const Envelope envelope = readEnvelope(readFile(dir.path() + "/envelopes/" + files.first()));
    QCOMPARE(envelope.header.value("event_id").toString(), id);
    QCOMPARE(envelope.item.value("type").toString(), QString("event"));
    QCOMPARE(envelope.event.value("event_id").toString(), id);
    QCOMPARE(envelope.event.value("level").toString(), QString("warning"));
    QCOMPARE(envelope.event.value("logger").toString(), QString("updater"));
    QCOMPARE(envelope.event.value("release").toString(), QString("Velquor test release"));
    QCOMPARE(envelope.event.value("message").toObject().value("formatted").toString(),
             QString::fromUtf8("Update failed — ü"));
    // The extra parentheses keep the preprocessor from taking the comma inside the braces for one
    // between macro arguments.
    QCOMPARE(envelope.event.value("tags").toObject(), (QJsonObject{{"revision", "main-2"}}));
    QCOMPARE(envelope.event.value("user").toObject().value("email").toString(),
             QString::fromUtf8("jürgen@velquor.example"));
    QCOMPARE(envelope.event.value("breadcrumbs").toArray().size(), 1);

    CrashReportClient::shutdown();
    QVERIFY(!CrashReportClient::isInitialized());
    // Without a client nothing is kept, and the empty id tells the caller so. The tags are gone as
    // well, so a later init() starts with a fresh scope.
    QCOMPARE(CrashReportClient::captureMessage(CrashReportClient::Level::Error, "", "after shutdown"), QString());
    QCOMPARE(CrashReportClient::scope().value("tags").toObject(), QJsonObject());
}

void TestCrashReporting::clientBreadcrumbLimit()
{
    QTemporaryDir dir;
    CrashReportOptions options;
    options.databasePath = dir.path();
    options.maxBreadcrumbs = 3;
    options.captureCrashes = false;
    QVERIFY(CrashReportClient::init(options));
    // With a limit of 3, adding 1 to 5 pushes out the oldest ones, 1 and 2, and leaves 3, 4, 5 in
    // that order.
    for (int i = 1; i <= 5; ++i)
        CrashReportClient::addBreadcrumb(QJsonObject{{"message", QString::number(i)}});
    const QJsonArray trail = CrashReportClient::scope().value("breadcrumbs").toArray();
    QCOMPARE(trail.size(), 3);
    QCOMPARE(trail.at(0).toObject().value("message").toString(), QString("3"));
    QCOMPARE(trail.at(2).toObject().value("message").toString(), QString("5"));
    QVERIFY(!FatalSignals::isInstalled()); // crashes were not asked for
}

// Without a folder the client still starts and can be called, but it keeps nothing. Crash capture
// stays off although it was asked for, and captureMessage returns an empty id.
void TestCrashReporting::clientWithoutDatabase()
{
    CrashReportOptions options;
    options.captureCrashes = true;
    QVERIFY(CrashReportClient::init(options));
    QVERIFY(CrashReportClient::envelopeFolder().isEmpty());
    QCOMPARE(CrashReportClient::captureMessage(CrashReportClient::Level::Info, "", "nowhere to keep it"), QString());
    QVERIFY(!FatalSignals::isInstalled());
}

// The column kept says whether both files are still there after the second start. A 400 shows why
// uploaded is a column of its own: the files are removed, as sending them again would not help,
// yet they do not count as uploaded.
void TestCrashReporting::uploadAtNextStart_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<int>("uploaded");
    QTest::newRow("accepted") << 200 << false << 2;
    QTest::newRow("refused for good") << 400 << false << 0;
    QTest::newRow("too many requests") << 429 << true << 0;
    QTest::newRow("server error") << 500 << true << 0;
}

void TestCrashReporting::uploadAtNextStart()
{
    QFETCH(int, status);
    QFETCH(bool, kept);
    QFETCH(int, uploaded);
    envelopeStatus = status;
    QTemporaryDir dir;
    CrashReportOptions options;
    options.databasePath = dir.path();
    options.release = "Velquor Quillon Windows App v03.00.0160";
    options.dsn = dsn();
    options.captureCrashes = false;

    // First run: two events are kept; nothing is waiting, nothing is sent.
    QVERIFY(CrashReportClient::init(options));
    // With nothing waiting this has to return true as well; it says that the upload run is over,
    // not that something was sent.
    QVERIFY(CrashReportClient::waitForUpload(10000));
    QCOMPARE(service.requestCount(), 0);
    CrashReportClient::captureMessage(CrashReportClient::Level::Error, "", "first");
    CrashReportClient::captureMessage(CrashReportClient::Level::Error, "", "second");
    const QString folder = CrashReportClient::envelopeFolder();
    const QStringList files = envelopeFiles(folder);
    QCOMPARE(files.size(), 2);
    // Read before the second start, because an envelope that gets through is deleted. Taking the
    // first by name also fixes the order of sending: the first request must carry this file.
    const QByteArray firstEnvelope = readFile(folder + "/" + files.first());
    CrashReportClient::shutdown();

    // Next start: both are sent.
    QVERIFY(CrashReportClient::init(options));
    QVERIFY(CrashReportClient::waitForUpload(20000));
    const auto requests = service.requests("POST", "/api/{project}/envelope/");
    // An answer of 200 or 400 settles an envelope and the run goes on to the next, which makes two
    // requests. After 429 or 500 the run stops, so the second envelope is not even tried.
    QCOMPARE(requests.size(), status == 200 || status == 400 ? 2 : 1); // a failure waits for the next start
    const standin::RecordedRequest& request = requests.first();
    QCOMPARE(request.path, QString("/api/42/envelope/"));
    QCOMPARE(request.header("X-Velquor-Auth"),
             QByteArray("key=0123456789abcdef0123456789abcdef, client=Velquor Quillon Windows App v03.00.0160"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-velquor-envelope"));
    QCOMPARE(request.body, firstEnvelope);
    QCOMPARE(envelopeFiles(folder).size(), kept ? 2 : 0);
    QCOMPARE(CrashReportClient::uploadedCount(), uploaded);
}

void TestCrashReporting::emptyDsnSendsNothing()
{
    QTemporaryDir dir;
    CrashReportOptions options;
    options.databasePath = dir.path();
    options.captureCrashes = false;
    QVERIFY(CrashReportClient::init(options));
    CrashReportClient::captureMessage(CrashReportClient::Level::Error, "", "kept");
    CrashReportClient::shutdown();
    for (const QString& badDsn : {QString(), QString("not a dsn"), QString("ftp://key@127.0.0.1/1"),
                                  QString("http://127.0.0.1:%1/42").arg(service.port())}) {
        options.dsn = badDsn;
        // An unusable dsn does not make init() fail; the client runs and just sends nothing.
        QVERIFY(CrashReportClient::init(options));
        QVERIFY(CrashReportClient::waitForUpload(10000));
        CrashReportClient::shutdown();
    }
    QCOMPARE(service.requestCount(), 0);
    QCOMPARE(envelopeFiles(dir.path() + "/envelopes").size(), 1);
}

void TestCrashReporting::unreachableServiceKeepsEnvelopes()
{
    QTemporaryDir dir;
    CrashReportOptions options;
    options.databasePath = dir.path();
    options.captureCrashes = false;
    options.uploadTimeoutMs = 2000;
    QVERIFY(CrashReportClient::init(options));
    CrashReportClient::captureMessage(CrashReportClient::Level::Error, "", "kept");
    CrashReportClient::shutdown();

    // The service is running but drops the connection, so the client gets no status at all. That
    // has to count as a failure that keeps the file, as with a 500.
    standin::Fault drop;
    drop.dropConnection = true;
    service.setFault("POST", "/api/{project}/envelope/", drop);
    options.dsn = dsn();
    QVERIFY(CrashReportClient::init(options));
    // True although nothing got through: the wait ends with the attempt, whatever came of it.
    QVERIFY(CrashReportClient::waitForUpload(20000));
    CrashReportClient::shutdown();
    QCOMPARE(envelopeFiles(dir.path() + "/envelopes").size(), 1);
    QCOMPARE(CrashReportClient::uploadedCount(), 0);
}

void TestCrashReporting::longAnswerIsTakenByItsHead()
{
    QTemporaryDir dir;
    CrashReportOptions options;
    options.databasePath = dir.path();
    options.captureCrashes = false;
    QVERIFY(CrashReportClient::init(options));
    CrashReportClient::captureMessage(CrashReportClient::Level::Error, "", "sent");
    CrashReportClient::shutdown();

    longAnswer = true;
    options.dsn = dsn();
    QVERIFY(CrashReportClient::init(options));
    // Read whole, the answer would take 20 s; its head is enough.
    QVERIFY(CrashReportClient::waitForUpload(10000));
    // Counted and deleted on the status alone, while most of the body is still to come.
    QCOMPARE(CrashReportClient::uploadedCount(), 1);
    QCOMPARE(envelopeFiles(dir.path() + "/envelopes").size(), 0);
}

void TestCrashReporting::shutdownKeepsTheRest()
{
    QTemporaryDir dir;
    CrashReportOptions options;
    options.databasePath = dir.path();
    options.captureCrashes = false;
    QVERIFY(CrashReportClient::init(options));
    for (int i = 0; i < 3; ++i)
        CrashReportClient::captureMessage(CrashReportClient::Level::Error, "", QString::number(i));
    CrashReportClient::shutdown();

    standin::Fault slow;
    // Holds back each answer for 1.5 s, so the shutdown right after init() comes before the first
    // envelope can be done.
    slow.delayMs = 1500;
    service.setFault("POST", "/api/{project}/envelope/", slow);
    options.dsn = dsn();
    QVERIFY(CrashReportClient::init(options));
    CrashReportClient::shutdown(); // lets at most the envelope on its way finish
    // Two outcomes are right, depending on how far the upload got: none sent and 3 kept, or the
    // first one sent and 2 kept. The sum is 3 in both, so no envelope is lost or counted twice.
    // The uploaded count can still be read after shutdown().
    const int kept = envelopeFiles(dir.path() + "/envelopes").size();
    QVERIFY(kept >= 2);
    QCOMPARE(CrashReportClient::uploadedCount() + kept, 3);
}

void TestCrashReporting::initCrashReportingSetsTagsAndUser()
{
    // The client id and the sign-in data are stored before the start, since initCrashReporting()
    // takes the tag and the user from them.
    settings::kClientID.setValue("3f1c2a9e-client");
    utils::setAuthInfo("user@velquor.example", "token-1");
    diagnostics::initCrashReporting();
    QVERIFY(CrashReportClient::isInitialized());
    QCOMPARE(CrashReportClient::envelopeFolder(), utils::logsDir() + "/sentry/envelopes");
    QVERIFY(QDir(utils::logsDir() + "/sentry/envelopes").exists());

    const QJsonObject scope = CrashReportClient::scope();
    const QJsonObject tags = scope.value("tags").toObject();
    QCOMPARE(tags.value("revision").toString(), utils::revisionText());
    // Asks for some text, eight digits, a number and lower-case hex digits, joined by dashes.
    QVERIFY(QRegularExpression("^.+-\\d{8}-\\d+-[0-9a-f]+$").match(utils::revisionText()).hasMatch());
    QCOMPARE(tags.value("os.architecture").toString(), QString(QSysInfo::WordSize == 64 ? "64-bit" : "32-bit"));
    QCOMPARE(tags.value("client.id").toString(), QString("3f1c2a9e-client"));
    QCOMPARE(scope.value("user").toObject(),
             (QJsonObject{{"ip_address", "{{auto}}"}, {"email", "user@velquor.example"}}));

    const QString id = CrashReportClient::captureMessage(CrashReportClient::Level::Info, "", "hello");
    const Envelope envelope = readEnvelope(readFile(CrashReportClient::envelopeFolder() + "/" + id + ".envelope"));
    QCOMPARE(envelope.event.value("release").toString(), utils::userAgent());
    // This folder lies under the logs folder and is not a temporary one, so the file would stay
    // behind and be waiting when a later test starts crash reporting there.
    QFile::remove(CrashReportClient::envelopeFolder() + "/" + id + ".envelope");

    diagnostics::shutdownCrashReporting();
    QVERIFY(!CrashReportClient::isInitialized());
    QVERIFY(!FatalSignals::isInstalled());
}

// setCrashReportUser() is called after each change of the sign-in data to bring the scope up to
// date. After signing out the email is still there, but as empty text, so the earlier address does
// not stay in later reports.
void TestCrashReporting::userAfterSignOut()
{
    utils::setAuthInfo("user@velquor.example", "token-1");
    diagnostics::initCrashReporting();
    utils::setAuthInfo("", "");
    diagnostics::setCrashReportUser();
    QCOMPARE(CrashReportClient::scope().value("user").toObject(),
             (QJsonObject{{"ip_address", "{{auto}}"}, {"email", ""}}));
    utils::setAuthInfo("other@velquor.example", "token-2");
    diagnostics::setCrashReportUser();
    QCOMPARE(CrashReportClient::scope().value("user").toObject().value("email").toString(),
             QString("other@velquor.example"));
}

void TestCrashReporting::dumpPathOnlyWithWriter()
{
    QVERIFY(MiniDumpWriter::dumpPath().isEmpty());
    QVERIFY(!FatalSignals::isInstalled());
    // Without a writer there is no path, and the call reports 0 and writes nothing.
    QCOMPARE(MiniDumpWriter::writeDump(SIGSEGV), 0);
    {
        // The inner block ends the writer's life before the last checks: its destructor has to
        // clear the path and take the handlers out again.
        MiniDumpWriter writer("/tmp/some-folder");
        QCOMPARE(MiniDumpWriter::dumpPath(), QString("/tmp/some-folder/velquor-quarvint-tool.dmp"));
        QVERIFY(FatalSignals::isInstalled());
    }
    QVERIFY(MiniDumpWriter::dumpPath().isEmpty());
    QVERIFY(!FatalSignals::isInstalled());
}

void TestCrashReporting::writeDumpCreatesExclusively()
{
    QTemporaryDir dir;
    MiniDumpWriter writer(dir.path());
    // Called directly, without a crash, so that the content can be checked in this process. 1
    // means that the file was written.
    QCOMPARE(MiniDumpWriter::writeDump(SIGSEGV), 1);
    const QByteArray dump = readFile(MiniDumpWriter::dumpPath());
    QVERIFY(dump.startsWith("Velquor crash dump\nsignal: 11 (SIGSEGV)\npid: " + QByteArray::number(QCoreApplication::applicationPid())));
    QVERIFY(dump.contains("\nbacktrace:\n"));
    QVERIFY(dump.contains("\nmemory map:\n"));
    QVERIFY(dump.contains("tst_crashreporting"));
    // Neither the group nor others may read the file, as it shows the memory map of the process.
    QCOMPARE(QFile(MiniDumpWriter::dumpPath()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    // A file from an earlier crash is never overwritten.
    QCOMPARE(MiniDumpWriter::writeDump(SIGABRT), 0);
    QCOMPARE(readFile(MiniDumpWriter::dumpPath()), dump);
}

void TestCrashReporting::realCrashWritesDumpOnce_data()
{
    QTest::addColumn<QByteArray>("how");
    QTest::addColumn<QByteArray>("signalLine");
    QTest::newRow("segmentation fault") << QByteArray("segv") << QByteArray("signal: 11 (SIGSEGV)");
    QTest::newRow("abort") << QByteArray("abort") << QByteArray("signal: 6 (SIGABRT)");
}

void TestCrashReporting::realCrashWritesDumpOnce()
{
    QFETCH(QByteArray, how);
    QFETCH(QByteArray, signalLine);
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DUMP_FOLDER", dir.path());
    env.insert("CRASH_HOW", how);
    const QString path = dir.path() + "/velquor-quarvint-tool.dmp";

    const ChildResult first = ChildProcess::run("crashWithDumpWriter", env);
    // The child must still count as crashed: after writing the dump, the handler has to let the
    // signal end the process.
    QVERIFY2(first.crashed, first.output.constData());
    const QByteArray dump = readFile(path);
    QVERIFY2(dump.contains(signalLine), dump.left(200).constData());
    QVERIFY(dump.contains("tst_crashreporting"));

    // A second crash leaves the first file as it was and still dies.
    const ChildResult second = ChildProcess::run("crashWithDumpWriter", env);
    QVERIFY(second.crashed);
    QCOMPARE(readFile(path), dump);
    // The second child leaves no other file behind either, such as a dump under another name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

void TestCrashReporting::realCrashWritesClientEnvelope()
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DATABASE_FOLDER", dir.path());
    env.insert("CRASH_HOW", "segv");
    const ChildResult result = ChildProcess::run("crashWithClient", env);
    QVERIFY2(result.crashed, result.output.constData());

    const QStringList files = envelopeFiles(dir.path() + "/envelopes");
    QCOMPARE(files.size(), 1);
    const QByteArray bytes = readFile(dir.path() + "/envelopes/" + files.first());
    const Envelope envelope = readEnvelope(bytes);
    QCOMPARE(envelope.event.value("level").toString(), QString("fatal"));
    QCOMPARE(envelope.event.value("exception").toObject().value("signal").toInt(), 11);
    QCOMPARE(envelope.event.value("tags").toObject().value("revision").toString(), QString("r1"));
    QCOMPARE(envelope.event.value("user").toObject().value("email").toString(), QString("crash@velquor.example"));
    QCOMPARE(envelope.event.value("breadcrumbs").toArray().size(), 1);
    QCOMPARE(envelope.event.value("release").toString(), QString("crash-test"));
    QCOMPARE(envelope.header.value("event_id").toString() + ".envelope", files.first());

    // The next start sends it.
    CrashReportOptions options;
    options.databasePath = dir.path();
    // A project other than the default 42, so the path checked below shows that it is taken from
    // the dsn.
    options.dsn = dsn("7");
    options.captureCrashes = false;
    QVERIFY(CrashReportClient::init(options));
    QVERIFY(CrashReportClient::waitForUpload(20000));
    const auto requests = service.requests("POST", "/api/{project}/envelope/");
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().path, QString("/api/7/envelope/"));
    // The file a crashing process wrote is sent byte for byte as it is.
    QCOMPARE(requests.first().body, bytes);
    QVERIFY(envelopeFiles(dir.path() + "/envelopes").isEmpty());
}

// The envelope of the one crash a child left behind.
static Envelope crashEnvelope(const QString& folder, QByteArray* bytes = nullptr)
{
    const QStringList files = envelopeFiles(folder + "/envelopes");
    // No file or more than one gives an empty envelope and leaves bytes as it was, so the caller's
    // first look at the event fails.
    if (files.size() != 1)
        return {};
    const QByteArray content = readFile(folder + "/envelopes/" + files.first());
    if (bytes)
        *bytes = content;
    return readEnvelope(content);
}

void TestCrashReporting::stackOverflowIsReported_data()
{
    QTest::addColumn<QByteArray>("where");
    QTest::newRow("main thread") << QByteArray("main");
    QTest::newRow("worker thread") << QByteArray("worker");
}

// Covers both threads because each needs an alternate stack of its own: init() has to see to the
// main thread, prepareOnStart() to the worker.
void TestCrashReporting::stackOverflowIsReported()
{
    QFETCH(QByteArray, where);
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DATABASE_FOLDER", dir.path());
    env.insert("OVERFLOW_WHERE", where);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const ChildResult result = ChildProcess::run("overflowWithClient", env);
    QVERIFY2(result.crashed, result.output.constData());

    const Envelope envelope = crashEnvelope(dir.path());
    QCOMPARE(envelope.event.value("level").toString(), QString("fatal"));
    QCOMPARE(envelope.event.value("exception").toObject().value("signal").toInt(), int(SIGSEGV));
    QCOMPARE(envelope.event.value("breadcrumbs").toArray().first().toObject().value("message").toString(),
             QString("deep"));
    // The time is the crash's own.
    const QDateTime at = QDateTime::fromString(envelope.event.value("timestamp").toString(), Qt::ISODateWithMs);
    // The timestamp must lie between the reading before the child started and now. The millisecond
    // of slack keeps rounding between the two clock readings from failing the test.
    QVERIFY2(at.isValid() && at >= before.addMSecs(-1) && at <= QDateTime::currentDateTimeUtc(),
             qPrintable(envelope.event.value("timestamp").toString()));
    QCOMPARE(envelope.header.value("sent_at").toString(), envelope.event.value("timestamp").toString());
}

void TestCrashReporting::crashAmidBreadcrumbsIsReadable()
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DATABASE_FOLDER", dir.path());
    const ChildResult result = ChildProcess::run("crashAmidBreadcrumbs", env);
    QVERIFY2(result.crashed, result.output.constData());

    QByteArray bytes;
    const Envelope envelope = crashEnvelope(dir.path(), &bytes);
    QVERIFY2(!envelope.event.isEmpty(), bytes.left(300).constData());
    // Exactly three lines, each ended by a newline. More would mean a raw newline within the JSON
    // or a second envelope written into the same file.
    QCOMPARE(bytes.count('\n'), 3);
    QCOMPARE(envelope.header.value("event_id").toString(), envelope.event.value("event_id").toString());
    QCOMPARE(envelope.event.value("exception").toObject().value("signal").toInt(), int(SIGSEGV));
    QVERIFY(envelope.event.value("tags").toObject().contains("round"));
    // Every breadcrumb whole, at most the limit, each thread's in order.
    const QJsonArray trail = envelope.event.value("breadcrumbs").toArray();
    QVERIFY(trail.size() > 0 && trail.size() <= 50);
    const QRegularExpression pattern("^thread (\\d) breadcrumb (\\d+) x{200}$");
    QHash<int, int> lastOfThread;
    for (const QJsonValue& value : trail) {
        const QJsonObject crumb = value.toObject();
        const QRegularExpressionMatch match = pattern.match(crumb.value("message").toString());
        QVERIFY2(match.hasMatch(), qPrintable(crumb.value("message").toString()));
        QCOMPARE(crumb.value("category").toString(), QString("stress"));
        QVERIFY(QDateTime::fromString(crumb.value("timestamp").toString(), Qt::ISODateWithMs).isValid());
        const int thread = match.captured(1).toInt();
        const int number = match.captured(2).toInt();
        // The numbers must rise but may skip: 7 then 9 from one thread passes, 9 then 7 or 7 twice
        // fails. The default of -1 lets breadcrumb 0 pass as a thread's first.
        QVERIFY(number > lastOfThread.value(thread, -1));
        lastOfThread[thread] = number;
    }
}

// The results are ints that start at -1, so a thread that never ran is told apart from one that
// answered no (0) or yes (1).
void TestCrashReporting::threadsGetHandlerStacks()
{
    std::atomic<int> prepared{-1};
    std::atomic<int> again{-1};
    QThread* worker = QThread::create([&] {
        prepared = FatalSignals::hasAlternateStack();
        FatalSignals::useAlternateStack(); // once is enough
        again = FatalSignals::hasAlternateStack();
    });
    FatalSignals::prepareOnStart(worker);
    worker->start();
    // The function run by the thread writes to locals of this test by reference, so it has to be
    // over before they are read and the thread is deleted.
    QVERIFY(worker->wait(10000));
    delete worker;
    QCOMPARE(prepared.load(), 1);
    QCOMPARE(again.load(), 1);

    std::atomic<int> plain{-1};
    // This thread is started without prepareOnStart(), which shows that the stack comes from that
    // call and not from the process.
    QThread* other = QThread::create([&] { plain = FatalSignals::hasAlternateStack(); });
    other->start();
    QVERIFY(other->wait(10000));
    delete other;
    QCOMPARE(plain.load(), 0);
}

void TestCrashReporting::crashTimeText_data()
{
    QTest::addColumn<qint64>("ms");
    // Picked for the edges of the calendar. One value lies 1 ms before the epoch: -1 must be
    // rounded down to second -1 and 999 ms, where plain integer division gives second 0 and -1 ms.
    // The years 2000 and 2400 divide by 400 and have a 29 February, while 2100 does not, so there
    // 1 March follows the 28th.
    for (const char* text : {"1970-01-01T00:00:00.000Z", "1969-12-31T23:59:59.999Z", "2000-02-29T12:34:56.789Z",
                             "2000-03-01T00:00:00.001Z", "2024-12-31T23:59:59.999Z", "2026-12-12T16:11:19.123Z",
                             "2100-02-28T23:59:59.000Z", "2100-03-01T00:00:00.000Z", "2400-02-29T08:00:00.500Z"}) {
        QTest::newRow(text) << QDateTime::fromString(text, Qt::ISODateWithMs).toMSecsSinceEpoch();
    }
}

// Qt's own formatting is the measure for utcTimeText(). The buffer is read up to its zero byte, so
// the function has to end the text itself and kUtcTimeTextSize has to leave room for that.
void TestCrashReporting::crashTimeText()
{
    QFETCH(qint64, ms);
    char text[FatalSignals::kUtcTimeTextSize];
    FatalSignals::utcTimeText(ms, text);
    QCOMPARE(QString::fromLatin1(text), QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs));
}

VELQUOR_TEST_MAIN(TestCrashReporting)
#include "tst_crashreporting.moc"
