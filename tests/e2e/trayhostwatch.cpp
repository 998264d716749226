/*
 * Two sources meet in one flag: the constructor asks who owns the tray selection now, and
 * hasHost() drains the messages queued since. Nothing lowers the flag again, so a host that leaves
 * later still counts.
 */
#include "trayhostwatch.h"

#include <cstdlib>
#include <cstring>

TrayHostWatch::TrayHostWatch(const QString& display)
{
    m_connection = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(m_connection))
        return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    m_manager = atom("MANAGER");
    m_selection = atom("_NET_SYSTEM_TRAY_S0");
    // The announcement goes to the root window with the structure mask:
    // listened for before the owner is asked, so none comes unseen between.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, m_root), nullptr);
    // Setting a mask replaces this client's earlier one, so the bits it already had are kept.
    const uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    std::free(attributes);
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    // Waiting for this reply also flushes the mask change queued above.
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr);
    m_announced = owner && owner->owner != XCB_NONE;
    std::free(owner);
}

TrayHostWatch::~TrayHostWatch()
{
    // xcb_connect() never returns null, so a failed connection is released here too.
    xcb_disconnect(m_connection);
}

xcb_atom_t TrayHostWatch::atom(const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

bool TrayHostWatch::hasHost()
{
    if (xcb_connection_has_error(m_connection))
        return false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        // The top bit marks events sent by a client, as announcements are: 0xa1 & 0x7f gives 0x21,
        // XCB_CLIENT_MESSAGE.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            // data32[0] is the timestamp, data32[1] the selection taken.
            if (message->type == m_manager && message->format == 32 && message->data.data32[1] == m_selection)
                m_announced = true;
        }
        std::free(event);
    }
    return m_announced;
}
