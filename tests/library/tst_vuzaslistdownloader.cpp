// The vuza list downloader against the stand-in service: the first sync
// without a mark, newer and older pages with their marks (sent in UTC),
// items of one second kept on one page, tombstones, partly unusable pages,
// and the failures (401, 403, bad JSON, a request already in flight).
#include "apihandler.h"
#include "servicestate.h"
#include "standinservice.h"
#include "testmain.h"
#include "vuzaids.h"
#include "vuzalistarea.h"
#include "vuzaslistdownloader.h"
#include "warningrecorder.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QUrlQuery>

namespace {

// Every time in these tests is a small offset in seconds from this fixed moment, so marks and
// expected query strings can be written as plain numbers and do not depend on the clock.
const qint64 kBase = 1767225600; // 2026-01-01T00:00:00Z

// A UTC time in ISO format ends in "Z" and has no fraction of a second, so the result serves both
// as a JSON field and as the exact text expected in a query: at(kBase + 30) is
// "2026-01-01T00:00:30Z".
QString at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

// The tests compare this list whole, so the order of the vuzas on a page is checked along with
// which ones came.
QStringList ids(const VuzasListPage& page)
{
    return vuzaIds(page.vuzas);
}

} // namespace

// One service runs for the whole class, while init() gives each test a new account, no faults and
// an empty request log. Each test makes its own downloader, so marks and in-flight flags do not
// pass from one test to the next.
class TestVuzasListDownloader : public QObject
{
    Q_OBJECT

private:
    // Declared before the service and therefore destroyed after it: the routes registered in
    // initTestCase() work on this state for as long as the service exists.
    standin::ServiceState state;
    standin::StandinService service;
    // Renewed by init(), together with the token; seed() lists its vuzas under this account.
    QString account;
    QString token;

    // A vuza modified `modified` seconds after the base time.
    void seed(const QString& id, qint64 modified, qint64 created = -1)
    {
        // A negative `created` means "created when modified". seed("c", 30, 5) gives a vuza
        // created at second 5 and changed at second 30, while seed("a", 10) has both times at
        // second 10.
        standin::addListedVuza(state, account,
                               QJsonObject{{"id", id},
                                           {"latex", "x_" + id},
                                           {"created_at", at(kBase + (created < 0 ? modified : created))},
                                           {"modified_at", at(kBase + modified)}});
    }

    // The counterpart of at() for marks: takes an offset from the base time, not seconds since the
    // epoch.
    QDateTime time(qint64 offset) const { return QDateTime::fromSecsSinceEpoch(kBase + offset, Qt::UTC); }

    // Both signals carry success, the forbidden flag and the page, in that order, so this works
    // for newer and older spies alike. The spy must already hold an emission, hence the wait()
    // before each use.
    static VuzasListPage pageOf(const QSignalSpy& spy)
    {
        return spy.last().at(2).value<VuzasListPage>();
    }

    // Newer and older requests share one path, so this is the latest of either kind. Read it after
    // the answer to the request in question has come and before another one is sent.
    QUrlQuery lastQuery() const
    {
        const auto requests = service.requests("GET", "/v1/vuzas");
        return requests.isEmpty() ? QUrlQuery() : requests.last().query();
    }

private slots:
    void initTestCase()
    {
        standin::registerVuzaListRoutes(service, state);
        QVERIFY(service.start());
        // The downloader's constructor takes a token and two marks but no address; this variable
        // leads it to the local service.
        qputenv("VELQUOR_GATEWAY_URL", service.url().toString().toUtf8());
        // Keeps the outcome independent of whether the machine running the tests is online.
        setNetworkAvailabilityCheck([] { return true; });
    }

    void init()
    {
        // Faults and logged requests belong to the shared service and would outlive the test that
        // caused them; the tests that count requests rely on starting from zero.
        service.clearFaults();
        service.clearRequests();
        // A fresh account with no vuzas for every test.
        account = state.addAccount(QStringLiteral("%1@example.org").arg(QTest::currentTestFunction()), "pw").id;
        token = state.issueToken(account);
        auto guard = state.lock();
        // Set again for every test because pagingScenario() lowers it to 2.
        state.area<standin::VuzaListArea>().pageSize = 50;
    }

