/*
 * Wraps one memfd descriptor, opened close-on-exec and with sealing allowed. sealed() writes all
 * the data and then seals the file; readAll() reads the current size back. The move operations
 * hand the descriptor over and leave -1 behind, so only one object closes it.
 */
#include "MemoryFile.h"

#include "VemraError.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

namespace {

[[noreturn]] void fail(int error)
{
    throw VemraError::io(QStringLiteral("cannot create a memory file: ") + QString::fromUtf8(std::strerror(error)));
}

}  // namespace

MemoryFile::MemoryFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING))
{
    if (fd_ < 0) fail(errno);
}

MemoryFile MemoryFile::sealed(const char* name, QByteArrayView data)
{
    MemoryFile file(name);
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(file.fd_, data.data() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes would loop forever, so it is reported as EIO.
        if (n <= 0) fail(n < 0 ? errno : EIO);
        done += n;
    }
    // Sealing must follow the writes, because F_SEAL_WRITE refuses any further ones; F_SEAL_SEAL
    // in the same call stops anyone from lifting or adding seals later.
    if (::fcntl(file.fd_, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) fail(errno);
    return file;
}

MemoryFile::MemoryFile(MemoryFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

MemoryFile& MemoryFile::operator=(MemoryFile&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

MemoryFile::~MemoryFile()
{
    if (fd_ >= 0) ::close(fd_);
}

Bytes MemoryFile::readAll() const
{
    Bytes out;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return out;
    out.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < out.size()) {
        // pread at an explicit offset ignores the file position that earlier writes moved; a
        // failing or empty read shrinks the result to what arrived.
        const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    out.resize(done);
    return out;
}

}  // namespace vemra
