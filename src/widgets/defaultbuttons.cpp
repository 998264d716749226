/*
 * Strips both default flags from the push buttons in a widget tree; buttons added later need
 * another call.
 */
#include "defaultbuttons.h"

#include <QPushButton>

namespace widgets {

void clearDefaultButtons(QWidget* root)
{
    if (!root)
        return;
    QList<QPushButton*> buttons = root->findChildren<QPushButton*>();
    // findChildren does not return the root itself.
    if (auto* button = qobject_cast<QPushButton*>(root))
        buttons.append(button);
    for (QPushButton* button : qAsConst(buttons)) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

} // namespace widgets
