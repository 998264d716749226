// The request provider: one instance with one network access manager, the
// stored token, and every factory handing its request the token it held at
// creation (the multi-factor requests the caller's token, the
// login-process requests none), checked on what the stand-in service
// received; requests made for a sign-in session end with it.
#include "clearchathistoryrequest.h"
#include "createconversionrequest.h"
#include "createvuzafromstrokesrequest.h"
#include "createvuzarequest.h"
#include "deletepdfrequest.h"
#include "generateloginprocessidrequest.h"
#include "getconversionoutputrequest.h"
#include "getconversionrequest.h"
#include "getloginprocessstatusrequest.h"
#include "getpdfrequest.h"
#include "getpdfsrequest.h"
#include "getuserrequest.h"
#include "getvuzarequest.h"
#include "provider.h"
#include "repliesontheirway.h"
#include "requesttestkit.h"
#include "resendmfacoderequest.h"
#include "sendfeedbackrequest.h"
#include "sendmessagerequest.h"
#include "testmain.h"
#include "timerwait.h"
#include "uploadfilerequest.h"
#include "uploadpdfrequest.h"
#include "verifybackupcoderequest.h"
#include "verifymfacoderequest.h"

#include <QTemporaryDir>

using namespace VelquorAPI;
using namespace requesttestkit;

// Makes a request through the provider and sends it; returns what owns it.
using MakeAndSend = std::function<QObject*(Provider*)>;
// A data row hands its values to QFETCH through QVariant, so the std::function needs a metatype.
// It lets the table keep the code that makes a request beside the path and header expected for it.
Q_DECLARE_METATYPE(MakeAndSend)

class TestProvider : public QObject
{
    Q_OBJECT

private:
    // Shared by all the tests and started once. It goes on recording from test to test, so a test
    // that counts or picks requests clears the record first.
    Standin standin;
    QTemporaryDir files;
    // Written in initTestCase, which Qt Test runs before the data functions, so the "upload pdf"
    // row already finds the path filled. The file goes when the temporary directory is destroyed.
    QString pdfPath;

private slots:
    void initTestCase()
    {
        // A failed check in initTestCase makes Qt Test skip the other tests, so none of them runs
        // without the service.
        QVERIFY(standin.start());
        QVERIFY(files.isValid());
        pdfPath = files.filePath("doc.pdf");
        // The local QFile closes at the end of the slot, which flushes the bytes before a later
        // test uploads the file.
        QFile pdf(pdfPath);
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF-1.4 provider");
    }

    // Qt Test runs slots in declaration order, so this one sees the provider before a test has
    // given it a token. A test put ahead of it must leave the token empty, as the ones below do at
    // their end.
    void oneInstanceAndItsToken()
    {
        Provider* provider = Provider::instance();
        QVERIFY(provider);
        QCOMPARE(Provider::instance(), provider);
        QCOMPARE(provider->networkAccessManager(), Provider::instance()->networkAccessManager());
        QVERIFY(provider->parent() == nullptr);
        QVERIFY(!provider->hasToken());
        QVERIFY(provider->token().isEmpty());
        provider->setToken("abc");
        QVERIFY(provider->hasToken());
        QCOMPARE(provider->token(), QString("abc"));
        // Setting a null string is how the tests take the token away again; hasToken() has to turn
        // false with it.
        provider->setToken(QString());
        QVERIFY(!provider->hasToken());
    }

