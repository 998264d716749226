#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

// Makes a shown window the active one, so that its shortcuts answer and its
// focus widget takes typed keys. Without a window manager the X server
// refuses a focus request whose time is older than the last focus change
// (a window of an earlier test closing may have made one), so when the
// request is not answered, the application is told directly.
inline bool activateWindowForKeys(QWidget* window, int timeoutMs = 2000)
{
    window->activateWindow();
    if (QTest::qWaitForWindowActive(window, timeoutMs))
        return true;
    QApplication::setActiveWindow(window);
    return window->isActiveWindow();
}
