// The built program as a person uses it: on an X display of its own with a
// window manager (and a tray host, or none), against the stand-in service
// program, driven with xdotool.
#include "ownxdisplay.h"
#include "requestrecord.h"
#include "singleinstance.h"
#include "testmain.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

const QString kDemoEmail = QStringLiteral("demo@velquor.example");
const QString kDemoPassword = QStringLiteral("velquor-demo");
const QString kDemoToken = QStringLiteral("velquor-demo-token");

// The folder sits beside the test executable. mkpath also succeeds when the folder exists, so
// screenshot() can call this every time without preparing anything.
QString outputFolder()
{
    const QString folder = QCoreApplication::applicationDirPath() + "/endtoend";
    QDir().mkpath(folder);
    return folder;
}

// An X display of its own: Xvfb, openbox, and trayer when asked.
class Desktop
{
public:
    // m_x is a member, so the display has been constructed before this body asks it for an
    // environment. The window manager comes first and the tray second. QProcess::start() doesn't
    // wait for a program to be ready, hence the fixed pauses after each start.
    explicit Desktop(bool withTray)
    {
        m_windowManager.setProcessEnvironment(m_x.environment());
        m_windowManager.start("openbox", QStringList());
        QTest::qWait(500);
        // Without a tray m_tray stays in the NotRunning state, which the destructor skips.
        if (withTray) {
            m_tray.setProcessEnvironment(m_x.environment());
            m_tray.start("trayer", QStringList{"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                                    "--height", "32", "--SetDockType", "true", "--transparent", "false"});
            QTest::qWait(800);
        }
    }
    ~Desktop()
    {
        // Both programs end here, the tray before the window manager, while the display still
        // exists: members are destroyed after this body. Each gets 3 seconds to leave after
        // terminate() and is killed otherwise. The last wait makes sure that no QProcess is
        // destroyed with its program still running.
        for (QProcess* process : {&m_tray, &m_windowManager}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000))
                    process->kill();
                process->waitForFinished();
            }
        }
    }

    bool isUp() const { return m_x.isUp(); }
    QProcessEnvironment environment() const { return m_x.environment(); }

    int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) const
    {
        return m_x.run(program, arguments, output);
    }
    bool xdotool(const QStringList& arguments) const { return run("xdotool", arguments) == 0; }
    // Waits for a visible window of the program with this geometry text
    // ("1280x800": the selection overlay).
    bool waitForWindow(const QByteArray& geometry) const
    {
        // The search runs afresh on every poll, up to 30 seconds, because the window may not exist
        // yet. "%@" applies getwindowgeometry to all windows found, so it is enough that one of
        // them has the wanted size.
        return QTest::qWaitFor(
            [&] {
                QByteArray found;
                run("xdotool", {"search", "--onlyvisible", "--class", "velquor", "getwindowgeometry", "%@"}, &found);
                return found.contains(geometry);
            },
            30000);
    }
    // The name comes back untrimmed, with the line end xdotool prints, so callers compare its
    // beginning and not the whole string.
    QString activeWindowName() const
    {
        QByteArray name;
        run("xdotool", {"getactivewindow", "getwindowname"}, &name);
        return QString::fromUtf8(name);
    }
    bool screenshot(const QString& name) const
    {
        return run("import", {"-window", "root", outputFolder() + "/" + name + ".png"}) == 0;
    }
    // The clipboard's text, as another program pastes it.
    QString clipboardText() const
    {
        QByteArray text;
        run("xclip", {"-selection", "clipboard", "-o"}, &text);
        return QString::fromUtf8(text);
    }

private:
    // Declared first, so that it is constructed before the two processes that need it and
    // destroyed after them. Its size is the "1280x800" that capture() waits for and the basis of
    // the click position on the tray.
    OwnXDisplay m_x{QStringLiteral("1280x800x24")};
    QProcess m_windowManager;
    QProcess m_tray;
};

