#include "testmain.h"

#include "breadcrumbs.h"
#include "crashreportclient.h"
#include "multipartparts.h"
#include "replyhelpers.h"
#include "standinservice.h"

#include <QBuffer>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

using standin::Reply;
using standin::StandinService;

class TestReplyHelpers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void replyJsonObject_data();
    void replyJsonObject();
    void replyBodyOfClosedReply();
    void restoreNetworkAccess_data();
    void restoreNetworkAccess();
    void multipartParts();
    void quotedFormValues_data();
    void quotedFormValues();
    void breadcrumbs();

private:
    QNetworkReply* get(const QString& path);
    // Declared before the manager and so destroyed after it: the service is still there while the
    // manager goes away.
    StandinService service;
    QNetworkAccessManager manager;
};

void TestReplyHelpers::initTestCase()
{
    QVERIFY(service.start());
    // The last part of the path picks the body, so a test row only has to name the kind of answer
    // it wants.
    service.route("GET", "/body/{kind}", [](const standin::RecordedRequest& request) {
        const QString kind = request.pathParams.value("kind");
        if (kind == "object")
            return Reply::raw(200, R"({"id":"abc","n":2})", "application/json");
        if (kind == "array")
            return Reply::raw(200, R"([{"id":"abc"}])", "application/json");
        if (kind == "broken")
            return Reply::raw(200, R"({"id":)", "application/json");
        if (kind == "emptyobject")
            return Reply::raw(200, "{}", "application/json");
        if (kind == "null")
            return Reply::raw(200, "null", "application/json");
        if (kind == "error")
            return Reply::raw(400, R"({"errors":[{"id":"bad"}]})", "application/json");
        // Any other kind, such as "empty", gets status 200 with no body at all.
        return Reply::raw(200, "", "application/json");
    });
}

QNetworkReply* TestReplyHelpers::get(const QString& path)
{
    // Waits up to 10 seconds for the reply, and only if it has not finished yet, since a spy
    // cannot see a signal sent before it was made. A reply that timed out is returned unfinished,
    // which replyJsonObject checks for. The caller owns the reply.
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(service.url().toString() + path)));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(10000);
    return reply;
}

void TestReplyHelpers::replyJsonObject_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonObject>("expected");
    // Whatever is not a JSON object comes back as an empty one, so the result does not tell {}
    // from an array, a null, an empty body or text that fails to parse.
    QTest::newRow("object") << "object" << QJsonObject{{"id", "abc"}, {"n", 2}};
    QTest::newRow("array") << "array" << QJsonObject();
    QTest::newRow("does not parse") << "broken" << QJsonObject();
    QTest::newRow("empty object") << "emptyobject" << QJsonObject();
    QTest::newRow("null document") << "null" << QJsonObject();
    QTest::newRow("empty body") << "empty" << QJsonObject();
    // The body counts even with status 400, so the details of an error remain readable.
    QTest::newRow("error status still read") << "error" << QJsonObject{{"errors", QJsonArray{QJsonObject{{"id", "bad"}}}}};
}

void TestReplyHelpers::replyJsonObject()
{
    QFETCH(QString, kind);
    QFETCH(QJsonObject, expected);
    std::unique_ptr<QNetworkReply> reply(get("/body/" + kind));
    QVERIFY(reply->isFinished());
    QCOMPARE(utils::replyJsonObject(reply.get()), expected);
    QCOMPARE(utils::replyJsonObject(nullptr), QJsonObject());
}

void TestReplyHelpers::replyBodyOfClosedReply()
{
    std::unique_ptr<QNetworkReply> reply(get("/body/object"));
    QCOMPARE(utils::replyBody(reply.get()), QByteArray(R"({"id":"abc","n":2})"));
    QCOMPARE(utils::replyBody(reply.get()), QByteArray()); // everything was read
    // A reply aborted before its answer is closed.
    standin::Fault slow;
    // The delay of 2 seconds keeps the answer from arriving before the abort. The fault is set on
    // the route's pattern, not on the path requested, and is cleared afterwards so that later
    // tests are not slowed down.
    slow.delayMs = 2000;
    service.setFault("GET", "/body/{kind}", slow);
    // Sent straight through the manager because get() would wait for the answer.
    std::unique_ptr<QNetworkReply> aborted(manager.get(QNetworkRequest(QUrl(service.url().toString() + "/body/object"))));
    aborted->abort();
    service.clearFaults();
    // Makes sure that the reply really is closed, since the next check is about reading from a
    // closed one.
    QVERIFY(!aborted->isOpen());
    QCOMPARE(utils::replyBody(aborted.get()), QByteArray());
    QCOMPARE(utils::replyBody(nullptr), QByteArray());
}

