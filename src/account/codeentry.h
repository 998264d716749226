#pragma once

#include <QList>
#include <QString>

class QLineEdit;

// The six one-character boxes of the multi-factor code pages.
namespace codeentry {

// The boxes' texts joined in order.
QString enteredCode(const QList<QLineEdit*>& boxes);
// Exactly six characters, whatever they are.
bool isComplete(const QList<QLineEdit*>& boxes);

// A box's text was edited by the user into `text`: its characters go one
// per box from that box on (what does not fit after the sixth box is
// dropped), and the box after the last one written gets the focus with its
// text selected (the sixth keeps it). An empty text changes nothing.
void spreadEdit(const QList<QLineEdit*>& boxes, int index, const QString& text);

// Gives the box the focus with its text selected.
void focusBox(QLineEdit* box);

// A key typed or a text pasted into a box that holds a character replaces
// that character, wherever the caret stands (the edit then spreads from
// there as any other). The boxes keep this for their lifetime.
void replaceOnTyping(const QList<QLineEdit*>& boxes);

// After a code was refused: every box's text selected, and the first box
// given the focus, so that the code is typed again from the start.
void readyForRetyping(const QList<QLineEdit*>& boxes);

} // namespace codeentry
