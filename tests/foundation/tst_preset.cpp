/*
 * Checks Preset, a named set of image choices: its defaults, the colours in effect, comparison and
 * above all the byte layout in which it is stored. streamed writes a preset to bytes and readBack
 * reads it over a given start value; tests damage the bytes or the fields between the two to see
 * what reading repairs. The note stays out of both the stream and the comparison. Value types are
 * registered once before the tests, because variants in a stream find their type by name.
 */
#include "testmain.h"

#include "metatypes.h"
#include "preset.h"
#include "settingskeys.h"

#include <QDataStream>
#include <QSettings>

#include <limits>

namespace {

QByteArray streamed(const Preset& preset)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << preset;
    return bytes;
}

// Reads over a start value, so that a test can see which fields the stream leaves as they were.
Preset readBack(const QByteArray& bytes, Preset start = Preset())
{
    QDataStream in(bytes);
    in >> start;
    return start;
}

} // namespace

class TestPreset : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { metatypes::registerValueTypes(); }

    void defaults()
    {
        const Preset p;
        QCOMPARE(p.name, QStringLiteral("Microsoft Office - 12pt font"));
        QCOMPARE(p.kind, 0);
        QCOMPARE(p.format, ImageFormat::Png);
        QCOMPARE(p.fontSize, 12);
        QCOMPARE(p.dpi, 600);
        QCOMPARE(p.textColorMode, 0);
        QCOMPARE(p.backgroundMode, 2);
        QCOMPARE(p.customTextColor, QColor("#000000"));
        QCOMPARE(p.customBackgroundColor, QColor("#ffffff"));
        QVERIFY(p.note.isEmpty());
        // The meta-type system builds the same default.
        const QVariant v(qMetaTypeId<Preset>(), nullptr);
        QVERIFY(v.value<Preset>() == p);
        QCOMPARE(v.value<Preset>().name, p.name);
    }

    void constructorFromFields()
    {
        const Preset p(QStringLiteral("Word"), ImageFormat::Tiff, 20, 150, 1, 3,
                       QStringLiteral("<b>hint</b>"));
        QCOMPARE(p.name, QStringLiteral("Word"));
        QCOMPARE(p.kind, 0);
        QCOMPARE(p.format, ImageFormat::Tiff);
        QCOMPARE(p.fontSize, 20);
        QCOMPARE(p.dpi, 150);
        QCOMPARE(p.textColorMode, 1);
        QCOMPARE(p.backgroundMode, 3);
        QCOMPARE(p.customTextColor, QColor("#000000"));
        QCOMPARE(p.customBackgroundColor, QColor("#ffffff"));
        QCOMPARE(p.note, QStringLiteral("<b>hint</b>"));
        const Preset copy = p;
        QCOMPARE(copy.note, p.note);
        QVERIFY(copy == p);
    }

    void effectiveColors_data()
    {
        QTest::addColumn<bool>("background");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QColor>("expected");
        // The two modes number their colours differently: 0 is black for text but custom for the
        // background, and 2 is custom for text but white for the background. A value without a
        // meaning of its own falls to the custom colour.
        QTest::newRow("text black") << false << 0 << QColor(Qt::black);
        QTest::newRow("text white") << false << 1 << QColor(Qt::white);
        QTest::newRow("text custom") << false << 3 << QColor(Qt::red);
        QTest::newRow("text other value") << false << 2 << QColor(Qt::red);
        QTest::newRow("background white") << true << 1 << QColor(Qt::white);
        QTest::newRow("background transparent reads as white") << true << 2 << QColor(Qt::white);
        QTest::newRow("background custom") << true << 3 << QColor(Qt::red);
        QTest::newRow("background zero") << true << 0 << QColor(Qt::red);
    }

    void effectiveColors()
    {
        QFETCH(bool, background);
        QFETCH(int, mode);
        QFETCH(QColor, expected);
        Preset p;
        p.customTextColor = Qt::red;
        p.customBackgroundColor = Qt::red;
        (background ? p.backgroundMode : p.textColorMode) = mode;
        QCOMPARE(background ? p.backgroundColor() : p.textColor(), expected);
    }

    void settingCustomColorsSwitchesTheMode()
    {
        Preset p;
        // Assigning the field leaves the mode at 0, so the text stays black; only the setter moves
        // it to 3, where the custom colour counts.
        p.customTextColor = Qt::red;
        QCOMPARE(p.textColor(), QColor(Qt::black));
        p.setCustomTextColor(Qt::red);
        QCOMPARE(p.textColorMode, 3);
        QCOMPARE(p.textColor(), QColor(Qt::red));
        p.setCustomBackgroundColor(Qt::green);
        QCOMPARE(p.backgroundMode, 3);
        QCOMPARE(p.backgroundColor(), QColor(Qt::green));
    }

    void comparison()
    {
        const Preset base;
        Preset other = base;
        other.note = QStringLiteral("different note");
        QVERIFY(!(other != base));
        // Changes one field at a time on a fresh copy, so a field left out of the comparison
        // cannot hide behind another.
        auto differs = [&base](std::function<void(Preset&)> change) {
            Preset p = base;
            change(p);
            return p != base;
        };
        QVERIFY(differs([](Preset& p) { p.kind = 2; }));
        QVERIFY(differs([](Preset& p) { p.name += "x"; }));
        QVERIFY(differs([](Preset& p) { p.format = ImageFormat::Tiff; }));
        QVERIFY(differs([](Preset& p) { p.fontSize = 13; }));
        QVERIFY(differs([](Preset& p) { p.dpi = 300; }));
        QVERIFY(differs([](Preset& p) { p.textColorMode = 1; }));
        QVERIFY(differs([](Preset& p) { p.backgroundMode = 1; }));
        QVERIFY(differs([](Preset& p) { p.customTextColor = Qt::red; }));
        QVERIFY(differs([](Preset& p) { p.customBackgroundColor = Qt::red; }));
    }

    void formatNames()
    {
        QCOMPARE(imageFormatName(ImageFormat::Png), QStringLiteral("png"));
        QCOMPARE(imageFormatName(ImageFormat::Tiff), QStringLiteral("tiff"));
        QCOMPARE(imageFormatName(static_cast<ImageFormat>(7)), QStringLiteral("png"));
    }

    void streamLayout()
    {
        Preset p(QStringLiteral("A"), ImageFormat::Png, 12, 600, 0, 2, QStringLiteral("not streamed"));
        p.kind = 2;
        // QDataStream writes numbers with the high byte first, and a string as its length in bytes
        // followed by UTF-16. So A takes length 2 and 0041, and 600 becomes 00000258. A colour is
        // a kind byte and five 16-bit parts, alpha first, with each 8-bit channel doubled: ff
        // becomes ffff. Presets already stored can be read only while order and widths stay as
        // they are.
        const QByteArray expected =
            QByteArray::fromHex("000000020041"             // name
                                "000000060070006e0067"     // "png"
                                "02"                       // kind, one byte
                                "0000000c"                 // font size
                                "00000258"                 // dpi
                                "00"                       // text colour mode, one byte
                                "01ffff0000000000000000"   // text colour #000000
                                "02"                       // background mode, one byte
                                "01ffffffffffffffff0000"); // background colour #ffffff
        QCOMPARE(streamed(p).toHex(), expected.toHex());
        p.format = ImageFormat::Tiff;
        QVERIFY(streamed(p).contains(QByteArray::fromHex("000000080074006900660066")));
    }

    void streamRoundTrip()
    {
        Preset p(QStringLiteral("Custom ✓"), ImageFormat::Tiff, 30, 1200, 1, 1, QStringLiteral("note"));
        p.kind = 2;
        // The setters move both modes from the 1 given above to 3, so 3 is what makes the trip.
        p.setCustomTextColor(QColor(1, 2, 3));
        p.setCustomBackgroundColor(QColor(4, 5, 6, 7));
        Preset start;
        start.note = QStringLiteral("kept");
        const Preset back = readBack(streamed(p), start);
        QVERIFY(back == p);
        QCOMPARE(back.kind, 2);
        QCOMPARE(back.format, ImageFormat::Tiff);
        QCOMPARE(back.customBackgroundColor.alpha(), 7);
        QCOMPARE(back.note, QStringLiteral("kept")); // the note is not in the stream
    }

    void eightBitItemsKeepTheirSign()
    {
        Preset p;
        p.kind = -1;
        p.textColorMode = -2;
        p.backgroundMode = 200; // does not fit: one byte is kept
        const Preset back = readBack(streamed(p));
        QCOMPARE(back.kind, -1);
        QCOMPARE(back.textColorMode, -2);
        // 200 is C8 in hexadecimal; read as a signed byte that is 200 - 256 = -56.
        QCOMPARE(back.backgroundMode, -56);
    }

    // Values the dialog cannot make are brought back into its ranges; a
    // colour that does not read is the default one.
    void damagedValuesAreBounded_data()
    {
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("readFontSize");
        QTest::addColumn<int>("readDpi");
        QTest::newRow("within") << 16 << 150 << 16 << 150;
        QTest::newRow("edges") << 6 << 2000 << 6 << 2000;
        QTest::newRow("zero dpi, as the box allows") << 72 << 0 << 72 << 0;
        // Font size is held to 6 to 72 and dpi to 0 to 2000, so the largest integer comes back as
        // 72 and 2000, and the negative row below as 6 and 0.
        QTest::newRow("largest") << std::numeric_limits<qint32>::max() << std::numeric_limits<qint32>::max() << 72
                                 << 2000;
        QTest::newRow("negative") << -5 << std::numeric_limits<qint32>::min() << 6 << 0;
    }

    void damagedValuesAreBounded()
    {
        QFETCH(int, fontSize);
        QFETCH(int, dpi);
        QFETCH(int, readFontSize);
        QFETCH(int, readDpi);
        Preset p;
        p.fontSize = fontSize;
        p.dpi = dpi;
        // An invalid colour is streamed with the kind 0 and must not survive the reading, which
        // puts the default in its place.
        p.customTextColor = QColor();
        p.customBackgroundColor = QColor();
        const Preset back = readBack(streamed(p));
        QCOMPARE(back.fontSize, readFontSize);
        QCOMPARE(back.dpi, readDpi);
        QCOMPARE(back.customTextColor, QColor("#000000"));
        QCOMPARE(back.customBackgroundColor, QColor("#ffffff"));
    }

    // Colours of every kind Qt streams read back as they were; a colour
    // whose stored kind is unknown reads as the default colour.
    void colourKinds_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::newRow("rgb") << QColor(0x12, 0x34, 0x56, 0x78);
        QTest::newRow("hsv") << QColor::fromHsv(200, 100, 50);
        QTest::newRow("cmyk") << QColor::fromCmyk(10, 20, 30, 40);
        QTest::newRow("hsl") << QColor::fromHsl(300, 90, 80);
        QTest::newRow("extended rgb") << QColor::fromRgbF(0.25, 0.5, 0.75).toExtendedRgb();
    }

    void colourKinds()
    {
        QFETCH(QColor, color);
        Preset p;
        p.setCustomTextColor(color);
        p.setCustomBackgroundColor(color);
        // Equality of QColor includes the kind, so an HSV colour that came back as the same shade
        // in RGB would fail.
        QCOMPARE(readBack(streamed(p)).customTextColor, color);
        QCOMPARE(readBack(streamed(p)).customBackgroundColor, color);
    }

    void colourOfUnknownKind()
    {
        Preset p;
        p.setCustomTextColor(QColor(0x12, 0x34, 0x56));
        p.setCustomBackgroundColor(QColor(0x65, 0x43, 0x21));
        QByteArray bytes = streamed(p);
        // Each pattern is the kind byte 01 for RGB, alpha ffff and the three channels doubled, as
        // 12 34 56 gives 1212 3434 5656. The colours differ so that each search finds its own.
        for (const QByteArray& rgb : {QByteArray::fromHex("01ffff121234345656"), QByteArray::fromHex("01ffff656543432121")}) {
            const int at = bytes.indexOf(rgb);
            QVERIFY(at > 0);
            // Overwrites just the kind byte with a value that no colour kind of Qt has; the
            // channels behind it stay whole.
            bytes[at] = 12;
        }
        const Preset back = readBack(bytes);
        QCOMPARE(back.customTextColor, QColor("#000000"));
        QCOMPARE(back.customBackgroundColor, QColor("#ffffff"));
        QCOMPARE(back.dpi, p.dpi);
    }

    void unknownFormatTextReadsAsPng()
    {
        Preset p;
        p.format = ImageFormat::Tiff;
        QByteArray bytes = streamed(p);
        const QByteArray tiff = QByteArray::fromHex("000000080074006900660066");
        // The replacement spells JPEG, which has as many letters as tiff, so the length of 8 stays
        // right and the fields behind it keep their place.
        bytes.replace(bytes.indexOf(tiff), tiff.size(), QByteArray::fromHex("00000008004a005000450047"));
        QCOMPARE(readBack(bytes).format, ImageFormat::Png);
        QVERIFY(readBack(bytes).dpi == 600);
    }

    void bothNamesNameOneType()
    {
        QCOMPARE(QMetaType::type("Preset"), qMetaTypeId<Preset>());
        QCOMPARE(QMetaType::type("utils::PRESETS"), qMetaTypeId<Preset>());
        // A variant streamed under the second name reads back as a preset.
        Preset p;
        p.kind = 1;
        p.name = QStringLiteral("Mine");
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // Writes by hand what Qt streams for a variant of a custom type: the user type number,
            // a byte saying it is not null, the type's name and the value. Reading finds the type
            // by that name, so data under either name needs both registered.
            out << quint32(QMetaType::User) << qint8(0) << "utils::PRESETS" << p;
        }
        QDataStream in(bytes);
        QVariant v;
        in >> v;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(v.userType(), qMetaTypeId<Preset>());
        QVERIFY(v.value<Preset>() == p);
    }

    void savedPresetSetting()
    {
        // Without this, a preset left by an earlier run would hide the default checked next.
        QSettings().clear();
        QVERIFY(settings::kSavedPreset.value().value<Preset>() == Preset());
        Preset edited;
        edited.kind = 1;
        edited.dpi = 96;
        settings::kSavedPreset.setValue(QVariant::fromValue(edited));
        const QVariant v = settings::kSavedPreset.value();
        // Asked first because value() on another type would quietly give a default preset. kind
        // and dpi differ from the defaults, so such a preset would not pass below either.
        QVERIFY(v.canConvert<Preset>());
        QVERIFY(v.value<Preset>() == edited);
    }
};

VELQUOR_TEST_MAIN(TestPreset)
#include "tst_preset.moc"
