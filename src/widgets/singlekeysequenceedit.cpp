#include "singlekeysequenceedit.h"

#include <QKeyEvent>

SingleKeySequenceEdit::SingleKeySequenceEdit(QWidget* parent) : QKeySequenceEdit(parent) {}

void SingleKeySequenceEdit::keyPressEvent(QKeyEvent* event)
{
    QKeySequenceEdit::keyPressEvent(event);
    const QString first = keySequence().toString(QKeySequence::PortableText).split(QStringLiteral(", ")).value(0);
    const QKeySequence sequence = QKeySequence::fromString(first, QKeySequence::PortableText);
    // Setting the sequence ends the base class's recording, so the next
    // press starts a new combination.
    setKeySequence(sequence);
    emit keySequenceChanged(sequence);
}
