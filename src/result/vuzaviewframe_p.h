#pragma once

// What the vuza view's implementation files share: the tag of their log
// lines and two helpers. Private to the vuzaviewframe*.cpp files.

#include <QString>

class QLayout;

namespace vuzaviewframe {

inline constexpr char kTag[] = "[VuzaViewFrame]";

// Empties a layout: its widgets are deleted, nested layouts emptied and deleted.
void emptyLayout(QLayout* layout);

QString downloadLocation();

} // namespace vuzaviewframe
