#pragma once

#include <memory>
#include <vector>

// Memory the process holds until it ends rather than frees piece by piece on
// its way out: the system takes a large store's records back at once, where
// freeing them one at a time (some millions of blocks at 200,000 vuzas)
// keeps a quitting program on screen for half a second. Only for what the
// program no longer reads once its saves are done.
inline void leaveUntilExit(std::shared_ptr<void> held)
{
    // Reached from a global, the records are still in use for a leak checker.
    static auto* const kept = new std::vector<std::shared_ptr<void>>();
    kept->push_back(std::move(held));
}