    void firstSyncWithoutMark()
    {
        seed("a", 10);
        seed("b", 20);
        seed("c", 30, 5);
        // The marks are the oldest first, then the newest. Two null ones stand for a client that
        // has loaded nothing yet.
        VuzasListDownloader downloader(token, QDateTime(), QDateTime());
        QSignalSpy loaded(&downloader, &VuzasListDownloader::vuzasLoaded);
        downloader.loadNewerVuzas();
        // The flag is up as soon as the call returns and must be down again by the time the result
        // has been signalled.
        QVERIFY(downloader.isFetchingNewer());
        QVERIFY(loaded.wait());
        QVERIFY(!downloader.isFetchingNewer());
        QCOMPARE(loaded.last().at(0).toBool(), true);
        QCOMPARE(loaded.last().at(1).toBool(), false);
        const auto request = service.requests("GET", "/v1/vuzas").last();
        QCOMPARE(request.rawQuery, QStringLiteral("include_deleted=true"));
        QCOMPARE(request.header("authorization"), "Bearer " + token.toUtf8());
        QVERIFY(request.header("user-agent").startsWith("Velquor"));
        const VuzasListPage page = pageOf(loaded);
        // Newest first by time of change, not of creation: "c" was created first, at second 5, but
        // changed last, at second 30.
        QCOMPARE(ids(page), QStringList({"c", "b", "a"}));
        QCOMPARE(page.remainingVuzas, 50);
        QCOMPARE(page.vuzas.first()->modifiedAt, kBase + 30);
        QCOMPARE(page.vuzas.first()->createdAt, kBase + 5);
        QCOMPARE(downloader.newest(), time(30));
        QCOMPARE(downloader.oldest(), time(10));

        // The next newer page asks from the newest mark, in UTC.
        downloader.loadNewerVuzas();
        // wait() counts only emissions that arrive after it is entered, so the first page cannot
        // satisfy it.
        QVERIFY(loaded.wait());
        QCOMPARE(lastQuery().queryItemValue("modified_after"), at(kBase + 30));
        // The mark itself is excluded: "c", changed exactly at second 30, does not come a second
        // time.
        QVERIFY(pageOf(loaded).vuzas.isEmpty());
    }

    void olderWithoutMarkLoadsNothing()
    {
        VuzasListDownloader downloader(token, QDateTime(), QDateTime());
        QSignalSpy older(&downloader, &VuzasListDownloader::olderVuzasLoaded);
        // ignoreMessage() is also a check: the test fails if the announced message never comes.
        QTest::ignoreMessage(QtInfoMsg, "[VuzasListDownloader] All vuzas are loaded");
        downloader.loadOlderVuzas();
        QVERIFY(!downloader.isFetchingOlder());
        // Without an oldest mark there is no point to page back from, so the call ends before
        // anything is sent.
        QCOMPARE(service.requestCount(), 0);
        QCOMPARE(older.count(), 0);
    }

    void marksAreSentInUtc()
    {
        // 12:00 at +02:00 is 10:00 UTC.
        const QDateTime local(QDate(2026, 3, 1), QTime(12, 0), Qt::OffsetFromUTC, 7200);
        VuzasListDownloader downloader(token, local, local);
        QSignalSpy loaded(&downloader, &VuzasListDownloader::vuzasLoaded);
        QSignalSpy older(&downloader, &VuzasListDownloader::olderVuzasLoaded);
        downloader.loadNewerVuzas();
        QVERIFY(loaded.wait());
        QCOMPARE(lastQuery().queryItemValue("modified_after"), QStringLiteral("2026-03-01T10:00:00Z"));
        downloader.loadOlderVuzas();
        QVERIFY(older.wait());
        QCOMPARE(lastQuery().queryItemValue("modified_before"), QStringLiteral("2026-03-01T10:00:00Z"));
        // With both marks at the same moment, sending the two limits together would leave no time
        // between them and the page would always be empty.
        QVERIFY(!lastQuery().hasQueryItem("modified_after"));
    }

