/*
 * Runs posted jobs on a single pool thread, each preceded by an optional hook, and waits for them
 * all before destruction.
 */
#include "backgroundwriter.h"

#include "fatalsignals.h"

BackgroundWriter::BackgroundWriter()
{
    // One thread: the jobs run in order and never two at once.
    m_pool.setMaxThreadCount(1);
}

BackgroundWriter::~BackgroundWriter()
{
    m_pool.waitForDone();
}

void BackgroundWriter::post(std::function<void()> job, int priority)
{
    // The hook is captured at posting, so a later setBeforeEachJob leaves queued jobs unchanged.
    m_pool.start(
        [job = std::move(job), before = m_beforeEachJob] {
            FatalSignals::useAlternateStack();
            if (before && *before)
                (*before)();
            job();
        },
        priority);
}

void BackgroundWriter::setBeforeEachJob(std::function<void()> hook)
{
    m_beforeEachJob = std::make_shared<const std::function<void()>>(std::move(hook));
}

void BackgroundWriter::waitForDone()
{
    m_pool.waitForDone();
}
