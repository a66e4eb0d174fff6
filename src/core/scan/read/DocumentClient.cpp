/*
 * Runs the document helper as a child process and exchanges one request for one reply with it over
 * a Unix socket pair. start spawns the helper lazily with its stdin and stdout both on one end of
 * the pair. request writes a RequestHeader and the file's bytes, then reads a ReplyHeader and
 * UTF-8 text, all within one deadline. Any failure, hang or malformed reply ends in stop, which
 * kills and reaps the child, so the next request spawns a fresh helper.
 */
#include "DocumentClient.h"

#include "platform/Bundle.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vemra {

DocumentClient::DocumentClient(QString helperPath, int timeoutMilliseconds)
    : helperPath_(std::move(helperPath)), timeoutMilliseconds_(timeoutMilliseconds)
{
}

DocumentClient::~DocumentClient() { stop(); }

namespace {

// This process's environment with OCR held to one thread. The OpenMP runtime
// under Tesseract reads its limit when the helper is loaded, before main()
// runs, so only the environment it starts with counts; Tesseract offers no
// setting of its own. On a busy machine one spinning thread per core turns a
// second of recognition into minutes.
std::vector<const char*> helperEnvironment()
{
    // Any inherited OMP_THREAD_LIMIT entry is dropped by comparing only its name and '=', so the
    // child sees exactly one such entry, set to 1.
    static constexpr char limit[] = "OMP_THREAD_LIMIT=1";
    static constexpr size_t nameLength = sizeof "OMP_THREAD_LIMIT=" - 1;
    std::vector<const char*> out;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, limit, nameLength) != 0) out.push_back(*e);
    out.push_back(limit);
    out.push_back(nullptr);
    return out;
}

}  // namespace

QString DocumentClient::defaultHelperPath() { return Bundle::executableFolder() + QStringLiteral("/vemra-extract"); }

bool DocumentClient::start()
{
    if (pid_ > 0) return true;
    // Once the helper was found missing or failed to spawn, later calls give up at once; a failed
    // socketpair is not remembered.
    if (unavailable_) return false;
    const QByteArray path = QFile::encodeName(helperPath_);
    if (helperPath_.isEmpty() || ::access(path.constData(), X_OK) != 0) {
        unavailable_ = true;
        return false;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both descriptors go to the same socket end, so the helper reads requests and writes replies
    // on one bidirectional channel; dup2 clears the close-on-exec flag the pair was made with.
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
    // Decoders talk on stderr about broken files; nobody needs to read it.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The child starts with no blocked signals and every signal at its default action, whatever
    // this process has blocked or ignored.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* argv[] = {const_cast<char*>(path.constData()), nullptr};
    const std::vector<const char*> environment = helperEnvironment();
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv, const_cast<char* const*>(environment.data()));
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pair[1]);
    if (rc != 0) {
        ::close(pair[0]);
        unavailable_ = true;
        return false;
    }
    pid_ = pid;
    socket_ = pair[0];
    ::fcntl(socket_, F_SETFL, ::fcntl(socket_, F_GETFL) | O_NONBLOCK);
    return true;
}

void DocumentClient::stop()
{
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

std::optional<DocumentClient::Reply> DocumentClient::request(documentProtocol::Type type, bool readImages, std::string_view bytes)
{
    if (bytes.size() > documentProtocol::maximumPayload || !start()) return std::nullopt;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds_);

    documentProtocol::RequestHeader header;
    header.type = type;
    header.readImages = readImages ? 1 : 0;
    header.length = bytes.size();
    std::string out(reinterpret_cast<const char*>(&header), sizeof header);
    size_t sent = 0;
    const size_t total = sizeof header + bytes.size();
    // Maps an offset in the whole message either to the header bytes or to the caller's payload,
    // so the payload is sent in place rather than copied after the header.
    auto outByte = [&](size_t at) -> const char* { return at < sizeof header ? out.data() + at : bytes.data() + (at - sizeof header); };

    documentProtocol::ReplyHeader reply;
    size_t headerHave = 0;
    std::string text;
    size_t textHave = 0;
    bool headerDone = false;

    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{socket_, short(POLLIN | (sent < total ? POLLOUT : 0)), 0};
        // Polls in slices of at most one second. POLLOUT is asked for only while bytes remain
        // unsent, and POLLIN is watched from the start, so a helper that dies mid-send ends the
        // exchange.
        const int ready = ::poll(&p, 1, int(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        if ((p.revents & POLLOUT) && sent < total) {
            const size_t chunk = sent < sizeof header ? sizeof header - sent : total - sent;
            const ssize_t n = ::send(socket_, outByte(sent), chunk, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR) break;
            if (n > 0) sent += size_t(n);
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n;
            if (!headerDone) {
                n = ::recv(socket_, reinterpret_cast<char*>(&reply) + headerHave, sizeof reply - headerHave, 0);
                if (n > 0) {
                    headerHave += size_t(n);
                    if (headerHave == sizeof reply) {
                        if (reply.magic != documentProtocol::replyMagic || reply.length > documentProtocol::maximumPayload) break;
                        headerDone = true;
                        text.resize(reply.length);
                    }
                }
            } else {
                n = ::recv(socket_, text.data() + textHave, text.size() - textHave, 0);
                if (n > 0) textHave += size_t(n);
            }
            if (n == 0) break;  // the helper died
            if (n < 0 && errno != EAGAIN && errno != EINTR) break;
            // A reply counts only once its header and all its text have arrived and the whole
            // request was sent; with a zero length this happens right after the header.
            if (headerDone && textHave == text.size() && sent == total) {
                // A well-formed reply without text leaves the helper running for the next file.
                if (!reply.hasText) return std::nullopt;
                return Reply{std::move(text), reply.fromImage != 0};
            }
        }
    }
    // Crashed, hung or spoke nonsense: this file gives no text, the next starts afresh.
    stop();
    return std::nullopt;
}

}  // namespace vemra
