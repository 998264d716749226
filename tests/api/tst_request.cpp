// The request framework against the stand-in service: the error values, the
// service's error list, and the one reply handler under every class policy,
// with exactly one `finished` per reply on every path.
#include "apihandler.h"
#include "provider.h"
#include "clientreports.h"
#include "request.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "settingsaccessors.h"
#include "standinservice.h"
#include "testmain.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace VelquorAPI;

namespace {

// Log lines written while a test runs.
QStringList capturedLog;
// Null until initTestCase() installs captureMessage(); after that it holds the handler that was
// active before, which cleanupTestCase() puts back.
QtMessageHandler previousHandler = nullptr;

// While this is installed, messages end up in capturedLog and are not passed on. A fatal message
// is the exception: Qt aborts the program once the handler returns, so its text has to go out
// through the earlier handler first.
void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    capturedLog.append(message);
    if (type == QtFatalMsg && previousHandler)
        previousHandler(type, context, message);
}

// The -1 means "never read", so a test can tell an answer whose members were skipped from one that
// brought a number.
struct ProbeResult : Result
{
    int thing = -1;
};

// A request class as the request Parts build them: a path, a policy and the
// members it reads, all else from the base.
class ProbeRequest : public Request
{
    Q_OBJECT

public:
    // The base constructor runs first and throws std::runtime_error on a null manager, so no probe
    // exists in that case; constructionNeedsAManager() relies on this.
    ProbeRequest(QNetworkAccessManager* manager, const QString& token, const ErrorPolicy& policy)
        : Request(manager, token)
        , policy(policy)
    {
    }

    // This name becomes the "[ProbeRequest] " prefix of the log lines, which the tests compare as
    // text. Changing it breaks the expected lines.
    QString className() const override { return QStringLiteral("ProbeRequest"); }

    // Connecting after get() loses nothing, because the reply reports `finished` from the event
    // loop later. The handler has to be reached through this connection: called directly it finds
    // no sender and gives up.
    void exec(const QString& path)
    {
        lastReply = manager()->get(newRequest(path));
        connect(lastReply, &QNetworkReply::finished, this, &ProbeRequest::responseHandler);
    }

    // With withToken false the request goes out without an Authorization header, as
    // headersAndBodies() checks.
    void execJson(const QByteArray& verb, const QString& path, const QJsonObject& body, bool withToken)
    {
        lastReply = sendJson(verb, newRequest(path, Body::Json, withToken), body);
        connect(lastReply, &QNetworkReply::finished, this, &ProbeRequest::responseHandler);
    }

    // After postMultipart() the body is a child of the reply and is deleted with it, so the caller
    // must not delete it.
    void execMultipart(const QString& path, QHttpMultiPart* body)
    {
        lastReply = postMultipart(newRequest(path), body);
        connect(lastReply, &QNetworkReply::finished, this, &ProbeRequest::responseHandler);
    }

    // Two lines of different level, one of them put together from a literal and a QString, to show
    // that the prefix is added once per line and that the string appears without quotes.
    void logBoth()
    {
        info() << "an info line" << QStringLiteral("with text");
        warning() << "a warning line";
    }

    // The tests set these members before they send; responseHandler() reads them only when the
    // answer is there.
    ErrorPolicy policy;
    // Chooses the path in responseHandler(): takeReply() with parseReply() when true,
    // handleReply() with the policy when false.
    bool useParseReply = false;
    bool goOnWithId = false;
    // Counts how often an answer got as far as its members, over all sends of this object. It is
    // never reset.
    int reads = 0;
    // A QPointer turns null when the reply is deleted, which is how the tests see that the reply
    // was really released.
    QPointer<QNetworkReply> lastReply;
    // Stays -1 until handleReply() calls `replied`; the parseReply() path does not set it.
    int repliedStatus = -1;

public slots:
    // Both paths end in exactly one `finished`, but from different places: the parseReply() path
    // emits it here, while handleReply() emits it itself. A second emit after handleReply() would
    // break the emission counts of the tests.
    void responseHandler()
    {
        // Shared, because the `read` function below captures it and the receivers of `finished`
        // get it too.
        auto result = std::make_shared<ProbeResult>();
        if (useParseReply) {
            QNetworkReply* reply = takeReply();
            QJsonDocument document;
            if (reply && parseReply(reply, document, *result)) {
                ++reads;
                result->thing = document.object().value("thing").toInt(-1);
            }
            // Emitted also when there was no reply or parsing failed, so that a caller waiting for
            // the answer is not left hanging.
            emit finished(result);
            return;
        }
        ReplyHandling how;
        how.policy = policy;
        how.replied = [this](QNetworkReply*, int status) { repliedStatus = status; };
        // Left unset otherwise, and then a list of service errors ends the handling before `read`.
        // With it, an object such as {"errors":[...],"id":"v1"} is still read, because its id is a
        // string.
        if (goOnWithId)
            how.goOnAfterErrors = [](const QJsonObject& object) { return object.value("id").isString(); };
        // Counts the call before checking the member. For {"other": 1} reads goes up, the invalid
        // results are logged, and `thing` stays -1.
        how.read = [this, result](const QJsonObject& object, const QByteArray& body) {
            ++reads;
            if (!object.value("thing").isDouble()) {
                logInvalidResults(body);
                return;
            }
            result->thing = object.value("thing").toInt();
        };
        // Emits `finished` on every outcome, including a missing sender, so nothing may follow
        // that emits again.
        handleReply(result, how);
    }
};

