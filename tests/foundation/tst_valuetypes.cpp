/*
 * Pins down the small records kept in the settings: their defaults, their equality, the exact
 * bytes they stream to, and the accessors that store and fetch them. Stream tests compare with
 * fixed hex, so a changed layout fails even when writer and reader change together. Accessor tests
 * start from settings emptied by init(), which makes the defaults visible. writeRecords() and
 * checkRecords() form a pair used for the round trip: the test process writes and checks, then a
 * child process runs checkRecords() on the same settings. Both processes register the value types
 * before they touch the records.
 */
#include "testmain.h"

#include "feedbackentry.h"
#include "metatypes.h"
#include "preset.h"
#include "resultformat.h"
#include "rowmemory.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "shortcut.h"
#include "usersetting.h"

#include <QDataStream>
#include <QSettings>

using utils::FeedBackEntry;
using utils::ResultFormat;
using utils::ROW_MEMORY;
using utils::UserSetting;
using utils::shortcuts::Shortcut;

namespace {

// QDataStream writes big-endian unless told otherwise, so the expected hex strings in the tests
// have the most significant byte first.
template <typename T> QByteArray streamed(const T& value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << value;
    return bytes;
}

// A test can pass a start value unlike the default; whatever the reader fails to reset then shows
// in the result.
template <typename T> T readBack(const QByteArray& bytes, T start = T())
{
    QDataStream in(bytes);
    in >> start;
    return start;
}

// Several members differ from a default ResultFormat, so a reader that falls back to defaults
// cannot pass for one that worked. The four flags not set here stay true.
ResultFormat customFormat()
{
    ResultFormat f;
    f.numbered = false;
    f.custom = true;
    f.customStart = QStringLiteral("<<");
    f.customEnd = QStringLiteral(">>");
    f.inlineDelim = 1;
    f.blockDelim = 3;
    f.numberedDelim = 1;
    return f;
}

// Differs from the four default shortcuts, which use Ctrl+Alt, so reading it back proves that the
// stored value was used.
const Shortcut kCtrlShiftK(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_K);

// Must stay in step with checkRecords(), which repeats these values.
void writeRecords()
{
    utils::setResultFormat(customFormat());
    utils::shortcuts::setLatexShortcut(kCtrlShiftK);
    utils::shortcuts::setLatexEditShortcut(Shortcut(Qt::AltModifier, Qt::Key_1));
    // A stored empty shortcut has to come back empty rather than turn into the default key of that
    // shortcut.
    utils::shortcuts::setMarkdownEditShortcut(Shortcut());
    utils::shortcuts::setReloadShortcut(Shortcut(Qt::MetaModifier, Qt::Key_F5));
    // Zeros differ from the {1, 50} that userSetting() gives when nothing is stored.
    utils::setUserSetting({0, 0});
    utils::setLastSelectedRows({4, 2, 1, 3});
    utils::setFeedBackList({{QStringLiteral("abc"), {2, true}}, {QStringLiteral("def"), {-1, false}}});
    // The comma matters: settings files in ini format separate list items with commas. A token
    // split there would make three items, and authInfo() accepts exactly two.
    utils::setAuthInfo(QStringLiteral("a+b@velquor.example"), QStringLiteral("tok,en"));
}

// Empty when every record reads back as written, else what differed.
QString checkRecords()
{
    if (utils::resultFormat() != customFormat())
        return QStringLiteral("result format");
    if (utils::shortcuts::latexShortcut() != kCtrlShiftK)
        return QStringLiteral("latex shortcut");
    if (utils::shortcuts::latexEditShortcut() != Shortcut(Qt::AltModifier, Qt::Key_1))
        return QStringLiteral("latex edit shortcut");
    if (utils::shortcuts::markdownEditShortcut() != Shortcut())
        return QStringLiteral("markdown edit shortcut");
    if (utils::shortcuts::reloadShortcut() != Shortcut(Qt::MetaModifier, Qt::Key_F5))
        return QStringLiteral("reload shortcut");
    if (utils::userSetting() != UserSetting{0, 0})
        return QStringLiteral("user setting");
    if (utils::lastSelectedRows() != ROW_MEMORY{4, 2, 1, 3})
        return QStringLiteral("row memory");
    const QMap<QString, FeedBackEntry> feedback = utils::feedBackList();
    // QMap::value() makes up a default entry for an absent key, so the size is compared as well as
    // the two entries.
    if (feedback.size() != 2 || !(feedback.value("abc") == FeedBackEntry{2, true}) ||
        !(feedback.value("def") == FeedBackEntry{-1, false}))
        return QStringLiteral("feedback");
    if (utils::authInfo() != qMakePair(QStringLiteral("a+b@velquor.example"), QStringLiteral("tok,en")))
        return QStringLiteral("sign-in");
    return QString();
}

} // namespace

