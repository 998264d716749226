// The web site's update feed on the stand-in: what "/win_app/version.json"
// and "/win_app/installer/{name}" serve, as a test of the running program
// sets it from outside through "/standin/win_app/...".
#include "routetestkit.h"
#include "servicestate.h"
#include "standinservice.h"
#include "testmain.h"
#include "updatearea.h"

#include <QNetworkAccessManager>

// The slots run in the order they are declared and share one state that is not reset between them,
// so the check of the default feed has to stay ahead of the test that replaces it.
class TestUpdateRoutes : public QObject
{
    Q_OBJECT

private:
    // Declared before the service, and so destroyed after it: the routes registered on the service
    // work on this state.
    standin::ServiceState state;
    standin::StandinService service;
    QNetworkAccessManager network;

    routetestkit::Answer get(const QString& path)
    {
        return routetestkit::finish(network.get(QNetworkRequest(QUrl(service.url().toString() + path))));
    }

    routetestkit::Answer put(const QString& path, const QByteArray& body)
    {
        QNetworkRequest request(QUrl(service.url().toString() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        return routetestkit::finish(network.put(request, body));
    }

private slots:
    void initTestCase()
    {
        standin::registerUpdateRoutes(service, state);
        QVERIFY(service.start());
    }

    void defaultFeedOffersTheRunningVersion()
    {
        const routetestkit::Answer feed = get("/win_app/version.json");
        QCOMPARE(feed.status, 200);
        QCOMPARE(feed.json().value("version").toString(), QStringLiteral("03.00.0160"));
    }

    void testSetsFeedAndInstaller()
    {
        // The feed is compared byte for byte below, so the spacing and key order here count: JSON
        // parsed and written out anew could fail.
        const QByteArray version = R"({"version": "03.00.0161", "percent": 100, "url": "http://x/setup.exe"})";
        QCOMPARE(put("/standin/win_app/version.json", version).status, 204);
        const routetestkit::Answer feed = get("/win_app/version.json");
        QCOMPARE(feed.status, 200);
        // The body was put as application/octet-stream; the feed answers with its own type, not
        // the sender's.
        QCOMPARE(feed.contentType, QByteArray("application/json"));
        QCOMPARE(feed.body, version);

        const QByteArray script = standin::fakeInstallerScript();
        QCOMPARE(put("/standin/win_app/installer", script).status, 204);
        // Any name gives the one installer, byte for byte.
        for (const char* name : {"setup.exe", "other-name"}) {
            const routetestkit::Answer installer = get(QStringLiteral("/win_app/installer/") + name);
            QCOMPARE(installer.status, 200);
            QCOMPARE(installer.contentType, QByteArray("application/octet-stream"));
            QCOMPARE(installer.body, script);
        }

        // Setting them again replaces them whole.
        QCOMPARE(put("/standin/win_app/installer", "#!/bin/sh\n").status, 204);
        QCOMPARE(get("/win_app/installer/setup.exe").body, QByteArray("#!/bin/sh\n"));
        auto guard = state.lock();
        // Replacing the installer must leave the feed as it was set. The guard keeps the state
        // locked until the slot ends, so a request added after it could wait on a handler that
        // needs the same lock.
        QCOMPARE(state.area<standin::UpdateArea>().versionBody, version);
    }
};

VELQUOR_TEST_MAIN(TestUpdateRoutes)
#include "tst_updateroutes.moc"