// The data rows carry a policy as a name and this turns it into the value. A name that is not
// listed falls through to none(), which is how "none" works, so a misspelt name would test that
// policy without a warning.
ErrorPolicy policyNamed(const QString& name)
{
    using Test = ErrorPolicy::Test;
    // As the rows show, limits() looks at 429 for a rate limit id and at 403 for the ids its
    // argument admits, here both the maximum and the delinquent ones.
    if (name == "vuza")
        return ErrorPolicy::limits(Test::MaxLimitOrDelinquent);
    if (name == "pdf")
        return ErrorPolicy::limits(Test::MaxLimit);
    // Adds 400 as a status that may carry a rate limit id. The whole list is kept even when the
    // test fails: 400 with "invalid_file", "other" keeps both and logs a plain net error.
    if (name == "upload")
        return ErrorPolicy::limits(Test::MaxLimit).also(400, Test::RateLimit).keepingWholeList();
    if (name == "conversion")
        return ErrorPolicy::limits(Test::MaxLimit).also(404, Test::RateLimit).keepingWholeList();
    // Without keepingWholeList() only the first error is kept, and only if it passes the test of
    // its status.
    if (name == "chat")
        return ErrorPolicy::limits(Test::MaxLimit).also(402, Test::RateLimit);
    // Test::Any takes the first error whatever its id, so 400 with "unknown_login_uuid", "x" keeps
    // the first alone. silent() suppresses the log line that would go with it.
    if (name == "loginStatus")
        return ErrorPolicy::none().also(400, Test::Any).also(403, Test::Any).also(429, Test::Any).silent();
    // Test::Never lets no id pass as a limit, so even "too_many_requests_minute" on 429 is logged
    // as a net error, while the list is still kept for the caller.
    if (name == "resend")
        return ErrorPolicy::none().also(429, Test::Never).keepingWholeList();
    return ErrorPolicy::none();
}

// Builds the service's error format. An empty list of ids gives {"errors":[]}, which is not the
// same case as a body without the member.
QByteArray errorsBody(const QStringList& ids)
{
    QJsonArray list;
    for (const QString& id : ids)
        list.append(QJsonObject{{"id", id}, {"message", "about " + id}});
    return QJsonDocument(QJsonObject{{"errors", list}}).toJson(QJsonDocument::Compact);
}

// Keeps the order, since which error comes first decides the outcome in many rows.
QStringList idsOf(const QVector<ApiError>& errors)
{
    QStringList ids;
    for (const ApiError& error : errors)
        ids.append(error.id);
    return ids;
}

} // namespace

// The cases share one local service, one manager and one account. init() clears faults, recorded
// requests and captured lines before each row, so a case sees only what it caused itself.
class TestRequest : public QObject
{
    Q_OBJECT

private:
    // Declared before the service, so it is destroyed after it: the routes of the service are
    // registered with this state.
    standin::ServiceState state;
    standin::StandinService service;
    QNetworkAccessManager network;
    standin::Account account;
    QString token;

