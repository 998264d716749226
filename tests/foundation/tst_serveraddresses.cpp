/*
 * Checks which server addresses the program uses in production, in staging and with environment
 * overrides. The overrides are read once per process, so the address tests start a child process
 * for each set of variables. The child case prints "phase.name=value" lines, run() parses them
 * into a map, and the test compares that map with fixed values or with a run that has no
 * overrides. The remaining tests call the helpers in this process: version text, environment
 * fallback, the expected_email query and the 32-bit check.
 */
#include "testmain.h"

#include "processarchitecture.h"
#include "serveraddresses.h"
#include "settingsaccessors.h"
#include "settingskeys.h"

#include <QSettings>
#include <QUrl>

namespace {

// Three different ports, so a mix-up between the variables shows as a wrong address.
const char* const kGatewayOverride = "http://127.0.0.1:4711";
const char* const kAccountsOverride = "http://127.0.0.1:4712";
const char* const kWebsiteOverride = "http://127.0.0.1:4713";

using Accessor = QString (*)();

// Pairs the name printed by the child with the function that yields the address, so that child and
// parent share one list of keys.
struct Named
{
    const char* name;
    Accessor accessor;
};

// The position in this table matters: printAddresses takes indexes into it, and addressesReversed
// lists them by hand. A new entry also changes the expected line count of 19.
const Named kAccessors[] = {
    {"accounts", utils::accountsUrl},    {"api", utils::apiUrl},   {"gateway", utils::gatewayUrl},
    {"global", utils::globalGatewayUrl}, {"site", utils::siteUrl}, {"webapp", utils::webAppUrl},
};

// Prints every address as "name=value" lines for the parent to compare.
void printAddresses(const char* phase, const QVector<int>& order = {0, 1, 2, 3, 4, 5})
{
    // Each accessor is called here, at print time, so the order of the indexes is also the order
    // in which the addresses are first asked for.
    for (int n : order)
        printf("%s.%s=%s\n", phase, kAccessors[n].name, qPrintable(kAccessors[n].accessor()));
    fflush(stdout);
}

QMap<QString, QString> parseAddresses(const QByteArray& output)
{
    QMap<QString, QString> map;
    for (const QByteArray& line : output.split('\n')) {
        const int eq = line.indexOf('=');
        // Drops lines without '=' (index -1) or without a name (index 0), and Qt's own
        // QStandardPaths messages, which may contain '=' as well. The trimming also removes a
        // carriage return at the line end.
        if (eq > 0 && !line.startsWith("QStandardPaths"))
            map.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    return map;
}

// Builds the child's environment. A null pointer leaves a variable unset, while "" sets it to an
// empty value; the tests need both cases.
QProcessEnvironment environment(const char* gateway, const char* accounts, const char* website)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Variables inherited from the shell that runs the tests would otherwise reach the child and
    // change the run meant to have no overrides.
    env.remove(QStringLiteral("VELQUOR_GATEWAY_URL"));
    env.remove(QStringLiteral("VELQUOR_ACCOUNTS_URL"));
    env.remove(QStringLiteral("VELQUOR_WEBSITE_URL"));
    if (gateway)
        env.insert(QStringLiteral("VELQUOR_GATEWAY_URL"), QString::fromUtf8(gateway));
    if (accounts)
        env.insert(QStringLiteral("VELQUOR_ACCOUNTS_URL"), QString::fromUtf8(accounts));
    if (website)
        env.insert(QStringLiteral("VELQUOR_WEBSITE_URL"), QString::fromUtf8(website));
    return env;
}

} // namespace

// Production, then staging, then production again, all in one process.
VELQUOR_CHILD_CASE(addressesByPhase)
{
    // The staging flag is a stored setting, so it is set explicitly instead of relying on what the
    // settings hold.
    settings::kSetStagingAPI.setValue(false);
    printAddresses("production");
    settings::kSetStagingAPI.setValue(true);
    printAddresses("staging");
    settings::kSetStagingAPI.setValue(false);
    // Overrides were read once: a change of the environment is not seen.
    qputenv("VELQUOR_GATEWAY_URL", "http://127.0.0.1:1");
    // Ports 1 to 3 match no override the parent passes, so an address read again would differ
    // between "later" and "production".
    qputenv("VELQUOR_ACCOUNTS_URL", "http://127.0.0.1:2");
    qputenv("VELQUOR_WEBSITE_URL", "http://127.0.0.1:3");
    printAddresses("later");
    printf("built.site=%s\n", qPrintable(utils::productionSiteUrl()));
    fflush(stdout);
    return 0;
}

// The API hosts asked for in the opposite order.
VELQUOR_CHILD_CASE(addressesReversed)
{
    settings::kSetStagingAPI.setValue(false);
    // Asks for global, gateway, api, accounts, webapp, site. If the three API hosts shared one
    // remembered value, the first one asked would decide it: api in the usual order, global here.
    printAddresses("production", {3, 2, 1, 0, 5, 4});
    return 0;
}

