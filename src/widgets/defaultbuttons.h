#pragma once

class QWidget;

// In a dialog every push button is "auto default": the one with the focus,
// or else the first in the focus chain when the dialog shows, is its
// default button, which Return clicks when a field leaves the key unused.
// Windows whose fields take Return (a chat or search field) have none.
namespace widgets {

// Makes no push button of `root` or below it a default or auto-default one.
void clearDefaultButtons(QWidget* root);

} // namespace widgets
