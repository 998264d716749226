/*
 * Turns key events into DoSearch: a Return press emits at once, while each key release starts a
 * timer that emits only if no later release came. The release stamp decides which timer counts,
 * and lastSearch keeps a pause from repeating a search.
 */
#include "qsearchinput.h"

#include <QAction>
#include <QDateTime>
#include <QKeyEvent>
#include <QTimer>

namespace {

const QString kIconOff = QStringLiteral(":/images/new_design/search_off.svg");
const QString kIconOn = QStringLiteral(":/images/new_design/search_on.svg");

} // namespace

QSearchInput::QSearchInput(QWidget* parent)
    : QLineEdit(parent)
{
    action = new QAction(QIcon(kIconOff), QStringLiteral("Search"), this);
    addAction(action, QLineEdit::LeadingPosition);
    // Emptying the field forgets the last search, so typing the same word again searches again.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty())
            lastSearch.clear();
    });
}

void QSearchInput::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return)
        emit DoSearch(text(), false);
    QLineEdit::keyPressEvent(event);
}

void QSearchInput::keyReleaseEvent(QKeyEvent* event)
{
    // Milliseconds alone can repeat within one millisecond; a later release
    // must still win, so the stamp never goes backwards nor repeats.
    lastKeyRelease = qMax(QDateTime::currentMSecsSinceEpoch(), lastKeyRelease + 1);
    const qint64 stamp = lastKeyRelease;
    // Older timers are not stopped. With releases at 1000 and 1200 and a 500 ms delay, the timer
    // at 1500 finds a newer stamp and gives up; the one at 1700 searches.
    QTimer::singleShot(typingDelayMs, this, [this, stamp] { onTypingPaused(stamp); });
    QLineEdit::keyReleaseEvent(event);
}

void QSearchInput::onTypingPaused(qint64 stamp)
{
    if (stamp != lastKeyRelease)
        return;
    const QString current = text();
    if (current.isEmpty() || current == lastSearch)
        return;
    emit DoSearch(current, false);
    lastSearch = current;
}

void QSearchInput::focusInEvent(QFocusEvent* event)
{
    action->setIcon(QIcon(kIconOn));
    QLineEdit::focusInEvent(event);
}

void QSearchInput::focusOutEvent(QFocusEvent* event)
{
    action->setIcon(QIcon(kIconOff));
    QLineEdit::focusOutEvent(event);
}
