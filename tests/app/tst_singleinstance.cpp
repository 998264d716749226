// The single-instance socket lies in a folder of the user's alone, and what
// answers on it is taken for this user's instance only when it runs as this
// user: another local user can neither place the socket first nor answer
// the knock. Starts at the same moment leave one instance, and a deep home
// with the temporary folder's place taken still starts.
#include "foreignlistener.h"
#include "singleinstance.h"
#include "testmain.h"
#include "umaskscope.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QEventLoop>
#include <QProcess>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr uid_t kOtherUser = ForeignListener::kOtherUser;

// Sets an environment variable for a scope (unset when `value` is null).
class EnvScope
{
public:
    EnvScope(const char* name, const QString& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, QFile::encodeName(value));
    }
    ~EnvScope()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// The folder a path lies in, every link and held descriptor followed.
QString realFolderOf(const QString& path)
{
    return QFileInfo(folderOf(path)).canonicalFilePath();
}

QString dataFolder()
{
    return QFileInfo(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).canonicalFilePath();
}

// The process at the other end of a connected socket.
pid_t peerOf(const QLocalSocket& socket)
{
    struct ucred peer = {};
    socklen_t size = sizeof(peer);
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.pid : -1;
}

} // namespace

// One start of the program, as far as its instance goes: says "ready" once
// it is up, claims the instance at the line that starts them all, and ends
// with 1 when it knocked at another; the one that listens says so and
// listens until its standard input closes.
VELQUOR_CHILD_CASE(startAtTheSignal)
{
    std::printf("ready\n");
    std::fflush(stdout);
    if (std::fgetc(stdin) == EOF)
        return 3;
    QLocalServer server;
    QString error;
    switch (singleinstance::claim(server, &error)) {
    case singleinstance::Claim::Knocked:
        return 1;
    case singleinstance::Claim::Failed:
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    case singleinstance::Claim::Listening:
        break;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    // Takes the knocks, as the instance does, until the standard input closes.
    QObject::connect(&server, &QLocalServer::newConnection, [&server] {
        while (QLocalSocket* connection = server.nextPendingConnection())
            singleinstance::answerKnock(connection);
    });
    QEventLoop loop;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&loop] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            loop.quit();
    });
    loop.exec();
    return 0;
}

