// The stand-in's own "/standin/" routes for tests that drive the program
// from outside: faults set and cleared over HTTP, vuzas added to an
// account with pictures of one colour, stamped before what the service
// stamps with the clock, an account's allowance set anew, and recognitions
// answering with new content each time.
#include "helperroutes.h"
#include "recognitionanswers.h"
#include "routetestkit.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "standinservice.h"
#include "testmain.h"
#include "vuzalistarea.h"

#include <QBuffer>
#include <QDateTime>
#include <QHttpMultiPart>
#include <QImage>
#include <QNetworkAccessManager>

// Drives the "/standin/" routes over HTTP against a service running in the same process, then
// checks their effect through the ordinary "/v1/" routes and directly in the state both share. The
// slots use one service, one state and mostly one token, and init() takes back only the faults, so
// vuzas added to an account stay there for the slots that follow. Qt Test runs slots in the order
// they are declared, and the slot that expects exactly one listed vuza depends on it:
// answersVaryWhenAsked() recognises pictures for the same account and has to come later.
class TestHelperRoutes : public QObject
{
    Q_OBJECT

private:
    // Declared before the service so that it is destroyed after it: the routes registered on the
    // service work on this state.
    standin::ServiceState state;
    standin::StandinService service;
    QNetworkAccessManager network;
    QString token;

    // An empty object is sent as no bytes at all, not as "{}", and an empty bearer leaves the
    // Authorization header out. The refusals below rely on both: a POST without a body and a
    // request without a token are made by leaving the arguments away.
    routetestkit::Answer call(const QByteArray& method, const QString& path, const QJsonObject& body = {},
                              const QString& bearer = QString())
    {
        QNetworkRequest request(QUrl(service.url().toString() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!bearer.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
        return routetestkit::finish(
            network.sendCustomRequest(request, method, body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson()));
    }

    // A picture of that size recognised for the bearer's account.
    routetestkit::Answer recognise(const QString& bearer, const QSize& size)
    {
        QImage picture(size, QImage::Format_RGB32);
        // A QImage made from a size alone holds uninitialised pixels, so it is filled before it is
        // encoded.
        picture.fill(Qt::white);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        // QVERIFY cannot be used here, since it returns without a value and this method has to
        // return an answer. qFail only records the failure, and the method goes on.
        if (!picture.save(&buffer, "JPEG"))
            QTest::qFail("the picture could not be encoded", __FILE__, __LINE__);
        // On the heap because post() returns before the body is sent: the parts must live as long
        // as the reply that reads them.
        auto* body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentTypeHeader, "image/jpeg");
        file.setHeader(QNetworkRequest::ContentDispositionHeader, R"(form-data; name="file"; filename="image.jpg")");
        file.setBody(jpeg);
        body->append(file);
        // The part is sent even though it sets nothing, as the route refuses a picture that comes
        // without options.
        QHttpPart options;
        options.setHeader(QNetworkRequest::ContentDispositionHeader, R"(form-data; name="options_json")");
        options.setBody("{}");
        body->append(options);
        QNetworkRequest request(QUrl(service.url().toString() + "/v1/vuzas-multipart"));
        request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
        QNetworkReply* reply = network.post(request, body);
        // Hands the body to the reply, so the two are deleted together and not before the sending
        // is over.
        body->setParent(reply);
        return routetestkit::finish(reply);
    }

private slots:
    void initTestCase()
    {
        // Both sets of routes get the same state, which is what lets a vuza added by a helper
        // route turn up in the list the service answers with.
        standin::registerServiceRoutes(service, state);
        standin::registerHelperRoutes(service, state);
        QVERIFY(service.start());
        token = state.issueToken(state.addAccount("mine@example.org", "pw").id);
    }

    // Runs before each data row too. A check that fails leaves its slot before the DELETE that
    // ends the fault, and without this the fault would spoil the rows and slots after it.
    void init() { service.clearFaults(); }

    void faultsOverHttp_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<int>("status"); // of the faulty route; 0: a connection dropped half-way
        QTest::newRow("status") << QJsonObject{{"method", "GET"}, {"path", "/v1/vuzas"}, {"status", 503},
                                               {"errors", QJsonArray{"busy"}}}
                                << 503;
        // "*" stands for whichever method is used and "{a}" for one path segment, so this pattern
        // catches GET /v1/vuzas without naming it. The 0 is never sent; it only tells the test
        // which check to make.
        QTest::newRow("dropped") << QJsonObject{{"method", "*"}, {"path", "/v1/{a}"}, {"drop", true}} << 0;
    }