VELQUOR_CHILD_CASE(readBackRecords)
{
    // Registration belongs to a process, not to the settings, so the child has to repeat it before
    // it can read records stored under their type names.
    metatypes::registerValueTypes();
    const QString failed = checkRecords();
    if (!failed.isEmpty()) {
        // The name of the first record that differs is printed for the reader of the log; the
        // parent decides by the exit code.
        fprintf(stderr, "read back failed: %s\n", qPrintable(failed));
        return 1;
    }
    return 0;
}

class TestValueTypes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { metatypes::registerValueTypes(); }
    // Qt Test calls this before each test and each data row. Tests that compare allKeys() with a
    // single key depend on it.
    void init() { QSettings().clear(); }

    // --- result format

    void resultFormatDefault()
    {
        const ResultFormat f;
        QVERIFY(f.flag0 && f.flag1 && f.flag2 && f.nonNumbered && f.numbered);
        QVERIFY(!f.custom);
        QVERIFY(f.customStart.isEmpty() && f.customEnd.isEmpty());
        QCOMPARE(f.inlineDelim, 0);
        QCOMPARE(f.blockDelim, 0);
        QCOMPARE(f.numberedDelim, 0);
        // With nothing stored, the accessor agrees with the constructor.
        QVERIFY(utils::resultFormat() == f);
    }

    // One change per field, each applied to a fresh copy of the default. A field added to
    // ResultFormat needs an entry here, or equality could ignore it unnoticed.
    void resultFormatComparesEveryField()
    {
        const ResultFormat base;
        const QVector<std::function<void(ResultFormat&)>> changes = {
            [](ResultFormat& f) { f.flag0 = false; },     [](ResultFormat& f) { f.flag1 = false; },
            [](ResultFormat& f) { f.flag2 = false; },     [](ResultFormat& f) { f.nonNumbered = false; },
            [](ResultFormat& f) { f.numbered = false; },  [](ResultFormat& f) { f.custom = true; },
            [](ResultFormat& f) { f.customStart = "a"; }, [](ResultFormat& f) { f.customEnd = "b"; },
            [](ResultFormat& f) { f.inlineDelim = 1; },   [](ResultFormat& f) { f.blockDelim = 2; },
            [](ResultFormat& f) { f.numberedDelim = 1; },
        };
        for (const auto& change : changes) {
            ResultFormat f = base;
            change(f);
            QVERIFY(f != base);
        }
        QVERIFY(!(ResultFormat() != base));
    }

    void resultFormatStreamLayout()
    {
        // The fifth flag, 00, is numbered. The choices 1, 3, 1 are inlineDelim, blockDelim and
        // numberedDelim. A string is its length in bytes followed by UTF-16 units: "<<" has two
        // units, hence 00000004 and twice 003c. That makes 25 bytes in all.
        const QByteArray expected = QByteArray::fromHex("0101010100"         // five flags, one byte each
                                                        "010301"             // three choices, one byte each
                                                        "01"                 // custom, after the choices
                                                        "00000004003c003c"   // "<<"
                                                        "00000004003e003e"); // ">>"
        QCOMPARE(streamed(customFormat()).toHex(), expected.toHex());
        // Reads the fixed bytes, not the writer's output, so the reader is checked on its own.
        QVERIFY(readBack<ResultFormat>(expected) == customFormat());
        // Choices are signed bytes.
        ResultFormat negative;
        // -1 is written as ff; taken as an unsigned byte it would come back as 255.
        negative.blockDelim = -1;
        QCOMPARE(readBack<ResultFormat>(streamed(negative)).blockDelim, -1);
    }

    void resultFormatShortStreamReadsAsDefault()
    {
        // Nine bytes cover the five flags, three choices and custom, and stop just before the
        // first string. Although those fields could be read, the result must be the plain default,
        // not a mixture with them or with the start value.
        const QByteArray bytes = streamed(customFormat()).left(9);
        QVERIFY(readBack<ResultFormat>(bytes, customFormat()) == ResultFormat());
    }

    // --- shortcut

    void shortcutStreamLayout()
    {
        // Qt's Ctrl bit 0x04000000 and Alt bit 0x08000000 join to 0x0c000000; Key_M is 0x4d.
        const Shortcut ctrlAltM(Qt::ControlModifier | Qt::AltModifier, Qt::Key_M);
        // Modifiers in 32 bits (0c000000), then the key in 64 bits (000000000000004d).
        QCOMPARE(streamed(ctrlAltM).toHex(), QByteArray("0c000000000000000000004d"));
        QVERIFY(readBack<Shortcut>(streamed(ctrlAltM)) == ctrlAltM);
    }

    void shortcutReaderKeepsTheLowKeyBits()
    {
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // Written by hand because the key member is compared as an int and could not hold
            // these bits. 0x700000000 joined with Key_Escape, 0x01000000, is 0x701000000, whose
            // low 32 bits are Key_Escape again.
            out << qint32(Qt::ShiftModifier) << qint64(Q_INT64_C(0x700000000) | Qt::Key_Escape);
        }
        const Shortcut read = readBack<Shortcut>(bytes, kCtrlShiftK);
        QCOMPARE(read.modifiers, int(Qt::ShiftModifier));
        QCOMPARE(read.key, int(Qt::Key_Escape));
        // A short stream leaves the empty shortcut.
        QVERIFY(readBack<Shortcut>(bytes.left(6), kCtrlShiftK) == Shortcut());
    }

    // The number in "which" picks the getter and setter from the arrays in shortcutDefaults(), so
    // rows and arrays must keep the same order. Qt's key codes for letters are the capital
    // letters' character codes: 77 is M, 76 L, 78 N and 79 O.
    void shortcutDefaults_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("defaultKey");
        QTest::newRow("capture") << 0 << "ShortcutLatex" << 77;
        QTest::newRow("latex edit") << 1 << "ShortcutLatexEdit" << 76;
        QTest::newRow("markdown edit") << 2 << "ShortcutMarkdownEdit" << 78;
        QTest::newRow("open window") << 3 << "ShortcutReload" << 79;
    }

    void shortcutDefaults()
    {
        QFETCH(int, which);
        QFETCH(QString, key);
        QFETCH(int, defaultKey);
        using namespace utils::shortcuts;
        const std::function<Shortcut()> getters[] = {latexShortcut, latexEditShortcut, markdownEditShortcut,
                                                     reloadShortcut};
        const std::function<void(const Shortcut&)> setters[] = {setLatexShortcut, setLatexEditShortcut,
                                                                setMarkdownEditShortcut, setReloadShortcut};
        // Nothing is stored yet, so the getter has to supply Ctrl+Alt with the row's letter.
        QVERIFY(getters[which]() == Shortcut(0x0C000000, defaultKey));
        setters[which](kCtrlShiftK);
        // The key text is part of the contract: under another name, shortcuts already saved would
        // no longer be found.
        QVERIFY(QSettings().contains(key));
        QVERIFY(getters[which]() == kCtrlShiftK);
        // Something unreadable under the key gives a zero record, not the default.
        QSettings().setValue(key, QStringLiteral("Ctrl+K"));
        QVERIFY(getters[which]() == Shortcut(0, 0));
    }

    // --- allowance and rows

    void userSettingStreamLayout()
    {
        // The flag in one byte, then the count in 32 bits.
        QCOMPARE(streamed(UserSetting{1, 50}).toHex(), QByteArray("0100000032"));
        QCOMPARE(streamed(UserSetting{0, 0}).toHex(), QByteArray("0000000000"));
        // The byte is kept zero-extended.
        const UserSetting read = readBack<UserSetting>(QByteArray::fromHex("ff00000007"));
        // The byte ff stays 255; it is neither sign-extended to -1 nor reduced to 1.
        QCOMPARE(int(read.limited), 255);
        QCOMPARE(read.remainingVuzas, 7);
        // One byte holds the flag but not the count. The reader then gives the whole default and
        // drops both the flag it has read and the start value.
        QVERIFY(readBack<UserSetting>(QByteArray::fromHex("00"), UserSetting{0, 3}) == UserSetting());
    }

    void userSettingAccessors()
    {
        QVERIFY(utils::userSetting() == (UserSetting{1, 50}));
        utils::setUserSetting({1, 3});
        QVERIFY(utils::userSetting() == (UserSetting{1, 3}));
        // Text under the key is no such record, and here the accessor answers with the default {1,
        // 50}, where the shortcut getters answer with zeros.
        QSettings().setValue(QStringLiteral("User Setting"), QStringLiteral("12"));
        QVERIFY(utils::userSetting() == (UserSetting{1, 50}));
    }

    void rowMemoryStreamAndAccessors()
    {
        // Three signed 32-bit numbers, -3 being fffffffd. No fourth row is given, so nothing
        // follows them.
        QCOMPARE(streamed(ROW_MEMORY{1, 2, -3}).toHex(), QByteArray("0000000100000002fffffffd"));
        QVERIFY(readBack<ROW_MEMORY>(streamed(ROW_MEMORY{1, 2, -3})) == (ROW_MEMORY{1, 2, -3}));
        QVERIFY(utils::lastSelectedRows() == ROW_MEMORY());
        utils::setLastSelectedRows({5, 6, 7});
        QVERIFY(utils::lastSelectedRows() == (ROW_MEMORY{5, 6, 7}));
        // Another registered type under the key must be refused by its type, not reinterpreted as
        // rows.
        settings::kLastSelectedRows.setValue(QVariant::fromValue(UserSetting{1, 2}));
        QVERIFY(utils::lastSelectedRows() == ROW_MEMORY());
        // The result row taken before follows the three when there is one;
        // three alone read as a record without it.
        QCOMPARE(streamed(ROW_MEMORY{1, 2, 3, 0}).toHex(), QByteArray("0000000100000002000000035052455600000000"));
        QVERIFY(readBack<ROW_MEMORY>(streamed(ROW_MEMORY{1, 2, 3, 4})) == (ROW_MEMORY{1, 2, 3, 4}));
        QCOMPARE(readBack<ROW_MEMORY>(QByteArray::fromHex("000000010000000200000003")).previousResultRow, -1);
        // Two more numbers follow the three rows, but 00000004 is not the marker, so the 5 is not
        // taken for a previous row.
        QCOMPARE(readBack<ROW_MEMORY>(QByteArray::fromHex("0000000100000002000000030000000400000005")).previousResultRow,
                 -1);
        utils::setLastSelectedRows({5, 6, 7, 3});
        QVERIFY(utils::lastSelectedRows() == (ROW_MEMORY{5, 6, 7, 3}));
    }

    void resultFormatAccessors()
    {
        utils::setResultFormat(customFormat());
        QVERIFY(utils::resultFormat() == customFormat());
        // The variant must hold the record type itself, not a converted form such as text.
        QCOMPARE(settings::kResultFormat.value().userType(), qMetaTypeId<ResultFormat>());
        // A number under the key is not a ResultFormat, so the default is returned.
        QSettings().setValue(QStringLiteral("ResultFormat"), 3);
        QVERIFY(utils::resultFormat() == ResultFormat());
    }

    // --- feedback

    void feedBackEntriesAreFiveByteStreams()
    {
        utils::setFeedBackList({{QStringLiteral("id1"), {3, true}}});
        const QVariantMap stored = settings::kFeedBackList.value();
        QCOMPARE(stored.size(), 1);
        // Entries lie in the settings as plain byte arrays, not as variants of a registered type,
        // so their layout is checked by hand.
        QCOMPARE(stored.value("id1").userType(), int(QMetaType::QByteArray));
        // The vote in 32 bits, then the reported flag in one byte.
        QCOMPARE(stored.value("id1").toByteArray().toHex(), QByteArray("0000000301"));
    }

    void feedBackListReplacesTheWholeMap()
    {
        utils::setFeedBackList({{QStringLiteral("old"), {1, false}}});
        // The keys are given as b, a and come back sorted, as QMap orders them; "old" must be gone
        // because the setter replaces and does not merge.
        utils::setFeedBackList({{QStringLiteral("b"), {0, true}}, {QStringLiteral("a"), {-1, true}}});
        const QMap<QString, FeedBackEntry> list = utils::feedBackList();
        QCOMPARE(list.keys(), QStringList({"a", "b"}));
        QVERIFY(list.value("a") == (FeedBackEntry{-1, true}));
        QVERIFY(list.value("b") == (FeedBackEntry{0, true}));
        utils::setFeedBackList({});
        QVERIFY(utils::feedBackList().isEmpty());
    }

    void shortFeedBackStreamsKeepDefaults()
    {
        // Four bytes hold the vote 2 but no flag, so the vote is kept and the flag is false.
        // Unlike ResultFormat, a short entry keeps what could be read. An empty stream gives -1
        // and false.
        settings::kFeedBackList.setValue({{QStringLiteral("short"), QByteArray::fromHex("00000002")},
                                          {QStringLiteral("empty"), QByteArray()},
                                          {QStringLiteral("text"), QStringLiteral("x")}});
        const QMap<QString, FeedBackEntry> list = utils::feedBackList();
        // The text entry is no byte array but still counts, so bad values do not make ids vanish
        // from the list.
        QCOMPARE(list.size(), 3);
        QVERIFY(list.value("short") == (FeedBackEntry{2, false}));
        QVERIFY(list.value("empty") == (FeedBackEntry{-1, false}));
    }

    // --- sign-in, installation id, switches

    void authInfo_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("token");
        // An invalid variant stands for a key that was never written; authInfo() skips the store
        // for this row.
        QTest::newRow("absent") << QVariant() << ""
                                << "";
        QTest::newRow("pair") << QVariant(QStringList{"me@x.example", "t"}) << "me@x.example"
                              << "t";
        // Half a pair is no sign-in: with either text empty, both come back empty.
        QTest::newRow("empty token") << QVariant(QStringList{"a", ""}) << ""
                                     << "";
        QTest::newRow("empty e-mail") << QVariant(QStringList{"", "t"}) << ""
                                      << "";
        // The list must hold exactly two items; three or one give an empty pair, not the first
        // items.
        QTest::newRow("three") << QVariant(QStringList{"a", "b", "c"}) << ""
                               << "";
        QTest::newRow("one") << QVariant(QStringList{"a"}) << ""
                             << "";
    }

    void authInfo()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, email);
        QFETCH(QString, token);
        if (stored.isValid())
            settings::kAuthInfo.setValue(stored.toStringList());
        QCOMPARE(utils::authInfo(), qMakePair(email, token));
    }

    void signOutStoresTwoEmptyTexts()
    {
        utils::setAuthInfo(QStringLiteral("me@x.example"), QStringLiteral("t"));
        QCOMPARE(utils::authInfo().second, QStringLiteral("t"));
        utils::setAuthInfo(QString(), QString());
        // Signing out keeps the key and overwrites both texts with empty ones, which authInfo()
        // reads as signed out.
        QCOMPARE(settings::kAuthInfo.value(), QStringList({"", ""}));
        QCOMPARE(utils::authInfo(), qMakePair(QString(), QString()));
    }

    void userIdIsMadeOnceAndKept()
    {
        const QString id = utils::userId();
        QCOMPARE(id.size(), 32);
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch());
        QCOMPARE(settings::kUserId.value(), id);
        // The second call must return the id stored by the first instead of making another.
        QCOMPARE(utils::userId(), id);
        // Any stored text of 32 characters is kept as it is.
        const QString mine = QString(32, QLatin1Char('Z'));
        settings::kUserId.setValue(mine);
        QCOMPARE(utils::userId(), mine);
        // One character short, so the stored text is discarded and a new id is made, different
        // from the very first one too.
        settings::kUserId.setValue(QString(31, QLatin1Char('a')));
        const QString replaced = utils::userId();
        QCOMPARE(replaced.size(), 32);
        QVERIFY(replaced != QString(31, QLatin1Char('a')));
        QVERIFY(replaced != id);
    }

    // Pairs the name used by callers with the key in the settings. The key's spelling cannot be
    // worked out from the name, so the pairs are listed in full.
    void formatRows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("html") << "html"
                              << "ShowHTML";
        QTest::newRow("svg") << "svg"
                             << "ShowSVG";
        QTest::newRow("asciimath") << "asciimath"
                                   << "ShowAsciiMath";
        QTest::newRow("tsv") << "tsv"
                             << "ShowTSV";
        QTest::newRow("csv") << "csv"
                             << "ShowCSV";
        QTest::newRow("latex") << "latex"
                               << "ShowLatex";
        QTest::newRow("mathml") << "mathml"
                                << "ShowMathml";
        QTest::newRow("mathmlword") << "mathmlword"
                                    << "ShowMathmlWord";
    }

    void formatRows()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        // Formats count as shown until switched off.
        QVERIFY(utils::isFormatShown(name));
        utils::setFormatShown(name, false);
        QCOMPARE(QSettings().value(key).toBool(), false);
        // Comparing the whole key list also catches a write to a second or wrong key.
        QCOMPARE(QSettings().allKeys(), QStringList{key});
        QVERIFY(!utils::isFormatShown(name));
        // Names are compared exactly: another case is an unknown name.
        QVERIFY(utils::isFormatShown(name.toUpper()));
        // Setting an unknown name must not reach the known one: the format stays hidden.
        utils::setFormatShown(name.toUpper(), true);
        QVERIFY(!utils::isFormatShown(name));
    }

    void hotkeySwitches_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("latex") << "latex"
                               << "EnableShortcutLatex";
        QTest::newRow("open") << "open"
                              << "EnableShortcutOpen";
        // Keys are matched letter by letter, because a choice already stored is found only under
        // this exact text.
        QTest::newRow("latexedit") << "latexedit"
                                   << "kKeyEnableShortcutLatexEdit";
        QTest::newRow("markdownedit") << "markdownedit"
                                      << "EnableShortcutMarkdownEdit";
    }

    void hotkeySwitches()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QVERIFY(utils::isShortcutEnabled(name));
        utils::setShortcutEnabled(name, false);
        // init() emptied the settings, so this row's key has to be the single one present.
        QCOMPARE(QSettings().allKeys(), QStringList{key});
        QVERIFY(!utils::isShortcutEnabled(name));
        utils::setShortcutEnabled(name, true);
        QVERIFY(utils::isShortcutEnabled(name));
    }

    void unknownSwitchNamesAreNeverWritten()
    {
        utils::setFormatShown(QStringLiteral("pdf"), false);
        utils::setShortcutEnabled(QStringLiteral("capture"), false);
        // The setters drop unknown names without writing, while the getters answer true for them,
        // so an unknown name counts as switched on.
        QVERIFY(QSettings().allKeys().isEmpty());
        QVERIFY(utils::isFormatShown(QStringLiteral("pdf")));
        QVERIFY(utils::isShortcutEnabled(QStringLiteral("capture")));
    }

    // --- the settings file

    void storedValuesCarryTheRegisteredNames()
    {
        writeRecords();
        // writeRecords() stores no Preset, so one is added for the search below.
        settings::kSavedPreset.setValue(QVariant::fromValue(Preset()));
        const QString fileName = QSettings().fileName();
        QFile file(fileName);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(fileName));
        // Read as raw text on purpose: a custom variant is stored with its type name, and reading
        // it back needs that same name registered. Renaming a type would therefore cut off
        // settings already saved.
        const QByteArray text = file.readAll();
        for (const char* name : {"utils::ResultFormat", "utils::shortcuts::Shortcut", "utils::UserSetting",
                                 "utils::ROW_MEMORY", "Preset"})
            QVERIFY2(text.contains(name), name);
        // In ini files a blank in a key is written as %20.
        QVERIFY(text.contains("User%20Setting="));
    }

    void recordsRoundTripThroughTheSettingsFile()
    {
        writeRecords();
        // A read in the same process may be answered from memory that QSettings shares, so this
        // alone does not prove that the file is right. The child process starts without that
        // memory and has to load the file.
        QCOMPARE(checkRecords(), QString());
        const ChildResult result = ChildProcess::run(QStringLiteral("readBackRecords"));
        QVERIFY2(result.exitCode == 0, result.output.constData());
    }
};

VELQUOR_TEST_MAIN(TestValueTypes)
#include "tst_valuetypes.moc"
