/*
 * Tightens the folders in the constructor's own thread, then hands the trees to a second thread.
 */
#include "applicationfilestightening.h"

#include "privatefiles.h"

ApplicationFilesTightening::ApplicationFilesTightening(std::function<void()> beforeWalk)
{
    utils::tightenApplicationFolders();
    m_walk = std::thread([this, beforeWalk = std::move(beforeWalk)] {
        if (beforeWalk)
            beforeWalk();
        utils::tightenApplicationTrees(m_stop);
    });
}

ApplicationFilesTightening::~ApplicationFilesTightening()
{
    // Raised before the join, which would otherwise last for the whole walk.
    m_stop = true;
    wait();
}

void ApplicationFilesTightening::wait()
{
    if (m_walk.joinable())
        m_walk.join();
}