// The stand-in service program, as scripts/run starts it.
class StandinProgram
{
public:
    StandinProgram()
    {
        m_process.start(VELQUOR_STANDIN_EXECUTABLE, QStringList());
        // The service prints its address as its first line, so this blocks until there is output.
        // If nothing comes within 10 seconds the line is empty and the URL invalid, which
        // capture() checks before going on.
        m_process.waitForReadyRead(10000);
        m_url = QUrl(QString::fromUtf8(m_process.readLine()).trimmed());
    }
    ~StandinProgram()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }
    QUrl url() const { return m_url; }

    // The service is another process, so its record is fetched over HTTP. An empty method or path
    // matches every request; otherwise both must fit exactly.
    QList<standin::RecordedRequest> requests(const QString& method = QString(), const QString& path = QString())
    {
        QNetworkAccessManager network;
        // Declared after the manager and therefore deleted before it. The other way round the
        // manager would delete the reply as its child and the scoped pointer would delete it
        // again.
        QScopedPointer<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(m_url.toString() + "/standin/requests"))));
        QSignalSpy finished(reply.data(), &QNetworkReply::finished);
        // After 10 seconds without an end the reply is read as it stands. An empty body parses to
        // an empty array.
        finished.wait(10000);
        QList<standin::RecordedRequest> found;
        for (const standin::RecordedRequest& request :
             standin::requestsFromJson(QJsonDocument::fromJson(reply->readAll()).array())) {
            if ((method.isEmpty() || request.method == method) && (path.isEmpty() || request.path == path))
                found << request;
        }
        return found;
    }

private:
    QProcess m_process;
    QUrl m_url;
};

