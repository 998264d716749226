/*
 * Pins the colours and style sheet strings that the styles functions produce, and the replacement
 * of colour placeholders in a widget tree. Most sheets are compared as exact text, spaces and tabs
 * included, so a harmless-looking reformatting of a sheet fails here. Others are checked by
 * fragments, where a parameter changes only part of the text. The expected strings mix literal hex
 * values with names computed from palette colours, so changing a palette colour such as
 * BRAND_REGULAR means updating its row in the palette table and the literals in the sheets that
 * use it.
 */
#include "testmain.h"

#include "palette.h"
#include "styles.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

class TestStyles : public QObject
{
    Q_OBJECT

private slots:
    void paletteNames_data();
    void paletteNames();
    void colorToCssRgba();
    void applyBrandColorsFillsEveryPlaceholder();
    void applyBrandColorsLeavesSheetsWithoutAt();
    void filledButtonGolden();
    void filledButtonWithoutFontSize();
    void segmentButtonSides();
    void segmentedRadioPositions();
    void goldensOfFixedSheets_data();
    void goldensOfFixedSheets();
    void resultLineEditCorners_data();
    void resultLineEditCorners();
    void codeHolder();
};

// Expected names are in lower case because QColor::name() returns #rrggbb that way. Several
// constants share one value, for example BRAND_ACTIVE, BRAND_PRESSED and BRAND_STATUS_TEXT, yet
// each has its own row, so changing one of them alone is noticed.
void TestStyles::paletteNames_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("name");
    QTest::newRow("BRAND_REGULAR") << styles::BRAND_REGULAR << "#065f5c";
    QTest::newRow("BRAND_HOVER") << styles::BRAND_HOVER << "#076e6b";
    QTest::newRow("BRAND_ACTIVE") << styles::BRAND_ACTIVE << "#044a47";
    QTest::newRow("BRAND_DISABLED") << styles::BRAND_DISABLED << "#abd3d1";
    QTest::newRow("BRAND_PRESSED") << styles::BRAND_PRESSED << "#044a47";
    QTest::newRow("BRAND_STATUS_TEXT") << styles::BRAND_STATUS_TEXT << "#044a47";
    QTest::newRow("BRAND_HIGHLIGHT") << styles::BRAND_HIGHLIGHT << "#4fd3d3";
    QTest::newRow("BRAND_ACCENT") << styles::BRAND_ACCENT << "#065f5c";
    QTest::newRow("BRAND_ACCENT_2") << styles::BRAND_ACCENT_2 << "#065f5c";
    QTest::newRow("GREY_LIGHT") << styles::GREY_LIGHT << "#f3f2f7";
    QTest::newRow("PANEL_BACKGROUND") << styles::PANEL_BACKGROUND << "#f6f6f8";
    QTest::newRow("GREY_HOVER") << styles::GREY_HOVER << "#e1e0e5";
    QTest::newRow("GREY_LIGHT_2") << styles::GREY_LIGHT_2 << "#f3f2f7";
    QTest::newRow("GREY_LIGHT_3") << styles::GREY_LIGHT_3 << "#f3f2f7";
    QTest::newRow("TEXT_DARK") << styles::TEXT_DARK << "#0f0f0f";
    QTest::newRow("TEXT_MEDIUM") << styles::TEXT_MEDIUM << "#464647";
    QTest::newRow("TEXT_GREY") << styles::TEXT_GREY << "#83838b";
    QTest::newRow("BORDER_GREY") << styles::BORDER_GREY << "#c3c2c6";
    QTest::newRow("ERROR_REGULAR") << styles::ERROR_REGULAR << "#c63a42";
    QTest::newRow("ERROR_HOVER") << styles::ERROR_HOVER << "#de5864";
    QTest::newRow("ERROR_ACTIVE") << styles::ERROR_ACTIVE << "#a02228";
    // Derived from the same base as ERROR_REGULAR: lighter(160) multiplies the HSV value by 1.6,
    // and the result is computed here instead of being written out as hex.
    QTest::newRow("ERROR_LIGHT") << styles::ERROR_LIGHT << QColor("#C63A42").lighter(160).name();
    QTest::newRow("SEPARATOR") << styles::SEPARATOR << "#e8e8ee";
}

void TestStyles::paletteNames()
{
    QFETCH(QColor, color);
    QFETCH(QString, name);
    // An invalid QColor still has a name, #000000, so validity is checked on its own before the
    // names are compared.
    QVERIFY(color.isValid());
    QCOMPARE(color.name(), name);
}

