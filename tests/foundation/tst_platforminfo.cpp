/*
 * Checks the program's view of its surroundings: desktop session, operating system text,
 * command-line switches, login method names, fonts and the editor's address. What depends on the
 * machine is mostly tested with made-up input: fixed session names, fixed os-release text, and
 * version files and a fake shell script in a temporary folder. Command-line switches need a
 * process of their own, so runWithArguments starts this executable again and the child case
 * reportSwitches answers through its exit code.
 */
#include "testmain.h"

#include "applicationfonts.h"
#include "commandlineoption.h"
#include "editorpage.h"
#include "mfamethod.h"
#include "osversion.h"
#include "platforminfo.h"

#include <QFontDatabase>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Starts this test executable again with extra arguments and runs one child
// case in it.
ChildResult runWithArguments(const QString& caseName, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Tells the started executable which child case to run; the arguments stay free for the
    // switches under test.
    env.insert("VELQUOR_CHILD_CASE", caseName);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    ChildResult result;
    // If the start fails or 60 seconds pass, exitCode and crashed keep the values a new
    // ChildResult has.
    if (process.waitForFinished(60000)) {
        result.exitCode = process.exitCode();
        result.crashed = process.exitStatus() == QProcess::CrashExit;
    }
    result.output = process.readAll();
    return result;
}

} // namespace

// Exit code: bit 0 full dump set, bit 1 software OpenGL set.
VELQUOR_CHILD_CASE(reportSwitches)
{
    return (kFullDumpOption.isSet() ? 1 : 0) | (kSoftwareOpenGlOption.isSet() ? 2 : 0);
}

class TestPlatformInfo : public QObject
{
    Q_OBJECT

private slots:
    void sessionAndDesktop_data();
    void sessionAndDesktop();
    void gnomeVersion_data();
    void gnomeVersion();
    void instanceAndTray();
    void osVersionText_data();
    void osVersionText();
    void logOs();
    void commandLineOptionNames();
    void commandLineOptionIsSet_data();
    void commandLineOptionIsSet();
    void mfaMethod_data();
    void mfaMethod();
    void applicationFonts();
    void editorPageUrl();

private:
    QTemporaryDir dir;
};

void TestPlatformInfo::sessionAndDesktop_data()
{
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<int>("sessionType");
    QTest::addColumn<int>("desktopKind");
    // Session types are 0 for neither, 1 for X11 and 2 for Wayland; desktops are 0 for another, 1
    // for GNOME and 2 for KDE. Case does not matter, and a name may stand anywhere in the text, as
    // GNOME does in ubuntu:GNOME.
    QTest::newRow("nothing") << "" << "" << 0 << 0;
    QTest::newRow("x11") << "x11" << "XFCE" << 1 << 0;
    QTest::newRow("Wayland with a capital") << "Wayland" << "KDE" << 2 << 2;
    QTest::newRow("both, x11 wins") << "wayland-x11" << "" << 1 << 0;
    QTest::newRow("distribution and GNOME") << "tty" << "ubuntu:GNOME" << 0 << 1;
    QTest::newRow("kde before gnome") << "x11" << "gnome:kde" << 1 << 2;
}

void TestPlatformInfo::sessionAndDesktop()
{
    QFETCH(QString, session);
    QFETCH(QString, desktop);
    QFETCH(int, sessionType);
    QFETCH(int, desktopKind);
    // Neither path exists, so a GNOME installed on the test machine cannot lend its version to
    // these rows.
    const PlatformInfo info = PlatformInfo::describe(session, desktop, dir.filePath("none.xml"), dir.filePath("no-shell"));
    QCOMPARE(info.sessionType(), sessionType);
    QCOMPARE(info.desktop(), desktopKind);
    QCOMPARE(info.isWayland(), sessionType == 2);
    QCOMPARE(info.isGnome(), desktopKind == 1);
    if (desktopKind != 1)
        QCOMPARE(info.gnomeVersion(), -1);
}

void TestPlatformInfo::gnomeVersion_data()
{
    QTest::addColumn<QString>("versionFile"); // empty: no file
    QTest::addColumn<QString>("shellOutput"); // empty: no shell
    QTest::addColumn<int>("version");
    // The file wins over the shell: the result is the 3 from platform, while minor and the shell's
    // 44 are left out.
    QTest::newRow("version file") << "<gnome-version>\n<platform>3</platform>\n<minor>38</minor>\n</gnome-version>"
                                  << "GNOME Shell 44.1" << 3;
    QTest::newRow("not a number, shell answers") << "<platform>forty</platform>" << "GNOME Shell 42.9" << 42;
    QTest::newRow("no file, shell answers") << "" << "GNOME Shell 45" << 45;
    QTest::newRow("no file, no shell") << "" << "" << -1;
    QTest::newRow("shell says something else") << "" << "command not found" << -1;
}

