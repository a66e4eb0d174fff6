#pragma once

#include "Bytes.h"

#include <QByteArrayView>

namespace vemra {

// A file that lives only in memory (memfd_create): plaintext identities and
// age's output of them never touch a file system, so even a killed process
// leaves nothing behind. A child reaches it as /dev/fd/N, the descriptor
// Subprocess places in it. Throws VemraError::io("cannot create a memory
// file: <system text>").
class MemoryFile {
public:
    // An empty file age may write into (its "-o").
    explicit MemoryFile(const char* name);
    // A file holding `data`, sealed against every change: whoever gets the
    // descriptor can only read it.
    static MemoryFile sealed(const char* name, QByteArrayView data);
    static MemoryFile sealed(const char* name, const Bytes& data) { return sealed(name, view(data)); }

    MemoryFile(MemoryFile&& other) noexcept;
    MemoryFile& operator=(MemoryFile&& other) noexcept;
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile();

    int fd() const { return fd_; }
    // Everything written so far.
    Bytes readAll() const;

private:
    int fd_ = -1;
};

}  // namespace vemra