// Staging from the first call: no override is read then.
VELQUOR_CHILD_CASE(stagingFirst)
{
    settings::kSetStagingAPI.setValue(true);
    printAddresses("staging");
    settings::kSetStagingAPI.setValue(false);
    printAddresses("production");
    settings::kSetStagingAPI.setValue(false);
    return 0;
}

class TestServerAddresses : public QObject
{
    Q_OBJECT

private:
    // Starts a new process on every call, because an override already read cannot be replaced
    // within the same one.
    QMap<QString, QString> run(const char* childCase, const char* gateway, const char* accounts,
                               const char* website = nullptr)
    {
        const ChildResult result =
            ChildProcess::run(QString::fromLatin1(childCase), environment(gateway, accounts, website));
        // A failed child is only logged: QVERIFY and QCOMPARE return without a value and so cannot
        // be used in this function.
        if (result.exitCode != 0)
            qWarning() << result.output;
        return parseAddresses(result.output);
    }

private slots:
    // Qt Test calls this before every test function and every data row, so no staging flag or
    // sign-in data carries over from one to the next.
    void init() { QSettings().clear(); }

    void versionAndUserAgent()
    {
        // The version appears again inside the user agent text below, so both literals change
        // together.
        QCOMPARE(utils::appVersion(), QStringLiteral("03.00.0160"));
        QCOMPARE(utils::userAgent(), QStringLiteral("Velquor Quillon Windows App v03.00.0160"));
    }

    void productionAndStagingHosts()
    {
        const QMap<QString, QString> a = run("addressesByPhase", nullptr, nullptr);
        // Three phases of six addresses make 18 lines, and built.site is the nineteenth.
        QCOMPARE(a.size(), 19);
        for (const Named& named : kAccessors) {
            for (const char* phase : {"production", "staging"}) {
                const QString value = a.value(QString("%1.%2").arg(phase, named.name));
                const QUrl url(value);
                QVERIFY2(url.isValid() && url.scheme() == "https" && !url.host().isEmpty(),
                         qPrintable(value));
                QVERIFY2(url.path().isEmpty() && !value.endsWith('/'), qPrintable(value));
            }
            QVERIFY(a.value(QString("production.%1").arg(named.name)) !=
                    a.value(QString("staging.%1").arg(named.name)));
            QCOMPARE(a.value(QString("later.%1").arg(named.name)),
                     a.value(QString("production.%1").arg(named.name)));
        }
        // Three production API hosts, one staging API host.
        QSet<QString> production{a["production.api"], a["production.gateway"], a["production.global"]};
        // The set keeps equal strings once, so size 3 means that all three differ.
        QCOMPARE(production.size(), 3);
        QCOMPARE(a["staging.gateway"], a["staging.api"]);
        QCOMPARE(a["staging.global"], a["staging.api"]);

        // Whatever order they are first asked in, each keeps its own address.
        const QMap<QString, QString> reversed = run("addressesReversed", nullptr, nullptr);
        for (const Named& named : kAccessors) {
            const QString key = QString("production.%1").arg(named.name);
            QCOMPARE(reversed.value(key), a.value(key));
        }
    }

    void overridesFromTheEnvironment()
    {
        const QMap<QString, QString> plain = run("addressesByPhase", nullptr, nullptr);
        const QMap<QString, QString> a = run("addressesByPhase", kGatewayOverride, kAccountsOverride);
        // By the "later" phase the child has changed its variables to other ports, yet the values
        // from its start must still be returned.
        for (const char* phase : {"production", "later"}) {
            for (const char* api : {"api", "gateway", "global"})
                QCOMPARE(a.value(QString("%1.%2").arg(phase, api)), QString(kGatewayOverride));
            QCOMPARE(a.value(QString("%1.accounts").arg(phase)), QString(kAccountsOverride));
            for (const char* fixed : {"site", "webapp"})
                QCOMPARE(a.value(QString("%1.%2").arg(phase, fixed)),
                         plain.value(QString("production.%1").arg(fixed)));
        }
        // Staging ignores both variables.
        for (const Named& named : kAccessors) {
            const QString key = QString("staging.%1").arg(named.name);
            QCOMPARE(a.value(key), plain.value(key));
        }
    }

    void websiteOverride()
    {
        const QMap<QString, QString> plain = run("addressesByPhase", nullptr, nullptr);
        const QMap<QString, QString> a = run("addressesByPhase", nullptr, nullptr, kWebsiteOverride);
        // The web site alone moves, read once; staging ignores it.
        QCOMPARE(a.value("production.site"), QString(kWebsiteOverride));
        QCOMPARE(a.value("later.site"), QString(kWebsiteOverride));
        QCOMPARE(a.value("staging.site"), plain.value("staging.site"));
        for (const Named& named : kAccessors) {
            // Compares the characters; comparing the two const char pointers would compare
            // addresses.
            if (QLatin1String(named.name) == QLatin1String("site"))
                continue;
            for (const char* phase : {"production", "staging", "later"}) {
                const QString key = QString("%1.%2").arg(phase, named.name);
                QCOMPARE(a.value(key), plain.value(key));
            }
        }
        // The production site as built stays what the update feed's
        // installer addresses are matched against.
        QCOMPARE(a.value("built.site"), plain.value("production.site"));
        // An empty value is no override.
        QCOMPARE(run("addressesByPhase", nullptr, nullptr, "").value("production.site"),
                 plain.value("production.site"));
    }

