/*
 * Checks the desktop autostart entry and the screen lookups in utils against the real file system
 * and a real window. Each test starts without an autostart folder, because init() clears whatever
 * the previous one left, so the tests do not depend on their order. Where log output matters, a
 * MessageRecorder diverts Qt's messages into the shared list, which the test then compares while
 * the recorder is still in scope.
 */
#include "testmain.h"

#include "autostart.h"
#include "screens.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QTimer>

namespace {

QStringList messages;

// The message type is ignored, so even a debug line makes a check for an empty list fail.
void recordingHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    messages << message;
}

// Collects the messages of one block of a test.
class MessageRecorder
{
public:
    // Clearing first drops what an earlier recorder collected. The list is shared, so two
    // recorders alive at once would mix their messages.
    MessageRecorder()
    {
        messages.clear();
        previous = qInstallMessageHandler(recordingHandler);
    }
    // Runs also when a failed QVERIFY or QCOMPARE returns early, so later tests get the normal
    // handler back.
    ~MessageRecorder() { qInstallMessageHandler(previous); }

private:
    QtMessageHandler previous;
};

} // namespace

class TestDesktopIntegration : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void linkPath();
    void enableTwiceCreatesOnce();
    void entryContent();
    void disableRemoves();
    void disableWithoutEntryLogsNothing();
    void failedSaveLogsBoth();
    void failedRemovalLogs();
    void screens();
    void noScreenTellsTheUser();

private:
    QString autostartFolder() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart";
    }
};

// QtTest calls this before every test function. Two removals are needed since the path may hold a
// folder or, after failedSaveLogsBoth(), a plain file; the one that does not apply changes
// nothing.
void TestDesktopIntegration::init()
{
    QDir(autostartFolder()).removeRecursively();
    QFile::remove(autostartFolder());
}

void TestDesktopIntegration::linkPath()
{
    QCOMPARE(utils::startupLinkPath(), autostartFolder() + "/velquor-quarvint-tool.desktop");
    QVERIFY(utils::startupLinkPath().startsWith(TestEnvironment::home())); // never the user's own
    QVERIFY(!utils::startupLinkExists());
}

void TestDesktopIntegration::enableTwiceCreatesOnce()
{
    utils::setRunAtStartup(true);
    QVERIFY(utils::startupLinkExists());
    QFile file(utils::startupLinkPath());
    // The marker shows whether the second call rewrites the entry: a fresh file would not end with
    // it.
    QVERIFY(file.open(QIODevice::Append));
    file.write("# marker\n");
    file.close();

    MessageRecorder recorder;
    utils::setRunAtStartup(true); // already there: left alone
    QVERIFY(messages.isEmpty());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().endsWith("# marker\n"));
}

