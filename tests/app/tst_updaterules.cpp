// The updater's decisions alone: the version file, the version order, the
// roll-out gate, the checks a downloaded installer passes, when a silent
// install runs, and the timings a test of the running program gives.
#include "testmain.h"

#include "updatecontroller.h"
#include "updaterules.h"

#include <QCryptographicHash>

using namespace updaterules;

// Lets the enum travel in a QVariant, which the tables below need for a column of this type. The
// macro has to stand outside every namespace and ahead of the first addColumn or QFETCH that names
// the type.
Q_DECLARE_METATYPE(updaterules::InstallerCheck)
Q_DECLARE_METATYPE(updaterules::InstallStep)

namespace {

const QString kProduction = QStringLiteral("https://velquor.example");
const QString kStaging = QStringLiteral("https://staging.velquor.example");

} // namespace

class TestUpdateRules : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the raw body and the site in use, then the five values the parsed Feed must
    // hold. Rejected bodies expect empty texts and a percent of 0 as well, so parseFeed may not
    // leave half-read values behind when valid is false.
    void feed_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("currentSite");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("sha256");

        QTest::newRow("complete") << QByteArray("{\"version\":\"03.00.0161\",\"percent\":50,\"url\":\"https://velquor.example/a.exe\"}")
                                  << kProduction << true << "03.00.0161" << 50 << "https://velquor.example/a.exe" << "";
        // A missing percent reads as 0 and does not make the feed invalid. The url "u" shows that
        // parsing does not judge the address; installerAddressProblem does that.
        QTest::newRow("percent absent") << QByteArray("{\"version\":\"03.00.0161\",\"url\":\"u\"}") << kProduction << true
                                        << "03.00.0161" << 0 << "u" << "";
        // The replacement works on the text and not on the parsed host, so the copy of the address
        // inside the query changes too.
        QTest::newRow("staging rewrite, every occurrence")
            << QByteArray("{\"version\":\"v\",\"url\":\"https://velquor.example/x?from=https://velquor.example\"}") << kStaging
            << true << "v" << 0 << "https://staging.velquor.example/x?from=https://staging.velquor.example" << "";
        QTest::newRow("rewrite is case-sensitive")
            << QByteArray("{\"version\":\"v\",\"url\":\"https://VELQUOR.example/x\"}") << kStaging << true << "v" << 0
            << "https://VELQUOR.example/x" << "";
        QTest::newRow("another host stays") << QByteArray("{\"version\":\"v\",\"url\":\"https://cdn.example/x\"}")
                                            << kStaging << true << "v" << 0 << "https://cdn.example/x" << "";
        // The spaces around the digest go as well. Eight characters pass, so its length is not
        // checked here.
        QTest::newRow("sha256 read in lower case")
            << QByteArray("{\"version\":\"v\",\"url\":\"u\",\"sha256\":\" ABCdef01 \"}") << kProduction << true << "v" << 0
            << "u" << "abcdef01";
        QTest::newRow("array") << QByteArray("[]") << kProduction << false << "" << 0 << "" << "";
        QTest::newRow("empty object") << QByteArray("{}") << kProduction << false << "" << 0 << "" << "";
        QTest::newRow("not JSON") << QByteArray("<html>moved</html>") << kProduction << false << "" << 0 << "" << "";
        QTest::newRow("empty") << QByteArray() << kProduction << false << "" << 0 << "" << "";
    }
    void feed()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, currentSite);
        const Feed feed = parseFeed(body, kProduction, currentSite);
        QTEST(feed.valid, "valid");
        QTEST(feed.version, "version");
        QTEST(feed.percent, "percent");
        QTEST(feed.url, "url");
        QTEST(feed.sha256, "sha256");
    }

    void versionOrder_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("newer");
        QTest::newRow("same") << "03.00.0160" << false;
        QTest::newRow("next") << "03.00.0161" << true;
        QTest::newRow("previous") << "03.00.0159" << false;
        // Compared as text, an unpadded version counts as newer.
        QTest::newRow("unpadded") << "3.0.160" << true;
        QTest::newRow("empty") << "" << false;
    }
    void versionOrder()
    {
        QFETCH(QString, offered);
        // The installed version goes first and the offered one second; swapped, the "next" and
        // "previous" rows would both fail. With equal padding the digits decide, as in 0161
        // against 0160.
        QTEST(isNewer(QStringLiteral("03.00.0160"), offered), "newer");
    }

    // Any one of three things opens the gate: the user asked, the address belongs to the maker's
    // domain, or the drawn number is at most the percent. The first two are tried with number 50
    // against percent 49, which alone would be refused.
    void rollout_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("user");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("number equals percent") << "" << 50 << 50 << false << true;
        QTest::newRow("number above percent") << "" << 49 << 50 << false << false;
        QTest::newRow("everyone") << "" << 100 << 98 << false << true;
        // parseFeed turns a missing percent into 0, and the number 0 still passes because the
        // comparison includes equality. A feed without a percent therefore does not shut everybody
        // out.
        QTest::newRow("percent absent, number 0") << "" << 0 << 0 << false << true;
        QTest::newRow("percent absent, number 1") << "" << 0 << 1 << false << false;
        QTest::newRow("asked by the user") << "" << 49 << 50 << true << true;
        QTest::newRow("maker's people") << "someone@velquor.example" << 49 << 50 << false << true;
        QTest::newRow("another domain") << "someone@other.example" << 49 << 50 << false << false;
        QTest::newRow("domain without @") << "velquor.example@other.example" << 49 << 50 << false << false;
        QTest::newRow("case-sensitive") << "someone@VELQUOR.example" << 49 << 50 << false << false;
    }
    void rollout()
    {
        QFETCH(QString, email);
        QFETCH(int, percent);
        QFETCH(int, number);
        QFETCH(bool, user);
        QTEST(rolloutAllows(email, QStringLiteral("@velquor.example"), percent, number, user), "allowed");
    }

    // One draw per seed, always 0..98, and the same seed gives the same number.
    void rolloutNumber()
    {
        QSet<int> seen;
        // Tries 2000 seeds that differ by one, for 99 possible numbers, so a draw that barely
        // changes from one second to the next shows up in the count below.
        for (qint64 seconds = 1700000000; seconds < 1700002000; ++seconds) {
            const int number = drawRolloutNumber(seconds);
            QVERIFY2(number >= 0 && number <= 98, qPrintable(QString::number(number)));
            seen.insert(number);
        }
        QCOMPARE(drawRolloutNumber(1700000123), drawRolloutNumber(1700000123));
        QVERIFY(seen.size() > 90);
        // Without a 99, a percent of 98 reaches everyone.
        QVERIFY(!seen.contains(99));
    }

    // Where the installer may come from: the site's own host and port, over
    // https, or over http when the site itself is http (a local stand-in).
    void installerAddress_data()
    {
        QTest::addColumn<QString>("installer");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("problem"); // empty: allowed
        const QString site = QStringLiteral("https://velquor.example");
        const QString local = QStringLiteral("http://127.0.0.1:4713");
        QTest::newRow("the site over https") << "https://velquor.example/win_app/setup.exe" << site << "";
        // Hosts compare without regard to case, unlike the rewrite in parseFeed, which is exact.
        QTest::newRow("the site's host in capitals") << "https://VELQUOR.example/setup.exe" << site << "";
        QTest::newRow("the site's default port named") << "https://velquor.example:443/setup.exe" << site << "";
        QTest::newRow("the site over plain http") << "http://velquor.example/setup.exe" << site << "not https";
        QTest::newRow("another host") << "https://cdn.example/setup.exe" << site << "not the web site's host";
        // The site's host is merely the start of this one; the whole host has to be equal.
        QTest::newRow("a longer host") << "https://velquor.example.evil/setup.exe" << site
                                       << "not the web site's host";
        // What stands before the @ is user information, and the host is evil.example. A search for
        // the site's address in the text would take this one.
        QTest::newRow("the site as a user name") << "https://velquor.example@evil.example/setup.exe" << site
                                                 << "not the web site's host";
        QTest::newRow("another port") << "https://velquor.example:8443/setup.exe" << site << "not the web site's port";
        QTest::newRow("ftp") << "ftp://velquor.example/setup.exe" << site << "not https";
        QTest::newRow("a local file") << "file:///tmp/setup.exe" << site << "not a web address";
        QTest::newRow("empty") << "" << site << "not a web address";
        QTest::newRow("a local http site over http") << "http://127.0.0.1:4713/win_app/setup.exe" << local << "";
        // An http site widens the choice of scheme and does not force it; host and port must still
        // agree.
        QTest::newRow("a local http site over https") << "https://127.0.0.1:4713/setup.exe" << local << "";
        QTest::newRow("a local http site, another port") << "http://127.0.0.1:4714/setup.exe" << local
                                                         << "not the web site's port";
        QTest::newRow("a local http site, another host") << "http://127.0.0.2:4713/setup.exe" << local
                                                         << "not the web site's host";
    }
    void installerAddress()
    {
        QFETCH(QString, installer);
        QFETCH(QString, site);
        QTEST(installerAddressProblem(QUrl(installer), QUrl(site)), "problem");
    }

    void installerChecks_data()
    {
        QTest::addColumn<int>("status");
        // Is -1 when the reply names no length, and the length check is then skipped.
        QTest::addColumn<qint64>("contentLength");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expectedSha");
        QTest::addColumn<InstallerCheck>("check");

        const QByteArray script = "#!/bin/sh\nexit 0\n";
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex());
        QTest::newRow("script") << 200 << qint64(script.size()) << script << "" << InstallerCheck::Accepted;
        QTest::newRow("no Content-Length") << 200 << qint64(-1) << script << "" << InstallerCheck::Accepted;
        // The literal is split because E is a hex digit and would be read as part of the \x7f
        // escape. The size 7 counts the byte 0x7f, the letters ELF and three more.
        QTest::newRow("ELF") << 200 << qint64(-1) << QByteArray("\x7f" "ELF\x02\x01\x01", 7) << ""
                             << InstallerCheck::Accepted;
        QTest::newRow("digest matches") << 200 << qint64(-1) << script << digest << InstallerCheck::Accepted;
        QTest::newRow("digest in upper case") << 200 << qint64(-1) << script << digest.toUpper()
                                              << InstallerCheck::Accepted;
        QTest::newRow("digest differs") << 200 << qint64(-1) << script << QString(64, QLatin1Char('0'))
                                        << InstallerCheck::DigestMismatch;
        // The status is judged before the content; otherwise this page would be reported as
        // NotAProgram.
        QTest::newRow("redirect") << 302 << qint64(-1) << QByteArray("<html>Found</html>") << ""
                                  << InstallerCheck::BadStatus;
        QTest::newRow("no status") << 0 << qint64(-1) << script << "" << InstallerCheck::BadStatus;
        // The announced length and the size agree at 0, so the length check alone would let this
        // through.
        QTest::newRow("empty 200") << 200 << qint64(0) << QByteArray() << "" << InstallerCheck::Empty;
        QTest::newRow("short of its length") << 200 << qint64(script.size() + 1) << script << ""
                                             << InstallerCheck::LengthMismatch;
        QTest::newRow("HTML") << 200 << qint64(-1) << QByteArray("<!DOCTYPE html><html></html>") << ""
                              << InstallerCheck::NotAProgram;
        QTest::newRow("JSON") << 200 << qint64(-1) << QByteArray("{\"errors\":[]}") << ""
                              << InstallerCheck::NotAProgram;
        // One byte is too short for #!, so the check has to cope with a head of that size.
        QTest::newRow("a lone #") << 200 << qint64(-1) << QByteArray("#") << "" << InstallerCheck::NotAProgram;
    }
    void installerChecks()
    {
        QFETCH(int, status);
        QFETCH(qint64, contentLength);
        QFETCH(QByteArray, content);
        QFETCH(QString, expectedSha);
        DownloadFacts facts;
        facts.status = status;
        facts.contentLength = contentLength;
        facts.size = content.size();
        // Only the first 16 bytes are handed on, so the program check has to work from these;
        // shorter content gives a shorter head.
        facts.head = content.left(16);
        // Always the true digest of the content, so a mismatch can come only from expectedSha.
        facts.sha256Hex = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
        const InstallerCheck check = checkInstaller(facts, expectedSha);
        QTEST(check, "check");
        QVERIFY(!installerCheckText(check).isEmpty());
    }

    // A user's request hands the installer over at once. Otherwise an idle app installs when the
    // last activity is more than five minutes old, and a busy one gets the hand-over once the
    // installer has been ready for an hour.
    void installDecisions_data()
    {
        QTest::addColumn<bool>("user");
        QTest::addColumn<bool>("idle");
        QTest::addColumn<quint32>("now");
        QTest::addColumn<quint32>("readySince");
        QTest::addColumn<quint32>("lastActivity");
        QTest::addColumn<InstallStep>("step");

        // Being quint32, it makes the products quint32 as well. The literals carry a u for the
        // same reason: a row's value must have exactly its column's type, and a plain 0 is an int.
        const quint32 minute = 60000;
        QTest::newRow("asked by the user") << true << true << 10 * minute << 10 * minute << 0u << InstallStep::HandOver;
        // 600000 - 299999 = 300001 ms, one more than the limit; at exactly 300000 ms the next row
        // still waits.
        QTest::newRow("idle over five minutes") << false << true << 10 * minute << 9 * minute << 5 * minute - 1
                                                << InstallStep::Install;
        QTest::newRow("idle exactly five minutes") << false << true << 10 * minute << 9 * minute << 5 * minute
                                                   << InstallStep::Wait;
        QTest::newRow("recently active") << false << true << 10 * minute << 9 * minute << 9 * minute
                                         << InstallStep::Wait;
        // 3600000 - 1 = 3599999 ms since ready, one short of an hour. The next row reaches 3600000
        // and is handed over, so this limit counts when met, unlike the idle one.
        QTest::newRow("busy under an hour") << false << false << 60 * minute << 1u << 0u << InstallStep::Wait;
        QTest::newRow("busy an hour") << false << false << 60 * minute << 0u << 0u << InstallStep::HandOver;
        // The tick count wraps at 2^32 ms (49.7 days); differences do not.
        QTest::newRow("busy across the wrap, under an hour")
            << false << false << 1000u << quint32(0xffffffffu - 1000) << 0u << InstallStep::Wait;
        // readySince is 1001 ms before the wrap and now is 3598999, so the unsigned difference is
        // 3600000, a full hour. In the row above, now is 1000 and the difference 2001.
        QTest::newRow("busy across the wrap, an hour")
            << false << false << 60 * minute - 1001 << quint32(0xffffffffu - 1000) << 0u << InstallStep::HandOver;
        // lastActivity is the larger number, yet 300000 + 1001 = 301001 ms have passed. Comparing
        // the two ticks directly would place the activity in the future.
        QTest::newRow("idle across the wrap") << false << true << 5 * minute << 0u << quint32(0xffffffffu - 1000)
                                              << InstallStep::Install;
        QTest::newRow("active across the wrap") << false << true << 1000u << 0u << quint32(0xffffffffu - 1000)
                                                << InstallStep::Wait;
    }
    void installDecisions()
    {
        InstallState state;
        QFETCH(bool, user);
        QFETCH(bool, idle);
        QFETCH(quint32, now);
        QFETCH(quint32, readySince);
        QFETCH(quint32, lastActivity);
        state.userInitiated = user;
        state.appIdle = idle;
        state.now = now;
        state.readySince = readySince;
        state.lastActivity = lastActivity;
        QTEST(decideInstall(state), "step");
    }

    void switches()
    {
        // The list is compared in order. The merge-tasks switch comes last, and a ! before the
        // task's name means that it is not to be selected.
        QCOMPARE(silentInstallArguments(false),
                 QStringList({"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/NOCLOSEAPPLICATIONS",
                              "/MERGETASKS=!run_at_startup"}));
        QCOMPARE(silentInstallArguments(true).last(), QString("/MERGETASKS=run_at_startup"));
        QCOMPARE(mergeTasksArgument(true), QString("/MERGETASKS=run_at_startup"));
        QCOMPARE(mergeTasksArgument(false), QString("/MERGETASKS=!run_at_startup"));
    }

    void timingsFromText()
    {
        const UpdateController::Timings defaults;
        QCOMPARE(defaults.firstCheckMs, 1000);
        QCOMPARE(defaults.checkIntervalMs, 3600000);
        QCOMPARE(defaults.installRetryMs, 60000);
        QCOMPARE(defaults.idleLimitMs, 300000u);
        QCOMPARE(defaults.busyLimitMs, 3600000u);
        QCOMPARE(defaults.startInactivityMs, 240000u);

        // Entries are read in order and bad ones are passed over. The space before check does no
        // harm, bogus and idle2 are unknown names, retry=x is no number and leaves 100, and
        // busy=-5 does not fit an unsigned field and leaves 2000. start=0 is a proper value.
        const UpdateController::Timings t = UpdateController::timingsFromText(
            "first=200, check=5000,retry=100,idle=300,busy=2000,start=0,bogus=1,idle2=,retry=x,busy=-5");
        QCOMPARE(t.firstCheckMs, 200);
        QCOMPARE(t.checkIntervalMs, 5000);
        QCOMPARE(t.installRetryMs, 100);
        QCOMPARE(t.idleLimitMs, 300u);
        QCOMPARE(t.busyLimitMs, 2000u);
        QCOMPARE(t.startInactivityMs, 0u);
        // firstCheckMs is signed, so -1 is taken over as it is, where the unsigned busy limit
        // refused -5.
        QCOMPARE(UpdateController::timingsFromText("first=-1").firstCheckMs, -1);
        QCOMPARE(UpdateController::timingsFromText("").checkIntervalMs, 3600000);
    }

    void resultTexts()
    {
        QCOMPARE(UpdateController::resultText(NoNetwork), QString("Not connected to the network"));
        QCOMPARE(UpdateController::resultText(NetworkFailure), QString("Network error"));
        QCOMPARE(UpdateController::resultText(InvalidResponse), QString("Invalid response from server"));
        QCOMPARE(UpdateController::resultText(UpToDate), QString("Already up-to-date"));
        QCOMPARE(UpdateController::resultText(SmallPercent), QString("Small deployment percent"));
        QCOMPARE(UpdateController::resultText(DownloadFailed), QString("Failed to download new version"));
        QCOMPARE(UpdateController::resultText(NoLocation), QString("Failed to find new version location"));
        QCOMPARE(UpdateController::resultText(SaveFailed), QString("Failed to save new version locally"));
        // UpdateReady is a success and has no text of its own, so it gets the fallback.
        QCOMPARE(UpdateController::resultText(UpdateReady), QString("Unknown error"));
    }
};

// The .moc file below holds the meta-object code of the Q_OBJECT class defined here, so it has to
// come after the class.
VELQUOR_TEST_MAIN(TestUpdateRules)
#include "tst_updaterules.moc"