void TestStyles::colorToCssRgba()
{
    // The channels are written in decimal and the alpha as a percentage: #065f5c is 6, 95, 92, and
    // 90 is passed on as 90%.
    QCOMPARE(styles::colorToCssRgba(styles::BRAND_REGULAR, 90), QString("rgba(6, 95, 92, 90%)"));
    // Zero alpha must still be written out as 0%, not dropped.
    QCOMPARE(styles::colorToCssRgba(QColor(255, 0, 10), 0), QString("rgba(255, 0, 10, 0%)"));
}

void TestStyles::applyBrandColorsFillsEveryPlaceholder()
{
    // The root lives on the stack and owns the widgets created with new below, directly or through
    // inner, so they are deleted with it.
    QWidget root;
    // The root's own sheet is converted as well as those of its descendants. The suffix _A90 asks
    // for the colour at 90% alpha in rgba() form, while a name without a suffix becomes plain hex.
    root.setStyleSheet("QWidget { background: @BRAND_REGULAR_A90@; }");
    auto* inner = new QWidget(&root);
    auto* label = new QLabel(inner); // a grandchild is reached too
    label->setStyleSheet("color: @BRAND_REGULAR@;");
    auto* button = new QPushButton(&root);
    // Covers several placeholders in one sheet. In d two of them touch, so the closing @ of the
    // first must not be taken as the opening @ of the second. In e the lower-case name is no
    // placeholder, since matching is case-sensitive, and it stays as it is.
    button->setStyleSheet("a: @BRAND_REGULAR_A30@; b: @BRAND_ACTIVE@; c: @BRAND_STATUS_TEXT@; d: @BRAND_REGULAR@@BRAND_REGULAR@; "
                          "e: @brand_regular@;");

    styles::applyBrandColors(&root);

    QCOMPARE(root.styleSheet(), QString("QWidget { background: rgba(6, 95, 92, 90%); }"));
    QCOMPARE(label->styleSheet(), QString("color: #065f5c;"));
    QCOMPARE(button->styleSheet(), QString("a: rgba(6, 95, 92, 30%); b: #044a47; c: #044a47; d: #065f5c#065f5c; "
                                           "e: @brand_regular@;"));
}

void TestStyles::applyBrandColorsLeavesSheetsWithoutAt()
{
    // A widget whose sheet is set again gets a StyleChange event; one without
    // '@' must not, one with an unknown placeholder is set again unchanged.
    class Counting : public QWidget
    {
    public:
        // Counts style changes since the last reset to zero; the test reads and clears it
        // directly.
        int styleChanges = 0;

    protected:
        void changeEvent(QEvent* event) override
        {
            if (event->type() == QEvent::StyleChange)
                ++styleChanges;
            // Passes the event on so that QWidget still does its own handling; the override only
            // observes.
            QWidget::changeEvent(event);
        }
    };
    QWidget root;
    // Counting declares no constructor that takes a parent, so it is created bare and then handed
    // to the root, which owns it from then on.
    auto* plain = new Counting;
    plain->setParent(&root);
    plain->setStyleSheet("color: red;");
    auto* unknown = new Counting;
    unknown->setParent(&root);
    unknown->setStyleSheet("color: @UNKNOWN@;");
    root.show(); // style changes reach polished widgets only
    // Exposure depends on the window system, so the test waits for it and fails on a timeout
    // instead of going on with widgets that may not be polished.
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    // Setting the sheets and showing the window may already have raised the counters. They are
    // cleared so that only events caused by applyBrandColors are counted.
    plain->styleChanges = 0;
    unknown->styleChanges = 0;

    styles::applyBrandColors(&root);

    QCOMPARE(plain->styleChanges, 0);
    QCOMPARE(plain->styleSheet(), QString("color: red;"));
    // Shows that the counter works and the children are visited, without which the zero for plain
    // would prove little. The exact number of events is left open.
    QVERIFY(unknown->styleChanges > 0);
    QCOMPARE(unknown->styleSheet(), QString("color: @UNKNOWN@;"));
    styles::applyBrandColors(nullptr); // no root, nothing to do
}

void TestStyles::filledButtonGolden()
{
    // The arguments are font size, horizontal padding, vertical padding and corner radius. Note
    // the order: 30 comes before 5 in the call, but CSS puts the vertical value first, giving
    // padding: 5px 30px.
    QCOMPARE(styles::filledButtonStyle(16, 30, 5, 8),
             QString("QPushButton {  border: none;  background-color: #065f5c;  color: white;  border-radius: 8px;  "
                     "font-size: 16px;  font-weight: 600;  padding: 5px 30px;}"
                     "QPushButton:hover {  background-color: #076e6b;}"
                     "QPushButton:pressed {  background-color: #044a47;}"
                     "QPushButton:disabled {  background-color: #abd3d1;  color: #f3f2f7;}"));
}

