#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>

class QMenu;

// The tray icon as the application uses it: a menu, an icon, a tooltip and
// balloons. The application makes it through create(), which tests replace
// to record what the icon was asked to do.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    using Factory = std::function<TrayIcon*(QObject* parent)>;
    using AvailabilityCheck = std::function<bool()>;

    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // A system tray icon, or what the installed factory makes.
    static TrayIcon* create(QObject* parent);
    static void setFactory(Factory factory);

    // Whether a system tray is there now (a tray host may come and go);
    // tests may replace the check; an empty check restores the platform's.
    static bool isSystemTrayAvailable();
    static void setAvailabilityCheck(AvailabilityCheck check);

    virtual void setContextMenu(QMenu* menu) = 0;
    virtual QMenu* contextMenu() const = 0;
    virtual void setIcon(const QIcon& icon) = 0;
    virtual QIcon icon() const = 0;
    virtual void setToolTip(const QString& tip) = 0;
    virtual QString toolTip() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    virtual void showMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                             int milliseconds) = 0;

    void show() { setVisible(true); }
    void hide() { setVisible(false); }

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void messageClicked();
};

// The platform's tray icon.
class SystemTrayIcon : public TrayIcon
{
    Q_OBJECT
public:
    explicit SystemTrayIcon(QObject* parent = nullptr);

    void setContextMenu(QMenu* menu) override;
    QMenu* contextMenu() const override;
    void setIcon(const QIcon& icon) override;
    QIcon icon() const override;
    void setToolTip(const QString& tip) override;
    QString toolTip() const override;
    void setVisible(bool visible) override;
    bool isVisible() const override;
    void showMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                     int milliseconds) override;

    QSystemTrayIcon* platformIcon() { return &m_icon; }

private:
    QSystemTrayIcon m_icon;
};