    void requestsKeepTheirToken_data()
    {
        QTest::addColumn<MakeAndSend>("makeAndSend");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("authorization"); // "created": the token at creation; "mfa"; "none"

        // The values are streamed in the order of the addColumn calls: the function, the path,
        // then the authorization. An empty path means that the row checks only the header.
        auto row = [](const char* name, const QString& path, const QString& authorization, MakeAndSend make) {
            QTest::newRow(name) << make << path << authorization;
        };
        // Each function calls exec() before it returns, so the test gets a request that is already
        // sent and has only to own it.
        row("clear chat history", "", "created", [](Provider* p) {
            auto* request = p->createClearChatHistoryRequest();
            request->exec("v1");
            return request;
        });
        row("create conversion", "/v1/conversions", "created", [](Provider* p) {
            auto* request = p->createCreateConversionRequest();
            request->exec("p1", "f", "md");
            return request;
        });
        row("create vuza from strokes", "", "created", [](Provider* p) {
            auto* request = p->createCreateVuzaFromStrokesRequest();
            QPolygonF stroke;
            stroke << QPointF(0, 0) << QPointF(10, 10);
            request->exec(QVector<QPolygonF>{stroke});
            return request;
        });
        row("create vuza", "/v1/vuzas-multipart", "created", [](Provider* p) {
            auto* request = p->createCreateVuzaRequest();
            // The bytes need not be a whole picture: the test looks at what the service received
            // and never waits for the answer.
            request->exec("\xff\xd8 picture", "{}");
            return request;
        });
        row("delete pdf", "/v1/pdfs/p1", "created", [](Provider* p) {
            auto* request = p->createDeletePdfRequest();
            request->exec("p1");
            return request;
        });
        row("generate login process id", "/v1/user/logins", "none", [](Provider* p) {
            auto* request = p->createGenerateLoginProcessIdRequest();
            request->exec("client");
            return request;
        });
        // This request takes the whole output path and sends it unchanged, while "get conversion"
        // below takes the bare id c1 and builds /v1/conversions/c1 from it.
        row("get conversion output", "/v1/conversions/c1/outputs/md", "created", [](Provider* p) {
            auto* request = p->createGetConversionOutputRequest();
            request->exec("/v1/conversions/c1/outputs/md");
            return request;
        });
        row("get conversion", "/v1/conversions/c1", "created", [](Provider* p) {
            auto* request = p->createGetConversionRequest();
            request->exec("c1");
            return request;
        });
        row("get login process status", "/v1/user/logins/u1", "none", [](Provider* p) {
            auto* request = p->createGetLoginProcessStatusRequest();
            request->exec("u1", "client");
            return request;
        });
        row("get pdf", "/v1/pdfs/p1", "created", [](Provider* p) {
            auto* request = p->createGetPdfRequest();
            request->exec("p1");
            return request;
        });
        row("get pdfs", "/v1/pdfs", "created", [](Provider* p) {
            auto* request = p->createGetPdfsRequest();
            // With null strings and -1 the expected path is the bare /v1/pdfs.
            request->exec(QString(), -1, QString());
            return request;
        });
        row("get user", "", "created", [](Provider* p) {
            auto* request = p->createGetUserRequest();
            request->exec();
            return request;
        });
        row("resend mfa code", "/v1/user/resend_mfa_code", "mfa", [](Provider* p) {
            // The caller's token goes in at creation, and the provider holds a different one at
            // that moment, so the header shows which of the two was used.
            auto* request = p->createResendMfaCodeRequest("mfa-token");
            request->exec();
            return request;
        });
        row("send feedback", "/v1/user/feedback", "created", [](Provider* p) {
            auto* request = p->createSendFeedbackRequest();
            request->exec(FeedbackData{"text", "type", "category", {}});
            return request;
        });
        row("send message", "", "created", [](Provider* p) {
            auto* request = p->createSendMessageRequest();
            request->exec("v1", "x^2", "Why?");
            return request;
        });
        row("upload file", "/v1/export/upload", "created", [](Provider* p) {
            auto* request = p->createUploadFileRequest();
            request->exec("zip bytes");
            return request;
        });
        // A lambda cannot capture a member by value on its own; the local copy keeps the row from
        // holding on to this.
        const QString pdf = pdfPath;
        row("upload pdf", "/v1/pdfs", "created", [pdf](Provider* p) {
            auto* request = p->createUploadPdfRequest();
            request->exec(pdf, "{}");
            return request;
        });
        row("verify backup code", "/v1/user/verify_backup_code", "mfa", [](Provider* p) {
            auto* request = p->createVerifyBackupCodeRequest("mfa-token");
            request->exec("abcd-1234");
            return request;
        });
        row("verify mfa code", "/v1/user/verify_mfa_code", "mfa", [](Provider* p) {
            auto* request = p->createVerifyMfaCodeRequest("mfa-token");
            request->exec("123456");
            return request;
        });
        row("get vuza repeater", "", "created", [](Provider* p) {
            // The executor gets a plain Request and casts it without a check at run time, so it is
            // right only while this factory's repeater makes GetVuzaRequest objects. The row
            // returns the repeater, not the request.
            RequestRepeater* repeater = p->createGetVuzaRequestRepeater(
                [](Request* request) { static_cast<GetVuzaRequest*>(request)->exec("v42"); });
            repeater->exec();
            return repeater;
        });
    }

    void requestsKeepTheirToken()
    {
        QFETCH(MakeAndSend, makeAndSend);
        QFETCH(QString, path);
        QFETCH(QString, authorization);
        // The check below reads the first recorded request, which would otherwise be one from an
        // earlier row.
        standin.service.clearRequests();
        Provider* provider = Provider::instance();
        // The order matters: the token is set, the request made and sent, and the token changed
        // before the event loop runs again. A header read from the provider any later would show
        // token-changed-later.
        provider->setToken("token-at-creation");
        const std::unique_ptr<QObject> sent(makeAndSend(provider));
        provider->setToken("token-changed-later");
        QTRY_VERIFY(standin.service.requestCount() > 0);
        // Only the first request counts; a repeater may send more while the test runs.
        const standin::RecordedRequest received = standin.service.requests().first();
        if (!path.isEmpty())
            QCOMPARE(received.path, path);
        if (authorization == "created")
            QCOMPARE(received.header("authorization"), QByteArray("Bearer token-at-creation"));
        else if (authorization == "mfa")
            QCOMPARE(received.header("authorization"), QByteArray("Bearer mfa-token"));
        else
            QVERIFY(!received.hasHeader("authorization"));
        provider->setToken(QString());
    }

