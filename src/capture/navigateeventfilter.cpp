/*
 * Turns navigation keys into signals and decides when the filter applies. Focus changes keep
 * m_editing up to date, and isWatching() combines it with the active window's title. handle()
 * judges an event by its held buttons first and by its key second, so a key pressed while the
 * middle or right button is down is consumed without a signal.
 */
#include "navigateeventfilter.h"

#include "x11keys.h"

#include <QApplication>
#include <QWidget>

NavigateEventFilter::NavigateEventFilter(QObject* parent) : QObject(parent)
{
    connect(qApp, &QApplication::focusChanged, this, &NavigateEventFilter::OnFocusChanged);
}

// A null `now`, when no widget has the focus, counts as not editing.
void NavigateEventFilter::OnFocusChanged(QWidget* old, QWidget* now)
{
    Q_UNUSED(old)
    m_editing = now && now->objectName() == QLatin1String("edit_query");
}

bool NavigateEventFilter::isWatching() const
{
    const QWidget* active = QApplication::activeWindow();
    return !m_editing && active &&
           active->windowTitle() == QCoreApplication::applicationName() + QStringLiteral(" - Dize View");
}

bool NavigateEventFilter::handle(bool keyPress, uint32_t keysym, uint16_t state)
{
    const bool left = state & x11keys::MaskButton1;
    const bool middle = state & x11keys::MaskButton2;
    const bool right = state & x11keys::MaskButton3;
    const bool shift = state & x11keys::MaskShift;
    const bool control = state & x11keys::MaskControl;
    if (middle || right || (control && left) || (shift && left))
        return true;
    // Reached only by events not consumed above, so m_modifier keeps its earlier value through
    // those. Key releases and pointer events refresh it too.
    m_modifier = shift || control;
    if (!keyPress)
        return false;
    switch (x11keys::navigationKey(keysym)) {
    // With Control or Shift held, Right gives LastVuza instead of NextVuza.
    case x11keys::NavigationKey::Right:
        m_modifier ? emit LastVuza() : emit NextVuza();
        return true;
    case x11keys::NavigationKey::Left:
        m_modifier ? emit FirstVuza() : emit PrevVuza();
        return true;
    case x11keys::NavigationKey::Up:
        m_modifier ? emit PrevTab() : emit PrevRow();
        return true;
    case x11keys::NavigationKey::Down:
        m_modifier ? emit NextTab() : emit NextRow();
        return true;
    case x11keys::NavigationKey::Delete:
        emit DeleteVuza();
        return true;
    case x11keys::NavigationKey::None:
        return false;
    }
    return false;
}
