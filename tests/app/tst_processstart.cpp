// The built program's start-up for real: starts that die before the
// application object stands, later starts of a running instance, the one
// instance's socket (where it lies, what answers on it, a start that cannot
// listen), and the desktop check.
#include "appdirs.h"
#include "childprocess.h"
#include "crashreportclient.h"
#include "foreignlistener.h"
#include "messageboxes.h"
#include "metatypes.h"
#include "processstartup.h"
#include "resultformat.h"
#include "serviceroutes.h"
#include "shortcut.h"
#include "servicestate.h"
#include "singleinstance.h"
#include "standinservice.h"
#include "testenvironment.h"
#include "umaskscope.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int g_argc = 0;
char** g_argv = nullptr;

// A home of its own for the program, and the stand-in service it talks to.
class ProgramHome
{
public:
    explicit ProgramHome(const QUrl& service)
    {
        const QString root = m_dir.path();
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove("VELQUOR_CHILD_CASE");
        m_env.remove("QTWEBENGINE_CHROMIUM_FLAGS");
        const QList<QPair<QString, QString>> folders{{"HOME", ""},
                                                     {"XDG_CONFIG_HOME", "/.config"},
                                                     {"XDG_DATA_HOME", "/.local/share"},
                                                     {"XDG_CACHE_HOME", "/.cache"},
                                                     {"XDG_STATE_HOME", "/.local/state"},
                                                     {"XDG_RUNTIME_DIR", "/runtime"}};
        for (const auto& folder : folders) {
            QDir().mkpath(root + folder.second);
            QFile::setPermissions(root + folder.second,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            m_env.insert(folder.first, root + folder.second);
        }
        m_env.insert("VELQUOR_GATEWAY_URL", service.toString());
        m_env.insert("VELQUOR_ACCOUNTS_URL", service.toString());
        m_env.insert("QT_QPA_PLATFORM", "xcb");
        // The web site the updater asks lies outside this machine.
        m_env.insert("VELQUOR_TEST_UPDATER_TIMINGS", "first=-1");
    }

    QProcessEnvironment environment() const { return m_env; }
    QString settingsFile() const { return m_dir.path() + "/.config/Velquor/Velquor Quarvint Tool.conf"; }
    QVariant setting(const QString& key) const { return QSettings(settingsFile(), QSettings::IniFormat).value(key); }
    QString profileFolder() const { return m_dir.path() + "/.local/share/Velquor/Velquor Quarvint Tool/QtWebEngine"; }
    QString socket() const { return m_dir.path() + "/runtime/" + singleinstance::kServerName; }
    QString dataFolder() const { return m_dir.path() + "/.local/share/Velquor/Velquor Quarvint Tool"; }
    // Everything the program's log files hold, wherever its start put them.
    QByteArray logs() const
    {
        QByteArray all;
        QDirIterator files(m_dir.path(), {"*.log"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }

    // Runs the program to its end; its output and exit code.
    QPair<int, QByteArray> runToEnd(const QProcessEnvironment& env, const QStringList& arguments = {}) const
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(VELQUOR_EXECUTABLE, arguments);
        if (!process.waitForFinished(60000))
            process.kill();
        return qMakePair(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll());
    }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
};

// The running first instance, listening on `socket` (the home's runtime
// folder's unless given).
class RunningProgram
{
public:
    RunningProgram(const ProgramHome& home) : RunningProgram(home.environment(), home.socket()) {}
    RunningProgram(const QProcessEnvironment& environment, const QString& socket) : m_socket(socket)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(VELQUOR_EXECUTABLE, QStringList());
    }
    ~RunningProgram()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool waitListening()
    {
        return QTest::qWaitFor([this] { return QFile::exists(m_socket) || m_process.state() == QProcess::NotRunning; },
                               30000)
               && m_process.state() == QProcess::Running;
    }
    // Waits until the program has put a socket of its own in place of the
    // one it found; false when it ended first.
    bool waitReplacing(ino_t found)
    {
        return QTest::qWaitFor(
                   [&] {
                       struct stat status;
                       return m_process.state() == QProcess::NotRunning
                              || (::stat(QFile::encodeName(m_socket).constData(), &status) == 0
                                  && status.st_ino != found);
                   },
                   30000)
               && m_process.state() == QProcess::Running;
    }
    QProcess& process() { return m_process; }

private:
    QString m_socket;
    QProcess m_process;
};

// Message boxes as lines on the standard output, for the parent to read.
void printMessageBoxes()
{
    messageboxes::setHandler([](messageboxes::Kind kind, QWidget* parent, const QString& title, const QString& text) {
        fprintf(stdout, "BOX %d %d %s: %s\n", int(kind), parent ? 1 : 0, qPrintable(title), qPrintable(text));
        fflush(stdout);
    });
}

} // namespace