    // Sends the probe and waits for its one answer.
    ResultPtr answer(ProbeRequest& probe, const QString& path, int* emissions)
    {
        // The spy has to exist before the request is sent, and it is new for each call, so
        // `emissions` counts this send alone even when the probe is used again.
        QSignalSpy spy(&probe, &Request::finished);
        probe.exec(path);
        if (!spy.wait(10000))
            return nullptr;
        // Whatever else the reply could still cause is handled by now.
        QCoreApplication::sendPostedEvents();
        // A second `finished` could still be waiting in the event queue. Without this round
        // spy.count() would be read too early and would miss it.
        QCoreApplication::processEvents();
        *emissions = spy.count();
        return spy.first().first().value<ResultPtr>();
    }

    // Compares only the start of a line, because what follows the fixed part, such as the error
    // text or the body, differs from case to case.
    bool logHas(const QString& start) const
    {
        for (const QString& line : capturedLog) {
            if (line.startsWith(start))
                return true;
        }
        return false;
    }

private slots:
    // The order matters: routes first, then start(), then the address, which is known only once
    // the service is running.
    void initTestCase()
    {
        standin::registerServiceRoutes(service, state);
        service.route("GET", "/v1/probe", [](const standin::RecordedRequest&) {
            return standin::Reply::json(QJsonObject{{"thing", 7}});
        });
        // Sends the number "n" back as "thing", so a test can see that its body arrived: {"n": 3}
        // is answered with {"thing": 3}.
        service.route("POST", "/v1/probe", [](const standin::RecordedRequest& r) {
            return standin::Reply::json(QJsonObject{{"thing", r.json().value("n").toInt()}});
        });
        QVERIFY(service.start());
        // The probes name only a path; the address in front of it is taken from the environment,
        // which points them at the local service.
        qputenv("VELQUOR_GATEWAY_URL", service.url().toString().toUtf8());
        account = state.addAccount("probe@example.org", "pw");
        token = state.issueToken(account.id);
        // Keeps the tests from depending on the network state of the machine they run on.
        setNetworkAvailabilityCheck([] { return true; });
        APIHandler::setNetworkAccessManager(&network);
        // Installed last, so that messages from the setup still go to the handler that was there
        // before.
        previousHandler = qInstallMessageHandler(captureMessage);
    }

    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    // Qt Test calls this before every data row, not only before every test function.
    void init()
    {
        capturedLog.clear();
        service.clearFaults();
        service.clearRequests();
    }

