#pragma once

#include <QThreadPool>

#include <functional>

// Writes files on a thread of its own, one job after the other in the order
// they were posted, so that the GUI thread never waits for the disk. Goes
// only when every job posted has run.
class BackgroundWriter
{
public:
    BackgroundWriter();
    ~BackgroundWriter();

    void post(std::function<void()> job);
    // Returns once every job posted so far has run.
    void waitForDone();

private:
    QThreadPool m_pool;
};
