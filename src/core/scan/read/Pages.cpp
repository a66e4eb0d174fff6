#include "Pages.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace vemra::pages {

void populate(void* data, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    // The pages wholly inside the block: its ends may share a page with memory not ours to map.
    static const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (uintptr_t(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(data) + bytes) & ~(page - 1);
    // A kernel without it (before 5.14) leaves the pages to fault in one by one.
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace vemra::pages
