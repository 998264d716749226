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

} // namespace codeentry