void TestDesktopIntegration::entryContent()
{
    // init() has removed the autostart folder, so this passes only if the call also creates the
    // missing parent folder.
    QVERIFY(utils::createShortcutLink(utils::startupLinkPath()));
    QSettings entry(utils::startupLinkPath(), QSettings::IniFormat);
    entry.beginGroup("Desktop Entry");
    QCOMPARE(entry.value("Type").toString(), QString("Application"));
    QCOMPARE(entry.value("Name").toString(), QString("Velquor Quarvint Tool"));
    QCOMPARE(entry.value("Comment").toString(), QString("Velquor Quarvint Tool"));
    QCOMPARE(entry.value("X-GNOME-Autostart-enabled").toString(), QString("true"));

    QFile file(utils::startupLinkPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const QString executable = QCoreApplication::applicationFilePath();
    // The Exec comparison below expects the bare path, which holds only while the path has no
    // space in it.
    QVERIFY(!executable.contains(' '));
    // Read from the raw text, with both line breaks, so that the whole line must match and not
    // just a part of it.
    QVERIFY2(text.contains("\nExec=" + executable + "\n"), qPrintable(text));
    QVERIFY(text.startsWith("[Desktop Entry]\n"));

    // The icon: the application's logo, placed in the local data folder.
    const QString icon = entry.value("Icon").toString();
    QVERIFY2(QFileInfo(icon).isAbsolute(), qPrintable(text));
    QFile logo(":/logo/logo (256x256).png");
    QVERIFY(logo.open(QIODevice::ReadOnly));
    QFile placed(icon);
    QVERIFY(placed.open(QIODevice::ReadOnly));
    QCOMPARE(placed.readAll(), logo.readAll());
    QCOMPARE(QImage(icon).size(), QSize(256, 256));
}

void TestDesktopIntegration::disableRemoves()
{
    utils::setRunAtStartup(true);
    QVERIFY(utils::startupLinkExists());
    utils::setRunAtStartup(false);
    QVERIFY(!utils::startupLinkExists());
    QVERIFY(!QFile::exists(utils::startupLinkPath()));
}

void TestDesktopIntegration::disableWithoutEntryLogsNothing()
{
    MessageRecorder recorder;
    utils::setRunAtStartup(false);
    QVERIFY(messages.isEmpty());
}

void TestDesktopIntegration::failedSaveLogsBoth()
{
    // A file where the autostart folder should be: nothing can be saved.
    QDir().mkpath(QFileInfo(autostartFolder()).path());
    QFile blocker(autostartFolder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    MessageRecorder recorder;
    utils::setRunAtStartup(true);
    QCOMPARE(messages.size(), 2);
    QVERIFY2(messages.at(0).startsWith("Failed to save link. Error code: "), qPrintable(messages.at(0)));
    QVERIFY(messages.at(0).endsWith(". Path: \"" + utils::startupLinkPath() + "\"."));
    // The code must be a number other than zero: "17" matches, "0" does not.
    QVERIFY2(QRegularExpression("^Failed to create Symbolic link\\. Last error code: [1-9]\\d*\\.$").match(messages.at(1)).hasMatch(),
             qPrintable(messages.at(1)));
    QVERIFY(!utils::startupLinkExists());
}

void TestDesktopIntegration::failedRemovalLogs()
{
    // A non-empty folder in place of the entry cannot be removed as a file.
    QDir().mkpath(utils::startupLinkPath() + "/inside");
    MessageRecorder recorder;
    utils::setRunAtStartup(false);
    // Comparing the whole list also proves that nothing else was logged.
    QCOMPARE(messages, QStringList{"Failed to delete startup lnk file from: \"" + utils::startupLinkPath() + "\"."});
    QDir(utils::startupLinkPath()).removeRecursively();
}

void TestDesktopIntegration::screens()
{
    QWidget widget;
    widget.setGeometry(100, 100, 200, 100);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QScreen* screen = utils::screenOf(&widget);
    QVERIFY(screen);
    // The centre is read back from the widget, so the check still holds if the window was placed
    // elsewhere than asked.
    QCOMPARE(screen, QGuiApplication::screenAt(widget.geometry().center()));
    QCOMPARE(utils::screenGeometry(&widget), screen->geometry());
    // Needs a test display of exactly this size at the origin.
    QCOMPARE(utils::screenGeometry(&widget), QRect(0, 0, 1920, 1080));
    QCOMPARE(utils::availableScreenGeometry(&widget), screen->availableGeometry());
}

void TestDesktopIntegration::noScreenTellsTheUser()
{
    QString shownTitle;
    QString shownText;
    // Must be queued before the call below, which blocks in the message box; the box's own event
    // loop then runs this and clicks OK, letting the call return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Without a box both strings stay empty, and the text comparison at the end fails.
        if (!box)
            return;
        shownTitle = box->windowTitle();
        shownText = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    QCOMPARE(utils::screenGeometry(nullptr), QRect());
    QCOMPARE(shownTitle, QCoreApplication::applicationName());
    QCOMPARE(shownText, QString("Sorry! Can't find the desktop"));
}

VELQUOR_TEST_MAIN(TestDesktopIntegration)
#include "tst_desktopintegration.moc"
