/*
 * Checks that a label's whole look is written out again as one style sheet whenever a colour, a
 * width or a font value changes. The tests change a fresh label through its setters, through its
 * properties by name, or through an animation, then compare its complete sheet with the text that
 * sheet() builds. That comparison is exact, down to the double spaces, so the template in sheet()
 * and the one in the label have to change together.
 */
#include "animatedlabel.h"
#include "testmain.h"

#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace {

// Colours are passed as lower-case "#rrggbb": a label given "#83838B" is expected to write
// "#83838b".
QString sheet(const QString& background, int borderWidth, const QString& border, const QString& color, int fontSize,
              int weight)
{
    // Each arg() call fills the lowest-numbered marker still left, so the calls have to follow the
    // order of the markers; the two-string call fills %3 and %4 together.
    return QStringLiteral("QLabel {  background-color: %1;  border: %2px solid %3;  color: %4;  font-size: %5px;  "
                          "font-weight: %6;}")
        .arg(background)
        .arg(borderWidth)
        .arg(border, color)
        .arg(fontSize)
        .arg(weight);
}

using Change = std::function<void(AnimatedLabel&)>;

} // namespace

// Lets a QVariant hold the function, which a test data column needs. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Change)

class AnimatedLabelTest : public QObject
{
    Q_OBJECT

private slots:
    void startsBlackOnWhite()
    {
        // Declared before the label so that it is destroyed after it; the other way round, the
        // parent would try to delete a label that lives on the stack.
        QWidget parent;
        AnimatedLabel label(QStringLiteral("Hint"), &parent);
        QCOMPARE(label.text(), QStringLiteral("Hint"));
        QCOMPARE(label.parentWidget(), &parent);
        QCOMPARE(label.color(), QColor(Qt::black));
        QCOMPARE(label.backgroundColor(), QColor(Qt::white));
        QCOMPARE(label.borderColor(), QColor(Qt::white));
        QCOMPARE(label.borderWidth(), 1);
        QCOMPARE(label.fontSize(), 12);
        QCOMPARE(label.fontWeight(), 600);
        QCOMPARE(label.styleSheet(), sheet("#ffffff", 1, "#ffffff", "#000000", 12, 600));
    }

    // Each row changes one value, so its expected sheet differs from the starting one in a single
    // place.
    void everySetterRestyles_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text colour") << Change([](AnimatedLabel& l) { l.setColor(QColor("#83838B")); })
                                     << sheet("#ffffff", 1, "#ffffff", "#83838b", 12, 600);
        // 171, 211 and 209 are ab, d3 and d1 in hex; the alpha of 40 leaves no trace in the sheet.
        QTest::newRow("background, alpha dropped")
            << Change([](AnimatedLabel& l) { l.setBackgroundColor(QColor(171, 211, 209, 40)); })
            << sheet("#abd3d1", 1, "#ffffff", "#000000", 12, 600);
        QTest::newRow("border colour") << Change([](AnimatedLabel& l) { l.setBorderColor(QColor("#076E6B")); })
                                       << sheet("#ffffff", 1, "#076e6b", "#000000", 12, 600);
        QTest::newRow("border width") << Change([](AnimatedLabel& l) { l.setBorderWidth(2); })
                                      << sheet("#ffffff", 2, "#ffffff", "#000000", 12, 600);
        QTest::newRow("font size") << Change([](AnimatedLabel& l) { l.setFontSize(16); })
                                   << sheet("#ffffff", 1, "#ffffff", "#000000", 16, 600);
        QTest::newRow("font weight") << Change([](AnimatedLabel& l) { l.setFontWeight(400); })
                                     << sheet("#ffffff", 1, "#ffffff", "#000000", 12, 400);
    }

    void everySetterRestyles()
    {
        QFETCH(Change, change);
        QFETCH(QString, expected);
        AnimatedLabel label(QString(), nullptr);
        change(label);
        QCOMPARE(label.styleSheet(), expected);
    }

    void sameValueStillRestyles()
    {
        AnimatedLabel label(QString(), nullptr);
        // Emptied so that only a new restyle can bring the sheet back. 12 is already the font
        // size, so a setter that returned early on an equal value would leave it empty.
        label.setStyleSheet(QString());
        label.setFontSize(12);
        QCOMPARE(label.styleSheet(), sheet("#ffffff", 1, "#ffffff", "#000000", 12, 600));
    }

    void propertiesByName()
    {
        AnimatedLabel label(QString(), nullptr);
        // setProperty() returns true only for a declared property that took the value; an unknown
        // name would become a dynamic property and return false.
        QVERIFY(label.setProperty("color", QColor(Qt::red)));
        QVERIFY(label.setProperty("backgroundColor", QColor(Qt::blue)));
        QVERIFY(label.setProperty("borderColor", QColor(Qt::green)));
        QVERIFY(label.setProperty("borderWidth", 3));
        QVERIFY(label.setProperty("fontSize", 20));
        QCOMPARE(label.styleSheet(), sheet("#0000ff", 3, "#00ff00", "#ff0000", 20, 600));
        QCOMPARE(label.property("fontSize").toInt(), 20);
    }

    // What the handwriting hint does: the colours run to white frame by frame.
    void animationDrivesTheSheet()
    {
        AnimatedLabel label(QString(), nullptr);
        QPropertyAnimation animation(&label, "backgroundColor");
        animation.setDuration(100);
        animation.setStartValue(QColor("#ABD3D1"));
        animation.setEndValue(QColor(Qt::white));
        QStringList seen;
        // The animation writes the property before it emits valueChanged, so the sheet read here
        // already belongs to the current frame.
        connect(&animation, &QVariantAnimation::valueChanged, [&] { seen.append(label.styleSheet()); });
        QSignalSpy finished(&animation, &QAbstractAnimation::finished);
        animation.start();
        QVERIFY(finished.wait(5000));
        QVERIFY(!seen.isEmpty());
        // The first frame must not be white yet, which rules out a jump straight to the end value.
        QVERIFY(!seen.first().contains("background-color: #ffffff;"));
        QCOMPARE(label.styleSheet(), sheet("#ffffff", 1, "#ffffff", "#000000", 12, 600));
    }
};

VELQUOR_TEST_MAIN(AnimatedLabelTest)
#include "tst_animatedlabel.moc"
