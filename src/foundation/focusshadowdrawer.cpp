/*
 * Watches the target's events through an event filter, adding a drop shadow when it gains the
 * focus, removing it when the focus goes, and calling onEnter on Return or Enter. The target and
 * the shadow can be deleted elsewhere, so both are held in QPointers and tested before use.
 */
#include "focusshadowdrawer.h"

#include <QEvent>
#include <QKeyEvent>

namespace utils {

FocusShadowDrawer::FocusShadowDrawer(QWidget* target, QObject* parent, std::function<void()> onEnter)
    : QObject(parent)
    , target(target)
    , color(initialColor)
    , onEnter(std::move(onEnter))
{
    if (target)
        target->installEventFilter(this);
}

FocusShadowDrawer::~FocusShadowDrawer()
{
    if (target)
        target->removeEventFilter(this);
}

void FocusShadowDrawer::setColor(const QColor& newColor)
{
    if (newColor == color)
        return;
    color = newColor;
    // Recolours a glow that is showing; updateShadow would leave an existing effect as it is.
    if (effect)
        effect->setColor(color);
    updateShadow();
}

void FocusShadowDrawer::updateShadow()
{
    if (!target)
        return;
    // Testing for an effect makes repeated calls harmless: a second one with the focus unchanged
    // does nothing.
    if (target->hasFocus() && !target->graphicsEffect()) {
        auto* shadow = new QGraphicsDropShadowEffect;
        shadow->setBlurRadius(10.0);
        shadow->setColor(color);
        shadow->setOffset(0, 0);
        target->setGraphicsEffect(shadow); // the target owns it from now on
        effect = shadow;
    } else if (!target->hasFocus() && target->graphicsEffect()) {
        target->setGraphicsEffect(nullptr); // deletes the effect
    }
}

bool FocusShadowDrawer::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Enter is the keypad's key. Calling an empty std::function would throw, hence the
        // test.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && onEnter)
            onEnter();
        break;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        updateShadow();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace utils
