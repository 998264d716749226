/*
 * Builds the Qt style sheets of the application's widgets from templates and palette colours. Two
 * kinds of placeholder are in use. The templates here carry numbered ones, which the style
 * functions fill through chained arg() calls and return as text for the caller to apply. Sheets
 * already set on widgets may carry named ones such as @BRAND_ACTIVE@, which applyBrandColors()
 * finds by walking a widget tree and brandColored() replaces. The code holder style needs two
 * steps: the sheet from codeHolderStyleSheet() and the property from setCodeHolderClass() on each
 * widget it should match.
 */
#include "styles.h"

#include "palette.h"

#include <QList>
#include <QPair>
#include <QVariant>
#include <QWidget>

namespace styles {

namespace {

// %1 to %3 are the normal, hover and pressed fills, %4 and %5 the disabled fill and text. %6 takes
// a whole font-size rule or nothing, %7 and %8 are the horizontal and vertical padding, %9 is the
// radius. CSS wants vertical padding first, hence %8 before %7.
const char kFilledButton[] =
    "QPushButton {  border: none;  background-color: %1;  color: white;  border-radius: %9px;  %6  font-weight: 600;  padding: %8px %7px;}"
    "QPushButton:hover {  background-color: %2;}"
    "QPushButton:pressed {  background-color: %3;}"
    "QPushButton:disabled {  background-color: %4;  color: %5;}";

const char kToggleButton[] =
    "QPushButton {\t background: white;\t color: black;  border-radius: 3px;  border: 1px solid %3;}"
    "QPushButton:hover {\t background: %2;}"
    "QPushButton:checked {\t background-color: %1;\t color: white;}";

const char kTextButton[] =
    "QPushButton {  border: none;  background: none;  color: %1;  font-size: 13px;}"
    "QPushButton:hover {  background: none;  border: none;  color: %2;}"
    "QPushButton:pressed {  background: none;  border: none;  color: %3;}"
    "QPushButton:disabled {  background: none;  border: none;  color: #D8D8D8;}";

// %2 serves twice, as the border and as the hover fill, so a hovered segment blends with its
// border. %6 rounds the left corners and %7 the right ones.
const char kSegmentButton[] =
    "QPushButton {  background: %1;  border-width: 1px;  border-style: solid;  border-color: %2;  %5;  border-top-left-radius: %6px;  border-bottom-left-radius: %6px;  border-top-right-radius: %7px;  border-bottom-right-radius: %7px;}"
    "QPushButton:hover { background: %2; }"
    "QPushButton:pressed { background: %3; }"
    "QPushButton:disabled { background: %4; }";

const char kFlatButton[] =
    "QPushButton {  border: none;  padding: 5px;}"
    "QPushButton:hover {  background: rgba(125, 130, 156, 20%);  border-width: 1px;  border-style: solid;  border-color: rgba(125, 130, 156, 0.3);  border-radius: 3px;}"
    "QPushButton:pressed {  background: rgba(125, 130, 156, 50%);  border-width: 1px;  border-style: solid;  border-color: rgba(125, 130, 156, 0.3);  border-radius: 3px;}";

// The indicator has no size, so the radio button looks like a plain segment; its right padding is
// what remains to place the text. %10 is read as number ten, not as %1 and a zero, because arg()
// takes up to two digits.
const char kSegmentedRadio[] =
    "QRadioButton {  color: black;  border: 1px solid %1;  background: white;  font-size: 11px;}"
    "QRadioButton::indicator {\t width: 0px;  height: 0px;  background: transparent;  padding-right: %10px;}"
    "QRadioButton:checked {  color: white;  background: qlineargradient(spread:reflect, x1:0, y1:0, x2:0, y2:1, stop:0 %2, stop:0.392045 %3, stop:0.653409 %4, stop:0.982955 %5);}"
    "QRadioButton:hover{  color: white;  background: qlineargradient(spread:reflect, x1:0, y1:0, x2:0, y2:1, stop:0 %6, stop:0.375 %7, stop:0.653409 %8, stop:0.982955 %9);}";

// The end segments leave out their inner border. The middle one keeps both of its own, which
// become the dividing lines; with two borders side by side they would be double.
const char kSegmentedRadioFirst[] =
    "QRadioButton {  border-top-left-radius: 6px;  border-bottom-left-radius: 6px;  border-right: none;}";

const char kSegmentedRadioLast[] =
    "QRadioButton {  border-top-right-radius: 6px;  border-bottom-right-radius: 6px;  border-left: none;}";

const char kCopyButton[] =
    "QPushButton {  background: %1;  border: 1px solid %2;  border-radius: 3px;}"
    "QPushButton:hover {  background: qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:1, stop:0 %3, stop:1 %4);  border-radius: 3px;}"
    "QPushButton:pressed {  background: qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:1, stop:0 %5, stop:1 %6);  border-radius: 3px;}";

// %5 and %8 are the focused fill and selection, %6 and %7 the hovered ones. The last rule repeats
// the focus colours for a row both hovered and focused, so that pointing at the focused row does
// not give it the hover tint.
const char kResultLineEdit[] =
    "QLineEdit {  background-color: white;  font-size: %1pt;  color: rgb(0, 0, 0);  padding-left: 15px;  padding-right: 15px;  selection-background-color: white;  selection-color: rgb(125, 130, 156);  border:1px solid rgba(125, 130, 156, 0.3);  %2  border-top-left-radius: %3px;  border-top-right-radius: %3px;  border-bottom-left-radius: %4px;  border-bottom-right-radius: %4px;}"
    "QLineEdit:hover:hover {  background-color: %6;  color: rgb(0, 0, 0);  selection-background-color: %7;  selection-color: rgb(255, 255, 255);}"
    "QLineEdit:focus {  background-color: %5;  color:rgb(255, 255, 255);  selection-background-color: %8;  selection-color: rgb(255, 255, 255);}"
    "QLineEdit:hover:focus {  background-color: %5;  color: rgb(255, 255, 255);  selection-background-color: %8;  selection-color: rgb(255, 255, 255);}";

// A hovered row is only tinted with the hover colour and keeps its dark text,
// so that it never looks like the focused row, the one just copied, which
// is filled with the brand colour.
constexpr int kResultHoverTintPercent = 15;

// The top edge keeps its height in every state: 1px border and 2px padding normally, 3px border
// and no padding when hovered or selected, so the label does not jump. The selected tab's white
// bottom border and -1px margin cover the pane's line below it, which joins tab and page.
const char kTabWidget[] =
    "QTabWidget:pane {  border: 1px solid rgb(229,230,235);  border-right-width: 0;  border-left-width: 0;  top: -1px;}"
    "QTabBar::tab {  background: #F8F8FA;  color: black;  padding: 2px 12px 2px 12px;  border: 1px solid rgb(229,230,235);}"
    "QTabBar::tab:hover {  border-top: 3px solid %1;  padding-top: 0;}"
    "QTabBar::tab:disabled {  color: #bfbfbf;}"
    "QTabBar::tab:selected {  background: white;  border-top: 3px solid %2;  border-bottom: 2px solid white;  padding-top: 0;  margin-bottom: -1px;}";

// The first rule matches by object name: renaming that widget in its form loses the transparent
// background.
const char kTransparentScrollArea[] =
    "QScrollArea #formattingTabScrollAreaWidgetContents {  background: transparent;}"
    "QScrollArea {  background: transparent;}";

const char kPillButton[] =
    "QPushButton {  border: none;  background-color: %1;  color: black;  border-radius: 8px;  font-weight: 400;  padding: 5px 30px;}"
    "QPushButton:hover {  background-color: %2;}"
    "QPushButton:pressed {  background-color: %3;}"
    "QPushButton:disabled {  background-color: %4;}";

const char kWhiteFlatButton[] =
    "QPushButton {  background: white;  border: none;  padding: 5px;}"
    "QPushButton:hover {  background: rgba(125, 130, 156, 20%);  border-width: 1px;  border-style: solid;  border-color: rgba(125, 130, 156, 0.3);  border-radius: 3px;}"
    "QPushButton:pressed {  background: rgba(125, 130, 156, 50%);  border-width: 1px;  border-style: solid;  border-color: rgba(125, 130, 156, 0.3);  border-radius: 3px;}";

// The line buttons get no height, which leaves only the handle. Its radius of 5px is half the
// bar's 10px width, so its ends are round.
const char kPlainTextEdit[] =
    "QPlainTextEdit {  border: none;  font-size: 13px;}"
    "QScrollBar:vertical {  background-color: white;  width: 10px;  margin: 0;  border: none;}"
    "QScrollBar::handle:vertical {  background-color: %1;  min-height: 5px;  margin: 0;  border-radius:5px;}"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"
    "QScrollBar::up-arrow:vertical, QScrollBar::down-arrow:vertical { background: none; }"
    "QScrollBar::sub-line:vertical { height: 0px; }"
    "QScrollBar::add-line:vertical { height: 0px; }";

const char kToolButton[] =
    "QPushButton, QToolButton {  background: white;  border: none;}"
    "QPushButton:hover, QToolButton:hover {  background: rgba(125, 130, 156, 20%);  border-width: 1px;  border-style: solid;  border-color: rgba(125, 130, 156, 0.3);  border-radius: 3px;}"
    "QPushButton:pressed, QToolButton:pressed {  background: rgba(125, 130, 156, 50%);  border-width: 1px;  border-style: solid;  border-color: rgba(125, 130, 156, 0.3);  border-radius: 3px;}";

const char kSplitterHandle[] =
    "QSplitter::handle {  background-color: qlineargradient(spread:reflect, x1:1, y1:0.017, x2:1, y2:0.46, stop:0 rgba(150, 151, 154, 255), stop:0.751412 rgba(245, 245, 245, 255));}";

// Matches on the dynamic property cssClass instead of a widget type, so any widget can take the
// code font.
const char kCodeHolder[] = "*[cssClass~='%1'] {  font-family: '%2';  font-size: 8pt;}";
const char kCodeHolderClass[] = "codeHolder";

QString name(const QColor& color)
{
    // Gives "#rrggbb", which drops alpha. A translucent colour has to go through colorToCssRgba().
    return color.name();
}

using Placeholders = QList<QPair<QString, QString>>;

const Placeholders& brandPlaceholders()
{
    // Built at the first call and kept, so later colour changes are not seen. The closing @
    // belongs to the name: it keeps @BRAND_REGULAR@ from matching inside @BRAND_REGULAR_A90@, so
    // the order of the list does not matter.
    static const Placeholders placeholders = {
        {"@BRAND_REGULAR@", name(BRAND_REGULAR)},
        {"@BRAND_REGULAR_A90@", colorToCssRgba(BRAND_REGULAR, 90)},
        {"@BRAND_REGULAR_A30@", colorToCssRgba(BRAND_REGULAR, 30)},
        {"@BRAND_ACTIVE@", name(BRAND_ACTIVE)},
        {"@BRAND_STATUS_TEXT@", name(BRAND_STATUS_TEXT)},
    };
    return placeholders;
}

} // namespace

QString brandColored(QString sheet)
{
    if (!sheet.contains(QLatin1Char('@')))
        return sheet;
    for (const auto& placeholder : brandPlaceholders())
        sheet.replace(placeholder.first, placeholder.second, Qt::CaseSensitive);
    return sheet;
}

void applyBrandColors(QWidget* root)
{
    if (!root)
        return;
    // findChildren() returns descendants at every depth but not the root itself, so the root is
    // put in first. Widgets added to the tree after this call are not covered.
    QList<QWidget*> widgets{root};
    widgets += root->findChildren<QWidget*>();
    for (QWidget* widget : qAsConst(widgets)) {
        const QString sheet = widget->styleSheet();
        // Setting a sheet makes Qt restyle the widget and its children, so sheets without a
        // placeholder are left alone.
        if (sheet.contains(QLatin1Char('@')))
            widget->setStyleSheet(brandColored(sheet));
    }
}

QString colorToCssRgba(const QColor& color, int alphaPercent)
{
    // The last % stays as the CSS percent sign: alpha 30 ends in "30%)". As no digit follows it, a
    // later arg() on a sheet holding this text does not take it for a placeholder.
    return QStringLiteral("rgba(%1, %2, %3, %4%)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(alphaPercent);
}

QString filledButtonStyle(int fontSize, int paddingH, int paddingV, int radius)
{
    // -1 means no font-size rule, which leaves the widget's own size; 14 gives "font-size: 14px;".
    const QString fontRule = fontSize == -1 ? QString() : QStringLiteral("font-size: %1px;").arg(fontSize);
    // Each arg() fills the lowest number still present, wherever it stands in the text, so the
    // calls must follow the numbers. Leaving one out shifts all later values by one place.
    return QString(kFilledButton)
        .arg(name(BRAND_REGULAR))
        .arg(name(BRAND_HOVER))
        .arg(name(BRAND_ACTIVE))
        .arg(name(BRAND_DISABLED))
        .arg(name(GREY_LIGHT))
        .arg(fontRule)
        .arg(paddingH)
        .arg(paddingV)
        .arg(radius);
}

QString toggleButtonStyle()
{
    return QString(kToggleButton).arg(name(BRAND_REGULAR)).arg(name(GREY_HOVER)).arg(name(BORDER_GREY));
}

QString textButtonStyle()
{
    return QString(kTextButton).arg(name(TEXT_GREY)).arg(name(BRAND_REGULAR)).arg(name(BRAND_PRESSED));
}

QString segmentButtonStyle(bool left)
{
    // lighter(180) multiplies the brightness by 1.8, so a smaller factor is darker: 160 for hover,
    // 150 for pressed, and 190, the palest, for disabled. The right segment has no left border, so
    // the pair shares one line, and each segment is rounded by 3px on its outer side only.
    return QString(kSegmentButton)
        .arg(name(TEXT_GREY.lighter(180)))
        .arg(name(TEXT_GREY.lighter(160)))
        .arg(name(TEXT_GREY.lighter(150)))
        .arg(name(TEXT_GREY.lighter(190)))
        .arg(left ? QString() : QStringLiteral("border-left: none;"))
        .arg(left ? 3 : 0)
        .arg(left ? 0 : 3);
}

QString flatButtonStyle()
{
    return QString(kFlatButton);
}

QString segmentedRadioStyle(int position, int indicatorPadding)
{
    QString sheet = QString(kSegmentedRadio)
                        .arg(name(TEXT_GREY.lighter(150)))
                        .arg(name(BRAND_REGULAR))
                        .arg(name(BRAND_REGULAR.darker(105)))
                        .arg(name(BRAND_REGULAR.darker(115)))
                        .arg(name(BRAND_REGULAR.darker(120)))
                        .arg(name(BRAND_HOVER))
                        .arg(name(BRAND_HOVER.darker(105)))
                        .arg(name(BRAND_HOVER.darker(115)))
                        .arg(name(BRAND_HOVER.darker(120)))
                        .arg(indicatorPadding);
    // Positions 0 and 2 are the ends of a group of three; any other value gets square corners and
    // both side borders. The extra rule must come after the base sheet, as the later of two
    // equally specific rules wins.
    if (position == 0)
        sheet += QLatin1String(kSegmentedRadioFirst);
    else if (position == 2)
        sheet += QLatin1String(kSegmentedRadioLast);
    return sheet;
}

QString copyButtonStyle()
{
    return QString(kCopyButton)
        .arg(QStringLiteral("white"))
        .arg(name(GREY_LIGHT.darker(130)))
        .arg(name(GREY_LIGHT.darker(110)))
        .arg(QStringLiteral("white"))
        .arg(name(GREY_LIGHT.darker(120)))
        .arg(name(GREY_LIGHT.darker(110)));
}

QString resultLineEditStyle(bool roundTop, bool roundBottom)
{
    // For rows stacked into one block: a row without a rounded bottom drops its bottom border, and
    // the top border of the row below draws the line. A single row passes true twice and gets 10px
    // corners all round and a full border.
    return QString(kResultLineEdit)
        .arg(8)
        .arg(roundBottom ? QString() : QStringLiteral("border-bottom: none;"))
        .arg(roundTop ? 10 : 0)
        .arg(roundBottom ? 10 : 0)
        .arg(name(BRAND_REGULAR))
        .arg(colorToCssRgba(BRAND_HOVER, kResultHoverTintPercent))
        .arg(name(BRAND_HIGHLIGHT))
        .arg(name(BRAND_REGULAR));
}

QString tabWidgetStyle()
{
    return QString(kTabWidget).arg(name(BRAND_HIGHLIGHT)).arg(name(BRAND_REGULAR));
}

QString transparentScrollAreaStyle()
{
    return QString(kTransparentScrollArea);
}

QString pillButtonStyle()
{
    // The lower the factor the darker the grey: 150 at rest, 140 hovered, 120 pressed, 160
    // disabled.
    return QString(kPillButton)
        .arg(name(TEXT_GREY.lighter(150)))
        .arg(name(TEXT_GREY.lighter(140)))
        .arg(name(TEXT_GREY.lighter(120)))
        .arg(name(TEXT_GREY.lighter(160)));
}

QString whiteFlatButtonStyle()
{
    return QString(kWhiteFlatButton);
}

QString plainTextEditStyle()
{
    return QString(kPlainTextEdit).arg(name(BORDER_GREY));
}

QString toolButtonStyle()
{
    return QString(kToolButton);
}

QString splitterHandleStyle()
{
    return QString(kSplitterHandle);
}

QString codeHolderStyleSheet()
{
    // The two-argument arg() fills both placeholders in one pass, so neither text is searched for
    // the other's number.
    return QString(kCodeHolder).arg(QLatin1String(kCodeHolderClass), QStringLiteral("Inconsolata"));
}

void setCodeHolderClass(QWidget* widget)
{
    // Qt does not restyle a widget when a dynamic property changes, so set this before the sheet
    // is applied. A null widget is ignored.
    if (widget)
        widget->setProperty("cssClass", QLatin1String(kCodeHolderClass));
}

} // namespace styles
