// scripts/run itself, as a newcomer runs it (as root in CI, with nothing
// else set): it starts the stand-in and the program, which comes up signed
// out with "--signed-out" and signs in through its dialog; another
// scripts/run while it runs changes nothing and ends with 1; the instance
// "Restart" brings keeps the stand-in; Quit from the tray ends scripts/run
// and its stand-in; the next scripts/run goes on signed in as before,
// asking nothing.
//
// The script works on this test's build folder (its build step has nothing
// to do) with the test's home as its run home. Setup and the build keep the
// terminal's home (its caches); only the program gets the run home. After
// Quit the terminal is back at once.
//
// The second run finds every picture of the first: the stand-in serves the
// pictures the first run's vuzas name.
//
// While an instance "Restart" brought runs, scripts/run waits on its home's
// lock, woken by the kernel as the last holder ends, never polling; a
// program the instance opened (a browser) that goes on after Quit keeps
// nobody waiting.
#include "endtoend.h"
#include "requestrecord.h"
#include "testmain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

namespace {

// One scripts/run, in a process group of its own so that whatever it
// started goes with it when a failed test stops it.
class ScriptsRun : public QProcess
{
public:
    explicit ScriptsRun(const QString& outputFile) : m_outputFile(outputFile) {}
    ~ScriptsRun() override
    {
        if (state() == QProcess::NotRunning)
            return;
        ::kill(-pid_t(processId()), SIGTERM);
        if (!waitForFinished(20000)) {
            ::kill(-pid_t(processId()), SIGKILL);
            waitForFinished(5000);
        }
    }

    void begin(const QProcessEnvironment& environment, const QStringList& arguments)
    {
        setProcessEnvironment(environment);
        setProcessChannelMode(QProcess::MergedChannels);
        setStandardOutputFile(m_outputFile, QIODevice::Append);
        start(QStringLiteral("bash"), QStringList{QStringLiteral(VELQUOR_SOURCE_DIR "/scripts/run")} + arguments);
    }

    // Its exit code once it has ended within the bound; -1 otherwise.
    int finish(int timeoutMs)
    {
        // One that has ended already (and been seen to) has nothing to wait for.
        if (state() != QProcess::NotRunning && !waitForFinished(timeoutMs))
            return -1;
        return exitStatus() == QProcess::NormalExit ? exitCode() : -1;
    }

protected:
    void setupChildProcess() override { ::setpgid(0, 0); }

private:
    QString m_outputFile;
};

// The child of `parent` with the given command name, or 0.
qint64 childNamed(qint64 parent, const QByteArray& name)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile file(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !file.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const QByteArray stat = file.readAll();
        const int open = stat.indexOf('(');
        const int close = stat.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest.at(1).toLongLong() == parent && stat.mid(open + 1, close - open - 1) == name)
            return pid;
    }
    return 0;
}

// A desktop opener first in the program's path that stands for a browser:
// it notes its process and the address, and goes on running until it is
// ended.
class LingeringOpener
{
public:
    LingeringOpener() : m_folder(QDir::tempPath() + QStringLiteral("/velquor-opener-XXXXXX"))
    {
        // Qt splits the opener's command line at blanks: its folder has none
        // (the application's name, which a temporary folder takes, has).
        QFile script(m_folder.filePath(QStringLiteral("xdg-open")));
        if (!m_folder.isValid() || m_folder.path().contains(QLatin1Char(' ')) || !script.open(QIODevice::WriteOnly))
            return;
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "printf '%s\\n' \"$1\" >'%1/address'\n"
                                    "echo $$ >'%1/pid.new' && mv '%1/pid.new' '%1/pid'\n"
                                    "exec sleep 600\n")
                         .arg(m_folder.path())
                         .toUtf8());
        script.close();
        m_ready = script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ~LingeringOpener()
    {
        if (pid() > 0)
            ::kill(pid_t(pid()), SIGKILL);
    }

    bool isReady() const { return m_ready; }
    QString folder() const { return m_folder.path(); }
    // The opener's process once it was started, else 0.
    qint64 pid() const
    {
        QFile file(m_folder.filePath(QStringLiteral("pid")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }
    bool isRunning() const { return pid() > 0 && ::kill(pid_t(pid()), 0) == 0; }

private:
    QTemporaryDir m_folder;
    bool m_ready = false;
};

} // namespace