void TestStyles::filledButtonWithoutFontSize()
{
    // A font size of -1 leaves out the whole font-size declaration, so the button keeps the size
    // it gets from elsewhere. The empty slot shows as four spaces between border-radius and
    // font-weight.
    const QString sheet = styles::filledButtonStyle(-1, 30, 5, 8);
    QVERIFY(sheet.contains("border-radius: 8px;    font-weight: 600;"));
    QVERIFY(!sheet.contains("font-size"));
    // Four different numbers make swapped arguments visible: 14 is the font size, 8 and 2 the
    // paddings, 6 the radius.
    QVERIFY(styles::filledButtonStyle(14, 8, 2, 6).contains("border-radius: 6px;  font-size: 14px;  font-weight: 600;  padding: 2px 8px;}"));
}

void TestStyles::segmentButtonSides()
{
    // False means the right-hand button of a pair. It drops its left border, so the shared edge is
    // drawn once by its neighbour, and rounds only its outer corners.
    const QString right = styles::segmentButtonStyle(false);
    // The declaration brings its own semicolon and the template adds another, hence the two in a
    // row.
    QVERIFY(right.contains("border-left: none;;"));
    QVERIFY(right.contains("border-top-left-radius: 0px;  border-bottom-left-radius: 0px;  "
                           "border-top-right-radius: 3px;  border-bottom-right-radius: 3px;"));
    const QString left = styles::segmentButtonStyle(true);
    // For the left button the border slot is empty, which leaves a lone semicolon after
    // border-color. The greys are computed with lighter() from TEXT_GREY, so these checks follow a
    // change of that colour.
    QVERIFY(left.contains(QString("border-color: %1;  ;  border-top-left-radius: 3px;")
                              .arg(styles::TEXT_GREY.lighter(160).name())));
    QVERIFY(left.contains("border-top-right-radius: 0px;"));
    QVERIFY(left.startsWith(QString("QPushButton {  background: %1;").arg(styles::TEXT_GREY.lighter(180).name())));
    QVERIFY(left.endsWith(QString("QPushButton:disabled { background: %1; }").arg(styles::TEXT_GREY.lighter(190).name())));
}

void TestStyles::segmentedRadioPositions()
{
    // The first argument is the position, 0 for first, 1 for middle and 2 for last; the second is
    // the right padding in pixels.
    const QString middle = styles::segmentedRadioStyle(1, 4);
    QVERIFY(middle.endsWith("stop:0.982955 " + styles::BRAND_HOVER.darker(120).name() + ");}"));
    QVERIFY(middle.contains("padding-right: 4px;}"));
    QVERIFY(middle.contains("stop:0 #065f5c, stop:0.392045 " + styles::BRAND_REGULAR.darker(105).name()));
    // A remaining % would mean an argument slot such as %1 was not filled. This works as long as
    // the sheet uses no percentages of its own.
    QVERIFY(!middle.contains("%"));
    // First and last are the middle sheet plus one more rule. That rule has to come at the end:
    // between selectors of equal weight the later one wins, so it overrides the corners and the
    // border set before it.
    QCOMPARE(styles::segmentedRadioStyle(0, 2),
             styles::segmentedRadioStyle(1, 2)
                 + "QRadioButton {  border-top-left-radius: 6px;  border-bottom-left-radius: 6px;  border-right: none;}");
    QCOMPARE(styles::segmentedRadioStyle(2, 19),
             styles::segmentedRadioStyle(1, 19)
                 + "QRadioButton {  border-top-right-radius: 6px;  border-bottom-right-radius: 6px;  border-left: none;}");
}

