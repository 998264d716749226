// Addresses built from the service's base and what the service sends stay
// on the base's scheme, host and port; only web addresses reach the desktop
// opener; values placed in a query stay one value.
#include "pathsegment.h"
#include "testmain.h"
#include "urlrecorder.h"
#include "webaddress.h"

#include <QUrlQuery>

// Qt Test pairs these slots by name: each `_data` slot fills a table, and the slot without the
// suffix runs once per row.
class TestWebAddress : public QObject
{
    Q_OBJECT

private slots:
    void addressBelow_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("address"); // empty: refused
        const QString api = QStringLiteral("http://127.0.0.1:4711");
        QTest::newRow("a path") << api << "/v1/pdfs/a%2Fb" << "http://127.0.0.1:4711/v1/pdfs/a%2Fb";
        QTest::newRow("a path and query") << api << "/v1/pdfs?page=2&q=x" << "http://127.0.0.1:4711/v1/pdfs?page=2&q=x";
        QTest::newRow("a path with a space") << api << "/v1/conversions/a b.docx"
                                             << "http://127.0.0.1:4711/v1/conversions/a%20b.docx";
        QTest::newRow("nothing") << api << "" << "http://127.0.0.1:4711";
        QTest::newRow("another host after a user") << api << "@127.0.0.1:9/x" << "";
        QTest::newRow("another named host after a user") << api << "@example.org/x" << "";
        // Scheme, host and port all equal the base's here, so comparing those three would not
        // catch it; the added user name alone has to cause the refusal.
        QTest::newRow("user and password on the same host") << "http://127.0.0.1" << "@127.0.0.1/x" << "";
        // The base has no trailing slash, so text that does not start with one extends the host,
        // here to api.example.org.evil.example.
        QTest::newRow("a longer host name") << "https://api.example.org" << ".evil.example/x" << "";
        QTest::newRow("another port") << "https://api.example.org" << ":8443/x" << "";
        QTest::newRow("a whole address") << "https://api.example.org" << "https://evil.example/x" << "";
        QTest::newRow("a parent segment") << api << "/v1/../../x" << "";
        QTest::newRow("an encoded parent segment") << api << "/v1/%2e%2E/x" << "";
        // The dots are followed by %2F, not by a real slash, so this is one segment and must stay
        // encoded; decoded, it would turn into a parent segment, a query and a fragment.
        QTest::newRow("an encoded slash inside a segment") << api << "/v1/vuzas/..%2Fx%3Fa%23b"
                                                          << "http://127.0.0.1:4711/v1/vuzas/..%2Fx%3Fa%23b";
        QTest::newRow("below the base path") << "https://example.org/api" << "/v1/x" << "https://example.org/api/v1/x";
    }

    void addressBelow()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, address);
        const QUrl url = utils::addressBelow(base, path);
        // A refusal comes back as a QUrl whose text is empty, which the empty `address` column
        // matches.
        QCOMPARE(url.toString(QUrl::FullyEncoded), address);
        if (!address.isEmpty()) {
            const QUrl root(base);
            QCOMPARE(url.scheme(), root.scheme());
            QCOMPARE(url.host(), root.host());
            QCOMPARE(url.port(), root.port());
        }
    }

    // Only http and https addresses are handed to the desktop opener; the
    // picture downloader asks the same question.
    void openWebAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://cdn.example.org/p.png" << true;
        QTest::newRow("http") << "http://127.0.0.1:8080/p.png" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://cdn.example.org/p.png" << true;
        QTest::newRow("a local file") << "file:///etc/passwd" << false;
        QTest::newRow("a local file without a scheme") << "/etc/passwd" << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
        QTest::newRow("another program's scheme") << "ssh://host/" << false;
        QTest::newRow("http without a host") << "http:///etc/passwd" << false;
        QTest::newRow("empty") << "" << false;
    }

    void openWebAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        UrlRecorder recorder;
        recorder.install({"http", "https", "file", "data", "ssh"});
        const bool handed = utils::openWebAddress(QUrl(address), QStringLiteral("the picture"));
        // Uninstalled before the comparisons, because a failing QCOMPARE returns from the slot at
        // once and would leave the recorder in place for later rows.
        recorder.uninstall();
        QCOMPARE(handed, opened);
        QCOMPARE(recorder.opened.size(), opened ? 1 : 0);
        QCOMPARE(utils::isWebAddress(QUrl(address)), opened);
    }

    void queryValues_data()
    {
        QTest::addColumn<QString>("value");
        for (const char* value : {"a/b", "a?b", "a#b", "..", "a b", "x)y](z", "a&b=c", "100%", "\"q\""})
            QTest::newRow(value) << QString::fromLatin1(value);
    }

    // A value placed as a query item's value reads back whole, and the
    // address around it keeps its path.
    void queryValues()
    {
        QFETCH(QString, value);
        // One arg() call only: the inserted text holds percent escapes, and a second call could
        // take one such as %25 for a place marker.
        const QUrl url(QStringLiteral("https://accounts.example.org/login?login_id=%1&x=1").arg(utils::queryValue(value)));
        // FullyDecoded is needed for "100%", since the default decoding leaves the percent sign as
        // %25. QUrlQuery does not read + as a space, so "a b" needs a real escape.
        QCOMPARE(QUrlQuery(url).queryItemValue("login_id", QUrl::FullyDecoded), value);
        // An unescaped # in the value would push this item into the fragment, so it must still be
        // found after the value.
        QCOMPARE(QUrlQuery(url).queryItemValue("x"), QStringLiteral("1"));
        QCOMPARE(url.path(), QStringLiteral("/login"));
        QCOMPARE(url.fragment(), QString());
        // A closing parenthesis is legal in a query and would pass the checks above unescaped, so
        // it is looked for directly.
        QVERIFY(!utils::queryValue(value).contains(QLatin1Char(')')));
    }
};

VELQUOR_TEST_MAIN(TestWebAddress)
#include "tst_webaddress.moc"
