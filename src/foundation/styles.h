#pragma once

#include <QColor>
#include <QString>

class QWidget;

// Ready style sheets filled from the brand palette, and the filler of the
// brand placeholders that the forms' own sheets carry.
namespace styles {

// Replaces "@BRAND_REGULAR@", "@BRAND_REGULAR_A90@", "@BRAND_REGULAR_A30@",
// "@BRAND_ACTIVE@" and "@BRAND_STATUS_TEXT@" in the sheet of the root and of
// every widget below it. Sheets without '@' are left alone.
void applyBrandColors(QWidget* root);
// `sheet` with those placeholders replaced.
QString brandColored(QString sheet);

// "rgba(r, g, b, alpha%)".
QString colorToCssRgba(const QColor& color, int alphaPercent);

QString filledButtonStyle(int fontSize, int paddingH, int paddingV, int radius);
QString toggleButtonStyle();
QString textButtonStyle();
QString segmentButtonStyle(bool left);
QString flatButtonStyle();
// position: 0 first, 1 middle, 2 last segment.
QString segmentedRadioStyle(int position, int indicatorPadding);
QString copyButtonStyle();
QString resultLineEditStyle(bool roundTop, bool roundBottom);
QString tabWidgetStyle();
QString transparentScrollAreaStyle();
QString pillButtonStyle();
QString whiteFlatButtonStyle();
QString plainTextEditStyle();
QString toolButtonStyle();
QString splitterHandleStyle();

// The rule that gives every widget marked with setCodeHolderClass the code
// font, and the marker itself.
QString codeHolderStyleSheet();
void setCodeHolderClass(QWidget* widget);

} // namespace styles
