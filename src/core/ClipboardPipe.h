#pragma once
// The pipes between the command-line tool and its clipboard helper.

#include "Bytes.h"

#include <QByteArrayView>

#include <cerrno>
#include <cstdint>

#include <string.h>

#include <unistd.h>

namespace vemra::Clipboard::pipe {

// Everything up to the end of the stream; the read buffer is wiped.
inline Bytes readAll(int fd)
{
    Bytes out;
    std::uint8_t buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ::explicit_bzero(buffer, sizeof buffer);
    return out;
}

// As much as the reader takes; a reader gone is not an error here.
inline void writeAll(int fd, QByteArrayView data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += n;
    }
}

}  // namespace vemra::Clipboard::pipe