// Holds whole sheets from functions without arguments, each next to its full expected text. The
// sheets are built while the table is filled, and the test slot only compares the two columns.
void TestStyles::goldensOfFixedSheets_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("expected");
    // The tabs before some declarations are part of the expected text and must match too.
    QTest::newRow("toggle") << styles::toggleButtonStyle()
                            << "QPushButton {\t background: white;\t color: black;  border-radius: 3px;  border: 1px solid #c3c2c6;}"
                               "QPushButton:hover {\t background: #e1e0e5;}"
                               "QPushButton:checked {\t background-color: #065f5c;\t color: white;}";
    QTest::newRow("text") << styles::textButtonStyle()
                          << "QPushButton {  border: none;  background: none;  color: #83838b;  font-size: 13px;}"
                             "QPushButton:hover {  background: none;  border: none;  color: #065f5c;}"
                             "QPushButton:pressed {  background: none;  border: none;  color: #044a47;}"
                             "QPushButton:disabled {  background: none;  border: none;  color: #D8D8D8;}";
    QTest::newRow("tab") << styles::tabWidgetStyle()
                         << "QTabWidget:pane {  border: 1px solid rgb(229,230,235);  border-right-width: 0;  border-left-width: 0;  top: -1px;}"
                            "QTabBar::tab {  background: #F8F8FA;  color: black;  padding: 2px 12px 2px 12px;  border: 1px solid rgb(229,230,235);}"
                            "QTabBar::tab:hover {  border-top: 3px solid #4fd3d3;  padding-top: 0;}"
                            "QTabBar::tab:disabled {  color: #bfbfbf;}"
                            "QTabBar::tab:selected {  background: white;  border-top: 3px solid #065f5c;  border-bottom: 2px solid white;  padding-top: 0;  margin-bottom: -1px;}";
    QTest::newRow("flat") << styles::flatButtonStyle()
                          << "QPushButton {  border: none;  padding: 5px;}"
                             "QPushButton:hover {  background: rgba(125, 130, 156, 20%);  border-width: 1px;  border-style: solid;  border-color: rgba(125, 130, 156, 0.3);  border-radius: 3px;}"
                             "QPushButton:pressed {  background: rgba(125, 130, 156, 50%);  border-width: 1px;  border-style: solid;  border-color: rgba(125, 130, 156, 0.3);  border-radius: 3px;}";
    QTest::newRow("scroll area") << styles::transparentScrollAreaStyle()
                                 << "QScrollArea #formattingTabScrollAreaWidgetContents {  background: transparent;}QScrollArea {  background: transparent;}";
    QTest::newRow("plain text edit") << styles::plainTextEditStyle()
                                     << "QPlainTextEdit {  border: none;  font-size: 13px;}"
                                        "QScrollBar:vertical {  background-color: white;  width: 10px;  margin: 0;  border: none;}"
                                        "QScrollBar::handle:vertical {  background-color: #c3c2c6;  min-height: 5px;  margin: 0;  border-radius:5px;}"
                                        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"
                                        "QScrollBar::up-arrow:vertical, QScrollBar::down-arrow:vertical { background: none; }"
                                        "QScrollBar::sub-line:vertical { height: 0px; }"
                                        "QScrollBar::add-line:vertical { height: 0px; }";
    QTest::newRow("splitter") << styles::splitterHandleStyle()
                              << "QSplitter::handle {  background-color: qlineargradient(spread:reflect, x1:1, y1:0.017, x2:1, y2:0.46, "
                                 "stop:0 rgba(150, 151, 154, 255), stop:0.751412 rgba(245, 245, 245, 255));}";
    // The four shades are computed from TEXT_GREY. A smaller lighter() factor is darker, so the
    // button goes from 150 at rest to 140 on hover and 120 when pressed, and to 160 when disabled.
    QTest::newRow("pill") << styles::pillButtonStyle()
                          << QString("QPushButton {  border: none;  background-color: %1;  color: black;  border-radius: 8px;  font-weight: 400;  padding: 5px 30px;}"
                                     "QPushButton:hover {  background-color: %2;}QPushButton:pressed {  background-color: %3;}"
                                     "QPushButton:disabled {  background-color: %4;}")
                                 .arg(styles::TEXT_GREY.lighter(150).name(), styles::TEXT_GREY.lighter(140).name(),
                                      styles::TEXT_GREY.lighter(120).name(), styles::TEXT_GREY.lighter(160).name());
    // %2 occurs twice: it starts the hover gradient and ends the pressed one. The multi-argument
    // arg() fills both places in one pass.
    QTest::newRow("copy") << styles::copyButtonStyle()
                          << QString("QPushButton {  background: white;  border: 1px solid %1;  border-radius: 3px;}"
                                     "QPushButton:hover {  background: qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:1, stop:0 %2, stop:1 white);  border-radius: 3px;}"
                                     "QPushButton:pressed {  background: qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:1, stop:0 %3, stop:1 %2);  border-radius: 3px;}")
                                 .arg(styles::GREY_LIGHT.darker(130).name(), styles::GREY_LIGHT.darker(110).name(),
                                      styles::GREY_LIGHT.darker(120).name());
    // Expected to be the flat sheet with a white background added to its base rule. The hover and
    // pressed rules do not match the search text, because a colon follows QPushButton there, so
    // they stay the same.
    QTest::newRow("white flat") << styles::whiteFlatButtonStyle() << styles::flatButtonStyle().replace(
        "QPushButton {  border: none;", "QPushButton {  background: white;  border: none;");
    // Only the start of this sheet is pinned, so it is checked here and not as a row, since rows
    // compare complete sheets.
    QVERIFY(styles::toolButtonStyle().startsWith("QPushButton, QToolButton {  background: white;  border: none;}"));
}

