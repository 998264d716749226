#include "codeentry.h"

#include <QLineEdit>

namespace codeentry {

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

void spreadEdit(const QList<QLineEdit*>& boxes, int index, const QString& text)
{
    if (text.isEmpty() || index < 0 || index >= boxes.size())
        return;
    int p = index;
    for (const QChar c : text) {
        boxes.at(p)->setText(QString(c));
        if (p == boxes.size() - 1)
            break;
        ++p;
    }
    focusBox(boxes.at(p));
}

} // namespace codeentry
