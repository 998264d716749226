/*
 * Shows the failure text of a sync and hides again on success, emitting `shownChanged` only when
 * the label's hidden state flips.
 */
#include "gallerysyncnote.h"

GallerySyncNote::GallerySyncNote(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("syncNote"));
    setWordWrap(true);
    setContentsMargins(20, 4, 20, 4);
    setStyleSheet(QStringLiteral("color: #8A5A00; background: #FFF6E0; font-size: 13px;"));
    hide();
}

void GallerySyncNote::onSyncFinished(QString failure)
{
    // `isHidden()` reads the label's own flag, so a parent that is not shown does not count as a
    // change.
    const bool wasHidden = isHidden();
    if (failure.isEmpty()) {
        hide();
        clear();
    } else {
        setText(tr("Your Vuzas could not be brought up to date: %1. The gallery shows them as they were last synced.")
                    .arg(failure));
        show();
    }
    if (isHidden() != wasHidden)
        emit shownChanged();
}
