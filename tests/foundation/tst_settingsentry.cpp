#include "testmain.h"

#include "feedbackentry.h"
#include "metatypes.h"
#include "preset.h"
#include "settingskeys.h"
#include "usersetting.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QStandardPaths>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>

#include <functional>

// A type stored in a setting that has no stream operators.
struct Uncomparable
{
    int number = 0;
};
Q_DECLARE_METATYPE(Uncomparable)

namespace {

// One entry seen through QVariant, so that all 66 fit in one table.
struct Probe
{
    int type;
    QString key;
    QVariant defaultValue;
    std::function<QVariant()> value;
    std::function<bool()> contains;
    std::function<void()> remove;
};

template <typename T> Probe probe(const SettingsEntry<T>& entry)
{
    return {qMetaTypeId<T>(),
            entry.key(),
            QVariant::fromValue(entry.defaultValue()),
            [&entry] { return QVariant::fromValue(entry.value()); },
            [&entry] { return entry.contains(); },
            [&entry] { entry.remove(); }};
}

QVector<Probe> allEntries()
{
    using namespace settings;
    return {probe(kAskPdfDownloadsFolder),
            probe(kAuthInfo),
            probe(kAutocopyVuza),
            probe(kClientID),
            probe(kCountTakenScreenshots),
            probe(kEnableShortcutLatex),
            probe(kEnableShortcutMarkdownEdit),
            probe(kEnableShortcutOpen),
            probe(kEnhancedDiagramData),
            probe(kEventInstall),
            probe(kEventLogin),
            probe(kEventSignUp),
            probe(kFeedBackList),
            probe(kGpuCrashCount),
            probe(kGpuInitPending),
            probe(kHandwriteBackground),
            probe(kHideWindowOnCaptureStarted),
            probe(kIdiomaticEquationArraysEnabled),
            probe(kImageSetting),
            probe(kImproveVelquorOCR),
            probe(kItemizeLists),
            probe(kEnableShortcutLatexEdit),
            probe(kLastOpenedFolder),
            probe(kLastScreenshot),
            probe(kLastSelectedRows),
            probe(kLastTabName),
            probe(kLastUpdateCount),
            probe(kLastUpdateVersion),
            probe(kLastWinSize),
            probe(kOpenPdfDownloadsFolder),
            probe(kOriginalShow),
            probe(kPdfDownloadsFolder),
            probe(kPopupConfidenceWindow),
            probe(kResultFormat),
            probe(kSavedEmail),
            probe(kSavedPreset),
            probe(kSetRmFonts),
            probe(kSetStagingAPI),
            probe(kShortcutLatex),
            probe(kShortcutLatexEdit),
            probe(kShortcutMarkdownEdit),
            probe(kShortcutReload),
            probe(kShowAsciiMath),
            probe(kShowCSV),
            probe(kShowDPIMsgBox),
            probe(kShowHTML),
            probe(kShowImproveMessage),
            probe(kShowLatex),
            probe(kShowMathml),
            probe(kShowMathmlWord),
            probe(kShowOCRFeedback),
            probe(kShowStartBalloon),
            probe(kShowSVG),
            probe(kShowTSV),
            probe(kVuzaListGridSize),
            probe(kVuzaListViewMode),
            probe(kSystemTrayAvailable),
            probe(kTutorialWasShown),
            probe(kUpdatePercent),
            probe(kUpdateStarted),
            probe(kUserId),
            probe(kUserName),
            probe(kUserSetting),
            probe(kUseSoftwareOpenGL),
            probe(kWebEngineCrashCount),
            probe(kWebEngineInitPending)};
}

const char* const kDownloads = "<downloads>";
const char* const kDefaultPreset = "<preset>";

// Key, type name and default of every entry, in the order of the header.
struct Expected
{
    const char* key;
    int type;
    QVariant defaultValue;
};

QVector<Expected> expectedEntries()
{
    const int b = QMetaType::Bool, i = QMetaType::Int, s = QMetaType::QString, v = QMetaType::QVariant;
    return {
        {"AskPdfDownloadsFolder", b, false},
        {"AuthInfo", QMetaType::QStringList, QStringList()},
        {"AutocopyVuza", b, true},
        {"ClientID", s, QString()},
        {"countTakenScreenshots", i, 0},
        {"EnableShortcutLatex", b, true},
        {"EnableShortcutMarkdownEdit", b, true},
        {"EnableShortcutOpen", b, true},
        {"EnhancedDiagramData", b, true},
        {"EventInstall", b, false},
        {"EventLogin", b, false},
        {"EventSignUp", b, false},
        {"FeedBackList", QMetaType::QVariantMap, QVariantMap()},
        {"GpuCrashCount", i, 0},
        {"GpuInitPending", b, false},
        {"HandwriteBackground", i, 0},
        {"HideWindowOnCaptureStarted", b, true},
        {"idiomaticEquationArraysEnabled", b, true},
        {"ImageSetting", QMetaType::QVariantList, QVariantList()},
        {"ImproveVelquorOCR", b, true},
        {"ItemizeLists", b, true},
        {"kKeyEnableShortcutLatexEdit", b, true},
        {"LastOpenedFolder", s, kDownloads},
        {"LastScreenshot", QMetaType::QDateTime, QDateTime()},
        {"LastSelectedRows", v, QVariant()},
        {"LastTabName", s, QString("OCR")},
        {"LastUpdateCount", i, 0},
        {"LastUpdateVersion", s, QString()},
        {"LastWinSize", QMetaType::QRect, QRect()},
        {"OpenPdfDownloadsFolder", b, true},
        {"OriginalShow", b, false},
        {"PdfDownloadsFolder", s, kDownloads},
        {"PopupConfidenceWindow", b, true},
        {"ResultFormat", v, QVariant()},
        {"SavedEmail", s, QString()},
        {"SavedPreset", v, kDefaultPreset},
        {"SetRmFonts", b, false},
        {"SetStagingAPI", b, false},
        {"ShortcutLatex", v, QVariant()},
        {"ShortcutLatexEdit", v, QVariant()},
        {"ShortcutMarkdownEdit", v, QVariant()},
        {"ShortcutReload", v, QVariant()},
        {"ShowAsciiMath", b, true},
        {"ShowCSV", b, true},
        {"ShowDPIMsgBox", b, true},
        {"ShowHTML", b, true},
        {"ShowImproveMessage", b, true},
        {"ShowLatex", b, true},
        {"ShowMathml", b, true},
        {"ShowMathmlWord", b, true},
        {"ShowOCRFeedback", b, true},
        {"ShowStartBalloon", b, true},
        {"ShowSVG", b, true},
        {"ShowTSV", b, true},
        {"VuzaListGridSize", i, 2},
        {"VuzaListViewMode", i, 2},
        {"SystemTrayAvailable", b, true},
        {"TutorialWasShown", b, false},
        {"UpdatePercent", i, 0},
        {"UpdateStarted", QMetaType::LongLong, qint64(0)},
        {"userId", s, QString()},
        {"UserName", s, QString()},
        {"User Setting", v, QVariant()},
        {"UseSoftwareOpenGL", b, false},
        {"WebEngineCrashCount", i, 0},
        {"WebEngineInitPending", b, false},
    };
}

// Values written by the parent and read back by a fresh process that parses
// the settings file itself.
struct RoundTrip
{
    const char* name;
    std::function<void()> write;
    std::function<bool()> check;
};

QVector<Preset> samplePresets()
{
    Preset custom(QStringLiteral("Slides, \"large\""), ImageFormat::Tiff, 24, 300, 3, 3,
                  QStringLiteral("note"));
    custom.setCustomTextColor(QColor(10, 20, 30));
    custom.setCustomBackgroundColor(QColor(200, 100, 50, 128));
    custom.kind = 2;
    return {Preset(), custom, Preset(QStringLiteral("Ünïcode ✓"), ImageFormat::Png, 8, 72, 1, 1, QString())};
}

bool samePresets(const QVariantList& list, const QVector<Preset>& expected)
{
    if (list.size() != expected.size())
        return false;
    for (int n = 0; n < list.size(); ++n) {
        if (list[n].userType() != qMetaTypeId<Preset>() || list[n].value<Preset>() != expected[n])
            return false;
    }
    return true;
}

const QDateTime kUtcTime = QDateTime(QDate(2024, 6, 6), QTime(10, 0, 0, 123), Qt::UTC);

QVector<RoundTrip> roundTrips()
{
    using namespace settings;
    return {
        {"bool",
         [] {
             kAskPdfDownloadsFolder.setValue(true);
             kAutocopyVuza.setValue(false);
         },
         [] { return kAskPdfDownloadsFolder.value() && !kAutocopyVuza.value(); }},
        {"int",
         [] {
             kVuzaListGridSize.setValue(-17);
             kCountTakenScreenshots.setValue(0);
         },
         [] {
             return kVuzaListGridSize.value() == -17 && kCountTakenScreenshots.value() == 0 &&
                    kCountTakenScreenshots.contains();
         }},
        {"qint64", [] { kUpdateStarted.setValue(Q_INT64_C(8589934593)); },
         [] { return kUpdateStarted.value() == Q_INT64_C(8589934593); }},
        {"string", [] { kClientID.setValue(QStringLiteral("a, b; \"c\" = d\\e #f")); },
         [] { return kClientID.value() == QStringLiteral("a, b; \"c\" = d\\e #f"); }},
        {"empty string", [] { kLastTabName.setValue(QString()); },
         [] { return kLastTabName.contains() && kLastTabName.value().isEmpty(); }},
        {"string list",
         [] {
             kAuthInfo.setValue({QStringLiteral("me@velquor.example"), QStringLiteral("t,o k")});
         },
         [] {
             return kAuthInfo.value() ==
                    QStringList({QStringLiteral("me@velquor.example"), QStringLiteral("t,o k")});
         }},
        {"date-time", [] { kLastScreenshot.setValue(kUtcTime); },
         [] { return kLastScreenshot.value() == kUtcTime; }},
        {"rect", [] { kLastWinSize.setValue(QRect(-10, 20, 800, 600)); },
         [] { return kLastWinSize.value() == QRect(-10, 20, 800, 600); }},
        {"variant map",
         [] {
             kFeedBackList.setValue({{QStringLiteral("id-1"), QByteArray("\x00\x01\xff", 3)}});
         },
         [] {
             const QVariantMap map = kFeedBackList.value();
             return map.size() == 1 &&
                    map.value(QStringLiteral("id-1")).toByteArray() == QByteArray("\x00\x01\xff", 3);
         }},
        {"preset list",
         [] {
             QVariantList list;
             for (const Preset& p : samplePresets())
                 list << QVariant::fromValue(p);
             kImageSetting.setValue(list);
         },
         [] { return samePresets(kImageSetting.value(), samplePresets()); }},
        {"preset variant", [] { kSavedPreset.setValue(QVariant::fromValue(samplePresets()[1])); },
         [] {
             const QVariant v = kSavedPreset.value();
             return v.userType() == qMetaTypeId<Preset>() && v.value<Preset>() == samplePresets()[1] &&
                    v.value<Preset>().kind == 2;
         }},
        {"key with a blank", [] { kUserSetting.setValue(QStringLiteral("kept")); },
         [] {
             return kUserSetting.value().toString() == QStringLiteral("kept") &&
                    QSettings().childKeys().contains(QStringLiteral("User Setting"));
         }},
    };
}

} // namespace