    void emptyOverrideBehavesAsUnset()
    {
        const QMap<QString, QString> plain = run("addressesByPhase", nullptr, nullptr);
        const QMap<QString, QString> empty = run("addressesByPhase", "", "");
        QCOMPARE(empty.size(), 19);
        QCOMPARE(empty, plain);
    }

    void stagingFirstStillReadsTheOverrideLater()
    {
        const QMap<QString, QString> plain = run("addressesByPhase", nullptr, nullptr);
        // The staging calls come first in this child and must not fix the addresses for the
        // production calls that follow.
        const QMap<QString, QString> a = run("stagingFirst", kGatewayOverride, kAccountsOverride);
        QCOMPARE(a.value("staging.api"), plain.value("staging.api"));
        QCOMPARE(a.value("staging.accounts"), plain.value("staging.accounts"));
        QCOMPARE(a.value("production.api"), QString(kGatewayOverride));
        QCOMPARE(a.value("production.accounts"), QString(kAccountsOverride));
    }

    void gatewayOverrideFallsBackToTheGivenDefault()
    {
        // This process runs without VELQUOR_GATEWAY_URL (the test script sets none).
        if (!qEnvironmentVariableIsEmpty("VELQUOR_GATEWAY_URL"))
            QSKIP("VELQUOR_GATEWAY_URL is set for this process");
        QCOMPARE(utils::gatewayUrlFromEnv(QStringLiteral("https://x.example")),
                 QStringLiteral("https://x.example"));
    }

    void envOrDefault()
    {
        qunsetenv("VELQUOR_TEST_VALUE");
        QCOMPARE(utils::envOrDefault("VELQUOR_TEST_VALUE", "fallback"), QStringLiteral("fallback"));
        qputenv("VELQUOR_TEST_VALUE", "");
        QCOMPARE(utils::envOrDefault("VELQUOR_TEST_VALUE", "fallback"), QStringLiteral("fallback"));
        // The ô is two bytes in UTF-8 and must come back as one character.
        qputenv("VELQUOR_TEST_VALUE", QStringLiteral("http://hôst").toUtf8());
        QCOMPARE(utils::envOrDefault("VELQUOR_TEST_VALUE", "fallback"), QStringLiteral("http://hôst"));
        // Read afresh on every call.
        qputenv("VELQUOR_TEST_VALUE", "second");
        QCOMPARE(utils::envOrDefault("VELQUOR_TEST_VALUE", "fallback"), QStringLiteral("second"));
        // The environment belongs to the whole process, and child processes started later would
        // inherit the variable.
        qunsetenv("VELQUOR_TEST_VALUE");
    }

    void expectedEmail_data()
    {
        QTest::addColumn<QStringList>("auth");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        const QStringList me{"me@velquor.example", "token"};
        QTest::newRow("no query") << me << "https://a.example/account"
                                  << "https://a.example/account?expected_email=me%40velquor.example";
        // The URL already has a '?', so the parameter is joined with '&'.
        QTest::newRow("with query")
            << me << "https://a.example/login?login_id=7"
            << "https://a.example/login?login_id=7&expected_email=me%40velquor.example";
        // A bare '+' in a query is commonly read as a blank, so it must become %2B. The URL "u"
        // shows that the text is extended as it stands.
        QTest::newRow("plus sign") << QStringList{"a+b@c.example", "t"} << "u"
                                   << "u?expected_email=a%2Bb%40c.example";
        QTest::newRow("unreserved kept") << QStringList{"A-z_0.9~@x", "t"} << "u"
                                         << "u?expected_email=A-z_0.9~%40x";
        QTest::newRow("nobody signed in") << QStringList() << "https://a.example/x"
                                          << "https://a.example/x";
        QTest::newRow("signed out") << QStringList{"", ""} << "https://a.example/x"
                                    << "https://a.example/x";
        // An email without a token counts as signed out, so the URL stays unchanged.
        QTest::newRow("no token") << QStringList{"me@x", ""} << "https://a.example/x"
                                  << "https://a.example/x";
    }

    void expectedEmail()
    {
        QFETCH(QStringList, auth);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        // The "nobody signed in" row stores nothing and depends on init() having cleared the
        // settings, which tests the absent key and not a stored empty list.
        if (!auth.isEmpty())
            settings::kAuthInfo.setValue(auth);
        QCOMPARE(utils::addExpectedEmail(url), expected);
    }

    void architecture()
    {
        // A 32-bit process on a 64-bit system is the only case that counts.
        const bool expected = QSysInfo::WordSize == 32 &&
                              QSysInfo::currentCpuArchitecture().contains(QLatin1String("64"));
        // For example, a 32-bit build on "x86_64" expects true, and a 64-bit build expects false
        // on the same machine.
        QCOMPARE(utils::isWow64(), expected);
    }
};

// The class with Q_OBJECT lives in a source file, so its generated moc code has to be included
// here, after the class definition.
VELQUOR_TEST_MAIN(TestServerAddresses)
#include "tst_serveraddresses.moc"
