#pragma once

#include <cstdlib>
#include <memory>

// An xcb reply owned until the scope ends: xcb hands replies out with
// malloc, and they are freed with free.
template <typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> XcbReply<T> wrap(T* reply)
{
    return XcbReply<T>(reply, &std::free);
}