namespace {

// Gives a test access to the reply's protected error setter, so that a real
// reply of the manager can carry the error under test.
struct ReplyErrorSetter : QNetworkReply
{
    using QNetworkReply::setError;
};

void setReplyError(QNetworkReply* reply, QNetworkReply::NetworkError code, const QString& text)
{
    // The using declaration makes the name accessible but adds no new member, so the pointer has
    // the type of a QNetworkReply member. It can be called on any reply without casting that reply
    // to ReplyErrorSetter, which it is not.
    void (QNetworkReply::*setError)(QNetworkReply::NetworkError, const QString&) = &ReplyErrorSetter::setError;
    (reply->*setError)(code, text);
}

} // namespace

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

void TestReplyHelpers::restoreNetworkAccess_data()
{
    // Access comes back only when both conditions hold: the code is UnknownNetworkError and the
    // text contains the phrase about disabled access, in any case. The timeout row has the right
    // text with the wrong code.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("restored");
    QTest::newRow("disabled network") << int(QNetworkReply::UnknownNetworkError) << "Network access is disabled." << true;
    QTest::newRow("any case") << int(QNetworkReply::UnknownNetworkError) << "Error: NETWORK ACCESS IS DISABLED" << true;
    QTest::newRow("other unknown error") << int(QNetworkReply::UnknownNetworkError) << "Something else" << false;
    QTest::newRow("timeout") << int(QNetworkReply::TimeoutError) << "Network access is disabled." << false;
    QTest::newRow("cancelled") << int(QNetworkReply::OperationCanceledError) << "Operation canceled" << false;
    QTest::newRow("no error") << int(QNetworkReply::NoError) << QString() << false;
}

void TestReplyHelpers::restoreNetworkAccess()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(bool, restored);
    // A manager of its own, because the test switches network access off and the shared one must
    // stay usable for the other tests. The helper is given just the reply and has to reach this
    // manager through it.
    QNetworkAccessManager own;
    std::unique_ptr<QNetworkReply> reply(own.get(QNetworkRequest(QUrl(service.url().toString() + "/body/object"))));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(reply->isFinished() || finished.wait(10000));
    setReplyError(reply.get(), QNetworkReply::NetworkError(code), text);
    // Switched off only after the reply has finished, so that the request itself could get
    // through.
    own.setNetworkAccessible(QNetworkAccessManager::NotAccessible);

    const int before = service.requestCount();
    utils::restoreNetworkAccess(reply.get());
    QCOMPARE(own.networkAccessible(),
             restored ? QNetworkAccessManager::Accessible : QNetworkAccessManager::NotAccessible);
    QCOMPARE(service.requestCount(), before); // the failed request is not repeated
    utils::restoreNetworkAccess(nullptr);
}

QT_WARNING_POP

void TestReplyHelpers::quotedFormValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("quoted");
    // The surrounding quotes are part of the result. A double quote inside becomes %22 and a line
    // break %0D%0A, so a value can neither close its quotes early nor begin a new header line.
    QTest::newRow("plain") << "report.pdf" << QByteArray(R"("report.pdf")");
    QTest::newRow("double quote") << R"(say "hi".pdf)" << QByteArray(R"("say %22hi%22.pdf")");
    QTest::newRow("line breaks") << "a\r\nContent-Type: text/html.pdf"
                                 << QByteArray(R"("a%0D%0AContent-Type: text/html.pdf")");
    // The literal is split after \x9c because the b that follows is a hex digit and would be read
    // as part of the escape.
    QTest::newRow("utf-8") << QString::fromUtf8("Übung.pdf") << QByteArray("\"\xc3\x9c" "bung.pdf\"");
}

void TestReplyHelpers::quotedFormValues()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, quoted);
    QCOMPARE(utils::quotedFormValue(text), quoted);
}

