#pragma once

#include <atomic>
#include <functional>
#include <thread>

// At start, the application's folders are made the user's alone at once
// (which puts what lies in them out of others' reach), then all that lies
// in them is tightened on a thread of its own: a store of many pictures
// does not hold the start up. Destroying it stops the walk where it is.
class ApplicationFilesTightening
{
public:
    // `beforeWalk` runs on the walk's thread before it begins (tests hold
    // the walk with it).
    explicit ApplicationFilesTightening(std::function<void()> beforeWalk = {});
    ~ApplicationFilesTightening();

    ApplicationFilesTightening(const ApplicationFilesTightening&) = delete;
    ApplicationFilesTightening& operator=(const ApplicationFilesTightening&) = delete;

    // Returns once the walk is over.
    void wait();

private:
    std::atomic<bool> m_stop{false};
    std::thread m_walk;
};
