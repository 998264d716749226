#pragma once

#include <QRect>

class QScreen;
class QWidget;

// The screen a widget is on.
namespace utils {

// The widget's screen. Without one the user is told ("Sorry! Can't find the
// desktop"), the application is asked to quit, and the result is null.
QScreen* screenOf(QWidget* widget);
// The geometry and the available geometry of that screen; an empty
// rectangle at the origin when there is none.
QRect screenGeometry(QWidget* widget);
QRect availableScreenGeometry(QWidget* widget);

} // namespace utils