// The program in a home of its own on the desktop.
class Program
{
public:
    Program(const Desktop& desktop, const StandinProgram& standin, bool signedIn)
    {
        m_env = desktop.environment();
        // Should the display's environment carry this variable, the started program must not
        // inherit it.
        m_env.remove("VELQUOR_CHILD_CASE");
        const QString root = m_home.path();
        // Each suffix is appended to the temporary folder: XDG_CONFIG_HOME becomes its "/.config",
        // while HOME with an empty suffix is the folder itself. Settings, logs and the runtime
        // socket thus stay apart from those of the person running the test.
        const QList<QPair<QString, QString>> folders{{"HOME", ""},
                                                     {"XDG_CONFIG_HOME", "/.config"},
                                                     {"XDG_DATA_HOME", "/.local/share"},
                                                     {"XDG_CACHE_HOME", "/.cache"},
                                                     {"XDG_STATE_HOME", "/.local/state"},
                                                     {"XDG_RUNTIME_DIR", "/runtime"}};
        for (const auto& folder : folders) {
            QDir().mkpath(root + folder.second);
            // Access for the owner alone is what the XDG base directory specification demands of
            // the runtime folder; the other folders get the same.
            QFile::setPermissions(root + folder.second,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            m_env.insert(folder.first, root + folder.second);
        }
        m_env.insert("VELQUOR_GATEWAY_URL", standin.url().toString());
        m_env.insert("VELQUOR_ACCOUNTS_URL", standin.url().toString());
        // Chooses Qt's X11 plugin even if the surrounding session names another platform, so that
        // the windows appear on the test's display.
        m_env.insert("QT_QPA_PLATFORM", "xcb");
        if (signedIn) {
            // The settings object writes its file at the latest when it goes out of scope, so the
            // account is on disk before start() can launch the program.
            QSettings settings(root + "/.config/Velquor/Velquor Quarvint Tool.conf", QSettings::IniFormat);
            settings.setValue("AuthInfo", QStringList{kDemoEmail, kDemoToken});
        }
    }
    ~Program()
    {
        // The program must be gone before m_home is removed, or it could still write into the
        // folder while that is being deleted.
        m_process.kill();
        m_process.waitForFinished();
    }

    bool start()
    {
        m_process.setProcessEnvironment(m_env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(VELQUOR_EXECUTABLE, QStringList());
        // The wait ends on either of two events: the single-instance socket appears or the program
        // has stopped. The state check afterwards tells them apart, so a program that exits at
        // once gives false without using up the 30 seconds.
        return QTest::qWaitFor(
                   [this] {
                       return QFile::exists(m_home.path() + "/runtime/" + singleinstance::kServerName)
                              || m_process.state() == QProcess::NotRunning;
                   },
                   30000)
               && m_process.state() == QProcess::Running;
    }

    // Another start in the same home: its exit code.
    int startAgain() const
    {
        QProcess again;
        // The same environment means the same runtime folder, which is how the second start can
        // meet the first one's socket.
        again.setProcessEnvironment(m_env);
        again.start(VELQUOR_EXECUTABLE, QStringList());
        if (!again.waitForFinished(90000)) {
            again.kill();
            again.waitForFinished();
            return -1;
        }
        // A crash or a hang gives -1, which no normal exit on Unix reports, so neither can pass
        // for the expected exit code 1.
        return again.exitStatus() == QProcess::NormalExit ? again.exitCode() : -1;
    }

    QProcess& process() { return m_process; }

    // Waits for a line of the program's log file (the start-up is over when
    // it sends its first milestone event).
    bool waitForLog(const QByteArray& text)
    {
        return QTest::qWaitFor(
            [&] {
                // QDir::Hidden lets the search enter folders with a leading dot, such as ".local".
                // Files are read whole on each poll, so a line logged before the call counts as
                // well.
                QDirIterator it(m_home.path(), {"velquor*.log"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
                while (it.hasNext()) {
                    QFile file(it.next());
                    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                        return true;
                }
                return false;
            },
            40000);
    }

private:
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    QProcess m_process;
};

} // namespace

// One scenario, run once for each data row with a fresh display, service and home. The program is
// judged from outside, by its window names, log, requests and exit code.
class TestEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void capture_data()
    {
        QTest::addColumn<bool>("withTray");
        QTest::newRow("with a tray") << true;
        QTest::newRow("without a tray") << false;
    }

    // Ctrl+Alt+M and a drag send the dragged rectangle with its options;
    // a second start ends with 1 and brings the first one forward.
    void capture()
    {
        QFETCH(bool, withTray);
        // The order of desktop, standin and program matters: they are destroyed in reverse, so the
        // program ends before the service and the display it uses.
        Desktop desktop(withTray);
        QVERIFY(desktop.isUp());
        StandinProgram standin;
        QVERIFY(standin.url().isValid());
        Program program(desktop, standin, true);
        QVERIFY(program.start());
        // start() returns as soon as the socket file exists, which is earlier than the end of the
        // start-up.
        QVERIFY(program.waitForLog("Send event: install"));
        QTest::qWait(500);
        desktop.screenshot(withTray ? "started-with-tray" : "started-without-tray");

        // The tray bar is 32 pixels high and right-aligned on a 1280 pixel wide screen: x 1267 is
        // 13 pixels from the right edge and y 15 about half way down the bar.
        if (withTray) {
            // A click on the tray icon (the tray host's right end) opens
            // the main window.
            QVERIFY(desktop.xdotool({"mousemove", "1267", "15", "click", "1"}));
            QVERIFY(QTest::qWaitFor([&] { return desktop.activeWindowName().startsWith("Velquor Quarvint Tool - "); },
                                    10000));
            desktop.screenshot("tray-click");
        }

        QVERIFY(desktop.xdotool({"key", "ctrl+alt+m"}));
        QVERIFY(desktop.waitForWindow("1280x800"));
        QTest::qWait(300);
        // The pointer stops once between press and release, so the overlay sees motion during the
        // drag. Counting both end pixels, the width is 499 - 200 + 1 = 300 and the height 339 -
        // 300 + 1 = 40.
        QVERIFY(desktop.xdotool({"mousemove", "200", "300", "mousedown", "1", "mousemove", "350", "320",
                                 "mousemove", "499", "339", "mouseup", "1"}));
        QList<standin::RecordedRequest> sent;
        // Each poll assigns its result to sent, so after the wait the list already holds the
        // request to examine. The filter keeps the program's other requests out.
        QVERIFY(QTest::qWaitFor(
            [&] { return !(sent = standin.requests("POST", "/v1/vuzas-multipart")).isEmpty(); }, 20000));
        const standin::RecordedPart* file = sent.first().part("file");
        QVERIFY(file);
        QCOMPARE(file->fileName, QString("image.jpg"));
        QCOMPARE(file->contentType, QByteArray("image/jpeg"));
        const QImage image = QImage::fromData(file->data, "JPEG");
        QCOMPARE(image.size(), QSize(300, 40)); // both corners are inside the selection
        QVERIFY(sent.first().part("options_json"));
        QVERIFY(QJsonDocument::fromJson(sent.first().part("options_json")->data).object().contains("config"));
        QTest::qWait(1500);
        desktop.screenshot(withTray ? "result-with-tray" : "result-without-tray");

        // The result is shown in the main window; put it out of the way.
        QVERIFY(QTest::qWaitFor([&] { return desktop.activeWindowName().startsWith("Velquor Quarvint Tool - "); },
                                10000));
        // Minimised so that the later check means something: a window that was active all along
        // would pass as having come forward.
        QVERIFY(desktop.xdotool({"getactivewindow", "windowminimize"}));
        QVERIFY(QTest::qWaitFor([&] { return !desktop.activeWindowName().startsWith("Velquor Quarvint Tool"); },
                                10000));

        QCOMPARE(program.startAgain(), 1);
        QTest::qWait(800);
        desktop.screenshot(withTray ? "second-start-with-tray" : "second-start-without-tray");
        // With a tray the running one says so in a balloon; without one its
        // window comes forward.
        if (!withTray) {
            QVERIFY(QTest::qWaitFor(
                [&] { return desktop.activeWindowName().startsWith("Velquor Quarvint Tool - "); }, 10000));
        }
        // The second start must leave the first one running.
        QCOMPARE(program.process().state(), QProcess::Running);
    }
};

VELQUOR_TEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