// The program's start-up with no desktop: the critical box, then 1.
VELQUOR_CHILD_CASE(noDesktop)
{
    startup::setDesktopCheck([] { return false; });
    printMessageBoxes();
    return startup::runProcess(g_argc, g_argv);
}

// A start whose socket cannot listen: it says so and ends with 1.
VELQUOR_CHILD_CASE(cannotListen)
{
    printMessageBoxes();
    return startup::runProcess(g_argc, g_argv);
}

// An exception thrown inside the running program's event loop: the objects
// go in order, crash reporting is shut down, and the start says so.
VELQUOR_CHILD_CASE(exceptionInTheEventLoop)
{
    startup::setDesktopCheck([] {
        QTimer::singleShot(0, [] { throw std::runtime_error("the test's own failure"); });
        return true;
    });
    const int code = startup::runProcess(g_argc, g_argv);
    CHILD_COMPARE(code, startup::kUnhandledExceptionExitCode);
    CHILD_VERIFY(!QCoreApplication::instance());
    CHILD_VERIFY(!CrashReportClient::isInitialized());
    // Crash reporting kept the exception, and nothing else (no crash).
    const QDir envelopes(utils::logsDir() + "/sentry/envelopes");
    const QStringList files = envelopes.entryList({"*.envelope"}, QDir::Files);
    CHILD_COMPARE(files.size(), 1);
    QFile envelope(envelopes.filePath(files.first()));
    CHILD_VERIFY(envelope.open(QIODevice::ReadOnly));
    const QByteArray text = envelope.readAll();
    CHILD_VERIFY(text.contains("Unhandled exception: the test's own failure"));
    CHILD_VERIFY(text.contains("\"level\":\"fatal\""));
    return code;
}

class TestProcessStart : public QObject
{
    Q_OBJECT
    standin::ServiceState state;
    standin::StandinService service;

private slots:
    void initTestCase()
    {
        standin::registerServiceRoutes(service, state);
        QVERIFY(service.start());
    }

    // Two starts that die before the application object stands make the
    // third choose software rendering; a running instance keeps the third
    // from doing anything else.
    void gpuRecovery()
    {
        ProgramHome home(service.url());
        RunningProgram first(home);
        QVERIFY(first.waitListening());
        // Cleared on disk once the application stands, before the program
        // listens: killed from then on, it would not count as a failed start.
        QCOMPARE(home.setting("GpuInitPending").toBool(), false);

        QProcessEnvironment broken = home.environment();
        broken.insert("QT_QPA_PLATFORM", "velquor-no-such-platform");
        for (int i = 0; i < 2; ++i) {
            const auto result = home.runToEnd(broken);
            QVERIFY2(result.first != 0, result.second.constData());
            QCOMPARE(home.setting("GpuInitPending").toBool(), true);
        }
        QCOMPARE(home.setting("GpuCrashCount").toInt(), 1);
        QCOMPARE(home.setting("UseSoftwareOpenGL").toBool(), false);

        const auto third = home.runToEnd(home.environment());
        QCOMPARE(third.first, 1);
        QVERIFY2(third.second.contains("QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu"), third.second.constData());
        QCOMPARE(home.setting("UseSoftwareOpenGL").toBool(), true);
        QCOMPARE(home.setting("GpuCrashCount").toInt(), 0);
        QCOMPARE(home.setting("GpuInitPending").toBool(), false);

        // "--hardware-opengl" turns it off again.
        const auto hardware = home.runToEnd(home.environment(), {"--hardware-opengl"});
        QCOMPARE(hardware.first, 1);
        QVERIFY(!hardware.second.contains("--disable-gpu"));
        QCOMPARE(home.setting("UseSoftwareOpenGL").toBool(), false);
    }

