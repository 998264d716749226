#pragma once

#include <QtGlobal>

// Which work on its way to becoming a vuza the main window is kept for: the
// latest one the user started that asked to open its result, whatever made
// it (a capture or an uploaded file sent for recognition, the strokes of a
// scan, a text saved on the text page). Work started before it whose answer
// lands later is stored without taking the window, or the clipboard its
// result would be copied to; the cover that says a recognition runs belongs
// to the window's work alone.
class ResultWindowOwner
{
public:
    // Work started (a picture sent for the first time, strokes, a text): its
    // number, kept by its repeats. Work that opens its result takes the
    // window.
    quint64 addPicture(bool opensResult);
    // The picture asks again to open its result (a repeat): it takes the
    // window unless work started after it has taken it.
    void claim(quint64 picture);
    bool owns(quint64 picture) const;
    // The work's last answer has landed.
    void finish(quint64 picture);
    // The window's picture has been with the service long enough for the
    // user to be told so.
    void markSlow(quint64 picture);
    // The window's picture is still being recognised, and is slow.
    bool wantsCover() const { return m_running && m_slow; }
    // Forgets all work (a sign-out).
    void reset();

private:
    quint64 m_lastPicture = 0;
    quint64 m_owner = 0;
    bool m_running = false;
    bool m_slow = false;
};
