/*
 * Builds a bar with a message and two buttons, and passes each button's click on as a signal. The
 * constructor does all the layout and leaves the bar hidden until showFor is called. A choice does
 * not hide it again: that is left to whoever receives the signals.
 */
#include "draftconflictnotice.h"

#include "styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

DraftConflictNotice::DraftConflictNotice(QWidget* parent)
    : QFrame(parent)
    , m_label(new QLabel(tr("This vuza was changed on another device since you began editing it."), this))
    , m_keep(new QPushButton(tr("Keep my draft"), this))
    , m_take(new QPushButton(tr("Take the new text"), this))
{
    // The style sheet below selects the frame by this name, so the two must change together.
    setObjectName(QStringLiteral("draftConflictNotice"));
    m_label->setObjectName(QStringLiteral("draftConflictText"));
    m_keep->setObjectName(QStringLiteral("keepDraftButton"));
    m_take->setObjectName(QStringLiteral("takeNewTextButton"));
    setStyleSheet(QStringLiteral("QFrame#draftConflictNotice { background: #FFF4E0; border: 1px solid #F0C36D; "
                                 "border-radius: 6px; } QLabel { color: #5C3B00; border: none; background: none; }"));
    m_label->setWordWrap(true);
    for (QPushButton* button : {m_keep, m_take}) {
        button->setStyleSheet(styles::textButtonStyle());
        button->setCursor(Qt::PointingHandCursor);
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 8, 6);
    layout->setSpacing(8);
    // The stretch gives the label all spare width.
    layout->addWidget(m_label, 1);
    layout->addWidget(m_keep);
    layout->addWidget(m_take);
    connect(m_keep, &QPushButton::clicked, this, &DraftConflictNotice::keepDraft);
    connect(m_take, &QPushButton::clicked, this, &DraftConflictNotice::takeNewText);
    // Hidden explicitly, so that showing the parent does not show it too.
    hide();
}

void DraftConflictNotice::showFor(const QString& newText)
{
    // A further call replaces the earlier text.
    m_label->setToolTip(newText);
    show();
}