    // The web views are composed in software: once its result page is
    // ready, the program has made no OpenGL context, so it has loaded no
    // OpenGL driver (on this desktop Mesa's software rasteriser and LLVM),
    // which it would hold for its whole life. The libraries it is linked
    // with (libGL's dispatch) are loaded all the same.
    void noOpenGlOnceThePagesAreReady()
    {
        ProgramHome home(service.url());
        QProcessEnvironment environment = home.environment();
        environment.remove("QT_QUICK_BACKEND");
        environment.remove("QT_XCB_GL_INTEGRATION");
        RunningProgram program(environment, home.socket());
        QVERIFY(program.waitListening());
        QTRY_VERIFY_WITH_TIMEOUT(home.logs().contains("[WebViewWrapper] Page of VuzaViewFrame.web ready"),
                                 60000);
        QFile maps(QStringLiteral("/proc/%1/maps").arg(program.process().processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QStringList openGl;
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const QByteArray path = line.mid(line.indexOf('/'));
            if (line.contains('/') &&
                (path.contains("/dri/") || path.contains("_dri.so") || path.contains("/libLLVM")))
                openGl << QString::fromLocal8Bit(path);
        }
        openGl.removeDuplicates();
        QVERIFY2(openGl.isEmpty(), qPrintable(openGl.join(QLatin1Char(' '))));
    }

    // Two starts that die while the web engine starts make the third delete
    // the engine's profile and start the count again.
    void webEngineRecovery()
    {
        ProgramHome home(service.url());
        QVERIFY(QDir().mkpath(home.profileFolder() + "/Default"));
        QFile marker(home.profileFolder() + "/Default/marker");
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();

        QProcessEnvironment broken = home.environment();
        broken.insert("QTWEBENGINEPROCESS_PATH", "/nonexistent/QtWebEngineProcess");
        for (int i = 0; i < 2; ++i) {
            const auto result = home.runToEnd(broken);
            QVERIFY2(result.first != 0, result.second.constData());
            QCOMPARE(home.setting("WebEngineInitPending").toBool(), true);
            QVERIFY(QFile::exists(home.profileFolder() + "/Default/marker"));
        }
        QCOMPARE(home.setting("WebEngineCrashCount").toInt(), 1);

        // The dead starts left their socket behind; the third takes it over.
        RunningProgram third(home);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(home.profileFolder() + "/Default/marker"), 20000);
        // Its own first web view then clears the marker and the count.
        QTRY_COMPARE_WITH_TIMEOUT(home.setting("WebEngineInitPending").toBool(), false, 30000);
        QCOMPARE(home.setting("WebEngineCrashCount").toInt(), 0);
        QCOMPARE(third.process().state(), QProcess::Running);
    }

    // Later starts while one instance runs end with 1 and leave the running
    // instance's web profile and the web-engine markers alone.
    void laterStartsLeaveTheProfile()
    {
        ProgramHome home(service.url());
        RunningProgram first(home);
        QVERIFY(first.waitListening());
        QTRY_COMPARE(home.setting("WebEngineInitPending").isValid(), true);
        QVERIFY(QDir().mkpath(home.profileFolder()));
        QFile marker(home.profileFolder() + "/marker");
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();

        for (int i = 0; i < 3; ++i) {
            const auto later = home.runToEnd(home.environment());
            QVERIFY2(later.first == 1, later.second.constData());
        }
        QVERIFY(QFile::exists(home.profileFolder() + "/marker"));
        // Not one of them was counted as a start that died.
        QCOMPARE(home.setting("WebEngineCrashCount").toInt(), 0);
        QCOMPARE(first.process().state(), QProcess::Running);
    }

    // Another user took "velquor-<uid>" in the temporary folder first and
    // there is no runtime folder: the socket goes to the private data
    // folder, under a name short enough for a socket's path there, and a
    // later start finds the running one.
    void temporaryFolderTakenByAnotherUser()
    {
        if (::getuid() != 0)
            QSKIP("giving a folder to another user needs root (as in CI)");
        ProgramHome home(service.url());
        QTemporaryDir temporary;
        const QString taken = temporary.filePath(QStringLiteral("velquor-%1").arg(::getuid()));
        QVERIFY(QDir().mkpath(taken));
        QCOMPARE(::chmod(QFile::encodeName(taken).constData(), 0700), 0);
        QCOMPARE(::chown(QFile::encodeName(taken).constData(), ForeignListener::kOtherUser, ForeignListener::kOtherUser),
                 0);
        QProcessEnvironment environment = home.environment();
        environment.remove("XDG_RUNTIME_DIR");
        environment.insert("TMPDIR", temporary.path());
        // The fixed name would make the path too long for a socket there.
        QVERIFY(QFile::encodeName(home.dataFolder() + "/" + singleinstance::kServerName).size() > 107);

        RunningProgram first(environment, home.dataFolder() + "/" + singleinstance::kDataFolderName);
        QVERIFY2(first.waitListening(), first.process().readAll().constData());
        for (int i = 0; i < 2; ++i) {
            const auto later = home.runToEnd(environment);
            QVERIFY2(later.first == 1, later.second.constData());
        }
        QCOMPARE(first.process().state(), QProcess::Running);
        QCOMPARE(UmaskScope::modeOf(taken), 0700);
    }

