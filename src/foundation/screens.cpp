/*
 * Finds a widget's screen and hands out its rectangles. Both geometry functions go through
 * screenOf, so either can open the message box and request the quit.
 */
#include "screens.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace utils {

QScreen* screenOf(QWidget* widget)
{
    QScreen* screen = nullptr;
    if (widget) {
        if (QWindow* window = widget->window()->windowHandle())
            screen = window->screen();
        // A window without a native handle yet leaves the screen null here.
        if (!screen)
            screen = widget->screen();
    }
    if (!screen) {
        QMessageBox::critical(nullptr, QCoreApplication::applicationName(),
                              QCoreApplication::translate("utils", "Sorry! Can't find the desktop"), QMessageBox::Ok);
        // The quit only ends the event loop later, so control returns and callers still get null.
        QCoreApplication::quit();
    }
    return screen;
}

QRect screenGeometry(QWidget* widget)
{
    QScreen* screen = screenOf(widget);
    return screen ? screen->geometry() : QRect();
}

QRect availableScreenGeometry(QWidget* widget)
{
    QScreen* screen = screenOf(widget);
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace utils
