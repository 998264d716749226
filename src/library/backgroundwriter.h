#pragma once

#include <QThreadPool>

#include <functional>
#include <memory>

// Writes files on a thread of its own, one job after the other in the order
// they were posted, so that the GUI thread never waits for the disk. Goes
// only when every job posted has run.
class BackgroundWriter
{
public:
    // Jobs posted with this priority wait while any other job waits: the
    // housekeeping that may come last.
    static constexpr int kHousekeeping = -1;

    BackgroundWriter();
    ~BackgroundWriter();

    // Among the jobs waiting, those of a higher priority run first; jobs of
    // one priority run in the order they were posted.
    void post(std::function<void()> job, int priority = 0);
    // Runs on the writer's thread before each job posted from now on: a
    // test holds the writer up with it.
    void setBeforeEachJob(std::function<void()> hook);
    // Returns once every job posted so far has run.
    void waitForDone();

private:
    std::shared_ptr<const std::function<void()>> m_beforeEachJob;
    QThreadPool m_pool;
};