    // A start that cannot listen would not be found by later starts, which
    // would then run beside it: it says so and ends with 1.
    void startThatCannotListenEnds()
    {
        ProgramHome home(service.url());
        QTemporaryDir temporary;
        // A runtime folder of the user's alone, whose path leaves no room
        // for the socket's name.
        const QString runtime = temporary.filePath(QString(80, QLatin1Char('r')));
        QVERIFY(QDir().mkpath(runtime));
        QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        QProcessEnvironment environment = home.environment();
        environment.insert("XDG_RUNTIME_DIR", runtime);
        const ChildResult result = ChildProcess::run("cannotListen", environment, 30000);
        QVERIFY2(result.exitCode == 1, result.output.right(1500).constData());
        QVERIFY2(result.output.contains("BOX 2 0 Velquor Quarvint Tool: The application cannot start: it cannot "
                                        "make sure that it runs only once"),
                 result.output.right(1500).constData());
        // The reason is in the log too.
        QVERIFY2(home.logs().contains("Later starts could not find this one"), result.output.constData());
    }

    // A process of another user listening where the instance's socket goes
    // is not taken for the running instance: the start does not knock
    // there and end, it listens itself, and a later start finds it.
    void listenerOfAnotherUserIsNoInstance()
    {
        if (::getuid() != 0)
            QSKIP("a listener of another user needs root (as in CI)");
        ProgramHome home(service.url());
        ForeignListener foreign(home.socket());
        QVERIFY(foreign.isListening());
        struct stat found;
        QCOMPARE(::stat(QFile::encodeName(home.socket()).constData(), &found), 0);
        RunningProgram first(home);
        QVERIFY2(first.waitReplacing(found.st_ino), first.process().readAll().constData());
        const auto later = home.runToEnd(home.environment());
        QVERIFY2(later.first == 1, later.second.constData());
        QCOMPARE(first.process().state(), QProcess::Running);
    }

    // Values of the program's own types (the result format, a hotkey) come
    // through a start as they were stored: the start reads and writes
    // settings before its application object stands, and a value read
    // before its type was known would be written back as nothing.
    void storedValuesSurviveAStart()
    {
        metatypes::registerValueTypes();
        ProgramHome home(service.url());
        utils::ResultFormat format;
        format.inlineDelim = 1;
        format.blockDelim = 3;
        format.custom = true;
        format.customStart = QStringLiteral("\\begin{gather*}");
        format.customEnd = QStringLiteral("\\end{gather*}");
        const utils::shortcuts::Shortcut hotkey(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_K);
        {
            QSettings settings(home.settingsFile(), QSettings::IniFormat);
            settings.setValue("ResultFormat", QVariant::fromValue(format));
            settings.setValue("ShortcutLatex", QVariant::fromValue(hotkey));
        }

        // A start that dies at once, after its first writes.
        QProcessEnvironment broken = home.environment();
        broken.insert("QT_QPA_PLATFORM", "velquor-no-such-platform");
        const auto result = home.runToEnd(broken);
        QVERIFY2(result.first != 0, result.second.constData());
        QVERIFY2(!result.second.contains("unknown user type"), result.second.constData());
        QCOMPARE(home.setting("GpuInitPending").toBool(), true);
        QCOMPARE(home.setting("ResultFormat").value<utils::ResultFormat>(), format);
        QCOMPARE(home.setting("ShortcutLatex").value<utils::shortcuts::Shortcut>(), hotkey);
    }

    // An exception that leaves the event loop: the teardown runs, crash
    // reporting keeps one fatal event with the exception's text (and no
    // crash of a signal), and the process ends with its own code.
    void exceptionTeardown()
    {
        ProgramHome home(service.url());
        const ChildResult result = ChildProcess::run("exceptionInTheEventLoop", home.environment());
        QVERIFY2(!result.crashed, result.output.right(1500).constData());
        QVERIFY2(result.exitCode == startup::kUnhandledExceptionExitCode, result.output.right(1500).constData());
        QVERIFY2(result.output.contains("Unhandled exception: the test's own failure"),
                 result.output.right(1500).constData());
    }

    void noDesktop()
    {
        QTemporaryDir dir;
        QProcessEnvironment env = ProgramHome(service.url()).environment();
        env.insert("HOME", dir.path());
        env.insert("XDG_RUNTIME_DIR", dir.path());
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const ChildResult result = ChildProcess::run("noDesktop", env);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.output.contains("BOX 2 0 velquor-quarvint-tool: Couldn't detect desktop on this system."),
                 result.output.constData());
        // The application object chose a style that exists here, quietly.
        QVERIFY2(!result.output.contains("Unable to find style"), result.output.constData());
    }
};

int main(int argc, char** argv)
{
    g_argc = argc;
    g_argv = argv;
    TestEnvironment::prepare(argv[0]);
    // A child case is a whole program start of its own.
    if (!ChildProcess::requestedCase().isEmpty())
        return ChildProcess::runRequestedCase();
    QApplication app(argc, argv);
    TestEnvironment::setApplicationNames();
    TestProcessStart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_processstart.moc"
