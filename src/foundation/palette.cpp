#include "palette.h"

namespace styles {

// Created in this order; ERROR_LIGHT is derived from ERROR_REGULAR, which
// is defined above it in this file.
const QColor BRAND_REGULAR("#065F5C");
const QColor BRAND_HOVER("#076E6B");
const QColor BRAND_ACTIVE("#044A47");
const QColor BRAND_DISABLED("#ABD3D1");
const QColor BRAND_PRESSED("#044A47");
const QColor BRAND_STATUS_TEXT("#044A47");
const QColor BRAND_HIGHLIGHT("#4FD3D3");
const QColor BRAND_ACCENT("#065F5C");
const QColor BRAND_ACCENT_2("#065F5C");
const QColor GREY_LIGHT("#F3F2F7");
const QColor PANEL_BACKGROUND("#F6F6F8");
const QColor GREY_HOVER("#E1E0E5");
const QColor GREY_LIGHT_2("#F3F2F7");
const QColor GREY_LIGHT_3("#F3F2F7");
const QColor TEXT_DARK("#0F0F0F");
const QColor TEXT_MEDIUM("#464647");
const QColor TEXT_GREY("#83838B");
const QColor BORDER_GREY("#C3C2C6");
const QColor ERROR_REGULAR("#C63A42");
const QColor ERROR_HOVER("#DE5864");
const QColor ERROR_ACTIVE("#A02228");
const QColor ERROR_LIGHT(ERROR_REGULAR.lighter(160));
const QColor SEPARATOR("#E8E8EE");

} // namespace styles
