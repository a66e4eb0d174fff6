#pragma once

#include <cstdlib>
#include <memory>

namespace vemra {

// A reply of the X server, which xcb hands over to be freed with free().
template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
XcbReply<T> owned(T* reply)
{
    return XcbReply<T>(reply, &std::free);
}

}  // namespace vemra