VELQUOR_CHILD_CASE(readBackWrittenValues)
{
    metatypes::registerValueTypes();
    for (const RoundTrip& trip : roundTrips()) {
        if (!trip.check()) {
            fprintf(stderr, "round trip failed: %s\n", trip.name);
            return 1;
        }
    }
    return 0;
}

VELQUOR_CHILD_CASE(downloadsDefault)
{
    // Computed at program start, in a process whose home is already the test's.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    CHILD_VERIFY(!downloads.isEmpty());
    CHILD_COMPARE(settings::kLastOpenedFolder.defaultValue(), downloads);
    CHILD_COMPARE(settings::kPdfDownloadsFolder.defaultValue(), downloads);
    CHILD_COMPARE(settings::kLastOpenedFolder.value(), downloads);
    return 0;
}

namespace {

const char kAtExitEnv[] = "VELQUOR_TEST_VALUE";
constexpr int kBigValueBytes = 512 * 1024;

// The settings file, named before any value waits to be written: a settings
// object made while one waits writes it.
QString settingsPath;

// The settings file as it lies on disk, read without QSettings (whose
// objects share the process's unwritten values).
QByteArray fileOnDisk()
{
    QFile file(settingsPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString bigValue(int round)
{
    return QString(kBigValueBytes, QLatin1Char('a' + round % 26));
}

// The settings file as it lies on disk and the file it lies in: a write
// replaces the file (written aside and renamed), so even a write of the
// same bytes is seen.
struct FileOnDisk
{
    QByteArray bytes;
    ino_t inode = 0;
    bool operator==(const FileOnDisk& other) const { return bytes == other.bytes && inode == other.inode; }
};

FileOnDisk fileAsItLies()
{
    struct stat info = {};
    return {fileOnDisk(), ::stat(QFile::encodeName(settingsPath).constData(), &info) == 0 ? info.st_ino : 0};
}

// One value of every kind; the record every sync sets stands in for the
// text the round trips keep under its key.
void writeEveryKind()
{
    for (const RoundTrip& trip : roundTrips()) {
        if (qstrcmp(trip.name, "key with a blank") != 0)
            trip.write();
    }
    utils::setUserSetting({1, 42});
}

} // namespace

// Sets a value with a write delay far longer than the process lives: it is
// on disk all the same once the process has ended.
VELQUOR_CHILD_CASE(valueSetJustBeforeTheEnd)
{
    SettingsStore::instance().setWriteDelay(3600 * 1000);
    settings::kClientID.setValue(qEnvironmentVariable(kAtExitEnv));
    return 0;
}

// Sets a value with a write delay far longer than the process lives, then
// looks at the file once the application object has gone but before the
// objects made earlier in the process go (the store among them, which
// writes what it holds as it goes): the value is on disk, and a value set
// after that reaches the disk at once.
VELQUOR_CHILD_CASE(valuesWhenTheApplicationGoes)
{
    settingsPath = QSettings().fileName();
    SettingsStore::instance().setWriteDelay(3600 * 1000);
    settings::kClientID.setValue(qEnvironmentVariable(kAtExitEnv));
    // Runs after main has returned, its application object gone, and before
    // the objects made before this call go.
    std::atexit([] {
        const bool held = fileOnDisk().contains("ClientID=" + qgetenv(kAtExitEnv));
        settings::kUserName.setValue(QStringLiteral("after-the-application"));
        const bool late = fileOnDisk().contains("UserName=after-the-application");
        if (!held || !late)
            fprintf(stderr, "on disk once the application went: held value %d, later value %d\n", held, late);
        std::_Exit(held && late ? 0 : 3);
    });
    return 0;
}

// Writes large values one after another and is killed while the last one is
// being written (the round's number of microseconds into it).
VELQUOR_CHILD_CASE(killedWhileWriting)
{
    SettingsStore& store = SettingsStore::instance();
    store.setWriteDelay(0);
    const int rounds = qEnvironmentVariableIntValue(kAtExitEnv);
    for (int round = 0; round < rounds; ++round) {
        settings::kClientID.setValue(bigValue(round));
        QSignalSpy written(&store, &SettingsStore::written);
        CHILD_VERIFY(written.wait(30000));
    }
    settings::kClientID.setValue(bigValue(rounds));
    QTest::qWait(0); // the write starts
    QThread::usleep(rounds * 300);
    std::raise(SIGKILL);
    return 1;
}

// Sets every value again, as read back from the file that the parent wrote.
VELQUOR_CHILD_CASE(setTheStoredValuesAgain)
{
    metatypes::registerValueTypes();
    SettingsStore::instance().setWriteDelay(0);
    writeEveryKind();
    CHILD_VERIFY(!SettingsStore::instance().hasUnwrittenValues());
    return 0;
}

class TestSettingsEntry : public QObject
{
    Q_OBJECT

    const int m_writeDelay = SettingsStore::instance().writeDelay();

private slots:
    void initTestCase()
    {
        metatypes::registerValueTypes();
        settingsPath = QSettings().fileName();
    }
    void init() { QSettings().clear(); }
    void cleanup()
    {
        SettingsStore::instance().writeNow();
        SettingsStore::instance().setWriteDelay(m_writeDelay);
    }

    // A write leaves the GUI thread at once; the file has it after the
    // store's delay, and every read in the process sees it meanwhile.
    void aValueReachesTheFileAfterTheDelay()
    {
        SettingsStore& store = SettingsStore::instance();
        store.setWriteDelay(50);
        settings::kClientID.setValue(QStringLiteral("first"));
        settings::kUserName.setValue(QStringLiteral("burst"));
        QVERIFY(!fileOnDisk().contains("first"));
        QCOMPARE(settings::kClientID.value(), QStringLiteral("first"));
        QVERIFY(settings::kUserName.contains());
        QSignalSpy written(&store, &SettingsStore::written);
        QVERIFY(written.wait());
        const QByteArray onDisk = fileOnDisk();
        QVERIFY2(onDisk.contains("ClientID=first") && onDisk.contains("UserName=burst"), onDisk.constData());
        // A removal goes the same way.
        settings::kUserName.remove();
        QVERIFY(!settings::kUserName.contains());
        QVERIFY(fileOnDisk().contains("UserName=burst"));
        QVERIFY(written.wait());
        QVERIFY(!fileOnDisk().contains("UserName"));
    }

    // A mark that must outlive a crash is on disk when the call returns.
    void aValueWrittenNowIsOnDisk()
    {
        SettingsStore::instance().setWriteDelay(3600 * 1000);
        settings::kWebEngineInitPending.setValueNow(true);
        QVERIFY(fileOnDisk().contains("WebEngineInitPending=true"));
    }

    // Values still waiting as the process ends are on disk: set just before
    // the end; and once the application object has gone, before the store's
    // own end (which a process may not reach, and which comes after the
    // application's message handling has gone), with a value set after that
    // written at once.
    void valuesWaitingAtTheEndAreOnDisk_data()
    {
        QTest::addColumn<QString>("childCase");
        QTest::addColumn<QString>("value");
        QTest::newRow("set just before the end") << "valueSetJustBeforeTheEnd" << "at-the-end";
        QTest::newRow("when the application goes") << "valuesWhenTheApplicationGoes" << "when-it-goes";
    }

    void valuesWaitingAtTheEndAreOnDisk()
    {
        QFETCH(QString, childCase);
        QFETCH(QString, value);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kAtExitEnv), value);
        const ChildResult result = ChildProcess::run(childCase, environment);
        QVERIFY2(result.exitCode == 0, result.output.constData());
        QVERIFY(fileOnDisk().contains(("ClientID=" + value).toUtf8()));
    }

