// Values of the service placed in request paths: each is one encoded
// segment, so an id holding "/", "?", "#" or ".." cannot send the token to
// another path; an id that cannot name a resource is not sent at all. And a
// failed login poll never writes the login id or client id to the log. A
// path the service gives (a conversion output's, the original PDF's, the
// DOCX export's) never takes the call and its token to another host.
#include "clearchathistoryrequest.h"
#include "deletepdfrequest.h"
#include "getconversionoutputrequest.h"
#include "getconversionrequest.h"
#include "getloginprocessstatusrequest.h"
#include "getpdfrequest.h"
#include "getvuzarequest.h"
#include "pathsegment.h"
#include "requesttestkit.h"
#include "testmain.h"

#include <QTcpServer>

#include <functional>

using namespace VelquorAPI;
using namespace requesttestkit;

// Has to stand at global scope and before the type is used as a test column. The type is written
// out because the alias comes later; its commas lie inside parentheses, so the macro still sees
// one argument.
Q_DECLARE_METATYPE(std::function<Request*(QNetworkAccessManager*, const QString&, const QString&)>)

namespace {

using Sender = std::function<Request*(QNetworkAccessManager*, const QString&, const QString&)>;

// Gives the tests one call shape for different request classes. R needs a constructor taking
// network and token, and an exec() taking the id. The request is sent before it is returned and
// has no parent, so the caller must delete it.
template <class R>
Sender sending()
{
    return [](QNetworkAccessManager* network, const QString& token, const QString& id) -> Request* {
        auto* request = new R(network, token);
        request->exec(id);
        return request;
    };
}

} // namespace

class TestResourcePaths : public QObject
{
    Q_OBJECT

private:
    Standin standin;

private slots:
    void initTestCase() { QVERIFY(standin.start()); }
    // Runs before each data row, so the counts of recorded requests below start from zero.
    void init() { standin.reset(); }

