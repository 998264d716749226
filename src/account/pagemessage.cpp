/*
 * Shows a text in the page's label and hides it by a one-shot timer, with a serial number telling
 * an outdated timer from the current one.
 */
#include "pagemessage.h"

#include <QLabel>
#include <QTimer>

PageMessage::PageMessage(QLabel* label, QWidget* page) : label(label), page(page) {}

void PageMessage::show(const QString& text, bool error)
{
    if (text.isEmpty()) {
        hide();
        return;
    }
    label->setStyleSheet(error ? QStringLiteral("color: rgb(255, 54, 46);") : QStringLiteral("color: #676D8E;"));
    label->setText(text);
    label->show();
    // With a 5 s timeout, message 1 at 0 s and message 2 at 3 s, the first timer fires at 5 s,
    // finds serial 2 and leaves the line alone; the second hides it at 8 s.
    const int shownSerial = ++messageSerial;
    QTimer::singleShot(timeoutMs, page, [this, shownSerial] {
        if (messageSerial == shownSerial)
            hide();
    });
}

void PageMessage::hide()
{
    if (label)
        label->hide();
}
