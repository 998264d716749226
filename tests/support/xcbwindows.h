#pragma once
// Top-level windows as another X client finds them: by the title they
// carry, through a connection of its own.
#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace xcbwindows {

inline xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

inline QByteArray windowName(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr);
    QByteArray name;
    if (reply)
        name = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                          xcb_get_property_value_length(reply));
    std::free(reply);
    return name;
}

// The window of this title among the children of `parent`, and `depth - 1`
// levels under them (a window manager puts top-level windows in frames of
// its own: a depth of two finds them); XCB_WINDOW_NONE when there is none.
inline xcb_window_t findWindowNamed(xcb_connection_t* connection, xcb_window_t parent,
                                    const QByteArray& title, int depth = 1)
{
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr);
    if (!tree)
        return XCB_WINDOW_NONE;
    xcb_window_t found = XCB_WINDOW_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    for (int i = 0; found == XCB_WINDOW_NONE && i < count; ++i) {
        if (windowName(connection, children[i]) == title)
            found = children[i];
        else if (depth > 1)
            found = findWindowNamed(connection, children[i], title, depth - 1);
    }
    std::free(tree);
    return found;
}

} // namespace xcbwindows
