#pragma once

#include <QtGlobal>

// Which picture on its way to recognition the main window is kept for: the
// latest one sent that asked to open its result. A picture sent before it
// whose answer lands later is stored without taking the window, or the
// clipboard its result would be copied to; the cover that says a
// recognition runs belongs to the window's picture alone.
class ResultWindowOwner
{
public:
    // A picture sent for the first time: its number, kept by its repeats.
    // One that opens its result takes the window.
    quint64 addPicture(bool opensResult);
    // The picture asks again to open its result (a repeat): it takes the
    // window unless a picture sent after it has taken it.
    void claim(quint64 picture);
    // A result made elsewhere (a scan of the handwriting page) takes the
    // window as it lands.
    void takeForResult();
    bool owns(quint64 picture) const;
    // The picture's last answer has landed.
    void finish(quint64 picture);
    // The window's picture has been with the service long enough for the
    // user to be told so.
    void markSlow(quint64 picture);
    // The window's picture is still being recognised, and is slow.
    bool wantsCover() const { return m_running && m_slow; }
    // Forgets every picture (a sign-out).
    void reset();

private:
    quint64 m_lastPicture = 0;
    quint64 m_owner = 0;
    bool m_running = false;
    bool m_slow = false;
};
