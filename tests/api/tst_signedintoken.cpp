// The token of the running program's sign-in: the requests that are made
// at the moment they are sent (search, solver, events, the log batch) carry
// the token the provider holds, even after the settings file's saved
// sign-in ("AuthInfo") changed under the running program, as another start
// in the same home may do.
#include "apihandler.h"
#include "provider.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "settingsaccessors.h"
#include "standinservice.h"
#include "testmain.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QSettings>

namespace {

// Sends every request to the stand-in, whatever host it was meant for.
class RedirectingManager : public QNetworkAccessManager
{
public:
    QUrl target;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& original, QIODevice* data) override
    {
        QNetworkRequest request(original);
        QUrl url = original.url();
        url.setScheme(target.scheme());
        url.setHost(target.host());
        url.setPort(target.port());
        request.setUrl(url);
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

// Writes the saved sign-in straight into the settings file, as a text
// editor or a script would, not through the program's settings code.
bool rewriteSavedSignIn(const QString& email, const QString& token)
{
    const QString path = QSettings().fileName();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray line = email.isEmpty() ? QByteArray() : "AuthInfo=" + email.toUtf8() + ", " + token.toUtf8() + "\n";
    return file.write("[General]\n" + line) > 0;
}

} // namespace

class TestSignedInToken : public QObject
{
    Q_OBJECT

private:
    standin::ServiceState state;
    standin::StandinService service;
    RedirectingManager network;
    QString runningToken;
    QString otherToken;

private slots:
    void initTestCase()
    {
        standin::registerServiceRoutes(service, state);
        QVERIFY(service.start());
        network.target = service.url();
        const standin::Account running = state.addAccount("running@example.org", "a");
        const standin::Account other = state.addAccount("other@example.org", "b");
        runningToken = state.issueToken(running.id);
        otherToken = state.issueToken(other.id);
        APIHandler::instance();
        APIHandler::setNetworkAccessManager(&network);
        setNetworkAvailabilityCheck([] { return true; });
    }

    void cleanupTestCase()
    {
        setNetworkAvailabilityCheck(nullptr);
        VelquorAPI::Provider::instance()->setToken(QString());
        QFile::remove(QSettings().fileName());
    }

    void init()
    {
        APIHandler::flushLogs();
        service.clearRequests();
    }

    // What the file says after the change: another user, or nobody.
    void tokenOfTheRunningSignIn_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fileEmail");
        QTest::addColumn<bool>("otherUser");
        const QList<QPair<QString, QString>> requests{
            {"search", "/v1/search/vuzas"}, {"solver", "/v1/solve"}, {"event", "/v1/events"}, {"log", "/v1/logs"}};
        for (const auto& request : requests) {
            QTest::addRow("%s, another user saved", qPrintable(request.first)) << request.second << "other@example.org" << true;
            QTest::addRow("%s, sign-in removed", qPrintable(request.first)) << request.second << QString() << false;
        }
    }

    void tokenOfTheRunningSignIn()
    {
        QFETCH(QString, path);
        QFETCH(QString, fileEmail);
        QFETCH(bool, otherUser);

        utils::setAuthInfo("running@example.org", runningToken);
        VelquorAPI::Provider::instance()->setToken(runningToken);
        APIHandler::sendLog("queued before the change", "info", "");
        APIHandler::flushLogs();
        service.clearRequests();

        QVERIFY(rewriteSavedSignIn(fileEmail, otherUser ? otherToken : QString()));
        // The change is there for anything that reads the settings.
        QCOMPARE(utils::authInfo().second, otherUser ? otherToken : QString());

        if (path == "/v1/logs") {
            APIHandler::sendLog("after the change", "info", "");
            APIHandler::flushLogs();
        } else {
            APIHandler::send(path, "POST", QJsonObject{{"query", "x"}, {"latex", "x^2"}, {"event", "e"}});
        }
        QTRY_COMPARE_WITH_TIMEOUT(service.requests("POST", path).size(), 1, 10000);
        QCOMPARE(service.requests("POST", path).first().header("authorization"), "Bearer " + runningToken.toUtf8());
    }
};

VELQUOR_TEST_MAIN(TestSignedInToken)
#include "tst_signedintoken.moc"
