#include "PTYSession.h"

#include "ChildProcess.h"

#include "SudoPrompt.h"
#include "Tool.h"
#include "VemraError.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace vemra {

namespace {

constexpr std::size_t tailLimit = 512;

volatile sig_atomic_t pendingWindowChange = 0;

void onWindowChange(int) { pendingWindowChange = 1; }

// Writes everything, repeating after EINTR and EAGAIN; other errors drop the rest.
void writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
        data += n;
        size -= std::size_t(n);
    }
}

}  // namespace

PTYSession::PTYSession(QStringList command, Environment environment)
    : command_(std::move(command)), environment_(std::move(environment))
{
}

void PTYSession::write(QByteArrayView data)
{
    if (master_ < 0) return;
    writeAll(master_, data.data(), std::size_t(data.size()));
}

void PTYSession::writeLocal(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    writeAll(STDOUT_FILENO, bytes.constData(), std::size_t(bytes.size()));
}

std::optional<std::uint8_t> PTYSession::readLocalByte()
{
    std::uint8_t byte = 0;
    ssize_t n;
    do {
        n = ::read(STDIN_FILENO, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) return std::nullopt;
    return byte;
}

void PTYSession::watchOutput(const std::uint8_t* data, std::size_t size)
{
    if (!onPrompt) return;
    const std::size_t before = tail_.size();
    tail_.insert(tail_.end(), data, data + size);
    // After a prompt, the next one may come in the same read as the lines
    // between them ("Sorry, try again.\n[sudo] password for …"). The end of
    // each line in this chunk is looked at too, so one of those lines re-arms.
    for (std::size_t end = before; !promptArmed_ && end < tail_.size(); ++end) {
        if (tail_[end] != '\n') continue;
        const std::size_t start = end + 1 > tailLimit ? end + 1 - tailLimit : 0;
        if (!SudoPrompt::matches(view(tail_).sliced(qsizetype(start), qsizetype(end + 1 - start)))) promptArmed_ = true;
    }
    if (tail_.size() > tailLimit) tail_.erase(tail_.begin(), tail_.end() - tailLimit);
    if (SudoPrompt::matches(view(tail_))) {
        if (promptArmed_) {
            promptArmed_ = false;
            // Copied: the callback may replace itself.
            const Callback callback = onPrompt;
            callback(*this);
        }
    } else {
        promptArmed_ = true;
    }
}

std::int32_t PTYSession::run()
{
    if (command_.isEmpty()) throw VemraError::missingTool(QString());
    const std::optional<QString> program = Tool::find(command_.first(), environment_);
    if (!program) throw VemraError::missingTool(command_.first());

    winsize size {};
    if (::ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0) size = {};

    // Everything the child needs is made before the fork: a threaded parent's
    // child may only make async-signal-safe calls.
    ChildProcess::CStrings argv = ChildProcess::argv(command_.first(), command_.mid(1));
    ChildProcess::CStrings envp = ChildProcess::envp(environment_);
    const QByteArray path = program->toUtf8();
    char* const* argvData = argv.data();
    char* const* envpData = envp.data();
    rlimit limit {};
    const int maxFd = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 4096 ? int(limit.rlim_cur) : 4096;

    // SIGWINCH stays blocked except inside ppoll, so a resize between the
    // flag check and the wait is never missed.
    sigset_t winch, outerMask;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    pthread_sigmask(SIG_BLOCK, &winch, &outerMask);

    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        const int error = errno;
        pthread_sigmask(SIG_SETMASK, &outerMask, nullptr);
        throw VemraError::io(QStringLiteral("forkpty failed: ") + QString::fromUtf8(std::strerror(error)));
    }
    if (pid == 0) {
        // Default dispositions and an empty mask, whatever the caller set up.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int fd = 3; fd < maxFd; ++fd) ::close(fd);
        ::execve(path.constData(), argvData, envpData);
        ::_exit(127);
    }
    master_ = master;

    termios saved {};
    const bool raw = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (raw) {
        termios attrs = saved;
        ::cfmakeraw(&attrs);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &attrs);
    }

    struct sigaction action {}, previousAction {};
    action.sa_handler = onWindowChange;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGWINCH, &action, &previousAction);
    pendingWindowChange = 0;

    int wstatus = 0;
    auto finish = [&](bool hangUp) {
        if (hangUp) ::close(std::exchange(master_, -1));
        while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
        if (master_ >= 0) ::close(std::exchange(master_, -1));
        ::sigaction(SIGWINCH, &previousAction, nullptr);
        pthread_sigmask(SIG_SETMASK, &outerMask, nullptr);
        if (raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    };
    try {
        relay(pid);
    } catch (...) {
        // A failing callback still leaves the user's terminal as it found
        // it; hanging up the session ends the command first.
        finish(true);
        throw;
    }
    finish(false);

    return ChildProcess::exitStatus(wstatus);
}

void PTYSession::relay(int pid)
{
    sigset_t waitMask;
    pthread_sigmask(SIG_BLOCK, nullptr, &waitMask);
    sigdelset(&waitMask, SIGWINCH);
    // The command's end is watched too: a process it left in the background
    // that ignores the hang-up ("nohup … &") keeps the terminal open, and
    // waiting for the terminal alone would hold the user until it ends.
    struct PidFd {
        int fd;
        ~PidFd()
        {
            if (fd >= 0) ::close(fd);
        }
    } pidfd {int(::syscall(SYS_pidfd_open, pid, 0))};
    pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {master_, POLLIN, 0}, {pidfd.fd, POLLIN, 0}};
    // Once the command has ended, what it wrote is still read to the end; the
    // terminal is left when it reports the hang-up or stays quiet this long.
    const timespec quiet {0, 200'000'000};
    bool ended = false;
    Bytes buffer(65536);
    while (true) {
        if (pendingWindowChange) {
            pendingWindowChange = 0;
            winsize now {};
            if (::ioctl(STDIN_FILENO, TIOCGWINSZ, &now) == 0) {
                ::ioctl(master_, TIOCSWINSZ, &now);
                ::kill(pid, SIGWINCH);
            }
        }
        fds[0].revents = fds[1].revents = fds[2].revents = 0;
        const int ready = ::ppoll(fds, 3, ended ? &quiet : nullptr, &waitMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) break;
        if (fds[2].revents & POLLIN) {
            ended = true;
            fds[0].fd = fds[2].fd = -1;
        }

        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::read(master_, buffer.data(), buffer.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // EIO: every process on the other side has closed it.
            if (n <= 0) break;
            writeAll(STDOUT_FILENO, reinterpret_cast<const char*>(buffer.data()), std::size_t(n));
            watchOutput(buffer.data(), std::size_t(n));
        } else if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            break;
        }

        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
            if (n > 0) {
                const QByteArrayView input = view(buffer).first(n);
                std::size_t start = 0;
                for (std::size_t i = 0; i < std::size_t(n); ++i) {
                    if (std::uint8_t(input[qsizetype(i)]) != hotkey) continue;
                    write(input.sliced(qsizetype(start), qsizetype(i - start)));
                    start = i + 1;
                    if (onHotkey) {
                        const Callback callback = onHotkey;
                        callback(*this);
                    }
                }
                write(input.sliced(qsizetype(start)));
            } else if (!(n < 0 && (errno == EINTR || errno == EAGAIN))) {
                fds[0].fd = -1;
            }
        } else if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            fds[0].fd = -1;
        }
    }

}

}  // namespace vemra
