// The stand-in's vuza list routes as a client sees them over HTTP: each
// account sees and changes only its own vuzas, refusals carry no
// WWW-Authenticate header, tombstones only on request, text vuzas checked,
// and the pictures the records name.
#include "servicestate.h"
#include "standinservice.h"
#include "testmain.h"
#include "vuzalistarea.h"
#include "vuzarecords.h"

#include <QBuffer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

class TestVuzaListRoutes : public QObject
{
    Q_OBJECT

private:
    standin::ServiceState state;
    standin::StandinService service;
    QNetworkAccessManager network;
    QString mine;
    QString theirs;
    // Only the first account gets a token; the second is there to show that its vuza stays
    // untouched.
    QString myToken;

    struct Answer
    {
        // Stays 0 when the reply brought no HTTP status, since an invalid attribute converts to 0,
        // so a failed connection cannot pass for an expected status.
        int status = 0;
        QByteArray body;
        QByteArray authenticate;
        // A body that is not a JSON object gives an empty object, so lookups then yield empty
        // strings and zeros and the comparison in the test fails.
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    };

    // Sends one request and runs an event loop until the reply has finished, so tests read as
    // plain sequential calls. Status, body and header are copied out before the reply is deleted.
    Answer send(const QByteArray& verb, const QString& path, const QString& token, const QByteArray& body = {})
    {
        // The path may carry its own query, which QUrl splits off when it parses the joined
        // string.
        QNetworkRequest request(QUrl(service.url().toString() + path));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = network.sendCustomRequest(request, verb, body);
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait();
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        answer.authenticate = reply->rawHeader("WWW-Authenticate");
        delete reply;
        return answer;
    }

private slots:
    void initTestCase()
    {
        standin::registerVuzaListRoutes(service, state);
        QVERIFY(service.start());
        mine = state.addAccount("mine@example.org", "pw").id;
        theirs = state.addAccount("theirs@example.org", "pw").id;
        myToken = state.issueToken(mine);
        // The id goes in as MINE1 and ownVuzasOnly expects mine1 back, so that comparison also
        // covers the lower-casing of ids.
        standin::addListedVuza(state, mine, QJsonObject{{"id", "MINE1"}, {"latex", "a"}});
        standin::addListedVuza(state, theirs, QJsonObject{{"id", "theirs1"}, {"latex", "b"}});
    }

    void ownVuzasOnly()
    {
        const Answer list = send("GET", "/v1/vuzas?include_deleted=true", myToken);
        QCOMPARE(list.status, 200);
        const QJsonArray vuzas = list.json().value("vuzas").toArray();
        QCOMPARE(vuzas.size(), 1);
        QCOMPARE(vuzas.first().toObject().value("id").toString(), QStringLiteral("mine1"));
        QVERIFY(vuzas.first().toObject().value("modified_at").toString().endsWith("Z"));
        QCOMPARE(list.json().value("remaining_vuzas").toInt(), 50);
        // Another account's id is answered with 404, the same as an id that is already deleted.
        QCOMPARE(send("PATCH", "/v1/vuzas/theirs1", myToken, R"({"text":"x","latex":""})").status, 404);
        QCOMPARE(send("DELETE", "/v1/vuzas/theirs1", myToken).status, 404);
        // The answer is not looked at here; the records below tell what was deleted and what was
        // left.
        send("DELETE", "/v1/vuzas", myToken);
        auto guard = state.lock();
        QVERIFY(state.area<standin::VuzaRecords>().entries.contains("theirs1"));
        QVERIFY(!state.area<standin::VuzaRecords>().entries.contains("mine1"));
    }

