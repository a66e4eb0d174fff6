/*
 * Runs a program on a hidden pseudo-terminal and types prepared answers at its prompts. run first
 * copies the inherited descriptors, builds argv, envp and the answers, and opens the terminal with
 * echo off. It then forks; the child only makes system calls to set up its session, stdin, signals
 * and descriptors before execve. The parent polls the terminal and the input pipe until the
 * deadline, the end of output or an error, and answers the next prompt once it shows in output
 * newer than the last answer. reap collects the status, and the answers are masked in the decoded
 * output.
 */
#include "PTYDriver.h"

#include "ChildProcess.h"

#include "Text.h"
#include "Tool.h"
#include "VemraError.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace vemra::PTYDriver {

namespace {

using Clock = std::chrono::steady_clock;

QString systemError(int error) { return QString::fromUtf8(std::strerror(error)); }

// The input pipe's reader may go away; the write must fail, not kill us.
void ignoreSigpipe()
{
    static std::once_flag once;
    // call_once makes concurrent first calls set the process-wide disposition a single time.
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

void closeFd(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Writes all of it unless the terminal or pipe refuses; errors are the caller's
// to notice through the child's behaviour.
void writeAll(int fd, const std::uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

int remainingMilliseconds(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped to 0..INT_MAX so poll always gets a valid timeout; 0 means the deadline has passed.
    return left <= 0 ? 0 : int(std::min<long long>(left, INT_MAX));
}

// Reaps the child, killing it when it outlives the deadline (it may have
// closed the terminal and kept running).
int reap(pid_t pid, Clock::time_point deadline)
{
    int wstatus = 0;
    // When pidfd_open fails it returns -1, and the loop below sleeps at most 10 ms between checks
    // instead.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    while (true) {
        const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) break;
        // Any other waitpid error, such as ECHILD, ends reaping with wstatus still 0.
        if (done < 0 && errno != EINTR) break;
        const int left = remainingMilliseconds(deadline);
        if (left == 0) {
            ::kill(pid, SIGKILL);
            // After SIGKILL a blocking wait must end, so it is repeated only on EINTR.
            while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (pidfd >= 0) {
            pollfd p {pidfd, POLLIN, 0};
            ::poll(&p, 1, left);
        } else {
            ::usleep(useconds_t(std::min(left, 10) * 1000));
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return wstatus;
}

}  // namespace

Result run(const QStringList& command, const Environment& environment, const Bytes* input,
           const std::vector<Response>& responses, double timeout, const std::vector<int>& inherited)
{
    if (command.isEmpty()) throw VemraError::missingTool(QString());
    const std::optional<QString> program = Tool::find(command.first(), environment);
    if (!program) throw VemraError::missingTool(command.first());
    // Refuses NaN, infinity, zero or negative values, and any value whose milliseconds do not fit
    // an int: 3e6 seconds is 3e9 ms, above INT_MAX.
    if (!std::isfinite(timeout) || timeout <= 0 || timeout * 1000 >= double(INT_MAX))
        throw VemraError::usage(QStringLiteral("invalid pseudo-terminal timeout"));
    ignoreSigpipe();

    // Copies above every target, so placing one in the child never overwrites another.
    std::vector<int> placed;
    struct ClosePlaced {
        std::vector<int>& fds;
        ~ClosePlaced()
        {
            for (int& fd : fds) closeFd(fd);
        }
    } closePlaced {placed};
    for (int fd : inherited) {
        // The lowest allowed copy is 3 plus the count. With two inherited descriptors the copies
        // land at 5 or above, so placing 3 and 4 in the child never overwrites a copy still to be
        // placed.
        placed.push_back(::fcntl(fd, F_DUPFD_CLOEXEC, 3 + int(inherited.size())));
        if (placed.back() < 0) throw VemraError::io("fcntl failed: " + systemError(errno));
    }

    int inputPipe[2] = {-1, -1};
    // The pipe is made only when input is given; otherwise both ends stay -1 and the child keeps
    // the terminal as stdin.
    if (input && ::pipe2(inputPipe, O_CLOEXEC) != 0) throw VemraError::io("pipe failed: " + systemError(errno));

    // The process has other threads: after fork the child may only make system
    // calls, so everything it needs is built here.
    const QByteArray path = program->toUtf8();
    ChildProcess::CStrings argStrings = ChildProcess::argv(command.first(), command.mid(1));
    ChildProcess::CStrings envStrings = ChildProcess::envp(environment);
    char* const* argv = argStrings.data();
    char* const* envp = envStrings.data();
    std::vector<Bytes> answers;
    for (const Response& r : responses) {
        Bytes a = toBytes(r.answer);
        // The line feed is added here, so the loop writes each answer with one call.
        a.push_back('\n');
        answers.push_back(std::move(a));
    }
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    const long tableSize = ::sysconf(_SC_OPEN_MAX);
    // The child closes descriptors only up to 4096, even when the table is larger or sysconf
    // fails.
    const int closeLimit = int(std::min<long>(tableSize > 0 ? tableSize : 4096, 4096));

    int master = -1, slave = -1;
    winsize size {24, 80, 0, 0};
    // Nothing else owns the pipe ends yet, so they are closed here; ClosePlaced closes the copies.
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        const int error = errno;
        closeFd(inputPipe[0]);
        closeFd(inputPipe[1]);
        throw VemraError::io("forkpty failed: " + systemError(error));
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Echo starts off: an answer typed before the program turns it off itself
    // would otherwise be printed back into the output.
    termios mode {};
    // When the attributes cannot be read, echo stays at the terminal's default.
    if (::tcgetattr(slave, &mode) == 0) {
        mode.c_lflag &= ~tcflag_t(ECHO | ECHONL);
        ::tcsetattr(slave, TCSANOW, &mode);
    }

    // Read before fork, because in the child getpid returns the child's own id.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        closeFd(master);
        closeFd(slave);
        closeFd(inputPipe[0]);
        closeFd(inputPipe[1]);
        throw VemraError::io("forkpty failed: " + systemError(error));
    }
    if (pid == 0) {
        // The answers it is typed are keys' passphrases.
        ChildProcess::dieWithParent(parent);
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        // The pipe replaces the terminal as stdin only; stdout and stderr stay on the terminal.
        if (inputPipe[0] >= 0) ::dup2(inputPipe[0], STDIN_FILENO);
        for (int sig = 1; sig < NSIG; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &defaultAction, nullptr);
        ::sigprocmask(SIG_SETMASK, &emptyMask, nullptr);
        // dup2 clears close-on-exec on its target, so 3, 4, … survive execve while the
        // close-on-exec copies vanish.
        for (size_t i = 0; i < placed.size(); ++i) ::dup2(placed[i], 3 + int(i));
        // Every other descriptor up to closeLimit is closed, so the program gets only the ones it
        // was handed.
        for (int fd = 3 + int(placed.size()); fd < closeLimit; ++fd) ::close(fd);
        ::execve(path.constData(), argv, envp);
        ::_exit(127);
    }

    closeFd(slave);
    closeFd(inputPipe[0]);
    int inputFd = inputPipe[1];
    if (inputFd >= 0) {
        // For empty input the write end is closed at once, so the program reads end-of-file
        // straight away. Otherwise it is made non-blocking, so a full pipe cannot stall the loop.
        if (input->empty()) closeFd(inputFd);
        else ::fcntl(inputFd, F_SETFL, ::fcntl(inputFd, F_GETFL) | O_NONBLOCK);
    }

    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    Bytes output;
    Bytes buffer(4096);
    size_t cursor = 0, nextResponse = 0, inputOffset = 0;

    while (true) {
        const int left = remainingMilliseconds(deadline);
        if (left == 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        // The input is fed in this loop, so a program that prompts before it
        // reads its stdin cannot leave us stuck in a full pipe.
        pollfd fds[2] = {{master, POLLIN, 0}, {inputFd, POLLOUT, 0}};
        // With the input closed, only the terminal slot is polled.
        const nfds_t count = inputFd >= 0 ? 2 : 1;
        const int ready = ::poll(fds, count, left);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // poll timing out means the deadline has been reached.
        if (ready == 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        if (count == 2 && fds[1].revents) {
            if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                closeFd(inputFd);
            } else {
                const ssize_t n = ::write(inputFd, input->data() + inputOffset, input->size() - inputOffset);
                if (n > 0) inputOffset += size_t(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR) closeFd(inputFd);
                // Once all input is written, the write end is closed so the program sees
                // end-of-file.
                if (inputFd >= 0 && inputOffset == input->size()) closeFd(inputFd);
            }
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(master, buffer.data(), buffer.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // A read of zero also ends the loop.
            if (n <= 0) break;  // EIO: the program closed its terminal
            output.insert(output.end(), buffer.begin(), buffer.begin() + n);
            if (nextResponse < responses.size()) {
                // Only output after cursor is searched, so text already answered cannot trigger
                // the next response. A prompt split across reads is still found, because the new
                // output accumulates.
                const QString recent = text::decodeLossy(view(output).sliced(qsizetype(cursor)));
                if (recent.contains(responses[nextResponse].prompt)) {
                    const Bytes& answer = answers[nextResponse];
                    writeAll(master, answer.data(), answer.size());
                    ++nextResponse;
                    // Moving the cursor to the end makes the next response wait for fresh output.
                    cursor = output.size();
                }
            }
        } else if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            break;
        }
    }

    closeFd(inputFd);
    // reap shares the loop's deadline: a child already killed is simply waited for, and one whose
    // terminal closed early gets the time still left.
    const int wstatus = reap(pid, deadline);
    closeFd(master);

    Result result;
    result.status = ChildProcess::exitStatus(wstatus);
    result.output = text::decodeLossy(view(output));
    // Empty answers are skipped, since replacing an empty string would insert "***" between every
    // character; every occurrence of the other answers is replaced.
    for (const Response& r : responses)
        if (!r.answer.isEmpty()) result.output.replace(r.answer, QStringLiteral("***"));
    ::explicit_bzero(buffer.data(), buffer.size());
    return result;
}

}  // namespace vemra::PTYDriver
