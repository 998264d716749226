#pragma once

// Showing a vuza in a main window of the tests and waiting until it is whole.

#include "latexresultdialog.h"
#include "mainwindowgeometry.h"
#include "vuzaviewframe.h"
#include "webviewwrapper.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

// The vuza shown by the main window, fitted, with the window system's
// answers and the window's size requests all taken, and the remembered
// row copied.
inline bool showAndFit(LatexResultDialog& dialog, const QString& id)
{
    auto* view = qobject_cast<VuzaViewFrame*>(dialog.page(mainwindow::VuzaViewPage));
    QSignalSpy sized(view, &VuzaViewFrame::UpdateSize);
    dialog.showVuza(id);
    if (!sized.wait(30000))
        return false;
    const bool done = QTest::qWaitFor(
        [view] {
            return view->hasFormatsReceived() && !view->resultBridge()->isBusy() &&
                   !view->isRestoringRow();
        },
        30000);
    QCoreApplication::sendPostedEvents();
    return done;
}