    void faultsOverHttp()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(int, status);
        QCOMPARE(call("POST", "/standin/faults", fault).status, 200);
        const routetestkit::Answer faulty = call("GET", "/v1/vuzas", {}, token);
        if (status) {
            QCOMPARE(faulty.status, status);
            QCOMPARE(faulty.firstErrorId(), QStringLiteral("busy"));
        } else {
            // The answer breaks off after its first bytes.
            QVERIFY(QJsonDocument::fromJson(faulty.body).isNull());
        }
        // The helper routes themselves stay reachable; clearing ends the fault.
        QCOMPARE(call("DELETE", "/standin/faults").status, 200);
        // The very request that met the fault above, so a 200 here shows that the fault is gone
        // and not merely that the service runs.
        QCOMPARE(call("GET", "/v1/vuzas", {}, token).status, 200);
    }

    void faultForHowManyTimes()
    {
        // With "times" at 1 the first DELETE uses the fault up and gets 500. The second reaches
        // the real route, which knows no vuza "nothing" and says 404.
        QCOMPARE(call("POST", "/standin/faults",
                      {{"method", "DELETE"}, {"path", "/v1/vuzas/{id}"}, {"status", 500}, {"times", 1}})
                     .status,
                 200);
        QCOMPARE(call("DELETE", "/v1/vuzas/nothing", {}, token).status, 500);
        QCOMPARE(call("DELETE", "/v1/vuzas/nothing", {}, token).status, 404);
    }

    void refusedFaults_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::newRow("no path") << QJsonObject{{"status", 500}};
        QTest::newRow("the helper routes") << QJsonObject{{"path", "/standin/faults"}, {"status", 500}};
        // A wildcard in the first segment would match "/standin/faults" as well, and a fault there
        // could swallow the request meant to clear it.
        QTest::newRow("any first segment") << QJsonObject{{"path", "/{a}/faults"}, {"drop", true}};
        // Names a path but neither a status nor a drop, so there would be nothing to do when it
        // matched.
        QTest::newRow("no fault") << QJsonObject{{"path", "/v1/vuzas"}};
    }

    void refusedFaults()
    {
        QFETCH(QJsonObject, fault);
        QCOMPARE(call("POST", "/standin/faults", fault).status, 400);
        // A refused fault must leave nothing behind: the list still answers as usual.
        QCOMPARE(call("GET", "/v1/vuzas", {}, token).status, 200);
    }

    void addedVuzaIsListedWithItsPictures()
    {
        const routetestkit::Answer added =
            call("POST", "/standin/vuzas",
                 {{"latex", "x^2"}, {"text", "\\(x^2\\)"}, {"created_at", "2026-01-02T03:04:05Z"},
                  {"rendered_color", "#12A0F3"}, {"original_color", "#FF0000"}},
                 token);
        QCOMPARE(added.status, 200);
        const QJsonObject vuza = added.json();
        const QString id = vuza.value("id").toString();
        QCOMPARE(id.size(), 32);
        QCOMPARE(vuza.value("created_at").toString(), QStringLiteral("2026-01-02T03:04:05Z"));
        QCOMPARE(vuza.value("status").toString(), QStringLiteral("completed"));
        // The two colours are only used to make the pictures and are not handed back as fields of
        // the vuza.
        QVERIFY(!vuza.contains("rendered_color"));

        const QJsonArray listed = call("GET", "/v1/vuzas", {}, token).json().value("vuzas").toArray();
        // Holds only while nothing else has been added or recognised for this token's account.
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().toObject().value("id").toString(), id);

        const QJsonObject fullsize = vuza.value("images").toObject().value("fullsize").toObject();
        // The colours asked for above as numbers: "#12A0F3" is 0x12, 0xA0, 0xF3. The pixel is
        // compared exactly, so a format that shifts colours a little, as JPEG may, would fail
        // here.
        const QList<QPair<QString, QRgb>> pictures{{"rendered", qRgb(0x12, 0xA0, 0xF3)}, {"original", qRgb(255, 0, 0)}};
        for (const auto& picture : pictures) {
            const QUrl url(fullsize.value(picture.first).toObject().value("url").toString());
            QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
            // Only the path is passed on, because call() puts the service's address in front
            // itself. No bearer goes with it: the pictures are served without a token.
            const routetestkit::Answer got = call("GET", url.path());
            QCOMPARE(got.status, 200);
            const QImage image = QImage::fromData(got.body);
            QVERIFY(!image.isNull());
            QCOMPARE(image.pixel(image.width() / 2, image.height() / 2), picture.second);
        }
    }

    // Forty vuzas added in a row keep their order and all lie in the past,
    // so a recognition made just after them (stamped with the clock) comes
    // after the newest of them: a client that has seen the list up to there
    // finds it.
    void addedVuzasComeBeforeARecognition()
    {
        // An account of its own, so that its list holds these forty vuzas and nothing from other
        // slots.
        const QString seeded = state.issueToken(state.addAccount("seeded@example.org", "pw").id);
        // Taken before the first vuza is added. Comparing with this moment, and not with a later
        // clock reading, shows that the stamps lie in the past even for the first one.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QStringList ids;
        qint64 previous = 0;
        for (int i = 0; i < 40; ++i) {
            const routetestkit::Answer added = call("POST", "/standin/vuzas", {{"latex", QString::number(i)}}, seeded);
            QCOMPARE(added.status, 200);
            const qint64 modified =
                QDateTime::fromString(added.json().value("modified_at").toString(), Qt::ISODateWithMs)
                    .toSecsSinceEpoch();
            // Strictly later in whole seconds: two vuzas stamped within the same second would
            // fail, even if their milliseconds differed.
            QVERIFY2(modified > previous, qPrintable(QString::number(i)));
            QVERIFY2(modified < now, qPrintable(added.json().value("modified_at").toString()));
            previous = modified;
            // The list comes newest first, so each new id goes to the front and ids ends up in the
            // order expected below.
            ids.prepend(added.json().value("id").toString());
        }
        const QJsonArray listed = call("GET", "/v1/vuzas", {}, seeded).json().value("vuzas").toArray();
        QCOMPARE(listed.size(), 40);
        for (int i = 0; i < listed.size(); ++i)
            QCOMPARE(listed.at(i).toObject().value("id").toString(), ids.at(i));
        const QString newest = listed.first().toObject().value("modified_at").toString();

        const routetestkit::Answer recognised = recognise(seeded, QSize(300, 40));
        QCOMPARE(recognised.status, 200);
        const QString recognisedId = recognised.json().value("id").toString();
        QVERIFY(!recognisedId.isEmpty());

        const QJsonArray later =
            call("GET", "/v1/vuzas?modified_after=" + QString::fromLatin1(QUrl::toPercentEncoding(newest)), {}, seeded)
                .json()
                .value("vuzas")
                .toArray();
        // One and not two: modified_after leaves out the vuza that carries exactly the given
        // stamp, so only the recognition remains.
        QCOMPARE(later.size(), 1);
        QCOMPARE(later.first().toObject().value("id").toString(), recognisedId);
    }

    // Recognitions answer with new content of their kind while asked to,
    // and with the kind's usual answer again after.
    void answersVaryWhenAsked()
    {
        // A picture of 300 by 90 is about 3.3 times as wide as high. That lies between 3:1 and
        // 6:1, the range that is answered as display LaTeX.
        const QString usual = standin::recognitionAnswer(standin::RecognitionKind::DisplayLatex).text;
        QCOMPARE(recognise(token, QSize(300, 90)).json().value("text").toString(), usual);
        QCOMPARE(call("POST", "/standin/answers", {{"vary", true}}).status, 200);
        const QString first = recognise(token, QSize(300, 90)).json().value("text").toString();
        const QString second = recognise(token, QSize(300, 90)).json().value("text").toString();
        // Compared pairwise, because two new answers that were equal to each other would not be
        // varied.
        QVERIFY2(first != usual && second != usual && first != second, qPrintable(first + " / " + second));
        QCOMPARE(call("POST", "/standin/answers", {{"vary", false}}).status, 200);
        QCOMPARE(recognise(token, QSize(300, 90)).json().value("text").toString(), usual);
        // Only a JSON boolean is taken: a string is refused, and so is a request without a body.
        QCOMPARE(call("POST", "/standin/answers", {{"vary", "yes"}}).status, 400);
        QCOMPARE(call("POST", "/standin/answers").status, 400);
    }

    void addingNeedsTheAccount()
    {
        QCOMPARE(call("POST", "/standin/vuzas", {{"latex", "y"}}).status, 401);
        QCOMPARE(call("POST", "/standin/vuzas", {{"latex", "y"}}, "unknown").status, 401);
    }

    void allowanceSetAnew()
    {
        const QString accountId = state.addAccount("counted@example.org", "pw").id;
        const QString counted = state.issueToken(accountId);
        // Set to nothing first, so that the 120 below can only come from the route and not from
        // what a new account starts with.
        state.updateAccount(accountId, [](standin::Account& account) { account.remainingVuzas = 0; });
        const routetestkit::Answer set = call("POST", "/standin/allowance", {{"remaining", 120}}, counted);
        QCOMPARE(set.status, 200);
        QCOMPARE(set.json().value("remaining_vuzas").toInt(), 120);
        QCOMPARE(state.account(accountId)->remainingVuzas, 120);
        // Only the token's own account, and only a count.
        QCOMPARE(call("POST", "/standin/allowance", {{"remaining", 5}}).status, 401);
        QCOMPARE(call("POST", "/standin/allowance", {{"remaining", -1}}, counted).status, 400);
        // Neither refused request, the 5 without a token nor the -1, has touched the stored count.
        QCOMPARE(state.account(accountId)->remainingVuzas, 120);
    }
};

VELQUOR_TEST_MAIN(TestHelperRoutes)
#include "tst_helperroutes.moc"
