/*
 * Numbers work in rising order, so comparing two numbers tells which work is newer and may hold
 * the window.
 */
#include "resultwindowowner.h"

quint64 ResultWindowOwner::addPicture(bool opensResult)
{
    const quint64 picture = ++m_lastPicture;
    if (opensResult)
        claim(picture);
    return picture;
}

void ResultWindowOwner::claim(quint64 picture)
{
    if (picture < m_owner)
        return;
    if (picture != m_owner)
        m_slow = false;
    m_owner = picture;
    m_running = true;
}

bool ResultWindowOwner::owns(quint64 picture) const
{
    return picture != 0 && picture == m_owner;
}

void ResultWindowOwner::finish(quint64 picture)
{
    if (owns(picture))
        m_running = false;
}

void ResultWindowOwner::markSlow(quint64 picture)
{
    if (owns(picture) && m_running)
        m_slow = true;
}

void ResultWindowOwner::reset()
{
    // m_lastPicture is not set back, so work added after the reset never gets a number handed out
    // before.
    m_owner = 0;
    m_running = false;
    m_slow = false;
}
