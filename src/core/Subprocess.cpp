/*
 * Starts child processes and, for run, feeds and collects their standard streams. run makes a pipe
 * for each stream the caller does not supply. It hands spawn a descriptor table whose slots 0, 1
 * and 2 are the child's stdin, stdout and stderr, followed by the inherited descriptors, then
 * closes the parent's copies of the child ends. One poll loop reads both output pipes and writes
 * the input until every parent end is closed; only then is the child reaped and its wait status
 * converted. startDetached uses the same spawn helper with all three standard slots on the null
 * device.
 */
#include "Subprocess.h"

#include "ChildProcess.h"

#include "Text.h"
#include "VemraError.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vemra {

// Decoded with U+FFFD for invalid bytes and, unlike stderrText, not trimmed.
QString SubprocessResult::stdoutText() const { return text::decodeLossy(view(stdout)); }

QString SubprocessResult::stderrText() const
{
    return text::trimmedWhitespaceAndNewlines(text::decodeLossy(view(stderr)));
}

namespace {

// A writer into a closed pipe gets EPIPE instead of dying.
void ignoreSigpipe()
{
    // call_once keeps concurrent first calls from racing. SIGPIPE then stays ignored for the whole
    // process from the first run or startDetached onwards.
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Owns one descriptor, with -1 meaning none. It is move-only, and close resets to -1, so a
// moved-from or already closed Fd never closes a number twice.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { close(); }
    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    void close()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
};

Pipe makePipe()
{
    int fds[2];
    // Close-on-exec keeps these ends out of executed programs unless they are placed in the
    // child's descriptor table.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw VemraError::io(QStringLiteral("cannot create a pipe: ") + QString::fromUtf8(std::strerror(errno)));
    }
    Pipe p;
    p.read = Fd(fds[0]);
    p.write = Fd(fds[1]);
    return p;
}

// Descriptors for the child: `fds[i]` becomes descriptor i; -1 means the null
// device. Everything else is closed.
pid_t spawn(const QString& executable, const QStringList& arguments, const Environment& environment,
            const std::vector<int>& fds, ChildProcess::SpawnOptions options)
{
    const QByteArray path = executable.toUtf8();
    ChildProcess::CStrings argv = ChildProcess::argv(executable, arguments);
    ChildProcess::CStrings envp = ChildProcess::envp(environment);
    const pid_t pid = ChildProcess::spawn(path.constData(), argv.data(), envp.data(), fds, options);
    if (pid < 0) {
        // Only the last path component is named, e.g. "/usr/bin/tool" gives "cannot run tool: …".
        // A negative pid carries the errno, negated.
        const QString leaf = executable.section(u'/', -1);
        throw VemraError::io(QStringLiteral("cannot run ") + leaf + QStringLiteral(": ") + QString::fromUtf8(std::strerror(-pid)));
    }
    return pid;
}

}  // namespace

