#pragma once

#include "Pages.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>

// Reading files that a scan comes across, which may be anything: a FIFO, a
// device or a socket is never opened, a final symbolic link is never followed
// and no read is unbounded.
namespace vemra::fileRead {

enum class Status { ok, notRegular, unreadable };

// Bytes whose growth leaves the new part uninitialised: a buffer that is read
// into over and over is not cleared before every read. A large block is
// mapped in at once, as a read is about to fill it.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    T* allocate(size_t n)
    {
        T* p = std::allocator<T>::allocate(n);
        if (n * sizeof(T) >= (size_t(1) << 16)) pages::populate(p, n * sizeof(T));
        return p;
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using Buffer = std::vector<char, UninitialisedAllocator<char>>;

// Reads at most maxBytes + 1 bytes of `name` relative to `dirfd` (AT_FDCWD
// for a path) into `out`, so a caller can tell a file that outgrew its limit.
// `Out` is std::string or Buffer.
template <class Out>
Status readAt(int dirfd, const char* name, size_t maxBytes, Out& out);
// The same when the caller has already looked at the entry (not following a
// link): what is opened must still be that regular file.
template <class Out>
Status readAt(int dirfd, const char* name, const struct ::stat& known, size_t maxBytes, Out& out);

// The same for a path; nothing when the file is unreadable or not regular.
std::optional<std::string> readRegularFile(const QString& path, size_t maxBytes);

// The size of a regular file at `path`, without following a final link.
std::optional<long long> regularFileSize(const QString& path);

}  // namespace vemra::fileRead
