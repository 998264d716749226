// The start-up recovery markers: which start chooses software rendering and
// which deletes the web engine's profile.
#include "settingskeys.h"
#include "settingsstore.h"
#include "startuprecovery.h"
#include "testmain.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

// Writes the settings that earlier starts would have left behind, calls the recovery functions and
// compares the settings, the environment and the profile folder afterwards. The data tables pair
// each starting state with its expected outcome, and init() empties the settings before every row,
// so a row depends on what it writes itself. For graphics the calls run in start-up order:
// recoverGpu() marks the start as pending, then applicationStands() clears that mark and the crash
// count. A mark still set at the next start therefore counts as a failed start.
class TestStartupRecovery : public QObject
{
    Q_OBJECT

private:
    QString settingsPath;

private slots:
    void initTestCase() { settingsPath = QSettings().fileName(); }

    void init()
    {
        QSettings().clear();
        // gpu() changes this variable for the whole process, so a value left over would leak into
        // the next row.
        qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    }

    void gpu_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("pendingIn");
        QTest::addColumn<int>("countIn");
        QTest::addColumn<bool>("softwareIn");
        QTest::addColumn<int>("countOut");
        QTest::addColumn<bool>("softwareOut");

        const QStringList none{"velquor"};
        QTest::newRow("clean start") << none << false << 0 << false << 0 << false;
        QTest::newRow("one start died") << none << true << 0 << false << 1 << false;
        // A pending mark adds one to the stored count: 1 + 1 = 2 turns software rendering on,
        // while the row above reaches only 1 and stays on hardware.
        QTest::newRow("second start died") << none << true << 1 << false << 2 << true;
        QTest::newRow("software stays") << none << false << 0 << true << 0 << true;
        QTest::newRow("software switch") << QStringList{"velquor", "--software-opengl"} << false << 1 << false << 0
                                         << true;
        QTest::newRow("software switch, died") << QStringList{"velquor", "--software-opengl"} << true << 1 << false
                                               << 0 << true;
        // The pending mark and the count of 1 would otherwise lead to software, as in "second
        // start died"; the switch overrides both them and the stored choice.
        QTest::newRow("hardware switch") << QStringList{"velquor", "--hardware-opengl"} << true << 1 << true << 0
                                         << false;
        QTest::newRow("both switches") << QStringList{"velquor", "--hardware-opengl", "--software-opengl"} << false
                                       << 0 << false << 0 << true;
        QTest::newRow("switch must match exactly") << QStringList{"velquor", "--Software-OpenGL"} << true << 0
                                                   << false << 1 << false;
    }

    void gpu()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, pendingIn);
        QFETCH(int, countIn);
        QFETCH(bool, softwareIn);
        QFETCH(int, countOut);
        QFETCH(bool, softwareOut);
        settings::kGpuInitPending.setValue(pendingIn);
        settings::kGpuCrashCount.setValue(countIn);
        settings::kUseSoftwareOpenGL.setValue(softwareIn);
        // The caller's value has to survive a hardware start, and be replaced rather than extended
        // by --disable-gpu on a software start.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--from-the-caller");

        QCOMPARE(startup::recoverGpu(arguments), softwareOut);

        QCOMPARE(settings::kGpuCrashCount.value(), countOut);
        QCOMPARE(settings::kUseSoftwareOpenGL.value(), softwareOut);
        QCOMPARE(settings::kGpuInitPending.value(), true);
        QCOMPARE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"),
                 softwareOut ? QByteArray("--disable-gpu") : QByteArray("--from-the-caller"));

        // Standing wipes the failure history but not the rendering choice, so software chosen
        // after two failures lasts into later starts.
        startup::applicationStands();
        QCOMPARE(settings::kGpuInitPending.value(), false);
        QCOMPARE(settings::kGpuCrashCount.value(), 0);
        QCOMPARE(settings::kUseSoftwareOpenGL.value(), softwareOut);
    }

    // The application object stands: the start is no longer pending on
    // disk before anything else runs, however long the settings wait to be
    // written, so a start killed from then on is not counted as one whose
    // graphics failed.
    void standingIsOnDiskAtOnce()
    {
        SettingsStore& store = SettingsStore::instance();
        // The old delay is read here, before the next line changes it, and is put back even when a
        // check below returns early.
        const auto restore = qScopeGuard([&store, delay = store.writeDelay()] { store.setWriteDelay(delay); });
        store.setWriteDelay(3600 * 1000);
        settings::kGpuCrashCount.setValue(1);
        startup::recoverGpu({"velquor"});
        startup::applicationStands();
        // Read as it is on disk: a settings object of the same file would
        // write what the store holds.
        QFile onDisk(settingsPath);
        QVERIFY(onDisk.open(QIODevice::ReadOnly));
        const QByteArray text = onDisk.readAll();
        QVERIFY2(text.contains("GpuInitPending=false") && text.contains("GpuCrashCount=0"), text.constData());
    }

    void webEngine_data()
    {
        QTest::addColumn<bool>("pendingIn");
        QTest::addColumn<int>("countIn");
        QTest::addColumn<int>("countOut");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("clean start") << false << 0 << 0 << false;
        QTest::newRow("first failed start") << true << 0 << 1 << false;
        // The second failure deletes the profile and resets the count to 0, so a fresh profile
        // again takes two failures to be deleted.
        QTest::newRow("second failed start") << true << 1 << 0 << true;
        // A good start does not clear this count, so the two failures need not follow one another
        // directly.
        QTest::newRow("count kept after a good start") << false << 1 << 1 << false;
    }

    void webEngine()
    {
        QFETCH(bool, pendingIn);
        QFETCH(int, countIn);
        QFETCH(int, countOut);
        QFETCH(bool, deleted);
        settings::kWebEngineInitPending.setValue(pendingIn);
        settings::kWebEngineCrashCount.setValue(countIn);
        const QString profile = startup::webEngineProfileFolder();
        // A wrong path ends the row here, before a folder is made or deleted.
        QVERIFY(profile.endsWith("/QtWebEngine"));
        QVERIFY(QDir().mkpath(profile + "/Default"));
        QFile marker(profile + "/Default/marker");
        QVERIFY(marker.open(QIODevice::WriteOnly));
        // Windows would refuse to delete the file while this handle is open.
        marker.close();

        QCOMPARE(startup::recoverWebEngine(), deleted);

        QCOMPARE(QFile::exists(profile + "/Default/marker"), !deleted);
        QCOMPARE(QDir(profile).exists(), !deleted);
        QCOMPARE(settings::kWebEngineCrashCount.value(), countOut);
        QCOMPARE(settings::kWebEngineInitPending.value(), true);
    }
};

VELQUOR_TEST_MAIN(TestStartupRecovery)
#include "tst_startuprecovery.moc"
