// vemra-extract: reads PDF documents and images for the scanner in a process
// of its own, so that a decoder that crashes or hangs on a hostile file takes
// only this helper down. Requests arrive on stdin, replies leave on stdout.
#include "DocumentProtocol.h"
#include "DocumentText.h"

#include <QCoreApplication>

#include <cerrno>
#include <clocale>
#include <string>
#include <sys/resource.h>
#include <linux/close_range.h>
#include <unistd.h>

using namespace vemra;

namespace {

bool readAll(int fd, void* data, size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Nothing of the scanner's process but the pipe: descriptors it forgot to
    // mark close-on-exec are not this helper's business.
    ::close_range(3, ~0u, 0);
    // Bound what one hostile file can claim; the scanner bounds the time.
    const rlim_t memory = rlim_t(4) << 30;
    const rlimit limit{memory, memory};
    ::setrlimit(RLIMIT_AS, &limit);
    // OCR's thread limit cannot be set from here: the OpenMP runtime read it
    // before main(). It comes with the environment (DocumentClient).
    QCoreApplication app(argc, argv);  // image format plug-ins
    std::setlocale(LC_ALL, "C");        // Tesseract needs the C locale

    std::string payload;
    for (;;) {
        documentProtocol::RequestHeader request;
        if (!readAll(STDIN_FILENO, &request, sizeof request)) return 0;
        if (request.magic != documentProtocol::requestMagic || request.length > documentProtocol::maximumPayload) return 2;
        payload.resize(request.length);
        if (!readAll(STDIN_FILENO, payload.data(), payload.size())) return 2;
        const QByteArrayView data(payload.data(), qsizetype(payload.size()));
        std::optional<DocumentText::Result> result;
        if (request.type == documentProtocol::Type::pdf) result = DocumentText::pdf(data, request.readImages != 0);
        else if (request.type == documentProtocol::Type::image) result = DocumentText::image(data);
        const QByteArray text = result ? result->text.toUtf8() : QByteArray();
        documentProtocol::ReplyHeader reply;
        reply.hasText = result ? 1 : 0;
        reply.fromImage = result && result->fromImage ? 1 : 0;
        reply.length = uint64_t(text.size());
        if (!writeAll(STDOUT_FILENO, &reply, sizeof reply) || !writeAll(STDOUT_FILENO, text.constData(), size_t(text.size())))
            return 0;
    }
}
