#include "FileRead.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra::fileRead {

template <class Out>
Status readAt(int dirfd, const char* name, size_t maxBytes, Out& out)
{
    out.clear();
    struct stat before {};
    if (::fstatat(dirfd, name, &before, AT_SYMLINK_NOFOLLOW) != 0) return Status::unreadable;
    return readAt(dirfd, name, before, maxBytes, out);
}

template <class Out>
Status readAt(int dirfd, const char* name, const struct ::stat& before, size_t maxBytes, Out& out)
{
    if (!S_ISREG(before.st_mode)) {
        out.clear();
        return Status::notRegular;
    }
    const int fd = ::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        out.clear();
        return Status::unreadable;
    }
    struct stat st {};
    // The entry may have been swapped for something else since the look above.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != before.st_dev || st.st_ino != before.st_ino) {
        ::close(fd);
        out.clear();
        return Status::notRegular;
    }
    const size_t want = maxBytes + 1;
    const size_t guess = st.st_size > 0 ? std::min(size_t(st.st_size) + 1, want) : std::min<size_t>(4096, want);
    // Growing a std::string from its earlier length zero-fills only the new
    // part, a Buffer nothing: the bytes are about to be read over anyway.
    out.resize(std::min(want, std::max(out.size(), guess)));
    size_t have = 0;
    for (;;) {
        if (have == out.size()) {
            if (out.size() >= want) break;
            out.resize(std::min(want, out.size() * 2));
        }
        const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            out.clear();
            return Status::unreadable;
        }
        if (n == 0) break;
        have += size_t(n);
        // A regular file reads short only at its end: no second call to learn it.
        if (size_t(n) < out.size() - (have - size_t(n))) break;
    }
    ::close(fd);
    out.resize(have);
    return Status::ok;
}

template Status readAt(int, const char*, size_t, std::string&);
template Status readAt(int, const char*, size_t, Buffer&);
template Status readAt(int, const char*, const struct ::stat&, size_t, std::string&);
template Status readAt(int, const char*, const struct ::stat&, size_t, Buffer&);

std::optional<std::string> readRegularFile(const QString& path, size_t maxBytes)
{
    std::string out;
    if (readAt(AT_FDCWD, QFile::encodeName(path).constData(), maxBytes, out) != Status::ok) return std::nullopt;
    return out;
}

std::optional<long long> regularFileSize(const QString& path)
{
    struct stat st {};
    if (::fstatat(AT_FDCWD, QFile::encodeName(path).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return st.st_size;
}

}  // namespace vemra::fileRead