void TestStyles::goldensOfFixedSheets()
{
    QFETCH(QString, sheet);
    QFETCH(QString, expected);
    QCOMPARE(sheet, expected);
}

// Rows stand for the place of a line edit in a vertical stack. A rounded end gets 10px corners, a
// joined end 0px. Without a rounded bottom the bottom border is dropped as well, so that the line
// between two neighbours is not drawn twice.
void TestStyles::resultLineEditCorners_data()
{
    QTest::addColumn<bool>("roundTop");
    QTest::addColumn<bool>("roundBottom");
    QTest::addColumn<QString>("corners");
    QTest::newRow("first") << true << false
                           << "border:1px solid rgba(125, 130, 156, 0.3);  border-bottom: none;  border-top-left-radius: 10px;  "
                              "border-top-right-radius: 10px;  border-bottom-left-radius: 0px;  border-bottom-right-radius: 0px;}";
    QTest::newRow("middle") << false << false
                            << "0.3);  border-bottom: none;  border-top-left-radius: 0px;  border-top-right-radius: 0px;  "
                               "border-bottom-left-radius: 0px;";
    // With roundBottom set, nothing replaces border-bottom: none, and the empty slot leaves four
    // spaces after 0.3);.
    QTest::newRow("last") << false << true
                          << "0.3);    border-top-left-radius: 0px;  border-top-right-radius: 0px;  border-bottom-left-radius: 10px;";
    QTest::newRow("single") << true << true << "0.3);    border-top-left-radius: 10px;  border-top-right-radius: 10px;  "
                                               "border-bottom-left-radius: 10px;  border-bottom-right-radius: 10px;}";
}

void TestStyles::resultLineEditCorners()
{
    QFETCH(bool, roundTop);
    QFETCH(bool, roundBottom);
    QFETCH(QString, corners);
    const QString sheet = styles::resultLineEditStyle(roundTop, roundBottom);
    // A failed contains() shows only the expression, so the whole sheet is printed to let the
    // difference be found.
    QVERIFY2(sheet.contains(corners), qPrintable(sheet));
    QVERIFY(sheet.startsWith("QLineEdit {  background-color: white;  font-size: 8pt;"));
    // The background is BRAND_HOVER in decimal, #076e6b being 7, 110, 107, at 15% alpha.
    QVERIFY(sheet.contains("QLineEdit:hover:hover {  background-color: rgba(7, 110, 107, 15%);  color: rgb(0, 0, 0);  "
                           "selection-background-color: #4fd3d3;"));
    QVERIFY(sheet.contains("QLineEdit:focus {  background-color: #065f5c;  color:rgb(255, 255, 255);  selection-background-color: #065f5c;"));
    // This rule must stay last. Two pseudo-states outweigh the single one in QLineEdit:focus, so
    // hover:hover would otherwise recolour a focused field under the mouse; hover:focus has equal
    // weight and wins by coming later.
    QVERIFY(sheet.endsWith("QLineEdit:hover:focus {  background-color: #065f5c;  color: rgb(255, 255, 255);  "
                           "selection-background-color: #065f5c;  selection-color: rgb(255, 255, 255);}"));
}

void TestStyles::codeHolder()
{
    QCOMPARE(styles::codeHolderStyleSheet(),
             QString("*[cssClass~='codeHolder'] {  font-family: 'Inconsolata';  font-size: 8pt;}"));
    // The sheet selects widgets by the dynamic property cssClass containing the word codeHolder.
    // The setter must write the same property name and value, or the font rule matches nothing.
    QLabel label;
    styles::setCodeHolderClass(&label);
    QCOMPARE(label.property("cssClass").toString(), QString("codeHolder"));
}

VELQUOR_TEST_MAIN(TestStyles)
#include "tst_styles.moc"
