#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

class QWidget;

// While the vuza view is the active window, the arrow keys and Delete move
// between vuzas, result rows and tabs, whichever widget has the focus
// (except the search field), and its right and middle clicks are consumed.
// Keys and clicks for the application's other windows (the tray icon and
// its menu, dialogs) pass on. Installed as a native event filter.
class NavigateEventFilter : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit NavigateEventFilter(QObject* parent = nullptr);

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

    // One input event reduced to what the filter looks at: whether it is a
    // key press, its keysym, and the X state (modifiers and pointer buttons)
    // as it stands with the event. True when the event is consumed. The
    // active-window and search-field conditions are not part of it.
    bool handle(bool keyPress, uint32_t keysym, uint16_t state);

    // The vuza view is active and the search field does not have the focus.
    bool isWatching() const;

    bool modifier() const { return m_modifier; }

signals:
    void PrevVuza();
    void NextVuza();
    void FirstVuza();
    void LastVuza();
    void PrevRow();
    void PrevTab();
    void NextRow();
    void NextTab();
    void DeleteVuza();

public slots:
    void OnFocusChanged(QWidget* old, QWidget* now);

private:
    bool m_modifier = false;
    bool m_editing = false;
};
