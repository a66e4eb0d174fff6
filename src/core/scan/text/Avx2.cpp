/*
 * Reports whether the AVX2 paths run: the processor must support AVX2, checked once on first call,
 * and tests must not have switched them off.
 */
#include "Avx2.h"

#include <atomic>

namespace vemra::avx2 {

namespace {
std::atomic<bool> allowed{true};
}

bool inUse()
{
#if defined(__SSE2__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has && allowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

void allow(bool enabled) { allowed.store(enabled); }

}  // namespace vemra::avx2
