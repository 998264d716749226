#pragma once

#include <QString>

#include <xcb/xcb.h>

// Tells when a system-tray host has taken the tray of a display's first
// screen. A host announces it with a MANAGER message to the root window once
// it owns the "_NET_SYSTEM_TRAY_S0" selection (the system-tray protocol);
// the watch listens for it from its construction on, and a host that owned
// the selection before counts too.
class TrayHostWatch
{
public:
    explicit TrayHostWatch(const QString& display);
    ~TrayHostWatch();
    TrayHostWatch(const TrayHostWatch&) = delete;
    TrayHostWatch& operator=(const TrayHostWatch&) = delete;

    // Whether a host has the tray by now; reads the announcements that came.
    bool hasHost();

private:
    xcb_atom_t atom(const char* name);

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_manager = 0;
    xcb_atom_t m_selection = 0;
    bool m_announced = false;
};