    void tombstonesOnRequest()
    {
        standin::addListedVuza(state, mine, QJsonObject{{"id", "gone"}, {"latex", "g"}});
        QCOMPARE(send("DELETE", "/v1/vuzas/gone", myToken).status, 200);
        QCOMPARE(send("DELETE", "/v1/vuzas/gone", myToken).status, 404);
        QCOMPARE(send("PATCH", "/v1/vuzas/gone", myToken, R"({"text":"x","latex":""})").status, 404);
        const QJsonArray with = send("GET", "/v1/vuzas?include_deleted=true", myToken).json().value("vuzas").toArray();
        bool found = false;
        // Looks for the one record instead of a fixed size or place, because the list may also
        // hold what earlier tests left.
        for (const QJsonValue& item : with)
            found |= item.toObject().value("id") == "gone" && item.toObject().value("deleted").toBool();
        QVERIFY(found);
        const QJsonArray without = send("GET", "/v1/vuzas", myToken).json().value("vuzas").toArray();
        for (const QJsonValue& item : without)
            QVERIFY(!item.toObject().value("deleted").toBool());
    }

    void refusals()
    {
        const Answer noToken = send("GET", "/v1/vuzas", QString());
        QCOMPARE(noToken.status, 401);
        QVERIFY(noToken.authenticate.isEmpty());
        QCOMPARE(send("GET", "/v1/vuzas?modified_after=yesterday", myToken).status, 400);
        // ownVuzasOnly has already deleted mine1, and still 400 is expected and not 404: the body
        // is checked before the id is looked up.
        QCOMPARE(send("PATCH", "/v1/vuzas/mine1", myToken, "not json").status, 400);
        QCOMPARE(send("POST", "/v1/vuzas/text", myToken,
                      R"({"config":{"vmd_version":"1"},"text":"x","latex":"","metadata":{"input_type":"image"}})")
                     .status,
                 400);
        // A latex of one space counts as empty, so with an empty text there is nothing to make a
        // vuza from.
        QCOMPARE(send("POST", "/v1/vuzas/text", myToken,
                      R"({"config":{"vmd_version":"1"},"text":"","latex":" ","metadata":{"input_type":"text_latex"}})")
                     .status,
                 400);
    }

    void pictures()
    {
        const Answer created = send(
            "POST", "/v1/vuzas/text", myToken,
            R"({"config":{"vmd_version":"1"},"text":"","latex":"x^2","metadata":{"input_type":"text_latex"}})");
        QCOMPARE(created.status, 200);
        const QString rendered = created.json()
                                     .value("images")
                                     .toObject()
                                     .value("fullsize")
                                     .toObject()
                                     .value("rendered")
                                     .toObject()
                                     .value("url")
                                     .toString();
        QVERIFY(rendered.startsWith(service.url().toString() + "/images/"));
        // send() puts the service's address in front, so only the path is passed on. The empty
        // token shows that pictures are served without authorization.
        const Answer picture = send("GET", QUrl(rendered).path(), QString());
        QCOMPARE(picture.status, 200);
        // A body that cannot be decoded gives a null image of size 0 x 0, so this also checks that
        // the picture is readable.
        QCOMPARE(QImage::fromData(picture.body).size(), QSize(240, 60));
        // The picture a recognition stored is served as it was uploaded.
        QImage jpeg(40, 30, QImage::Format_RGB32);
        // A new QImage has uninitialized pixels, so it is filled before it is encoded.
        jpeg.fill(Qt::green);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        jpeg.save(&buffer, "JPEG");
        {
            auto guard = state.lock();
            standin::VuzaRecords::Entry entry;
            entry.accountId = mine;
            entry.image = bytes;
            state.area<standin::VuzaRecords>().entries.insert("cap", entry);
        }
        // Compared byte for byte: a picture decoded and encoded again on the way would not be sure
        // to match.
        QCOMPARE(send("GET", "/images/cap/original.jpg", QString()).body, bytes);
        QCOMPARE(send("GET", "/images/unknown/original.jpg", QString()).status, 404);
        {
            auto guard = state.lock();
            standin::VuzaListArea::Picture broken;
            broken.status = 200;
            broken.bytes = "broken";
            // The key is the whole request path. An entry here goes before the image stored in the
            // vuza's record, so the same request that returned the JPEG above now returns these
            // bytes.
            state.area<standin::VuzaListArea>().pictures.insert("/images/cap/original.jpg", broken);
        }
        QCOMPARE(send("GET", "/images/cap/original.jpg", QString()).body, QByteArray("broken"));
    }
};

VELQUOR_TEST_MAIN(TestVuzaListRoutes)
#include "tst_vuzalistroutes.moc"
