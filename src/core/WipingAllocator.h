#pragma once

#include <cstddef>
#include <memory>

#include <openssl/crypto.h>

#include <string.h>

namespace vemra {

// Zeroes every block it hands back, so secrets leave no copies behind when a
// buffer grows or dies. Free of Qt, so small programs can share it. It wipes
// with glibc's explicit_bzero (which no compiler drops), so a program need
// not load libcrypto for it: the command-line tool starts faster without.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept
    {
        ::explicit_bzero(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

}  // namespace vemra
