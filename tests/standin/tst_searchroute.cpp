// The stand-in's gallery search, POST "/v1/search/vuzas": the caller's own
// vuzas whose text or LaTeX holds the query in any case, newest first, one
// page of hits with the total, pending vuzas included, refusals.
#include "routetestkit.h"
#include "servicestate.h"
#include "standinservice.h"
#include "testmain.h"
#include "vuzalistarea.h"

#include <QNetworkAccessManager>

namespace {

// Every stamp differs only in the day, so the day number alone sets the order of the vuzas: at(3)
// gives "2026-01-03T12:00:00Z" and sorts above at(2). Only days 1 to 31 make a valid date.
QString at(int day)
{
    return QDateTime(QDate(2026, 1, day), QTime(12, 0), Qt::UTC).toString(Qt::ISODate);
}

} // namespace

// One service and one set of vuzas, filled in initTestCase(), serve all the tests here. The tests
// only search and never add or change a vuza, so the expected ids and totals hold in whatever
// order the tests run.
class TestSearchRoute : public QObject
{
    Q_OBJECT

private:
    standin::ServiceState state;
    standin::StandinService service;
    QNetworkAccessManager network;
    QString myToken;

    // An empty token sends no Authorization header at all, which is how the "no token" row gets
    // its refusal. The call returns once the kit has turned the reply into an Answer.
    routetestkit::Answer search(const QByteArray& body, const QString& token)
    {
        QNetworkRequest request(QUrl(service.url().toString() + "/v1/search/vuzas"));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        return routetestkit::finish(network.post(request, body));
    }

    // Keeps the order of the reply, so comparing the list checks the sorting as well as the
    // selection. A hit without "_source" or "id" yields an empty string instead of being dropped,
    // and so still breaks the comparison.
    static QStringList hitIds(const routetestkit::Answer& answer)
    {
        QStringList ids;
        for (const QJsonValue& hit : answer.json().value("hits").toArray())
            ids.append(hit.toObject().value("_source").toObject().value("id").toString());
        return ids;
    }

private slots:
    void initTestCase()
    {
        standin::registerVuzaListRoutes(service, state);
        // When this fails, Qt Test skips the test functions, so none of them runs against a
        // service that is not listening.
        QVERIFY(service.start());
        const QString mine = state.addAccount("mine@example.org", "pw").id;
        const QString theirs = state.addAccount("theirs@example.org", "pw").id;
        myToken = state.issueToken(mine);
        const QJsonObject images{{"fullsize", QJsonObject{{"original", QJsonObject{{"url", "http://x/o.bmp"}}}}}};
        // The dates deliberately disagree with the order of adding: a, b, c are added with days 1,
        // 3, 2, so newest first is b, c, a. Neither the order of adding nor its reverse would
        // pass.
        standin::addListedVuza(state, mine, {{"id", "a"}, {"text", "Area of a Circle"}, {"created_at", at(1)}});
        // This one matches through "latex" alone, as it has no "text". The C++ literal holds a
        // single backslash before "pi".
        standin::addListedVuza(state, mine, {{"id", "b"}, {"latex", "\\pi r^2 CIRCLE"}, {"created_at", at(3)},
                                             {"images", images}});
        // Matches "circle" only as part of a longer word, and is the one vuza added with an
        // explicit status.
        standin::addListedVuza(state, mine, {{"id", "c"}, {"text", "circles"}, {"status", "pending"},
                                             {"created_at", at(2)}});
        // Newer than the three circles, so it would head the list if the query did not filter.
        standin::addListedVuza(state, mine, {{"id", "d"}, {"text", "square"}, {"created_at", at(4)}});
        // The text matches and the date is the newest of all, so only the check of the owner keeps
        // it out of the hits.
        standin::addListedVuza(state, theirs, {{"id", "e"}, {"text", "circle"}, {"created_at", at(5)}});
    }

