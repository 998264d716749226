/*
 * Treats a row of line edits as one code field, with the boxes' own texts as the only record of
 * the code. An event filter on each box selects the old character before new input lands, and
 * spreadEdit then deals the edited text out over the boxes.
 */
#include "codeentry.h"

#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>

namespace codeentry {

namespace {

// Selects a box's character before a key would add to it, so that the key
// takes its place.
class ReplaceOnTyping : public QObject
{
public:
    explicit ReplaceOnTyping(QLineEdit* box) : QObject(box), box(box) { box->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == box && event->type() == QEvent::KeyPress && addsText(static_cast<QKeyEvent*>(event))
            && !box->text().isEmpty() && box->selectedText() != box->text())
            box->selectAll();
        // The key is passed on, so the box itself overwrites the selection just made.
        return false;
    }

private:
    static bool addsText(const QKeyEvent* key)
    {
        // Tested before the modifiers, which would turn Ctrl+V away.
        if (key->matches(QKeySequence::Paste))
            return true;
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        const QString text = key->text();
        // Backspace carries a control character and arrows carry no text, so neither triggers the
        // selection.
        return !text.isEmpty() && text.at(0).isPrint();
    }

    QLineEdit* box;
};

} // namespace

QString enteredCode(const QList<QLineEdit*>& boxes)
{
    QString code;
    for (const QLineEdit* box : boxes)
        code += box->text();
    return code;
}

bool isComplete(const QList<QLineEdit*>& boxes)
{
    return enteredCode(boxes).length() == 6;
}

void focusBox(QLineEdit* box)
{
    box->setFocus();
    box->selectAll();
}

void replaceOnTyping(const QList<QLineEdit*>& boxes)
{
    // Each filter is a child of its box and is deleted with it.
    for (QLineEdit* box : boxes)
        new ReplaceOnTyping(box);
}

void readyForRetyping(const QList<QLineEdit*>& boxes)
{
    if (boxes.isEmpty())
        return;
    for (QLineEdit* box : boxes)
        box->selectAll();
    // A hidden page's box would take what is typed on the page shown.
    if (boxes.first()->isVisible())
        focusBox(boxes.first());
}

void spreadEdit(const QList<QLineEdit*>& boxes, int index, const QString& text)
{
    if (text.isEmpty() || index < 0 || index >= boxes.size())
        return;
    int p = index;
    for (const QChar c : text) {
        boxes.at(p)->setText(QString(c));
        // With six boxes, "1234" at index 4 writes 1 and 2, then stops with p at 5, still a valid
        // box to focus.
        if (p == boxes.size() - 1)
            break;
        ++p;
    }
    focusBox(boxes.at(p));
}

} // namespace codeentry