void TestReplyHelpers::multipartParts()
{
    service.route("POST", "/upload", [](const standin::RecordedRequest&) { return Reply::json(QJsonObject{}); });

    QTemporaryDir dir;
    QFile file(dir.path() + "/notes.txt");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("line one\nline two\n");
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Moves the position past "line ", so the part must carry "one" and the second line, as the
    // check on the attachment's data expects.
    file.read(5); // only the remaining content is sent

    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multiPart->append(utils::makeTextPart("platform", QString::fromUtf8("Débian ✓ «12»")));
    multiPart->append(utils::makeFilePart(&file, "attachment"));
    QFile image(dir.path() + "/picture.png");
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.write("\x89PNG");
    image.close();
    QVERIFY(image.open(QIODevice::ReadOnly));
    multiPart->append(utils::makeFilePart(&image, "screenshot"));

    std::unique_ptr<QNetworkReply> reply(manager.post(QNetworkRequest(QUrl(service.url().toString() + "/upload")), multiPart));
    // post() does not take ownership, and the multipart object must last as long as the reply that
    // sends it. As a child of the reply it is deleted with it. Both files are declared before the
    // reply and so outlive it, which matters because the parts read from them while sending.
    multiPart->setParent(reply.get());
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);

    const auto requests = service.requests("POST", "/upload");
    QCOMPARE(requests.size(), 1);
    const standin::RecordedRequest& recorded = requests.first();
    QCOMPARE(recorded.parts.size(), 3);
    const standin::RecordedPart* text = recorded.part("platform");
    QVERIFY(text);
    QCOMPARE(text->data, QString::fromUtf8("Débian ✓ «12»").toUtf8());
    QCOMPARE(text->contentType, QByteArray("text/plain; charset=utf-8"));
    QVERIFY(text->fileName.isEmpty());
    const standin::RecordedPart* attachment = recorded.part("attachment");
    QVERIFY(attachment);
    QCOMPARE(attachment->fileName, QString("notes.txt"));
    // No content type was given to makeFilePart: it has to find text/plain for notes.txt and
    // image/png for picture.png by itself, and take the file name without its folder.
    QCOMPARE(attachment->contentType, QByteArray("text/plain"));
    QCOMPARE(attachment->data, QByteArray("one\nline two\n"));
    const standin::RecordedPart* screenshot = recorded.part("screenshot");
    QVERIFY(screenshot);
    QCOMPARE(screenshot->contentType, QByteArray("image/png"));
    QCOMPARE(screenshot->fileName, QString("picture.png"));

    // The headers as the parts carry them.
    const QHttpPart textPart = utils::makeTextPart("message", "x");
    QVERIFY(textPart != utils::makeTextPart("message", "y"));
    QVERIFY(textPart == utils::makeTextPart("message", "x"));
}

void TestReplyHelpers::breadcrumbs()
{
    // Without a running client a breadcrumb goes nowhere.
    utils::addBreadcrumb("network", "GET /ignored");
    QTemporaryDir dir;
    CrashReportOptions options;
    options.databasePath = dir.path();
    options.release = "test";
    options.captureCrashes = false;
    QVERIFY(CrashReportClient::init(options));
    utils::addBreadcrumb("network", QString::fromUtf8("POST /v1/logs — ü"));
    // The trail is copied and the client shut down before anything is compared, because a failing
    // QCOMPARE leaves the method at once and would otherwise leave the client running.
    const QJsonArray trail = CrashReportClient::scope().value("breadcrumbs").toArray();
    CrashReportClient::shutdown();
    // Exactly one entry: the breadcrumb added before init was not kept for later.
    QCOMPARE(trail.size(), 1);
    const QJsonObject crumb = trail.first().toObject();
    QCOMPARE(crumb.value("category").toString(), QString("network"));
    QCOMPARE(crumb.value("message").toString(), QString::fromUtf8("POST /v1/logs — ü"));
    // The caller gives a category and a message; the time is added for it, and no type is set.
    QVERIFY(!crumb.contains("type"));
    QVERIFY(crumb.contains("timestamp"));
}

VELQUOR_TEST_MAIN(TestReplyHelpers)
#include "tst_replyhelpers.moc"
