// The application's folders and files are the user's alone: what a run
// creates (settings with the sign-in token, a log, the vuzas file, the image
// index, pictures, crash reports) is 0700 for folders and 0600 for files,
// and what an earlier run or the user left more open is tightened at the
// next start, never loosened.
#include "appdirs.h"
#include "applicationfilestightening.h"
#include "crashreportclient.h"
#include "imagefolder.h"
#include "logwriter.h"
#include "privatefiles.h"
#include "settingskeys.h"
#include "testmain.h"
#include "vuzascontainer.h"
#include "vuzascontroller.h"
#include "vuzasimagecontroller.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QSemaphore>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

int modeOf(const QString& path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

void setMode(const QString& path, int mode)
{
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

QString localData()
{
    return QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation).first();
}

// Every folder and file below the application's folders, with its mode.
QMap<QString, int> modesBelow(const QStringList& roots)
{
    QMap<QString, int> modes;
    for (const QString& root : roots) {
        modes.insert(root, modeOf(root));
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            modes.insert(path, modeOf(path));
        }
    }
    return modes;
}

} // namespace

class TestPrivateFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ::umask(022); // the usual umask: without care, 0755 and 0644
    }

    void whatARunCreatesIsPrivate()
    {
        settings::kAuthInfo.setValue({"user@example.org", "secret-token"});
        {
            LogWriter writer("velquor", 14);
            QMessageLogContext context;
            writer.write(QtInfoMsg, context, "[Test] a line");
        }
        VuzasContainer container(nullptr);
        auto vuza = std::make_shared<VelquorVuza>("a", 2, 1);
        container.insert(vuza, false);
        container.saveToFile(VuzasController::cacheFilePath("user@example.org"));
        VuzasImageController images;
        images.saveIndex();
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QVERIFY(!ImageFolder::saveNewPng(picture).isEmpty());
        CrashReportOptions options;
        options.databasePath = utils::logsDir() + "/sentry";
        options.captureCrashes = false;
        QVERIFY(CrashReportClient::init(options));
        CrashReportClient::captureMessage(CrashReportClient::Level::Error, "", "kept");
        CrashReportClient::shutdown();

        const QString settingsFile = QSettings().fileName();
        QCOMPARE(modeOf(settingsFile), 0600);
        QCOMPARE(modeOf(QFileInfo(settingsFile).absolutePath()), 0700);
        const QMap<QString, int> modes = modesBelow({localData()});
        QVERIFY(modes.size() > 8);
        for (auto it = modes.cbegin(); it != modes.cend(); ++it) {
            const bool folder = QFileInfo(it.key()).isDir();
            QVERIFY2(it.value() == (folder ? 0700 : 0600),
                     qPrintable(QString("%1 %2").arg(it.key()).arg(it.value(), 0, 8)));
        }
    }

    void nextStartTightensWhatWasLeftOpen()
    {
        const QString open = localData() + "/state/left-open.dat";
        QVERIFY(QDir().mkpath(localData() + "/state/old"));
        QFile file(open);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString readOnly = localData() + "/state/read-only.dat";
        QFile other(readOnly);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        setMode(open, 0644);
        setMode(readOnly, 0444);
        setMode(localData() + "/state/old", 0755);
        setMode(localData(), 0775);
        setMode(QSettings().fileName(), 0664);

        // The folders at once; what lies in them on the walk's thread.
        QSemaphore held;
        ApplicationFilesTightening tightening([&held] { held.tryAcquire(1, 10000); });
        QCOMPARE(modeOf(localData()), 0700);
        QCOMPARE(modeOf(QSettings().fileName()), 0600);
        QCOMPARE(modeOf(open), 0644);
        held.release();
        tightening.wait();

        QCOMPARE(modeOf(open), 0600);
        QCOMPARE(modeOf(readOnly), 0400); // tightened, never loosened
        QCOMPARE(modeOf(localData() + "/state/old"), 0700);
        QCOMPARE(modeOf(localData()), 0700);
        QCOMPARE(modeOf(QSettings().fileName()), 0600);
    }
};

VELQUOR_TEST_MAIN(TestPrivateFiles)
#include "tst_privatefiles.moc"
