/*
 * Passes the tray icon interface on to a QSystemTrayIcon, with two process-wide hooks that can
 * replace how icons are made and how the tray is looked for. The hooks are consulted at each call,
 * so a change affects later calls and leaves existing icons alone.
 */
#include "trayicon.h"

#include <QMenu>

namespace {

TrayIcon::Factory& factory()
{
    // Built on first use and empty until set, which create() takes as no replacement.
    static TrayIcon::Factory instance;
    return instance;
}

TrayIcon::AvailabilityCheck& availabilityCheck()
{
    static TrayIcon::AvailabilityCheck instance;
    return instance;
}

} // namespace

TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent)
{
}

TrayIcon::~TrayIcon() = default;

TrayIcon* TrayIcon::create(QObject* parent)
{
    if (factory())
        return factory()(parent);
    return new SystemTrayIcon(parent);
}

void TrayIcon::setFactory(Factory newFactory)
{
    factory() = std::move(newFactory);
}

bool TrayIcon::isSystemTrayAvailable()
{
    if (availabilityCheck())
        return availabilityCheck()();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::setAvailabilityCheck(AvailabilityCheck check)
{
    availabilityCheck() = std::move(check);
}

// The member is destroyed before the QObject base deletes its children and leaves the child list
// then, so having this object as parent does not delete it twice.
SystemTrayIcon::SystemTrayIcon(QObject* parent)
    : TrayIcon(parent)
    , m_icon(this)
{
    // Signals are chained to the base class's, so listeners need not know which implementation
    // they hold.
    connect(&m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::activated);
    connect(&m_icon, &QSystemTrayIcon::messageClicked, this, &TrayIcon::messageClicked);
}

void SystemTrayIcon::setContextMenu(QMenu* menu)
{
    // QSystemTrayIcon does not take ownership of the menu; the caller keeps it alive.
    m_icon.setContextMenu(menu);
}

QMenu* SystemTrayIcon::contextMenu() const
{
    return m_icon.contextMenu();
}

void SystemTrayIcon::setIcon(const QIcon& icon)
{
    m_icon.setIcon(icon);
}

QIcon SystemTrayIcon::icon() const
{
    return m_icon.icon();
}

void SystemTrayIcon::setToolTip(const QString& tip)
{
    m_icon.setToolTip(tip);
}

QString SystemTrayIcon::toolTip() const
{
    return m_icon.toolTip();
}

void SystemTrayIcon::setVisible(bool visible)
{
    m_icon.setVisible(visible);
}

bool SystemTrayIcon::isVisible() const
{
    return m_icon.isVisible();
}

void SystemTrayIcon::showMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                                 int milliseconds)
{
    m_icon.showMessage(title, text, icon, milliseconds);
}