class TestScriptsRun : public QObject
{
    Q_OBJECT

private:
    QString outputFile(const EndToEnd& e2e) const { return e2e.home() + QStringLiteral("/scripts-run-output.txt"); }

    QByteArray output(const EndToEnd& e2e) const
    {
        QFile file(outputFile(e2e));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The environment of a person's terminal on this display: none of the
    // settings the test script gives every test (no sandbox switch, no
    // service addresses), the build folder and run home named.
    QProcessEnvironment terminalEnvironment(const EndToEnd& e2e) const
    {
        QProcessEnvironment environment = e2e.programEnvironment();
        for (const char* name : {"QTWEBENGINE_DISABLE_SANDBOX", "VELQUOR_GATEWAY_URL", "VELQUOR_ACCOUNTS_URL",
                                 "VELQUOR_WEBSITE_URL", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), QDir::homePath());
        environment.insert(QStringLiteral("VELQUOR_BUILD_DIR"), QStringLiteral(VELQUOR_BUILD_DIR));
        environment.insert(QStringLiteral("VELQUOR_RUN_HOME"), e2e.home());
        return environment;
    }

    // A `cmake` first on the path that notes the home each call of it had,
    // then runs the real one: scripts/setup configures and scripts/run
    // builds through it.
    QString cmakeSpy(const EndToEnd& e2e) const
    {
        const QString folder = e2e.home() + QStringLiteral("/cmake-spy");
        QDir().mkpath(folder);
        QFile spy(folder + QStringLiteral("/cmake"));
        if (!spy.open(QIODevice::WriteOnly))
            return QString();
        spy.write(QStringLiteral("#!/bin/sh\necho \"$HOME\" >>'%1/homes'\nexec '%2' \"$@\"\n")
                      .arg(folder, QStandardPaths::findExecutable(QStringLiteral("cmake")))
                      .toUtf8());
        spy.close();
        spy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return QDir(folder).canonicalPath();
    }

    // The stand-in scripts/run started last, from the address it printed.
    QUrl standinOfLastRun(const EndToEnd& e2e) const
    {
        const QRegularExpression line(QStringLiteral("run: stand-in service at (\\S+)"));
        QUrl last;
        auto it = line.globalMatch(QString::fromUtf8(output(e2e)));
        while (it.hasNext())
            last = QUrl(it.next().captured(1));
        return last;
    }

    // A GET of the stand-in with the token: its status (0 when the stand-in
    // cannot be reached), its body into `body`.
    static int get(const QUrl& standin, const QString& path, const QString& token = QString(),
                   QByteArray* body = nullptr, const QByteArray& post = QByteArray())
    {
        QNetworkAccessManager network;
        QNetworkRequest request(standin.resolved(QUrl(path)));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        std::unique_ptr<QNetworkReply> reply(post.isEmpty() ? network.get(request) : network.post(request, post));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        if (!reply->isFinished() && !finished.wait(10000))
            return 0;
        if (body)
            *body = reply->readAll();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    // Whether the program asked the stand-in for the user's settings with
    // the token, as it does when it starts signed in.
    static bool askedWithToken(const QUrl& standin, const QString& token)
    {
        QByteArray body;
        if (get(standin, QStringLiteral("/standin/requests"), QString(), &body) != 200)
            return false;
        for (const standin::RecordedRequest& request : standin::requestsFromJson(QJsonDocument::fromJson(body).array()))
            if (request.path == QLatin1String("/v1/user/settings") && request.header("authorization") == "Bearer " + token.toUtf8())
                return true;
        return false;
    }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void firstRunAndTheNext()
    {
        EndToEnd e2e({/*tray*/ true});
        QVERIFY(e2e.isUp());
        const QProcessEnvironment terminal = terminalEnvironment(e2e);
        const QString loginDialog = QStringLiteral("^%1$").arg(EndToEnd::kWindowTitle);
        auto printOutput = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qInfo().noquote() << "scripts/run printed:\n" + QString::fromUtf8(output(e2e));
        });

        // The first run, signed out: the login dialog, a sign-in.
        const QString spy = cmakeSpy(e2e);
        QVERIFY(!spy.isEmpty());
        QProcessEnvironment spied = terminal;
        spied.insert(QStringLiteral("PATH"), spy + QLatin1Char(':') + terminal.value(QStringLiteral("PATH")));
        ScriptsRun first(outputFile(e2e));
        first.begin(spied, {QStringLiteral("--signed-out")});
        QVERIFY2(e2e.adoptRunningInstance(240000), "the program did not come up under scripts/run");
        // Setup configured and the build ran in the terminal's home.
        const QStringList homes = QString::fromUtf8(read(spy + QStringLiteral("/homes"))).split('\n', Qt::SkipEmptyParts);
        QVERIFY2(homes.size() >= 2, qPrintable(homes.join(' ')));
        for (const QString& home : homes)
            QCOMPARE(home, QDir::homePath());
        const QUrl firstStandin = standinOfLastRun(e2e);
        QVERIFY(firstStandin.isValid() && !firstStandin.isEmpty());
        QVERIFY(e2e.signInThroughDialog(EndToEnd::kDemoEmail, EndToEnd::kDemoPassword));
        const QString token = e2e.waitForSignIn(EndToEnd::kDemoEmail);
        QVERIFY(!token.isEmpty());
        QVERIFY(token != EndToEnd::kDemoToken); // issued by this sign-in
        // Its tray icon opens the main window.
        QVERIFY(e2e.click(e2e.trayIconPosition()));
        QVERIFY(e2e.waitForActiveWindow(QStringLiteral("^") + EndToEnd::kMainWindowTitle, 30000));
        e2e.screenshot(QStringLiteral("first-run"));

        // Another scripts/run while the program runs: nothing in the home
        // changes, no second stand-in, the program stays the one instance.
        const QString settingsFile = e2e.settingsFile();
        const QByteArray settingsBefore = read(settingsFile);
        const int printedBefore = output(e2e).size();
        ScriptsRun second(outputFile(e2e));
        second.begin(terminal, {QStringLiteral("--signed-out")});
        QCOMPARE(second.finish(120000), 1);
        QCOMPARE(read(settingsFile), settingsBefore);
        QVERIFY(!output(e2e).mid(printedBefore).contains("stand-in service at"));
        QVERIFY(e2e.isRunning());
        QCOMPARE(e2e.instanceCount(), 1);
        QCOMPARE(e2e.setting(QStringLiteral("AuthInfo")).toStringList(), QStringList({EndToEnd::kDemoEmail, token}));

        // "Restart" from the tray menu (Quit, Logout, Restart from the
        // bottom): the new instance still has the stand-in.
        QVERIFY(e2e.chooseTrayMenuEntry({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up")}));
        QVERIFY(e2e.followRestart());
        QCOMPARE(first.state(), QProcess::Running);
        // scripts/run waits for the new instance on its home's lock.
        qint64 waiter = 0;
        QVERIFY(e2e.waitFor([&] { return (waiter = childNamed(first.processId(), "flock")) > 0; }, 30000,
                            QStringLiteral("scripts/run to wait on its home's lock")));
        QCOMPARE(get(firstStandin, QStringLiteral("/v1/user/settings"), token), 200);

        // A vuza with pictures, made on the service as another device would.
        QByteArray added;
        QCOMPARE(get(firstStandin, QStringLiteral("/standin/vuzas"), token, &added,
                     R"({"latex": "a+b", "original_color": "#3366cc", "rendered_color": "#cc6633"})"),
                 200);
        const QString vuzaId = QJsonDocument::fromJson(added).object().value(QStringLiteral("id")).toString();
        QVERIFY(!vuzaId.isEmpty());
        // The same wait all along, not one taken again and again.
        QCOMPARE(childNamed(first.processId(), "flock"), waiter);

        // Quit from the tray menu (its last entry): scripts/run ends at
        // once, and its stand-in with it.
        QVERIFY(e2e.chooseTrayMenuEntry({QStringLiteral("Up")}));
        QVERIFY(e2e.waitForExit(60000) >= 0);
        QElapsedTimer sinceExit;
        sinceExit.start();
        QCOMPARE(first.finish(30000), 0);
        QVERIFY2(sinceExit.elapsed() < 2000, qPrintable(QString::number(sinceExit.elapsed())));
        QCOMPARE(get(firstStandin, QStringLiteral("/v1/user/settings"), token), 0);

        // The next run goes on signed in: no dialog, and the new stand-in
        // knows the token the first one issued.
        LingeringOpener browser;
        QVERIFY(browser.isReady());
        QProcessEnvironment browsing = terminal;
        browsing.insert(QStringLiteral("PATH"), browser.folder() + QLatin1Char(':') + terminal.value(QStringLiteral("PATH")));
        ScriptsRun next(outputFile(e2e));
        next.begin(browsing, {});
        QVERIFY2(e2e.adoptRunningInstance(240000), "the program did not come up again under scripts/run");
        const QUrl nextStandin = standinOfLastRun(e2e);
        QVERIFY(nextStandin.isValid() && !nextStandin.isEmpty());
        QVERIFY(e2e.waitFor([&] { return askedWithToken(nextStandin, token); }, 30000,
                            QStringLiteral("the program's first request with the kept token")));
        QCOMPARE(get(nextStandin, QStringLiteral("/v1/user/settings"), token), 200);
        // The pictures of the first run's vuza are there, at the addresses
        // its record names.
        QByteArray list;
        QCOMPARE(get(nextStandin, QStringLiteral("/v1/vuzas"), token, &list), 200);
        const QJsonArray vuzas = QJsonDocument::fromJson(list).object().value(QStringLiteral("vuzas")).toArray();
        QCOMPARE(vuzas.size(), 1);
        QCOMPARE(vuzas.first().toObject().value(QStringLiteral("id")).toString(), vuzaId);
        const QJsonObject pictures =
            vuzas.first().toObject().value(QStringLiteral("images")).toObject().value(QStringLiteral("fullsize")).toObject();
        for (const QString& kind : {QStringLiteral("original"), QStringLiteral("rendered")}) {
            const QString url = pictures.value(kind).toObject().value(QStringLiteral("url")).toString();
            QCOMPARE(QUrl(url).port(), nextStandin.port());
            QCOMPARE(get(nextStandin, url), 200);
        }
        QVERIFY(e2e.windows(loginDialog).isEmpty());
        QCOMPARE(e2e.setting(QStringLiteral("AuthInfo")).toStringList(), QStringList({EndToEnd::kDemoEmail, token}));
        e2e.screenshot(QStringLiteral("next-run"));

        // A browser the program opened ("My Account" in the tray menu) goes
        // on after Quit, and scripts/run ends all the same.
        QStringList toMyAccount; // from the bottom of the menu
        for (int entry = 0; entry < 9; ++entry)
            toMyAccount << QStringLiteral("Up");
        QVERIFY(e2e.chooseTrayMenuEntry(toMyAccount));
        QVERIFY(e2e.waitFor([&] { return browser.isRunning(); }, 30000, QStringLiteral("the browser to open")));
        QVERIFY(e2e.quit());
        QCOMPARE(next.finish(30000), 0);
        QVERIFY(browser.isRunning());
    }
};

VELQUOR_TEST_MAIN(TestScriptsRun)
#include "tst_scriptsrun.moc"
