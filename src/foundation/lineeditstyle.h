#pragma once

#include <QString>

class QWidget;

// The look of the sign-in and multi-factor fields.
namespace utils {

// The field's sheet, with the brand colour as the focused border.
QString lineEditStyle();
// The field's sheet while it shows an error.
QString lineEditErrorStyle();
// Puts a 16 x 16 picture at the left inside the field (the sheets leave 35
// pixels of padding for it).
void addLineEditIcon(QWidget* field, const QString& pixmapPath);

} // namespace utils