    void segments_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("segment");
        QTest::newRow("plain") << "2024_abc-1.x~" << "2024_abc-1.x~";
        QTest::newRow("slash") << "a/b" << "a%2Fb";
        QTest::newRow("query and fragment") << "a?b#c" << "a%3Fb%23c";
        // The percent sign is encoded too; left alone, a value such as "a%2Fb" could not be told
        // from an encoded "a/b".
        QTest::newRow("percent") << "100%" << "100%25";
        // Non-ASCII text is encoded by its UTF-8 bytes, two for "é", and a space becomes %20
        // rather than a plus sign.
        QTest::newRow("space and non-ASCII") << QString::fromUtf8("é x") << "%C3%A9%20x";
        QTest::newRow("dots inside") << "x..y" << "x..y";
        // An encoder leaves dots as they are, so a segment of just ".." or "." would still climb
        // or vanish when the path is resolved. The empty result marks such a value as unusable;
        // "x..y" is harmless and passes.
        QTest::newRow("parent") << ".." << "";
        QTest::newRow("current") << "." << "";
        QTest::newRow("empty") << "" << "";
    }

    void segments()
    {
        QFETCH(QString, value);
        QFETCH(QString, segment);
        QCOMPARE(utils::pathSegment(value), segment);
    }

    void idsStayInTheirSegment_data()
    {
        QTest::addColumn<Sender>("send");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("vuza") << sending<GetVuzaRequest>() << "GET" << "/v1/vuzas/" << "";
        // The one row with text after the id: it shows that an id with "?" or "#" does not cut off
        // the rest of the path.
        QTest::newRow("chat") << sending<ClearChatHistoryRequest>() << "DELETE" << "/v4/vuzas/" << "/chat";
        QTest::newRow("pdf") << sending<GetPdfRequest>() << "GET" << "/v1/pdfs/" << "";
        QTest::newRow("pdf deletion") << sending<DeletePdfRequest>() << "DELETE" << "/v1/pdfs/" << "";
        QTest::newRow("conversion") << sending<GetConversionRequest>() << "GET" << "/v1/conversions/" << "";
    }

    void idsStayInTheirSegment()
    {
        QFETCH(Sender, send);
        QFETCH(QString, method);
        QFETCH(QString, prefix);
        QFETCH(QString, suffix);

        // The id holds a parent step, slashes, a query and a fragment. Encoded it becomes
        // "..%2Fx%2Fy%3Fall%3D1%23z", where the dots no longer form a segment of their own.
        std::unique_ptr<Request> request(send(&standin.network, standin.token, "../x/y?all=1#z"));
        // Connecting after the send is soon enough, because the answer comes from the event loop,
        // which first runs in wait().
        QSignalSpy spy(request.get(), &Request::finished);
        QVERIFY(spy.wait());
        const QList<standin::RecordedRequest> sent = standin.service.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, method);
        QCOMPARE(sent.first().path, prefix + "..%2Fx%2Fy%3Fall%3D1%23z" + suffix);
        QCOMPARE(sent.first().rawQuery, QString());
        QCOMPARE(sent.first().header("authorization"), "Bearer " + standin.token.toUtf8());
    }

    void unusableIdsAreNotSent_data()
    {
        // Takes over the same request classes; the columns for method, prefix and suffix go unread
        // here.
        idsStayInTheirSegment_data();
    }

    void unusableIdsAreNotSent()
    {
        QFETCH(Sender, send);
        // The values for which segments() expects an empty segment.
        for (const QString& id : {QString(), QStringLiteral(".."), QStringLiteral(".")}) {
            std::unique_ptr<Request> request(send(&standin.network, standin.token, id));
            QSignalSpy spy(request.get(), &Request::finished);
            QVERIFY(spy.isEmpty()); // answered later, as a reply would be
            const ResultPtr result = answer<Result>(spy);
            QVERIFY(result);
            QVERIFY(result->isError());
            QCOMPARE(spy.count(), 1);
        }
        QCOMPARE(standin.service.requests().size(), 0);
    }

    void servicePathsStayOnTheServiceHost_data()
    {
        // A leading "@" is the danger: put directly after the service's host and port, it would
        // turn them into user information and make what follows the host.
        QTest::addColumn<QString>("path"); // %1: the other listener's port
        QTest::newRow("another port after a user") << "@127.0.0.1:%1/v1/conversions/x.docx";
        QTest::newRow("another host name after a user") << "@localhost:%1/x?y=1";
        QTest::newRow("a user and the other port") << "@127.0.0.1:%1";
    }

    void servicePathsStayOnTheServiceHost()
    {
        QFETCH(QString, path);
        // Plays the foreign host. Listening without a given port picks a free one, which is then
        // filled into the path.
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost));
        GetConversionOutputRequest request(&standin.network, standin.token);
        QSignalSpy spy(&request, &Request::finished);
        request.exec(path.arg(other.serverPort()));
        const ResultPtr result = answer<Result>(spy);
        QVERIFY(result);
        QVERIFY(result->netError.isError());
        QVERIFY(LogCapture::has("[GetConversionOutputRequest] Not sent: the path"));
        QVERIFY(!other.hasPendingConnections());
        // hasPendingConnections() knows just the connections the server has already accepted; this
        // call also picks up one still waiting in the system, without blocking.
        QVERIFY(!other.waitForNewConnection(0));
        QCOMPARE(standin.service.requests().size(), 0);

        // A path below the service's host goes there, with the token.
        GetConversionOutputRequest good(&standin.network, standin.token);
        QSignalSpy goodSpy(&good, &Request::finished);
        good.exec(QStringLiteral("/v1/conversions/none.docx"));
        QVERIFY(answer<Result>(goodSpy));
        // The counterpart to the refusal: with the same setup an ordinary path is sent, so the
        // empty record above was due to the path.
        QCOMPARE(standin.service.requests().size(), 1);
        QCOMPARE(standin.lastRequest().header("authorization"), "Bearer " + standin.token.toUtf8());
        QVERIFY(!other.hasPendingConnections());
    }

    void failedLoginPollKeepsItsAddressOutOfTheLog_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("drop");
        QTest::newRow("server error") << 500 << false;
        QTest::newRow("not found") << 404 << false;
        // A dropped connection has no HTTP status, so the error takes another way through the
        // request than the two rows above.
        QTest::newRow("dropped connection") << 0 << true;
    }

    void failedLoginPollKeepsItsAddressOutOfTheLog()
    {
        QFETCH(int, status);
        QFETCH(bool, drop);
        standin::Fault fault;
        fault.status = status;
        fault.dropConnection = drop;
        standin.service.setFault("GET", "/v1/user/logins/{uuid}", fault);

        const QString uuid = QStringLiteral("4f1c2a7e-secret-login");
        // Both values contain "secret", so one search finds either of them. Unencoded, the "&" and
        // "=" would split this one into client_id=client and id=secret.
        const QString clientId = QStringLiteral("client&id=secret");
        GetLoginProcessStatusRequest request(&standin.network);
        QSignalSpy spy(&request, &Request::finished);
        request.exec(uuid, clientId);
        const ResultPtr result = answer<Result>(spy);
        QVERIFY(result);
        QVERIFY(result->netError.isError());
        // Makes sure the failure was logged at all; with an empty log the loop below would pass
        // without checking anything.
        QVERIFY(LogCapture::has("[GetLoginProcessStatusRequest] Net error:"));
        for (const QString& line : LogCapture::lines()) {
            QVERIFY2(!line.contains("secret") && !line.contains("/v1/user/logins"), qPrintable(line));
        }
        // The error text goes to the caller, who may show or log it, so it must not carry the
        // values either.
        QVERIFY(!result->netError.text.contains("secret"));
        // The client id travels as one query value.
        QCOMPARE(standin.service.requests().last().query().queryItemValue("client_id", QUrl::FullyDecoded),
                 clientId);
    }
};

VELQUOR_TEST_MAIN(TestResourcePaths)
#include "tst_resourcepaths.moc"