    // Status 0 stands for an error where no HTTP answer came. The last column separates errors
    // that may pass, such as a refused connection or a 5xx answer, from lasting ones such as 401,
    // 404 or an unknown host.
    void netErrorTests_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("timeout");
        QTest::addColumn<bool>("passing"); // worth asking again
        QTest::newRow("none") << 0 << 0 << false << false << false;
        QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << 0 << true << false << true;
        QTest::newRow("cut") << int(QNetworkReply::RemoteHostClosedError) << 0 << true << false << true;
        QTest::newRow("host not found") << int(QNetworkReply::HostNotFoundError) << 0 << true << false << false;
        QTest::newRow("timeout") << int(QNetworkReply::TimeoutError) << 0 << true << true << true;
        // Counts as a timeout because Qt ends a transfer that ran out of time by aborting it,
        // which it reports as a cancelled operation.
        QTest::newRow("cancelled") << int(QNetworkReply::OperationCanceledError) << 0 << true << true << true;
        QTest::newRow("not found") << int(QNetworkReply::ContentNotFoundError) << 404 << true << false << false;
        QTest::newRow("refused sign-in")
            << int(QNetworkReply::AuthenticationRequiredError) << 401 << true << false << false;
        QTest::newRow("service error") << int(QNetworkReply::InternalServerError) << 500 << true << false << true;
        QTest::newRow("service unavailable")
            << int(QNetworkReply::ServiceUnavailableError) << 503 << true << false << true;
    }

    void netErrorTests()
    {
        QFETCH(int, code);
        QFETCH(int, status);
        QFETCH(bool, error);
        QFETCH(bool, timeout);
        QFETCH(bool, passing);
        NetError netError{code, "text"};
        netError.status = status;
        QCOMPARE(netError.isError(), error);
        QCOMPARE(netError.isTimeout(), timeout);
        QCOMPARE(netError.isPassing(), passing);
        // A Result is an error through its network error alone, here with no service errors in it.
        Result result;
        result.netError = netError;
        QCOMPARE(result.isError(), error);
    }

    // The three kinds exclude each other: each id is true in one column at most. Rows are named
    // after the id, so a failure names it directly.
    void apiErrorTests_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("maxLimit");
        QTest::addColumn<bool>("delinquent");
        QTest::addColumn<bool>("rateLimit");
        for (const QString& id : {ERROR_VUZA_MAX_LIMIT, ERROR_VUZA_PRO_MAX_LIMIT, ERROR_VUZA_ORG_MAX_LIMIT,
                                  ERROR_PDF_PAGE_MAX_LIMIT, ERROR_PDF_PAGE_PRO_MAX_LIMIT, ERROR_PDF_PAGE_ORG_MAX_LIMIT})
            QTest::newRow(qPrintable(id)) << id << true << false << false;
        for (const QString& id : {ERROR_DELINQUENT_USER, ERROR_DELINQUENT_ORG})
            QTest::newRow(qPrintable(id)) << id << false << true << false;
        for (const QString& id :
             {ERROR_TOO_MANY_REQUESTS_MINUTE, ERROR_TOO_MANY_REQUESTS_DAY, ERROR_TOO_MANY_REQUESTS_MONTH})
            QTest::newRow(qPrintable(id)) << id << false << false << true;
        // The ids are compared with case, so the same word in capitals is an unknown id.
        QTest::newRow("upper case") << "VUZA_MAX_LIMIT" << false << false << false;
        QTest::newRow("other") << "unknown_conversion_id" << false << false << false;
    }

    void apiErrorTests()
    {
        QFETCH(QString, id);
        QFETCH(bool, maxLimit);
        QFETCH(bool, delinquent);
        QFETCH(bool, rateLimit);
        const ApiError error{id, "m"};
        QCOMPARE(error.isMaxLimitError(), maxLimit);
        QCOMPARE(error.isDelinquentError(), delinquent);
        QCOMPARE(error.isRateLimitError(), rateLimit);
        // The rows use the constants themselves and would still pass if a constant were changed.
        // These literals tie three of them to the text the service sends.
        QCOMPARE(QString(ERROR_TOO_MANY_REQUESTS_DAY), QString("too_many_requests_day"));
        QCOMPARE(QString(ERROR_DELINQUENT_ORG), QString("delinquent_org"));
        QCOMPARE(QString(ERROR_PDF_PAGE_ORG_MAX_LIMIT), QString("pdf_page_org_max_limit"));
    }

    void parseErrorList_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("two") << errorsBody({"a", "b"}) << QStringList{"a", "b"};
        QTest::newRow("none") << QByteArray("{}") << QStringList();
        QTest::newRow("object, not array") << QByteArray(R"({"errors": {"id": "a", "message": "m"}})") << QStringList();
        // An entry counts only if it is an object with both members as strings. The number id, the
        // missing message, the 3, the "b" and the number message all drop out, and "c" is left;
        // one bad entry does not spoil the list.
        QTest::newRow("skips bad entries")
            << QByteArray(R"({"errors": [{"id": 5, "message": "m"}, {"id": "a"}, 3, "b",)"
                          R"( {"id": "c", "message": "m"}, {"id": "d", "message": 1}]})")
            << QStringList{"c"};
    }

    void parseErrorList()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, ids);
        const QVector<ApiError> errors = parseApiErrors(QJsonDocument::fromJson(json).object());
        QCOMPARE(idsOf(errors), ids);
        if (!errors.isEmpty())
            QVERIFY(!errors.first().message.isEmpty());
    }

    // The flag is needed because a constructor that does not throw would otherwise skip the catch
    // block and pass.
    void constructionNeedsAManager()
    {
        bool thrown = false;
        try {
            ProbeRequest probe(nullptr, token, ErrorPolicy::none());
        } catch (const std::runtime_error& error) {
            thrown = true;
            QCOMPARE(QString(error.what()), QString("[VelquorAPI::Request] Network access manager is null"));
        }
        QVERIFY(thrown);
    }

    // Compares the whole captured list, so an extra line, a wrong order or quotes around the
    // string fail the test.
    void logLinesCarryTheClassName()
    {
        ProbeRequest probe(&network, token, ErrorPolicy::none());
        probe.logBoth();
        QCOMPARE(capturedLog, (QStringList{"[ProbeRequest] an info line with text", "[ProbeRequest] a warning line"}));
    }

    void headersAndBodies()
    {
        ProbeRequest probe(&network, token, ErrorPolicy::none());
        int emissions = 0;
        ResultPtr result = answer(probe, "/v1/probe?x=1", &emissions);
        QVERIFY(result);
        standin::RecordedRequest sent = service.requests().last();
        QCOMPARE(sent.path, QString("/v1/probe"));
        // The query is recorded apart from the path, so "?x=1" must have been sent as a query and
        // not escaped into the path.
        QCOMPARE(sent.rawQuery, QString("x=1"));
        QCOMPARE(sent.header("authorization"), "Bearer " + token.toUtf8());
        // Compared as a whole, version included, so a new version number needs this line changed
        // as well.
        QCOMPARE(sent.header("user-agent"), QByteArray("Velquor Quillon Windows App v03.00.0160"));
        QVERIFY(!sent.hasHeader("content-type"));

        QSignalSpy spy(&probe, &Request::finished);
        probe.execJson("POST", "/v1/probe", QJsonObject{{"n", 3}}, false);
        QVERIFY(spy.wait(10000));
        sent = service.requests().last();
        QVERIFY(!sent.hasHeader("authorization"));
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        // Compared byte for byte, so the JSON has to be sent in the indented form; the compact one
        // would fail though it means the same.
        QCOMPARE(sent.body, QJsonDocument(QJsonObject{{"n", 3}}).toJson(QJsonDocument::Indented));
        QCOMPARE(std::static_pointer_cast<ProbeResult>(spy.first().first().value<ResultPtr>())->thing, 3);
    }

    void multipartBodyLivesWithTheReply()
    {
        ProbeRequest probe(&network, token, ErrorPolicy::none());
        auto* body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, R"(form-data; name="options_json")");
        part.setBody("{}");
        body->append(part);
        QPointer<QHttpMultiPart> guard(body);
        QSignalSpy spy(&probe, &Request::finished);
        probe.execMultipart("/v1/probe", body);
        // Checked before waiting, while the reply still exists; once the answer is handled the
        // reply is deleted and lastReply is null.
        QCOMPARE(body->parent(), probe.lastReply.data());
        QVERIFY(spy.wait(10000));
        QCOMPARE(service.requests().last().part("options_json")->data, QByteArray("{}"));
        // The reply is deleted later from the event loop and takes the body with it, so this has
        // to keep processing events instead of checking once.
        QTRY_VERIFY(guard.isNull());
    }

    // Every (status, body, policy) ends in exactly one emission, with the
    // network error, the kept service errors, the members read or not, and
    // the log line the framework promises.
    void replyHandling_data()
    {
        QTest::addColumn<QString>("policy");
        QTest::addColumn<int>("status"); // 0: the connection is dropped
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("netError");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<int>("thing"); // -1: not read
        QTest::addColumn<QString>("log");

        // The number in these two lines names the kind of limit, not the status received: a rate
        // limit id on 400, 402 or 404 is logged as "Found 429." too.
        const QString found429 = "[ProbeRequest] Found 429.";
        const QString found403 = "[ProbeRequest] Found 403.";
        const QString netError = "[ProbeRequest] Net error:";
        const QString parse = "[ProbeRequest] Failed to parse json:";
        const QByteArray good = R"({"thing": 5})";

        QTest::newRow("429 rate first") << "vuza" << 429
                                        << errorsBody({"too_many_requests_day", "vuza_max_limit"}) << true
                                        << QStringList{"too_many_requests_day"} << -1 << found429;
        QTest::newRow("429 empty list") << "vuza" << 429 << errorsBody({}) << true << QStringList() << -1 << netError;
        // Only the first error is tested. Here it is a maximum id on 429, so the rate limit id
        // behind it does not count and nothing is kept.
        QTest::newRow("429 other first") << "vuza" << 429 << errorsBody({"vuza_max_limit", "too_many_requests_day"})
                                         << true << QStringList() << -1 << netError;
        // The broken entry is dropped while the list is parsed, so the second one becomes the
        // first and passes the test.
        QTest::newRow("429 bad entry skipped")
            << "vuza" << 429
            << QByteArray(R"({"errors":[{"id":5,"message":"m"},{"id":"too_many_requests_month","message":"m"}]})")
            << true << QStringList{"too_many_requests_month"} << -1 << found429;
        QTest::newRow("403 delinquent, vuza") << "vuza" << 403 << errorsBody({"delinquent_org"}) << true
                                              << QStringList{"delinquent_org"} << -1 << found403;
        QTest::newRow("403 max, vuza") << "vuza" << 403 << errorsBody({"vuza_pro_max_limit"}) << true
                                       << QStringList{"vuza_pro_max_limit"} << -1 << found403;
        // The same body as in the "vuza" row above, but this policy does not admit delinquent ids,
        // so the answer ends as a plain net error.
        QTest::newRow("403 delinquent, pdf") << "pdf" << 403 << errorsBody({"delinquent_org"}) << true
                                             << QStringList() << -1 << netError;
        QTest::newRow("403 max, pdf") << "pdf" << 403 << errorsBody({"pdf_page_max_limit"}) << true
                                      << QStringList{"pdf_page_max_limit"} << -1 << found403;
        QTest::newRow("403 rate id, pdf") << "pdf" << 403 << errorsBody({"too_many_requests_day"}) << true
                                          << QStringList() << -1 << netError;
        QTest::newRow("403 no limits") << "none" << 403 << errorsBody({"vuza_max_limit"}) << true << QStringList()
                                       << -1 << netError;
        QTest::newRow("429 no limits") << "none" << 429 << errorsBody({"too_many_requests_day"}) << true
                                       << QStringList() << -1 << netError;
        // 500 is not among the statuses of the policy, so its errors are not kept even though the
        // id is a known limit.
        QTest::newRow("500 with errors") << "vuza" << 500 << errorsBody({"vuza_max_limit"}) << true << QStringList()
                                         << -1 << netError;
        QTest::newRow("404 not json") << "vuza" << 404 << QByteArray("<html>") << true << QStringList() << -1
                                      << netError;
        QTest::newRow("401") << "vuza" << 401 << errorsBody({"unauthorized"}) << true << QStringList() << -1
                             << netError;
        QTest::newRow("dropped") << "vuza" << 0 << QByteArray() << true << QStringList() << -1 << netError;
        QTest::newRow("400 upload keeps list") << "upload" << 400 << errorsBody({"invalid_file", "other"}) << true
                                               << QStringList{"invalid_file", "other"} << -1 << netError;
        QTest::newRow("400 upload rate first") << "upload" << 400 << errorsBody({"too_many_requests_minute", "x"})
                                               << true << QStringList{"too_many_requests_minute", "x"} << -1
                                               << found429;
        QTest::newRow("403 upload max") << "upload" << 403 << errorsBody({"pdf_page_max_limit", "x"}) << true
                                        << QStringList{"pdf_page_max_limit", "x"} << -1 << found403;
        QTest::newRow("404 conversion unknown") << "conversion" << 404 << errorsBody({"unknown_conversion_id"})
                                                << true << QStringList{"unknown_conversion_id"} << -1 << netError;
        QTest::newRow("404 conversion rate") << "conversion" << 404 << errorsBody({"too_many_requests_minute"})
                                             << true << QStringList{"too_many_requests_minute"} << -1 << found429;
        QTest::newRow("402 chat rate") << "chat" << 402 << errorsBody({"too_many_requests_day"}) << true
                                       << QStringList{"too_many_requests_day"} << -1 << found429;
        QTest::newRow("400 login status, any id") << "loginStatus" << 400 << errorsBody({"unknown_login_uuid", "x"})
                                                  << true << QStringList{"unknown_login_uuid"} << -1 << QString();
        QTest::newRow("429 resend keeps list, net error")
            << "resend" << 429 << errorsBody({"too_many_requests_minute"}) << true
            << QStringList{"too_many_requests_minute"} << -1 << netError;
        // A successful status with an unreadable body is no error in the result: netError is
        // unset, nothing is kept, and only the log line and the missing members show it.
        QTest::newRow("200 empty") << "vuza" << 200 << QByteArray() << false << QStringList() << -1 << parse;
        QTest::newRow("200 array") << "vuza" << 200 << QByteArray("[]") << false << QStringList() << -1 << parse;
        // Parses as an object and reaches `read`, which finds no "thing"; hence a different line
        // than for a body that is no object at all.
        QTest::newRow("200 empty object") << "vuza" << 200 << QByteArray("{}") << false << QStringList() << -1
                                          << "[ProbeRequest] Received invalid results:";
        QTest::newRow("200 not json") << "vuza" << 200 << QByteArray("thing=5") << false << QStringList() << -1
                                      << parse;
        // On a successful status the policy plays no part: the whole list is kept, `read` is not
        // called, and the result is an error without a network error.
        QTest::newRow("200 errors") << "vuza" << 200 << errorsBody({"vuza_max_limit", "b"}) << false
                                    << QStringList{"vuza_max_limit", "b"} << -1 << "[ProbeRequest] Received error:";
        // An "errors" member that is not an array counts as no errors, so the other members are
        // still read and `thing` is 2.
        QTest::newRow("200 errors not array") << "vuza" << 200 << QByteArray(R"({"errors": {"id": "a"}, "thing": 2})")
                                              << false << QStringList() << 2 << QString();
        QTest::newRow("200 good") << "vuza" << 200 << good << false << QStringList() << 5 << QString();
        QTest::newRow("201 good") << "none" << 201 << good << false << QStringList() << 5 << QString();
        QTest::newRow("200 member missing") << "vuza" << 200 << QByteArray(R"({"other": 1})") << false
                                            << QStringList() << -1 << "[ProbeRequest] Received invalid results:";
    }

    void replyHandling()
    {
        QFETCH(QString, policy);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, netError);
        QFETCH(QStringList, kept);
        QFETCH(int, thing);
        QFETCH(QString, log);

        standin::Fault fault;
        // The fault serves one request only; after that the route would answer normally with 7.
        fault.times = 1;
        if (status == 0) {
            fault.dropConnection = true;
        } else {
            fault.status = status;
            fault.body = body;
            fault.exactBody = true;
        }
        service.setFault("GET", "/v1/probe", fault);

        ProbeRequest probe(&network, token, policyNamed(policy));
        int emissions = 0;
        const ResultPtr result = answer(probe, "/v1/probe", &emissions);
        QVERIFY(result);
        QCOMPARE(emissions, 1);
        QCOMPARE(result->netError.isError(), netError);
        if (netError)
            QVERIFY(!result->netError.text.isEmpty());
        QCOMPARE(idsOf(result->apiErrors), kept);
        QCOMPARE(std::static_pointer_cast<ProbeResult>(result)->thing, thing);
        // Either side is enough: "200 errors" has no network error, yet isError() is true because
        // of the kept list.
        QCOMPARE(result->isError(), netError || !kept.isEmpty());
        if (status != 0)
            QCOMPARE(probe.repliedStatus, status);
        // Deletion happens from the event loop, so the check has to keep it running for a moment.
        // A handler that forgets the reply fails here.
        QTRY_VERIFY(probe.lastReply.isNull()); // the reply was scheduled for deletion

        if (!log.isEmpty())
            QVERIFY2(logHas(log), qPrintable(capturedLog.join('\n')));
        else
            QVERIFY2(!logHas("[ProbeRequest] Found") && !logHas("[ProbeRequest] Net error:"),
                     qPrintable(capturedLog.join('\n')));
        // Covers the rows that expect another line as well: a net error must not also be logged as
        // a limit.
        if (log != "[ProbeRequest] Found 429." && log != "[ProbeRequest] Found 403.")
            QVERIFY(!logHas("[ProbeRequest] Found"));
        // Only lines of the API handler may lack the class prefix; any other stray message
        // captured during the case fails it.
        for (const QString& line : capturedLog) {
            if (!line.startsWith("[APIHandler]"))
                QVERIFY2(line.startsWith("[ProbeRequest] "), qPrintable(line));
        }
    }

    void goingOnAfterErrors()
    {
        const QByteArray body = R"({"errors":[{"id":"e","message":"m"}],"id":"v1","thing":4})";
        // The 2 lets the same answer serve both sends of this test; with 1 the second send would
        // get the plain route.
        service.setFault("GET", "/v1/probe", standin::Fault{200, {}, body, 0, false, 2, true});
        ProbeRequest probe(&network, token, ErrorPolicy::none());
        probe.goOnWithId = true;
        int emissions = 0;
        ResultPtr result = answer(probe, "/v1/probe", &emissions);
        QCOMPARE(emissions, 1);
        QCOMPARE(std::static_pointer_cast<ProbeResult>(result)->thing, 4);
        QCOMPARE(idsOf(result->apiErrors), QStringList{"e"});
        // Reading on does not clear the errors: the caller gets the members and the list together
        // and still has to check isError().
        QVERIFY(result->isError());

        // The same request object can be sent again; without the rule the
        // errors end the handling.
        probe.goOnWithId = false;
        result = answer(probe, "/v1/probe", &emissions);
        QCOMPARE(emissions, 1);
        QCOMPARE(std::static_pointer_cast<ProbeResult>(result)->thing, -1);
        // `reads` covers both sends, so 1 means the first was read and the second was not.
        QCOMPARE(probe.reads, 1);
    }

    void invalidSenderEmitsOnce()
    {
        ProbeRequest probe(&network, token, ErrorPolicy::none());
        QSignalSpy spy(&probe, &Request::finished);
        // Called directly there is no sending reply, as if the slot had been triggered by
        // something else. The call is synchronous, so the emission can be counted at once without
        // waiting.
        QMetaObject::invokeMethod(&probe, "responseHandler");
        QCOMPARE(spy.count(), 1);
        const ResultPtr result = spy.first().first().value<ResultPtr>();
        QVERIFY(!result->isError());
        QCOMPARE(probe.reads, 0);
        QCOMPARE(capturedLog, QStringList{"[ProbeRequest] Invalid sender"});

        // The other path has its own emission, so it is checked separately; the spy goes on
        // counting, hence 2.
        probe.useParseReply = true;
        QMetaObject::invokeMethod(&probe, "responseHandler");
        QCOMPARE(spy.count(), 2);
    }

    // The shared check of the classes without limit handling.
    void parseReplyCheck_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<bool>("remoteLog");
        // No id is tested on this path: 403 keeps the list as it is, although "x" is unknown and
        // comes first.
        QTest::newRow("403 keeps all, no test") << 403 << errorsBody({"x", "delinquent_org"}) << false
                                                << QStringList{"x", "delinquent_org"} << false;
        QTest::newRow("429 keeps all") << 429 << errorsBody({"too_many_requests_day", "y"}) << false
                                       << QStringList{"too_many_requests_day", "y"} << false;
        // Without a list to explain the failure, the error is also reported to the service's log,
        // as for 500 below, where the list is not taken over.
        QTest::newRow("403 without errors") << 403 << QByteArray("{}") << false << QStringList() << true;
        QTest::newRow("500") << 500 << errorsBody({"x"}) << false << QStringList() << true;
        // Valid JSON, but not an object, so parsing fails without a network error and without a
        // report.
        QTest::newRow("200 not json") << 200 << QByteArray("[1]") << false << QStringList() << false;
        QTest::newRow("200 errors") << 200 << errorsBody({"x"}) << false << QStringList{"x"} << false;
        QTest::newRow("200 good") << 200 << QByteArray(R"({"thing": 9})") << true << QStringList() << false;
    }

    void parseReplyCheck()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QStringList, kept);
        QFETCH(bool, remoteLog);

        // The probe has its token from its constructor; the log upload does not go through the
        // probe, so the account and token are set for the rest of the program as well.
        utils::setAuthInfo(account.email, token);
        VelquorAPI::Provider::instance()->setToken(token);
        // Must come before clearRequests(), or an upload of older lines would be counted as one of
        // this case.
        APIHandler::flushLogs(); // nothing of earlier cases stays in the batch
        service.clearRequests();

        service.setFault("GET", "/v1/probe", standin::Fault{status, {}, body, 0, false, 1, true});
        ProbeRequest probe(&network, token, ErrorPolicy::none());
        probe.useParseReply = true;
        int emissions = 0;
        const ResultPtr result = answer(probe, "/v1/probe", &emissions);
        QCOMPARE(emissions, 1);
        QCOMPARE(probe.reads, ok ? 1 : 0);
        QCOMPARE(result->netError.isError(), status >= 400);
        QCOMPARE(idsOf(result->apiErrors), kept);
        if (status >= 400)
            QVERIFY(logHas("[ProbeRequest] Net error:"));

        // The requests are counted directly after this call, so the test depends on the batch
        // having arrived when flushLogs() returns.
        APIHandler::flushLogs();
        const QList<standin::RecordedRequest> uploads = service.requests("POST", "/v1/logs");
        QCOMPARE(uploads.size(), remoteLog ? 1 : 0);
        if (remoteLog) {
            const QJsonObject entry = uploads.first().json()["logs"].toArray().first().toObject();
            QCOMPARE(entry["event"].toString(), QString("log"));
            QCOMPARE(entry["level"].toString(), QString("error"));
            // The report carries the same text as the result, so what the caller sees and what the
            // service logs can be matched.
            QCOMPARE(entry["message"].toString(), result->netError.text);
            QVERIFY(!entry.contains("error_info"));
        }
    }
};

// The classes with Q_OBJECT are defined in a .cpp file, so the generated moc code has to be
// included after them; without it the program would not link.
VELQUOR_TEST_MAIN(TestRequest)
#include "tst_request.moc"