// An instance on its way out: it listens, lets a knock come without taking
// it (its event loop has ended), stops serving at "c" on its standard input
// and ends once that closes.
VELQUOR_CHILD_CASE(instanceOnItsWayOut)
{
    QLocalServer server;
    QString error;
    if (singleinstance::claim(server, &error) != singleinstance::Claim::Listening)
        return 2;
    std::printf("listening\n");
    std::fflush(stdout);
    if (!server.waitForNewConnection(30000))
        return 3;
    std::printf("knocked\n");
    std::fflush(stdout);
    char byte;
    if (::read(STDIN_FILENO, &byte, 1) != 1)
        return 4;
    server.close();
    std::printf("closed\n");
    std::fflush(stdout);
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    // Without a runtime folder the socket lies in "velquor-<uid>" in the
    // temporary folder, made 0700 whatever the umask.
    void withoutRuntimeFolder()
    {
        QTemporaryDir temporary;
        EnvScope tmp("TMPDIR", temporary.path());
        EnvScope runtime("XDG_RUNTIME_DIR", QString());
        UmaskScope umask(0);
        const QString path = singleinstance::serverPath();
        QCOMPARE(path, temporary.path() + QStringLiteral("/velquor-%1/").arg(::getuid()) + singleinstance::kServerName);
        QCOMPARE(UmaskScope::modeOf(folderOf(path)), 0700);
        QVERIFY(singleinstance::isPrivateFolder(folderOf(path)));
        QCOMPARE(singleinstance::serverPath(), path);
    }

    // A folder that is not the user's alone is never where the socket goes:
    // one open to others, or one another user made first.
    void foldersOthersCanReach_data()
    {
        QTest::addColumn<bool>("runtime"); // the runtime folder, else the temporary one
        QTest::addColumn<bool>("otherOwner");
        QTest::newRow("runtime folder open to others") << true << false;
        QTest::newRow("runtime folder of another user") << true << true;
        QTest::newRow("temporary folder open to others") << false << false;
        QTest::newRow("temporary folder made first by another user") << false << true;
    }

    void foldersOthersCanReach()
    {
        QFETCH(bool, runtime);
        QFETCH(bool, otherOwner);
        if (otherOwner && ::getuid() != 0)
            QSKIP("giving a folder to another user needs root (as in CI)");
        QTemporaryDir temporary;
        const QString taken =
            runtime ? temporary.filePath("runtime") : temporary.filePath(QStringLiteral("velquor-%1").arg(::getuid()));
        QVERIFY(QDir().mkpath(taken));
        QVERIFY(::chmod(QFile::encodeName(taken).constData(), otherOwner ? 0700 : 0777) == 0);
        if (otherOwner)
            QVERIFY(::chown(QFile::encodeName(taken).constData(), kOtherUser, kOtherUser) == 0);
        QVERIFY(!singleinstance::isPrivateFolder(taken));

        EnvScope tmp("TMPDIR", temporary.path());
        EnvScope runtimeDir("XDG_RUNTIME_DIR", runtime ? taken : QString());
        const QString path = singleinstance::serverPath();
        QVERIFY2(!path.startsWith(taken + "/"), qPrintable(path));
        QVERIFY2(singleinstance::isPrivateFolder(realFolderOf(path)), qPrintable(path));
        if (runtime) {
            QVERIFY(path.endsWith("/" + singleinstance::kServerName));
        } else {
            // The private data folder instead, and the folder found left
            // alone.
            QCOMPARE(realFolderOf(path), dataFolder());
            QCOMPARE(QFileInfo(path).fileName(), singleinstance::kDataFolderName);
            QCOMPARE(UmaskScope::modeOf(taken), otherOwner ? 0700 : 0777);
        }
    }

    // With the temporary folder's place taken, the socket goes to the data
    // folder, which lies as deep as the home: a start still listens there,
    // whatever the depth (a socket's path holds at most 107 bytes), and a
    // later start finds it.
    void deepHomeWithTheTemporaryPlaceTaken_data()
    {
        QTest::addColumn<int>("depth"); // characters the home's path has at least
        QTest::newRow("home of 20 characters") << 20;
        QTest::newRow("home of 60 characters") << 60;
        QTest::newRow("home of 200 characters") << 200;
    }

    void deepHomeWithTheTemporaryPlaceTaken()
    {
        QFETCH(int, depth);
        QTemporaryDir temporary;
        QString home = temporary.path();
        while (home.size() < depth)
            home += QStringLiteral("/home");
        QVERIFY(QDir().mkpath(home));
        const QString taken = temporary.filePath(QStringLiteral("velquor-%1").arg(::getuid()));
        QVERIFY(QDir().mkpath(taken));
        QVERIFY(::chmod(QFile::encodeName(taken).constData(), 0777) == 0);
        EnvScope homeDir("HOME", home);
        EnvScope tmp("TMPDIR", temporary.path());
        EnvScope runtime("XDG_RUNTIME_DIR", QString());

        QLocalServer first;
        QString error;
        QCOMPARE(singleinstance::claim(first, &error), singleinstance::Claim::Listening);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(dataFolder().startsWith(home + "/"));
        QCOMPARE(realFolderOf(first.fullServerName()), dataFolder());
        QVERIFY(singleinstance::isPrivateFolder(dataFolder()));

        // The first one, on this thread, cannot take the knock while the
        // later one waits for it to.
        singleinstance::setAnswerWait(100);
        auto answerWait = qScopeGuard([] { singleinstance::setAnswerWait(singleinstance::kDefaultAnswerWaitMs); });
        QLocalServer later;
        QCOMPARE(singleinstance::claim(later, &error), singleinstance::Claim::Knocked);
        QVERIFY(!later.isListening());
        QVERIFY(first.waitForNewConnection(5000));
    }

    // Six starts at the same moment, twenty times over: each time one of
    // them listens, where a later start reaches it, and the five others knock
    // at it and end with 1.
    void startsAtTheSameMoment()
    {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::unique_ptr<QProcess>> starts;
            QList<QByteArray> said;
            auto endAll = qScopeGuard([&] {
                for (const auto& start : starts) {
                    start->kill();
                    start->waitForFinished(5000);
                }
            });
            for (int i = 0; i < 6; ++i) {
                starts.push_back(std::make_unique<QProcess>());
                starts.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
                ChildProcess::start(*starts.back(), QStringLiteral("startAtTheSignal"));
                said.append(QByteArray());
            }
            auto hear = [&] {
                for (size_t i = 0; i < starts.size(); ++i)
                    said[int(i)] += starts[i]->readAllStandardOutput();
            };
            QTRY_VERIFY_WITH_TIMEOUT((hear(), std::all_of(said.cbegin(), said.cend(), [](const QByteArray& s) {
                                          return s.contains("ready");
                                      })),
                                     60000);
            for (const auto& start : starts)
                start->write("g");
            for (const auto& start : starts)
                QVERIFY(start->waitForBytesWritten(5000));

            // Each start has either ended or listens.
            auto decided = [&](int i) {
                return said[i].contains("listening") || starts[size_t(i)]->state() == QProcess::NotRunning;
            };
            QTRY_VERIFY_WITH_TIMEOUT((hear(), decided(0) && decided(1) && decided(2) && decided(3) && decided(4)
                                                  && decided(5)),
                                     30000);
            QList<int> listening;
            for (int i = 0; i < 6; ++i) {
                if (said[i].contains("listening")) {
                    listening << i;
                } else {
                    QCOMPARE(starts[size_t(i)]->exitStatus(), QProcess::NormalExit);
                    QCOMPARE(starts[size_t(i)]->exitCode(), 1);
                }
            }
            QVERIFY2(listening.size() == 1, qPrintable(QStringLiteral("round %1: %2 instances listen")
                                                           .arg(round)
                                                           .arg(listening.size())));

            // A later start reaches the one that listens.
            QProcess& instance = *starts[size_t(listening.first())];
            QLocalSocket later;
            later.connectToServer(singleinstance::serverPath());
            QVERIFY(later.waitForConnected(5000));
            QCOMPARE(qint64(peerOf(later)), instance.processId());
            later.abort();
            instance.closeWriteChannel();
            QVERIFY(instance.waitForFinished(10000));
            QCOMPARE(instance.exitCode(), 0);
        }
    }

    // A start that meets the instance on its way out (its knock not taken,
    // then dropped when the instance stops serving) does not end: it waits
    // until that process has ended and then listens.
    void startMeetingAnInstanceOnItsWayOutComesUp()
    {
        QProcess ending;
        QProcess later;
        auto endBoth = qScopeGuard([&] {
            for (QProcess* process : {&ending, &later}) {
                process->kill();
                process->waitForFinished(5000);
            }
        });
        QByteArray endingSaid;
        QByteArray laterSaid;
        auto hear = [&] {
            endingSaid += ending.readAllStandardOutput();
            laterSaid += later.readAllStandardOutput();
        };
        for (QProcess* process : {&ending, &later})
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ChildProcess::start(ending, QStringLiteral("instanceOnItsWayOut"));
        QTRY_VERIFY_WITH_TIMEOUT((hear(), endingSaid.contains("listening")), 30000);
        ChildProcess::start(later, QStringLiteral("startAtTheSignal"));
        QTRY_VERIFY_WITH_TIMEOUT((hear(), laterSaid.contains("ready")), 30000);
        later.write("g");
        QTRY_VERIFY_WITH_TIMEOUT((hear(), endingSaid.contains("knocked")), 30000);

        ending.write("c");
        QTRY_VERIFY_WITH_TIMEOUT((hear(), endingSaid.contains("closed")), 30000);
        // Its process still runs: the later start has not ended, nor does it listen.
        hear();
        QCOMPARE(later.state(), QProcess::Running);
        QVERIFY(!laterSaid.contains("listening"));

        ending.closeWriteChannel();
        QVERIFY(ending.waitForFinished(10000));
        QCOMPARE(ending.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT((hear(), laterSaid.contains("listening")), 30000);
        later.closeWriteChannel();
        QVERIFY(later.waitForFinished(10000));
        QCOMPARE(later.exitCode(), 0);
    }

    // Only a process of this user counts as the running instance.
    void whoAnswers()
    {
        QTemporaryDir temporary;
        QVERIFY(::chmod(QFile::encodeName(temporary.path()).constData(), 0777) == 0);

        QLocalServer own;
        QVERIFY(own.listen(temporary.filePath("own")));
        QLocalSocket toOwn;
        toOwn.connectToServer(own.fullServerName());
        QVERIFY(toOwn.waitForConnected(5000));
        QVERIFY(singleinstance::answersAsThisUser(toOwn));

        if (::getuid() != 0)
            QSKIP("a listener of another user needs root (as in CI)");
        ForeignListener foreign(temporary.filePath("foreign"));
        QVERIFY(foreign.isListening());
        QLocalSocket toForeign;
        toForeign.connectToServer(temporary.filePath("foreign"));
        QVERIFY(toForeign.waitForConnected(5000));
        QVERIFY(!singleinstance::answersAsThisUser(toForeign));
    }
};

VELQUOR_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
