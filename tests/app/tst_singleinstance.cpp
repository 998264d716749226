// The single-instance socket lies in a folder of the user's alone, and what
// answers on it is taken for this user's instance only when it runs as this
// user: another local user can neither place the socket first nor answer
// the knock.
#include "foreignlistener.h"
#include "singleinstance.h"
#include "testmain.h"
#include "umaskscope.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTemporaryDir>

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

} // namespace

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
        QVERIFY2(singleinstance::isPrivateFolder(folderOf(path)), qPrintable(path));
        if (runtime) {
            QVERIFY(path.endsWith("/" + singleinstance::kServerName));
        } else {
            // The private data folder instead, under a name short enough
            // for a socket there, and the folder found left alone.
            QCOMPARE(path,
                     QFileInfo(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).absoluteFilePath()
                         + "/" + singleinstance::kDataFolderName);
            QCOMPARE(UmaskScope::modeOf(taken), otherOwner ? 0700 : 0777);
        }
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
