/*
 * Runs a program on the slave side of a new pseudo-terminal as its controlling terminal, while the
 * test writes input and collects output on the master side. waitFor appends what it reads to
 * output_ and moves cursor_ past each match, so later waits search only newer output. wait and the
 * destructor reap the child and drain what is still buffered. The slave descriptor stays open in
 * the test so attributes can read the current settings.
 */
#include "OuterTerminal.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

namespace vemra::test {

OuterTerminal::OuterTerminal(const QString& program, const QStringList& arguments, unsigned short rows,
                             unsigned short columns)
{
    winsize size {rows, columns, 0, 0};
    // If openpty fails, the descriptors stay at -1 and no child is started.
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    ::tcgetattr(slave_, &initial_);
    std::vector<QByteArray> strings {program.toUtf8()};
    for (const QString& a : arguments) strings.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    // The duplicate goes to the child for login_tty, which makes it the controlling terminal and
    // the standard streams; the parent closes its copy after fork.
    const int slave = ::dup(slave_);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(master_);
        ::close(slave_);
        ::login_tty(slave);
        // The child gets an empty signal mask, so signals such as SIGINT reach the program
        // whatever the test process blocked.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(slave);
}

OuterTerminal::~OuterTerminal()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
}

bool OuterTerminal::waitFor(const QByteArray& needle)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (true) {
        const qsizetype at = output_.indexOf(needle, cursor_);
        if (at >= 0) {
            cursor_ = at + needle.size();
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        pollfd p {master_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            // After 100 ms with no data, check whether the child ended. If it has, read what is
            // left and search once more; with pid_ now -1, that search ends in a match or false.
            if (pid_ > 0 && ::waitpid(pid_, &ended_, WNOHANG) == pid_) {
                pid_ = -1;
                drain();
                return waitFor(needle);
            }
            if (pid_ < 0) return false;
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) output_.append(buffer, n);
    }
}

void OuterTerminal::type(const QByteArray& bytes)
{
    [[maybe_unused]] const ssize_t n = ::write(master_, bytes.constData(), size_t(bytes.size()));
}

void OuterTerminal::interrupt()
{
    const pid_t group = ::tcgetpgrp(master_);
    // A negative pid sends the signal to the whole foreground process group.
    if (group > 0) ::kill(-group, SIGINT);
}

void OuterTerminal::kill()
{
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

void OuterTerminal::resize(unsigned short rows, unsigned short columns)
{
    winsize size {rows, columns, 0, 0};
    ::ioctl(master_, TIOCSWINSZ, &size);
}

void OuterTerminal::drain()
{
    pollfd p {master_, POLLIN, 0};
    // Reads without blocking, and only while data is ready.
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        output_.append(buffer, n);
    }
}

int OuterTerminal::wait()
{
    if (pid_ > 0) {
        // Retries waitpid when a signal interrupts it.
        while (::waitpid(pid_, &ended_, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    // Collect what is still buffered.
    drain();
    if (WIFEXITED(ended_)) return WEXITSTATUS(ended_);
    // A child killed by a signal reports 128 plus the signal number, so SIGKILL gives 137.
    return 128 + WTERMSIG(ended_);
}

termios OuterTerminal::attributes() const
{
    termios t {};
    ::tcgetattr(slave_, &t);
    return t;
}

}  // namespace vemra::test