    // Killed while a write is under way, the process leaves a whole file: the
    // value of the last write that ended or of the one under way, never a
    // mix or a part of one.
    void aKillLeavesAWholeFile_data()
    {
        QTest::addColumn<int>("rounds");
        for (int rounds : {1, 2, 3, 5, 8})
            QTest::addRow("after %d writes", rounds) << rounds;
    }

    void aKillLeavesAWholeFile()
    {
        QFETCH(int, rounds);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kAtExitEnv), QString::number(rounds));
        const ChildResult result = ChildProcess::run(QStringLiteral("killedWhileWriting"), environment);
        QVERIFY2(result.crashed, result.output.constData());
        QSettings file(settingsPath, QSettings::IniFormat);
        QCOMPARE(file.status(), QSettings::NoError);
        const QString value = file.value(QStringLiteral("ClientID")).toString();
        QVERIFY2(value == bigValue(rounds - 1) || value == bigValue(rounds),
                 qPrintable(QStringLiteral("%1 characters from '%2'").arg(value.size()).arg(value.left(1))));
    }

    void everyKeyWithItsTypeAndDefault()
    {
        const QVector<Probe> probes = allEntries();
        const QVector<Expected> expected = expectedEntries();
        QCOMPARE(probes.size(), 66);
        QCOMPARE(expected.size(), 66);
        QSet<QString> keys;
        for (int n = 0; n < probes.size(); ++n) {
            const Probe& p = probes[n];
            const Expected& e = expected[n];
            const QByteArray where = p.key.toUtf8();
            QCOMPARE(p.key, QString::fromLatin1(e.key));
            keys.insert(p.key);
            QVERIFY2(p.type == e.type, where);
            if (e.defaultValue.userType() == QMetaType::QString && e.defaultValue.toString() == kDownloads)
                continue; // checked in a fresh process
            if (e.defaultValue.userType() == QMetaType::QString &&
                e.defaultValue.toString() == kDefaultPreset) {
                QVERIFY2(p.defaultValue.value<Preset>() == Preset(), where);
                QVERIFY2(p.value().value<Preset>() == Preset(), where);
                continue;
            }
            QVERIFY2(!p.contains(), where);
            QVERIFY2(p.defaultValue == e.defaultValue, where);
            QVERIFY2(p.value() == e.defaultValue, where);
            QVERIFY2(p.value().userType() ==
                         (e.type == QMetaType::QVariant ? int(QMetaType::UnknownType) : e.type),
                     where);
        }
        QCOMPARE(keys.size(), 66);
    }

    void downloadsFolderDefault()
    {
        const ChildResult result = ChildProcess::run(QStringLiteral("downloadsDefault"));
        QVERIFY2(result.exitCode == 0, result.output.constData());
    }

    void removeGivesTheDefaultAgain()
    {
        for (const Probe& p : allEntries()) {
            const QByteArray where = p.key.toUtf8();
            QSettings().setValue(p.key, QStringLiteral("1"));
            QVERIFY2(p.contains(), where);
            p.remove();
            QVERIFY2(!p.contains(), where);
            QVERIFY2(!QSettings().contains(p.key), where);
        }
        QCOMPARE(settings::kVuzaListGridSize.value(), 2);
    }

    void removeOfAnAbsentKeyChangesNothing()
    {
        settings::kShowHTML.setValue(false);
        settings::kShowCSV.remove();
        QVERIFY(!settings::kShowCSV.contains());
        QCOMPARE(QSettings().allKeys(), QStringList{QStringLiteral("ShowHTML")});
        QCOMPARE(settings::kShowHTML.value(), false);
    }

    void containsSeesAnyStoredValue()
    {
        settings::kEventInstall.setValue(false);
        QVERIFY(settings::kEventInstall.contains());
        QCOMPARE(settings::kEventInstall.value(), false);
    }

    void conversionOfStoredText_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("digits") << QVariant(QStringLiteral("7")) << 7;
        QTest::newRow("negative") << QVariant(QStringLiteral("-3")) << -3;
        QTest::newRow("not a number") << QVariant(QStringLiteral("seven")) << 0;
        QTest::newRow("empty text") << QVariant(QString()) << 0;
        QTest::newRow("rectangle") << QVariant(QRect(1, 2, 3, 4)) << 0;
        QTest::newRow("list") << QVariant(QStringList{"1", "2"}) << 0;
        QTest::newRow("double") << QVariant(2.0) << 2;
    }

    void conversionOfStoredText()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        QSettings().setValue(QStringLiteral("VuzaListGridSize"), stored);
        QCOMPARE(settings::kVuzaListGridSize.value(), expected);
        QCOMPARE(settings::kVuzaListGridSize.value(5), expected);
    }

    void unconvertibleValuesReadAsZero()
    {
        QSettings().setValue(QStringLiteral("LastWinSize"), QStringLiteral("wide"));
        QCOMPARE(settings::kLastWinSize.value(), QRect());
        QSettings().setValue(QStringLiteral("UpdateStarted"), QStringLiteral("soon"));
        QCOMPARE(settings::kUpdateStarted.value(), qint64(0));
        QSettings().setValue(QStringLiteral("LastScreenshot"), QRect(1, 1, 1, 1));
        QVERIFY(!settings::kLastScreenshot.value().isValid());
        QSettings().setValue(QStringLiteral("ImageSetting"), QRect(1, 1, 1, 1));
        QVERIFY(settings::kImageSetting.value().isEmpty());
    }

    void textConvertsToBool()
    {
        QSettings().setValue(QStringLiteral("ShowSVG"), QStringLiteral("false"));
        QCOMPARE(settings::kShowSVG.value(), false);
        QSettings().setValue(QStringLiteral("OriginalShow"), QStringLiteral("true"));
        QCOMPARE(settings::kOriginalShow.value(), true);
        QSettings().setValue(QStringLiteral("AuthInfo"), QStringLiteral("single"));
        QCOMPARE(settings::kAuthInfo.value(), QStringList{QStringLiteral("single")});
    }

    void intFallbackTakesThePlaceOfTheDefault()
    {
        QCOMPARE(settings::kVuzaListGridSize.value(5), 5);
        QCOMPARE(settings::kGpuCrashCount.value(5), 5);
        settings::kGpuCrashCount.setValue(1);
        QCOMPARE(settings::kGpuCrashCount.value(5), 1);
    }

    void nothingIsCachedBetweenCalls()
    {
        settings::kLastWinSize.setValue(QRect(1, 2, 3, 4));
        QCOMPARE(settings::kLastWinSize.value(), QRect(1, 2, 3, 4));
        settings::kLastWinSize.setValue(QRect(5, 6, 7, 8));
        QCOMPARE(settings::kLastWinSize.value(), QRect(5, 6, 7, 8));
        QSettings().setValue(QStringLiteral("LastWinSize"), QRect(0, 0, 9, 9));
        QCOMPARE(settings::kLastWinSize.value(), QRect(0, 0, 9, 9));
    }

    void variantEntriesAreNotConverted()
    {
        settings::kLastSelectedRows.setValue(QStringLiteral("text"));
        QCOMPARE(settings::kLastSelectedRows.value(), QVariant(QStringLiteral("text")));
        // A variant that holds a variant is unwrapped once.
        const QVariant inner(42);
        settings::kLastSelectedRows.setValue(QVariant(qMetaTypeId<QVariant>(), &inner));
        const QVariant read = settings::kLastSelectedRows.value();
        QCOMPARE(read.userType(), int(QMetaType::Int));
        QCOMPARE(read.toInt(), 42);
    }

    void keysAreStoredAsWritten()
    {
        settings::kUserSetting.setValue(1);
        settings::kEnableShortcutLatexEdit.setValue(false);
        settings::kIdiomaticEquationArraysEnabled.setValue(false);
        QStringList keys = QSettings().allKeys();
        keys.sort();
        QCOMPARE(keys, QStringList({"User Setting", "idiomaticEquationArraysEnabled",
                                    "kKeyEnableShortcutLatexEdit"}));
    }

    // The result view saves its votes every five minutes, changed or not:
    // the same votes again leave the file alone.
    void theSameVotesAgainWriteNothing()
    {
        SettingsStore& store = SettingsStore::instance();
        utils::setFeedBackList({{QStringLiteral("abc"), {1, false}}, {QStringLiteral("def"), {-1, true}}});
        store.writeNow();
        utils::setFeedBackList(utils::feedBackList());
        QVERIFY(!store.hasUnwrittenValues());
    }

    // Setting the value that is stored already schedules no write and leaves
    // the file alone, in the process that wrote it and in the next one; a
    // value that differs is written as ever.
    void theSameValueAgainWritesNothing()
    {
        SettingsStore& store = SettingsStore::instance();
        store.setWriteDelay(50);
        writeEveryKind();
        store.writeNow();
        const FileOnDisk written = fileAsItLies();
        QVERIFY(written.inode != 0);

        writeEveryKind();
        QVERIFY(!store.hasUnwrittenValues());
        store.writeNow();
        QVERIFY(fileAsItLies() == written);

        const ChildResult result = ChildProcess::run(QStringLiteral("setTheStoredValuesAgain"));
        QVERIFY2(result.exitCode == 0, result.output.constData());
        QVERIFY(fileAsItLies() == written);

        utils::setUserSetting({1, 41});
        QVERIFY(store.hasUnwrittenValues());
        QSignalSpy writes(&store, &SettingsStore::written);
        QVERIFY(writes.wait());
        QVERIFY(!(fileAsItLies() == written));
        QCOMPARE(utils::userSetting(), utils::UserSetting({1, 41}));
        QSettings file(settingsPath, QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("User Setting")).value<utils::UserSetting>(), utils::UserSetting({1, 41}));
    }

    // A value whose type has no stream operators cannot be compared with the
    // one held: each one set is kept, never taken for the one before.
    void aValueThatCannotBeComparedIsKept()
    {
        const QString key = QStringLiteral("Uncomparable");
        SettingsStore& store = SettingsStore::instance();
        store.setValue(key, QVariant::fromValue(Uncomparable{1}));
        store.setValue(key, QVariant::fromValue(Uncomparable{2}));
        QCOMPARE(store.value(key, QVariant()).value<Uncomparable>().number, 2);
        QVERIFY(store.hasUnwrittenValues());
    }

    void roundTripThroughTheSettingsFile()
    {
        const QVector<RoundTrip> trips = roundTrips();
        for (const RoundTrip& trip : trips)
            trip.write();
        for (const RoundTrip& trip : trips)
            QVERIFY2(trip.check(), trip.name);
        // A fresh process parses the file that the writes left behind.
        const ChildResult result = ChildProcess::run(QStringLiteral("readBackWrittenValues"));
        QVERIFY2(result.exitCode == 0, result.output.constData());
    }
};

VELQUOR_TEST_MAIN(TestSettingsEntry)
#include "tst_settingsentry.moc"
