/*
 * Recognises the save key by comparing the whole modifier set, so one extra modifier makes it
 * fail.
 */
#include "pageshortcuts.h"

#include <QKeyEvent>

namespace pageshortcuts {

bool isSaveKey(const QKeyEvent* event)
{
    if (event->key() != Qt::Key_Return)
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    return modifiers == Qt::ShiftModifier || modifiers == Qt::ControlModifier;
}

} // namespace pageshortcuts
