#include "tilewidth.h"

#include <atomic>

namespace {

// Atomic: the downloader thread reads it while the GUI thread writes it.
std::atomic<int> width{0};

} // namespace

int TileWidth::value()
{
    return width.load(std::memory_order_relaxed);
}

void TileWidth::setValue(int newWidth)
{
    width.store(newWidth, std::memory_order_relaxed);
}
