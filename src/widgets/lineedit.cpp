/*
 * Keeps a child label over the field as its placeholder and announces three keys before the base
 * class acts on them. The label is made on the first non-empty placeholder text, follows the
 * field's size and font, and is hidden while there is text.
 */
#include "lineedit.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>

LineEdit::LineEdit(QWidget* parent) : QLineEdit(parent) {}

void LineEdit::setPlaceholderText(const QString& text)
{
    if (text.isEmpty()) {
        if (placeholder) {
            // The pointer is cleared at once because the label lives on until the event loop
            // deletes it; a new placeholder set before then gets a new label.
            placeholder->deleteLater();
            placeholder = nullptr;
        }
        return;
    }
    if (!placeholder) {
        placeholder = new QLabel(text, this);
        placeholder->setFont(font());
        placeholder->setStyleSheet(QStringLiteral("color: gray; background: transparent;"));
        placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
        placeholder->setAlignment(Qt::AlignCenter);
        placeholder->setGeometry(rect());
        QLabel* label = placeholder;
        // textEdited reports only the user's edits, so setText() below updates the label itself.
        // With the label as context, the connection ends when it is deleted.
        connect(this, &QLineEdit::textEdited, label, [this, label] { label->setVisible(this->text().isEmpty()); });
        placeholder->setVisible(this->text().isEmpty());
    }
    placeholder->setText(text);
}

void LineEdit::setText(const QString& text)
{
    QLineEdit::setText(text);
    if (placeholder)
        placeholder->setVisible(text.isEmpty());
}

void LineEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Backspace:
        emit backspacePressed();
        break;
    case Qt::Key_Left:
        emit leftPressed();
        break;
    case Qt::Key_Right:
        emit rightPressed();
        break;
    default:
        break;
    }
    // Comes after the signals, so a receiver of backspacePressed still sees the text as it was
    // before the deletion.
    QLineEdit::keyPressEvent(event);
}

void LineEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    if (placeholder)
        placeholder->setGeometry(rect());
}

void LineEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange && placeholder)
        placeholder->setFont(font());
}
