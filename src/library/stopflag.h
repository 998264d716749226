#pragma once

#include <atomic>
#include <memory>

// Set when the work it was handed to is to be dropped: a long job on another
// thread looks at it between its steps and ends early, leaving no file
// half-written. Copies share one flag.
class StopFlag
{
public:
    StopFlag() : m_stop(std::make_shared<std::atomic<bool>>(false)) {}

    void stop() const { m_stop->store(true); }
    bool isStopped() const { return m_stop->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic<bool>> m_stop;
};