void TestPlatformInfo::gnomeVersion()
{
    QFETCH(QString, versionFile);
    QFETCH(QString, shellOutput);
    QFETCH(int, version);
    const QString file = dir.filePath(QString("gnome-version-%1.xml").arg(QTest::currentDataTag()));
    if (!versionFile.isEmpty()) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(versionFile.toUtf8());
    }
    QString shell = dir.filePath(QString("shell-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    if (!shellOutput.isEmpty()) {
        QFile script(shell);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Answers only when the first argument is --version and otherwise exits with 3 and no
        // output, so a row with a version also shows that the shell was asked the right way.
        script.write("#!/bin/sh\n[ \"$1\" = \"--version\" ] || exit 3\necho '" + shellOutput.toUtf8() + "'\n");
        // Linux refuses to run a file that is still open for writing, and closing also hands over
        // the buffered text.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const PlatformInfo info = PlatformInfo::describe("x11", "GNOME", file, shell);
    QCOMPARE(info.gnomeVersion(), version);
}

void TestPlatformInfo::instanceAndTray()
{
    const PlatformInfo& info = PlatformInfo::instance();
    QCOMPARE(&info, &PlatformInfo::instance());
    QVERIFY(!info.isTrayUnsupported());
}

void TestPlatformInfo::osVersionText_data()
{
    QTest::addColumn<QString>("osRelease");
    QTest::addColumn<QString>("expected");
    QTest::newRow("debian") << "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
                            << "Debian GNU/Linux 12 (bookworm) Build: 6.1.0-18-amd64";
    // The file holds backslashes before the inner quotes, which are undone in the result. The
    // comment line is skipped and PRETTY_NAME goes before NAME.
    QTest::newRow("unquoted and escaped") << "# comment\nNAME=Arch\nPRETTY_NAME=\"Say \\\"hi\\\" Linux\"\n"
                                          << "Say \"hi\" Linux Build: 6.1.0-18-amd64";
    QTest::newRow("name and version") << "NAME='Alpine'\nVERSION=3.19\n" << "Alpine 3.19 Build: 6.1.0-18-amd64";
    QTest::newRow("nothing") << "" << "Linux Build: 6.1.0-18-amd64";
}

void TestPlatformInfo::osVersionText()
{
    QFETCH(QString, osRelease);
    QFETCH(QString, expected);
    QCOMPARE(utils::osVersionTextFrom(osRelease, "6.1.0-18-amd64"), expected);
    // The distribution differs between machines, so only the kernel part at the end is checked.
    const QString real = utils::osVersionText();
    QVERIFY(real.endsWith(" Build: " + QSysInfo::kernelVersion()));
}

void TestPlatformInfo::logOs()
{
    // Announced before the call; Qt Test fails the slot if exactly this message does not arrive.
    QTest::ignoreMessage(QtInfoMsg, qPrintable("OS: " + utils::osVersionText()));
    PlatformInfo::instance().logOs();
}

void TestPlatformInfo::commandLineOptionNames()
{
    QCOMPARE(kFullDumpOption.name(), QString("--full-dump"));
    QCOMPARE(kHardwareOpenGlOption.name(), QString("--hardware-opengl"));
    QCOMPARE(kHideStartBalloonOption.name(), QString("--hide-start-balloon"));
    QCOMPARE(kSoftwareOpenGlOption.name(), QString("--software-opengl"));
    // The program path counts as an element too.
    QVERIFY(CommandLineOption(QCoreApplication::arguments().first()).isSet());
    QVERIFY(!kFullDumpOption.isSet());
}

void TestPlatformInfo::commandLineOptionIsSet_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("expected");
    QTest::newRow("none") << QStringList() << 0;
    QTest::newRow("full dump") << QStringList{"--full-dump"} << 1;
    // Full dump gives 1 and software OpenGL 2, together 3, wherever they stand. The two rows below
    // show that an element has to match as a whole and in its exact case.
    QTest::newRow("both, any position") << QStringList{"-startup", "--software-opengl", "--full-dump"} << 3;
    QTest::newRow("with a value") << QStringList{"--full-dump=1"} << 0;
    QTest::newRow("capitals") << QStringList{"--FULL-DUMP"} << 0;
}

void TestPlatformInfo::commandLineOptionIsSet()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, expected);
    const ChildResult result = runWithArguments("reportSwitches", arguments);
    QVERIFY2(!result.crashed, result.output.constData());
    QCOMPARE(result.exitCode, expected);
}

void TestPlatformInfo::mfaMethod_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("method");
    QTest::newRow("email") << "email" << int(MfaMethod::Email);
    QTest::newRow("totp") << "totp" << int(MfaMethod::Totp);
    // Names are matched with their case; one that is not known gives None instead of an error.
    QTest::newRow("Email") << "Email" << int(MfaMethod::None);
    QTest::newRow("sms") << "sms" << int(MfaMethod::None);
    QTest::newRow("empty") << "" << int(MfaMethod::None);
}

void TestPlatformInfo::mfaMethod()
{
    QFETCH(QString, name);
    QFETCH(int, method);
    QCOMPARE(int(mfaMethodFromString(name)), method);
}

void TestPlatformInfo::applicationFonts()
{
    // Looked at first, so that a font missing from the resources shows apart from one that fails
    // to load.
    QVERIFY(QFile::exists(":/fonts/IBMPlexSans-Regular.ttf"));
    QVERIFY(QFile::exists(":/fonts/Inconsolata-VariableFont.ttf"));
    utils::loadApplicationFonts();
    const QStringList families = QFontDatabase().families();
    QVERIFY(families.contains("IBM Plex Sans"));
    QVERIFY(families.contains("Inconsolata"));
    QCOMPARE(QGuiApplication::font().family(), QString("IBM Plex Sans"));
    QCOMPARE(QGuiApplication::font().pixelSize(), 14);
    // A wrong family name would silently get a substitute; an exact match shows that the font
    // really in use is the one asked for.
    QVERIFY(QFontInfo(QGuiApplication::font()).exactMatch());
}

void TestPlatformInfo::editorPageUrl()
{
    QCOMPARE(utils::editorPageUrl(), QUrl("qrc:/html/velquor_quarvint_editor.html"));
    QCOMPARE(utils::editorPageUrl().scheme(), QString("qrc"));
    QCOMPARE(utils::editorPageUrl().path(), QString("/html/velquor_quarvint_editor.html"));
}

VELQUOR_TEST_MAIN(TestPlatformInfo)
#include "tst_platforminfo.moc"