    // Shows that the token is taken at creation and not at exec(): both requests are sent when the
    // provider has no token left, yet each must carry the one it was made with.
    void newRequestsTakeTheNewToken()
    {
        Provider* provider = Provider::instance();
        provider->setToken("first");
        std::unique_ptr<GetPdfRequest> before(provider->createGetPdfRequest());
        provider->setToken("second");
        std::unique_ptr<GetPdfRequest> after(provider->createGetPdfRequest());
        provider->setToken(QString());
        standin.service.clearRequests();
        // The spies are attached before exec(), so that no finished signal can be missed.
        QSignalSpy beforeSpy(before.get(), &Request::finished);
        QSignalSpy afterSpy(after.get(), &Request::finished);
        before->exec("p1");
        after->exec("p2");
        QVERIFY(answer<Result>(beforeSpy));
        QVERIFY(answer<Result>(afterSpy));
        // Two requests under way together may arrive in either order, so the headers are looked up
        // by path instead of by position.
        QMap<QString, QByteArray> byPath;
        for (const standin::RecordedRequest& request : standin.service.requests())
            byPath.insert(request.path, request.header("authorization"));
        QCOMPARE(byPath.value("/v1/pdfs/p1"), QByteArray("Bearer first"));
        QCOMPARE(byPath.value("/v1/pdfs/p2"), QByteArray("Bearer second"));
    }

    // Requests made for a sign-in session carry its token, whenever they
    // are made, and end with it: a reply on its way is aborted and answers
    // nothing, and one sent for the ended session never leaves.
    void requestsOfASessionEndWithIt()
    {
        Provider* provider = Provider::instance();
        provider->setToken("first");
        // The pointer is used again after the token has changed, so the test also relies on an
        // ended session object staying alive for those who still hold it.
        SignInSession* first = provider->session();
        QCOMPARE(first->token(), QString("first"));
        standin::Fault slow;
        // Five seconds keep the reply on its way across the token change. The fault applies once,
        // so the request made for the new session at the end is answered without the delay.
        slow.delayMs = 5000;
        slow.times = 1;
        standin.service.setFault("GET", "/v1/pdfs/{id}", slow);
        standin.service.clearRequests();
        std::unique_ptr<GetPdfRequest> onItsWay(provider->createGetPdfRequest(first));
        QSignalSpy answered(onItsWay.get(), &Request::finished);
        onItsWay->exec("slow");
        // The request has to reach the service before the session ends; aborted earlier, it would
        // not be among the recorded ones and the count of 1 below would fail.
        QTRY_COMPARE(standin.service.requests("GET", "/v1/pdfs/{id}").size(), 1);

        provider->setToken("second");
        QVERIFY(first->hasEnded());
        QVERIFY(onItsWay->hasEnded());
        // Making and sending a request for an ended session is allowed; it just has no effect,
        // neither a signal nor a request at the service.
        std::unique_ptr<GetPdfRequest> later(provider->createGetPdfRequest(first));
        QSignalSpy laterAnswered(later.get(), &Request::finished);
        later->exec("later");
        QTRY_COMPARE(repliesOnTheirWay(provider->networkAccessManager()), 0);
        // The absence of a signal proves something only after some time: 50 ms of running event
        // loop give a late answer or a stray request the chance to show up.
        QVERIFY(timerOfLengthFired(50));
        QCOMPARE(answered.count(), 0);
        QCOMPARE(laterAnswered.count(), 0);
        QList<standin::RecordedRequest> seen = standin.service.requests("GET", "/v1/pdfs/{id}");
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().header("authorization"), QByteArray("Bearer first"));

        // The session of now, with its own token.
        QVERIFY(!provider->session()->hasEnded());
        std::unique_ptr<GetPdfRequest> now(provider->createGetPdfRequest(provider->session()));
        QSignalSpy nowAnswered(now.get(), &Request::finished);
        now->exec("now");
        QVERIFY(answer<Result>(nowAnswered));
        seen = standin.service.requests("GET", "/v1/pdfs/{id}");
        // Two in all: "slow" from the first session and "now" from the second. The one for "later"
        // is the one that must be missing.
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.last().header("authorization"), QByteArray("Bearer second"));
        provider->setToken(QString());
    }

    void repeaterRefusesAnEmptyExecutor()
    {
        bool thrown = false;
        try {
            // The throw is expected from the factory itself, before a repeater is returned; the
            // delete frees the repeater if no exception comes, and the check after it then fails.
            delete Provider::instance()->createGetVuzaRequestRepeater(RequestRepeater::Executor());
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        QVERIFY(thrown);
    }
};

VELQUOR_TEST_MAIN(TestProvider)
#include "tst_provider.moc"
