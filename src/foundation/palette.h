#pragma once

#include <QColor>

// The brand palette. The colours are made once at program start; in style
// sheets a colour is written as its name ("#065f5c").
namespace styles {

extern const QColor BRAND_REGULAR;
extern const QColor BRAND_HOVER;
extern const QColor BRAND_ACTIVE;
extern const QColor BRAND_DISABLED;
extern const QColor BRAND_PRESSED;
extern const QColor BRAND_STATUS_TEXT;
extern const QColor BRAND_HIGHLIGHT;
extern const QColor BRAND_ACCENT;
extern const QColor BRAND_ACCENT_2;
extern const QColor GREY_LIGHT;
extern const QColor PANEL_BACKGROUND;
extern const QColor GREY_HOVER;
extern const QColor GREY_LIGHT_2;
extern const QColor GREY_LIGHT_3;
extern const QColor TEXT_DARK;
extern const QColor TEXT_MEDIUM;
extern const QColor TEXT_GREY;
extern const QColor BORDER_GREY;
extern const QColor ERROR_REGULAR;
extern const QColor ERROR_HOVER;
extern const QColor ERROR_ACTIVE;
extern const QColor ERROR_LIGHT;
extern const QColor SEPARATOR;

} // namespace styles