    void pagingScenario()
    {
        {
            // The braces release the lock before the state is used again by the seeding and the
            // requests below.
            auto guard = state.lock();
            state.area<standin::VuzaListArea>().pageSize = 2;
        }
        // Seven vuzas; three share second 40 and are never split.
        seed("v10", 10);
        seed("v20", 20);
        seed("v30", 30);
        seed("v40a", 40);
        seed("v40b", 40);
        seed("v40c", 40);
        seed("v50", 50);
        VuzasListDownloader downloader(token, QDateTime(), QDateTime());
        QSignalSpy newer(&downloader, &VuzasListDownloader::vuzasLoaded);
        QSignalSpy older(&downloader, &VuzasListDownloader::olderVuzasLoaded);

        // The newest page: v50 and all of second 40.
        downloader.loadNewerVuzas();
        QVERIFY(newer.wait());
        // Two vuzas would fill the page, but the cut would fall inside second 40, so it grows to
        // four. The next older request asks for what is strictly before 40; had v40b and v40a been
        // left out here, no later page would bring them.
        QCOMPARE(ids(pageOf(newer)), QStringList({"v50", "v40c", "v40b", "v40a"}));
        QCOMPARE(downloader.oldest(), time(40));
        QCOMPARE(downloader.newest(), time(50));

        downloader.loadOlderVuzas();
        QVERIFY(older.wait());
        QCOMPARE(lastQuery().queryItemValue("modified_before"), at(kBase + 40));
        QCOMPARE(ids(pageOf(older)), QStringList({"v30", "v20"}));
        QCOMPARE(downloader.oldest(), time(20));
        // Paging back moves the oldest mark alone; the newest still says where the next newer
        // request starts.
        QCOMPARE(downloader.newest(), time(50));

        downloader.loadOlderVuzas();
        QVERIFY(older.wait());
        QCOMPARE(ids(pageOf(older)), QStringList({"v10"}));

        // An empty older page: everything is loaded, nothing more is asked.
        downloader.loadOlderVuzas();
        QVERIFY(older.wait());
        // An empty page that arrived successfully is what ends the paging. The short page before
        // it, with v10 alone, did not: another request was still made.
        QVERIFY(pageOf(older).vuzas.isEmpty());
        QCOMPARE(older.last().at(0).toBool(), true);
        QVERIFY(downloader.allOlderLoaded());
        const int requests = service.requestCount();
        QTest::ignoreMessage(QtInfoMsg, "[VuzasListDownloader] All vuzas are loaded");
        downloader.loadOlderVuzas();
        QCOMPARE(service.requestCount(), requests);

        // Changes after the newest mark come oldest first, a second never split.
        seed("n60a", 60);
        seed("n60b", 60);
        seed("n60c", 60);
        seed("n70", 70);
        downloader.loadNewerVuzas();
        QVERIFY(newer.wait());
        // Oldest first matters here: the newest mark moves to 60 and the next request picks up
        // n70. A page starting with n70 would move the mark to 70 and leave the three of second 60
        // behind it.
        QCOMPARE(ids(pageOf(newer)), QStringList({"n60a", "n60b", "n60c"}));
        downloader.loadNewerVuzas();
        QVERIFY(newer.wait());
        QCOMPARE(ids(pageOf(newer)), QStringList({"n70"}));
        QCOMPARE(downloader.newest(), time(70));
    }

    void tombstones()
    {
        seed("keep", 10);
        seed("gone", 20);
        // Both marks lie before the two seeded vuzas, so this sync has a mark and everything that
        // happens to them counts as newer.
        VuzasListDownloader downloader(token, time(5), time(5));
        QSignalSpy newer(&downloader, &VuzasListDownloader::vuzasLoaded);
        {
            // The service deletes "gone" later than everything else.
            QNetworkAccessManager network;
            // The deletion goes through the service's own HTTP interface, as from another client;
            // the downloader learns of it only from its next page.
            QNetworkRequest request(QUrl(service.url().toString() + "/v1/vuzas/gone"));
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
            QNetworkReply* reply = network.deleteResource(request);
            QSignalSpy done(reply, &QNetworkReply::finished);
            QVERIFY(done.wait());
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            // Deleted while its manager still exists; the spy has already seen finished(), so
            // nothing is waiting on the reply.
            delete reply;
        }
        downloader.loadNewerVuzas();
        QVERIFY(newer.wait());
        const VuzasListPage page = pageOf(newer);
        QCOMPARE(ids(page), QStringList({"keep"}));
        QCOMPARE(page.deletedIds, QStringList({"gone"}));
        // "keep" was changed at second 10 and "gone" at 20, so a mark past 20 can only come from
        // the time of the deletion: tombstones move the newest mark as vuzas do.
        QVERIFY(downloader.newest() > time(20));
    }

