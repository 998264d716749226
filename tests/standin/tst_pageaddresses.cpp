// Every address the program opens in the browser, as the program builds
// it, is answered by the stand-in with a page: a newcomer using the program
// against the stand-in sees where each link leads. The addresses on hosts
// the environment points at the stand-in (accounts site, web site) must
// lead there; the ones on fixed hosts (sign-up, user guide, terms, the web
// application) are asked of the stand-in with their path and query.
#include "limitdialogs.h"
#include "routetestkit.h"
#include "serveraddresses.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "signupwidget.h"
#include "standinservice.h"
#include "testmain.h"
#include "velquorvuza.h"

#include <QNetworkAccessManager>

class TestPageAddresses : public QObject
{
    Q_OBJECT

private:
    standin::ServiceState state;
    standin::StandinService service;
    QNetworkAccessManager network;

private slots:
    void initTestCase()
    {
        standin::registerServiceRoutes(service, state);
        QVERIFY(service.start());
        // As scripts/run starts the program; read once, at the first address.
        qputenv("VELQUOR_ACCOUNTS_URL", service.url().toString().toUtf8());
        qputenv("VELQUOR_WEBSITE_URL", service.url().toString().toUtf8());
        utils::setAuthInfo("demo@velquor.example", "velquor-demo-token");
        settings::kUserName.setValue("demo");
    }

    void cleanupTestCase()
    {
        utils::setAuthInfo(QString(), QString());
        settings::kUserName.remove();
    }

    void everyPageIsServed_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("onStandin");   // the host is the stand-in's under scripts/run
        QTest::addColumn<QByteArray>("type"); // the content type it is served with

        const QByteArray html = "text/html; charset=utf-8";
        QTest::newRow("my account") << QUrl::fromUserInput(utils::addExpectedEmail(utils::accountsUrl())).toString()
                                    << true << html;
        QTest::newRow("upgrade") << limitdialogs::upgradeAddress("vuza_pro_max_limit") << true << html;
        QTest::newRow("organisations") << limitdialogs::upgradeAddress("vuza_org_max_limit") << true << html;
        QTest::newRow("examples") << utils::siteUrl() + "/examples.pdf" << true << QByteArray("application/pdf");
        QTest::newRow("privacy") << utils::siteUrl() + "/privacy" << true << html;
        QTest::newRow("MathML in Word") << utils::siteUrl() + "/docs/quillon/mathml-word" << true << html;
        QTest::newRow("LaTeX in Typora") << utils::siteUrl() + "/docs/quillon/typora" << true << html;
        QTest::newRow("sign up") << SignUpWidget::signUpUrl() << false << html;
        QTest::newRow("user guide") << utils::userGuideUrl() << false << html;
        QTest::newRow("terms") << utils::termsUrl() << false << html;
        QTest::newRow("web application")
            << utils::addExpectedEmail(utils::webAppUrl() + "/home") << false << html;
        VelquorVuza vuza;
        vuza.id = "0a1b2c3d";
        QTest::newRow("a vuza") << utils::addExpectedEmail(vuza.webUrl().toString()) << false << html;
        QTest::newRow("a PDF") << utils::addExpectedEmail(QString("%1/%2/pdfs/%3/view")
                                                              .arg(utils::webAppUrl(), settings::kUserName.value(), "p-1"))
                               << false << html;
    }

    void everyPageIsServed()
    {
        QFETCH(QString, address);
        QFETCH(bool, onStandin);
        QFETCH(QByteArray, type);

        QUrl url(address);
        QVERIFY2(url.isValid(), qPrintable(address));
        QCOMPARE(url.host() == service.url().host() && url.port() == service.url().port(), onStandin);
        url.setScheme(service.url().scheme());
        url.setHost(service.url().host());
        url.setPort(service.url().port());
        const routetestkit::Answer answer = routetestkit::finish(network.get(QNetworkRequest(url)));
        QVERIFY2(answer.status == 200, qPrintable(QString("%1 answered %2").arg(url.toString()).arg(answer.status)));
        QCOMPARE(answer.contentType, type);
        if (type == "application/pdf")
            QVERIFY(answer.body.startsWith("%PDF-") && answer.body.trimmed().endsWith("%%EOF"));
        else
            QVERIFY(answer.body.contains("<h1>"));
    }

    // A page's pattern never answers for the protocol's own paths.
    void protocolPathsStayUnknown()
    {
        const QUrl url = service.url().resolved(QUrl("/v1/pdfs/p-1/view"));
        QCOMPARE(routetestkit::finish(network.get(QNetworkRequest(url))).status, 404);
    }
};

VELQUOR_TEST_MAIN(TestPageAddresses)
#include "tst_pageaddresses.moc"
