#include "Runner.h"

#include "ChildProcess.h"

#include "Tool.h"
#include "VemraError.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vemra::Runner {

namespace {

constexpr std::size_t chunkSize = 65536;

// Writes everything; false when the reader has gone (EPIPE) or the write
// fails otherwise.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size, bool* brokenPipe = nullptr)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            if (brokenPipe && n < 0 && errno == EPIPE) *brokenPipe = true;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Copies one output stream of the child through its masker. When the
// destination is a closed pipe the copy stops and the source is closed, so
// the child meets the broken pipe itself instead of running on unheard.
void pump(int from, int to, Masker& masker)
{
    Bytes buffer(chunkSize);
    bool broken = false;
    while (!broken) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const Bytes out = masker.feed(view(buffer).first(n));
        if (!out.empty()) writeAll(to, out.data(), out.size(), &broken);
    }
    if (!broken) {
        const Bytes rest = masker.flush();
        if (!rest.empty()) writeAll(to, rest.data(), rest.size());
    }
    ::close(from);
}

// Gives the child the prefix, then (unless stdin is a terminal) the caller's
// stdin, then end of file.
void feed(int to, std::shared_ptr<const Bytes> prefix, bool copyStdin)
{
    writeAll(to, prefix->data(), prefix->size());
    if (copyStdin) {
        Bytes buffer(chunkSize);
        while (true) {
            const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            writeAll(to, buffer.data(), std::size_t(n));
        }
    }
    ::close(to);
}

struct Pipe {
    int read = -1, write = -1;
};

Pipe makePipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw VemraError::io(QStringLiteral("cannot create a pipe: ") + QString::fromUtf8(std::strerror(errno)));
    }
    return {fds[0], fds[1]};
}

void closeFd(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

std::int32_t run(const QStringList& command, const Environment& environment, const std::optional<Bytes>& stdinPrefix,
                 const std::vector<MaskSecret>& masking)
{
    if (command.isEmpty()) throw VemraError::usage(QStringLiteral("no command given"));
    const std::optional<QString> program = Tool::find(command.first(), environment);
    if (!program) throw VemraError::missingTool(command.first());
    return run(*program, QStringList{*program} + command.mid(1), environment, stdinPrefix, masking);
}

std::int32_t run(const QString& executable, const QStringList& command, const Environment& environment,
                 const std::optional<Bytes>& stdinPrefix, const std::vector<MaskSecret>& masking)
{
    if (command.isEmpty()) throw VemraError::usage(QStringLiteral("no command given"));

    // A closed stdout must show up as EPIPE, not end this process.
    ::signal(SIGPIPE, SIG_IGN);

    // Blocked before any child or thread exists, so every SIGINT and SIGTERM
    // waits in the signalfd to be passed on; the threads started below
    // inherit the mask.
    sigset_t forwarded;
    sigemptyset(&forwarded);
    sigaddset(&forwarded, SIGINT);
    sigaddset(&forwarded, SIGTERM);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &forwarded, &previousMask);
    const int signals = ::signalfd(-1, &forwarded, SFD_CLOEXEC | SFD_NONBLOCK);

    const bool masked = !masking.empty();
    Pipe out, err, in;
    auto cleanup = [&] {
        closeFd(out.read), closeFd(out.write), closeFd(err.read), closeFd(err.write), closeFd(in.read),
            closeFd(in.write);
        if (signals >= 0) ::close(signals);
        // Pending INT/TERM are discarded by SIG_IGN, so unblocking cannot end
        // this process after the child is gone.
        ::signal(SIGINT, SIG_IGN);
        ::signal(SIGTERM, SIG_IGN);
        pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    };

    pid_t pid = -1;
    try {
        if (masked) out = makePipe(), err = makePipe();
        if (stdinPrefix) in = makePipe();

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (in.read >= 0) posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
        if (out.write >= 0) posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
        if (err.write >= 0) posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        const ChildProcess::SpawnAttributes attributes;

        ChildProcess::CStrings argv = ChildProcess::argv(command.first(), command.mid(1));
        ChildProcess::CStrings envp = ChildProcess::envp(environment);
        const QByteArray path = executable.toUtf8();
        const int rc = ::posix_spawn(&pid, path.constData(), &actions, attributes.get(), argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            throw VemraError::io(QStringLiteral("cannot run ") + command.first() + QStringLiteral(": ") +
                                 QString::fromUtf8(std::strerror(rc)));
        }
    } catch (...) {
        cleanup();
        throw;
    }
    closeFd(out.write);
    closeFd(err.write);
    closeFd(in.read);

    if (stdinPrefix) {
        // Not waited for: the caller's stdin may never end.
        const bool copyStdin = ::isatty(STDIN_FILENO) == 0;
        std::thread(feed, std::exchange(in.write, -1), std::make_shared<const Bytes>(*stdinPrefix), copyStdin).detach();
    }

    std::unique_ptr<Masker> outMasker, errMasker;
    std::thread outPump, errPump;
    if (masked) {
        outMasker = std::make_unique<Masker>(masking);
        errMasker = std::make_unique<Masker>(masking);
        outPump = std::thread(pump, std::exchange(out.read, -1), STDOUT_FILENO, std::ref(*outMasker));
        errPump = std::thread(pump, std::exchange(err.read, -1), STDERR_FILENO, std::ref(*errMasker));
    }

    // Wait for the child's exit without reaping it, so its pid cannot be
    // reused while signals are still being passed on to it.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    while (true) {
        std::array<pollfd, 2> fds {{{signals, POLLIN, 0}, {pidfd, POLLIN, 0}}};
        const int ready = ::poll(fds.data(), fds.size(), pidfd >= 0 ? -1 : 50);
        if (ready < 0 && errno != EINTR) break;
        if (signals >= 0 && (fds[0].revents & POLLIN)) {
            signalfd_siginfo si;
            while (::read(signals, &si, sizeof si) == ssize_t(sizeof si)) ::kill(pid, int(si.ssi_signo));
        }
        siginfo_t info {};
        const int w = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((w == 0 && info.si_pid == pid) || (w < 0 && errno != EINTR)) break;
    }
    if (pidfd >= 0) ::close(pidfd);

    if (outPump.joinable()) outPump.join();
    if (errPump.joinable()) errPump.join();

    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    cleanup();
    return ChildProcess::exitStatus(wstatus);
}

}  // namespace vemra::Runner