    void pagesOfHits_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("ids");
        // The total of matches before paging, not the number of ids on the page.
        QTest::addColumn<int>("results");
        QTest::newRow("any case, newest first")
            << QByteArray(R"({"query":"circle","size":50,"from":0})") << QStringList{"b", "c", "a"} << 3;
        // "from" counts hits, not pages: from b, c, a it skips one and takes two, giving c, a.
        // Read as a page number, 1 with size 2 would give only a.
        QTest::newRow("a page") << QByteArray(R"({"query":"CiRcLe","size":2,"from":1})") << QStringList{"c", "a"}
                                << 3;
        // An offset past the end is no error: the page is empty, but the total stays 3.
        QTest::newRow("beyond the last page") << QByteArray(R"({"query":"circle","size":50,"from":50})")
                                              << QStringList{} << 3;
        // The raw string sends two backslashes, which JSON decodes to one, the same as in the
        // stored LaTeX of b.
        QTest::newRow("latex") << QByteArray(R"({"query":"\\pi","size":50,"from":0})") << QStringList{"b"} << 1;
        QTest::newRow("nothing found") << QByteArray(R"({"query":"cube","size":50,"from":0})") << QStringList{} << 0;
        // Both paging fields may be left out.
        QTest::newRow("defaults") << QByteArray(R"({"query":"square"})") << QStringList{"d"} << 1;
    }

    void pagesOfHits()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, ids);
        QFETCH(int, results);
        const routetestkit::Answer answer = search(body, myToken);
        QCOMPARE(answer.status, 200);
        QCOMPARE(hitIds(answer), ids);
        QCOMPARE(answer.json().value("results").toInt(), results);
    }

    void hitsCarryStatusAndPictures()
    {
        const routetestkit::Answer answer = search(R"({"query":"circle"})", myToken);
        const QJsonArray hits = answer.json().value("hits").toArray();
        // The indexes rely on the order b, c, a. If a hit were missing, at() would give an
        // undefined value that reads as an empty string, so the comparison fails without a crash.
        QCOMPARE(hits.at(0).toObject().value("_source").toObject().value("images").toObject().value("fullsize")
                     .toObject().value("original").toObject().value("url").toString(),
                 QStringLiteral("http://x/o.bmp"));
        QCOMPARE(hits.at(1).toObject().value("_source").toObject().value("status").toString(),
                 QStringLiteral("pending"));
        // Vuza a was added without a status, yet its hit must say "completed".
        QCOMPARE(hits.at(2).toObject().value("_source").toObject().value("status").toString(),
                 QStringLiteral("completed"));
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("body");
        // "mine" is a marker that refusals() swaps for the real token; other values are sent as
        // they are, and an empty one sends no header.
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorId");
        // The body is a valid search here and in the next row, so the refusal can only come from
        // the token.
        QTest::newRow("no token") << QByteArray(R"({"query":"a"})") << QString() << 401 << "unauthorized";
        QTest::newRow("bad token") << QByteArray(R"({"query":"a"})") << "nonsense" << 401 << "unauthorized";
        QTest::newRow("no query") << QByteArray(R"({"size":5})") << "mine" << 400 << "invalid_body";
        QTest::newRow("not json") << QByteArray("query=a") << "mine" << 400 << "invalid_body";
        // The query is present, so only the offset is at fault; it has its own error id, apart
        // from "invalid_body".
        QTest::newRow("negative from") << QByteArray(R"({"query":"a","from":-1})") << "mine" << 400
                                       << "invalid_paging";
    }

    void refusals()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, token);
        QFETCH(int, status);
        QFETCH(QString, errorId);
        const routetestkit::Answer answer = search(body, token == "mine" ? myToken : token);
        QCOMPARE(answer.status, status);
        // The status alone would not tell a bad body from bad paging, since both answer 400.
        QCOMPARE(answer.firstErrorId(), errorId);
    }
};

// A class with Q_OBJECT defined in a .cpp file needs its moc output included after the class, as
// done below; without it the program does not link.
VELQUOR_TEST_MAIN(TestSearchRoute)
#include "tst_searchroute.moc"