    void partlyUnusablePage()
    {
        // "b" lacks its modified_at and is the one item that cannot be used; the good items on
        // either side show that parsing goes on past it.
        const QJsonArray items{QJsonObject{{"id", "a"}, {"created_at", at(kBase)}, {"modified_at", at(kBase + 1)}},
                               QJsonObject{{"id", "b"}, {"created_at", at(kBase)}},
                               QJsonObject{{"id", "c"}, {"created_at", at(kBase)}, {"modified_at", at(kBase + 9)}}};
        standin::Fault fault;
        fault.status = 200;
        fault.exactBody = true;
        fault.body = QJsonDocument(QJsonObject{{"vuzas", items}}).toJson();
        service.setFault("GET", "/v1/vuzas", fault);
        VuzasListDownloader downloader(token, time(0), time(0));
        QSignalSpy newer(&downloader, &VuzasListDownloader::vuzasLoaded);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("Failed to parse some vuzas \\(processed 2 of 3\\)\\. Content: "));
        downloader.loadNewerVuzas();
        QVERIFY(newer.wait());
        QCOMPARE(newer.last().at(0).toBool(), true);
        QCOMPARE(ids(pageOf(newer)), QStringList({"a", "c"}));
        // The body holds nothing but the list, so no number of remaining vuzas is known, which the
        // page expresses as -1.
        QCOMPARE(pageOf(newer).remainingVuzas, -1);
        // Both marks stay, so the same page is asked for again.
        QCOMPARE(downloader.newest(), time(0));
        QCOMPARE(downloader.oldest(), time(0));
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The expected second argument of the signal. A 401 sets it and a 403 does not, so the
        // status alone decides which refusal counts.
        QTest::addColumn<bool>("forbidden");
        QTest::addColumn<QString>("message");
        // One line: the HTTP status with its reason and the service's
        // message, not Qt's names for them, and never the body's bytes.
        QTest::newRow("401") << 401 << QByteArray() << true
                             << "^\\[VuzasListDownloader\\] Net error: HTTP 401 Unauthorized";
        QTest::newRow("403") << 403 << QByteArray() << false
                             << "^\\[VuzasListDownloader\\] Net error: HTTP 403 Forbidden: Refused\\.$";
        // The closing $ is what proves that none of the 600 body bytes reach the log: the line
        // must end right after the reason.
        QTest::newRow("500") << 500 << QByteArray(600, 'x') << false
                             << "^\\[VuzasListDownloader\\] Net error: HTTP 500 Internal Server Error$";
        // An answer sent compressed although it was asked for as it is.
        QTest::newRow("compressed")
            << 200 << QByteArray() << false
            << "^\\[VuzasListDownloader\\] Net error: The answer came compressed \\(gzip\\) "
               "although it was asked for as it is\\.$";
        QTest::newRow("bad json") << 200 << QByteArray("not json") << false << "Failed to parse json: ";
        // Valid JSON, but not an object; it is reported in the same way as text that does not
        // parse at all.
        QTest::newRow("array") << 200 << QByteArray("[1,2]") << false << "Failed to parse json: ";
    }

    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, forbidden);
        QFETCH(QString, message);
        QString usedToken = token;
        if (status == 401) {
            usedToken = QStringLiteral("not-a-token"); // the service's own refusal
        } else if (QTest::currentDataTag() == QLatin1String("compressed")) {
            standin::Fault compressed;
            compressed.fillerBytes = 64 * 1024;
            compressed.fillerGzip = true;
            service.setFault("GET", "/v1/vuzas", compressed);
        } else {
            standin::Fault fault;
            fault.status = status;
            fault.errorIds = QStringList{QStringLiteral("refused")};
            fault.body = body;
            // Without a body of its own the answer is built from the error ids, which gives the
            // 403 row its "Refused."; with one, the bytes go out as they stand.
            fault.exactBody = !body.isEmpty();
            service.setFault("GET", "/v1/vuzas", fault);
        }
        VuzasListDownloader downloader(usedToken, time(1), time(2));
        QSignalSpy newer(&downloader, &VuzasListDownloader::vuzasLoaded);
        WarningRecorder warnings;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(message));
        downloader.loadNewerVuzas();
        QVERIFY(newer.wait());
        QCOMPARE(newer.last().at(0).toBool(), false);
        QCOMPARE(newer.last().at(1).toBool(), forbidden);
        // A failed request leaves the mark alone, so the next attempt asks for the same changes.
        QCOMPARE(downloader.newest(), time(2));
        // The JSON rows are answered with status 200, so they must not be logged as net errors:
        // one such line for the other rows, none for these.
        QCOMPARE(warnings.count("Net error"), message.contains("Net error") ? 1 : 0);
    }

    // The sync asks every few seconds while the service fails: a failure
    // is logged as it begins, again only when it changes or comes back
    // after a page came.
    void aFailureIsLoggedOnceWhileItLasts()
    {
        standin::Fault fault;
        fault.status = 500;
        fault.errorIds = QStringList{QStringLiteral("service_down")};
        service.setFault("GET", "/v1/vuzas", fault);
        VuzasListDownloader downloader(token, time(1), time(2));
        QSignalSpy newer(&downloader, &VuzasListDownloader::vuzasLoaded);
        WarningRecorder warnings;
        const QString line("[VuzasListDownloader] Net error: HTTP 500 Internal Server Error: Service down.");
        // Three equal failures in a row; each is still signalled to the caller, though only the
        // first is logged.
        for (int i = 0; i < 3; ++i) {
            downloader.loadNewerVuzas();
            QVERIFY(newer.wait());
            QCOMPARE(newer.last().at(0).toBool(), false);
        }
        QCOMPARE(warnings.count(line), 1);
        // Counts the common part of the line as well, so that a repeat in slightly different words
        // would not slip through.
        QCOMPARE(warnings.count("Net error"), 1);

        fault.status = 503;
        service.clearFaults();
        service.setFault("GET", "/v1/vuzas", fault);
        downloader.loadNewerVuzas();
        QVERIFY(newer.wait());
        QCOMPARE(warnings.count("HTTP 503 Service Unavailable: Service down."), 1);

        service.clearFaults();
        // A page that arrives ends the failure; the 500 set below is then a new one.
        downloader.loadNewerVuzas();
        QVERIFY(newer.wait());
        QCOMPARE(newer.last().at(0).toBool(), true);
        fault.status = 500;
        service.setFault("GET", "/v1/vuzas", fault);
        downloader.loadNewerVuzas();
        QVERIFY(newer.wait());
        QCOMPARE(warnings.count(line), 2);
        // Five failed requests gave three lines: the first 500, the 503, and the 500 after the
        // successful page.
        QCOMPARE(warnings.count("Net error"), 3);
    }

    void oneRequestOfEachKind()
    {
        standin::Fault slow;
        // Holds the answers back so that the first request of each kind is still open when the
        // second call is made.
        slow.delayMs = 300;
        service.setFault("GET", "/v1/vuzas", slow);
        VuzasListDownloader downloader(token, time(1), time(2));
        QSignalSpy newer(&downloader, &VuzasListDownloader::vuzasLoaded);
        QSignalSpy older(&downloader, &VuzasListDownloader::olderVuzasLoaded);
        downloader.loadNewerVuzas();
        QTest::ignoreMessage(QtInfoMsg, "[VuzasListDownloader] Already fetching newer vuzas");
        downloader.loadNewerVuzas();
        downloader.loadOlderVuzas(); // the other kind goes out
        QTest::ignoreMessage(QtInfoMsg, "[VuzasListDownloader] Already fetching older vuzas");
        downloader.loadOlderVuzas();
        // The two answers may come in either order, so the sum is polled instead of waiting on one
        // spy after the other.
        QTRY_COMPARE(newer.count() + older.count(), 2);
        // Four calls, two requests: the repeated ones were dropped, not queued for later.
        QCOMPARE(service.requests("GET", "/v1/vuzas").size(), 2);
    }
};

VELQUOR_TEST_MAIN(TestVuzasListDownloader)
#include "tst_vuzaslistdownloader.moc"