SubprocessResult Subprocess::run(const QString& executable, const QStringList& arguments, const Environment& environment,
                                 const Bytes* input, const Options& options)
{
    ignoreSigpipe();

    Pipe out;
    // A caller-supplied stdout descriptor replaces the pipe, so out stays closed and never enters
    // the poll set.
    if (options.standardOutput < 0) out = makePipe();
    Pipe err = makePipe();
    Pipe in;
    if (input && options.standardInput < 0) in = makePipe();
    // A caller-supplied stdin wins over input, so the loop never writes.
    if (options.standardInput >= 0) input = nullptr;

    // -1 tells spawn to give the child the null device as stdin.
    const int childIn = options.standardInput >= 0 ? options.standardInput : (input ? in.read.get() : -1);
    const int childOut = options.standardOutput >= 0 ? options.standardOutput : out.write.get();
    std::vector<int> fds {childIn, childOut, err.write.get()};
    fds.insert(fds.end(), options.inherited.begin(), options.inherited.end());
    // The child is waited for here, so it never has a reason to outlive us;
    // one left running after we were killed would hold what it was handed.
    const pid_t pid = spawn(executable, arguments, environment, fds,
                            {.newSession = options.newSession, .diesWithParent = true});
    // Each write end must be closed here, or the parent's own copy would keep the read ends from
    // ever seeing end-of-file and the loop would not end. The child's read end of stdin is no use
    // to the parent either.
    out.write.close();
    err.write.close();
    in.read.close();

    if (input) {
        // Empty input closes at once, so the child sees end-of-file. Otherwise the write end is
        // made non-blocking, so a large write cannot stall the loop while the child waits for its
        // full stdout pipe to be read.
        if (input->empty()) {
            in.write.close();
        } else {
            ::fcntl(in.write.get(), F_SETFL, ::fcntl(in.write.get(), F_GETFL) | O_NONBLOCK);
        }
    }

    SubprocessResult result;
    if (options.standardOutput < 0) result.stdout.reserve(options.expectedOutput);
    // One buffer serves both output streams and is wiped after the loop.
    std::vector<std::uint8_t> buffer(65536);
    size_t offset = 0;

    // End-of-file or a hard error closes the Fd, which drops it from the next poll set. EINTR and
    // EAGAIN leave it open for another round.
    auto drain = [&](Fd& fd, Bytes& into) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n > 0) {
            into.insert(into.end(), buffer.data(), buffer.data() + n);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            fd.close();
        }
    };

    while (true) {
        pollfd fds[3];
        Fd* owners[3];
        nfds_t count = 0;
        // owners runs parallel to fds, so each ready entry maps back to the Fd that must be
        // serviced or closed.
        if (out.read.isOpen()) fds[count] = {out.read.get(), POLLIN, 0}, owners[count++] = &out.read;
        if (err.read.isOpen()) fds[count] = {err.read.get(), POLLIN, 0}, owners[count++] = &err.read;
        if (in.write.isOpen()) fds[count] = {in.write.get(), POLLOUT, 0}, owners[count++] = &in.write;
        // The loop ends only once stdout, stderr and stdin are all closed.
        if (count == 0) break;

        int ready;
        do {
            // A timeout returns 0 and simply rebuilds the set. Only a poll error other than EINTR
            // leaves the loop early.
            ready = ::poll(fds, count, 1000);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) break;

        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            Fd* fd = owners[i];
            if (fd == &out.read) {
                drain(out.read, result.stdout);
            } else if (fd == &err.read) {
                drain(err.read, result.stderr);
            } else {
                // The child closed its stdin or the pipe broke, so feeding stops.
                if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                    in.write.close();
                    continue;
                }
                // Partial writes advance offset. For example, 100000 bytes into a pipe that takes
                // 65536 leaves offset at 65536, and the next POLLOUT writes the remaining 34464.
                const ssize_t n = ::write(in.write.get(), input->data() + offset, input->size() - offset);
                if (n > 0) {
                    offset += size_t(n);
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    in.write.close();
                    continue;
                }
                // Closing after the last byte is what gives the child end-of-file on stdin.
                if (offset == input->size()) in.write.close();
            }
        }
    }
    // The buffer saw plaintext passing through.
    ::explicit_bzero(buffer.data(), buffer.size());

    int wstatus = 0;
    // Reaps the child, retrying only when a signal interrupts the wait.
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    result.status = ChildProcess::exitStatus(wstatus);
    return result;
}

pid_t Subprocess::startDetached(const QString& executable, const QStringList& arguments, const Environment& environment,
                                const std::vector<int>& inherited)
{
    ignoreSigpipe();
    // -1 in each standard slot puts the null device there. Inherited descriptors follow from slot
    // 3.
    std::vector<int> fds {-1, -1, -1};
    fds.insert(fds.end(), inherited.begin(), inherited.end());
    return spawn(executable, arguments, environment, fds, {.newSession = true});
}

}  // namespace vemra
