/*
 * Clears the default flags of a dialog's push buttons and takes the Return and Enter presses that
 * reach the dialog. The flags are cleared at installation and again at each show.
 */
#include "returnkeyfilter.h"

#include "defaultbuttons.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

void ReturnKeyFilter::install(QDialog* dialog)
{
    auto* filter = new ReturnKeyFilter(dialog);
    dialog->installEventFilter(filter);
}

ReturnKeyFilter::ReturnKeyFilter(QDialog* dialog)
    : QObject(dialog)
    , dialog(dialog)
{
    widgets::clearDefaultButtons(dialog);
}

bool ReturnKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    // The raw dialog pointer stays valid because the filter is the dialog's child and is deleted
    // with it.
    if (watched != dialog)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        // Also the buttons made since the filter came.
        widgets::clearDefaultButtons(dialog);
        return false;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // Here only when the focused widget left the key unhandled.
        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        // A push button without the default flags ignores Return, so its click has to come from
        // here.
        if (button && button->window() == dialog && button->isVisible() && button->isEnabled())
            button->click();
        // Taken even when nothing was clicked, so QDialog's own handling never runs.
        return true;
    }
    default:
        return false;
    }
}
