/*
 * Talks to the user through the terminal at /dev/tty. Each prompt opens its own Terminal, which
 * writes whole buffers and reads one byte at a time up to a line feed. readSecret also turns echo
 * off and installs a handler on ending signals. That handler restores the saved attributes through
 * two file-scope variables and then re-raises the signal. readSecret sets those variables before
 * installing the handler, so the handler never sees them unset.
 */
#include "TTY.h"

#include "Bytes.h"
#include "Text.h"
#include "VemraError.h"

#include <cerrno>
#include <csignal>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace vemra::TTY {

namespace {

class Terminal {
public:
    // O_NOCTTY keeps the open from making this the controlling terminal of a process that has
    // none.
    Terminal() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        if (fd_ < 0) throw VemraError::noTTY(QStringLiteral("no terminal available for a prompt"));
    }
    ~Terminal() { ::close(fd_); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    int fd() const { return fd_; }

    void write(const QByteArray& bytes) const
    {
        const char* p = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, p, size_t(left));
            if (n < 0 && errno == EINTR) continue;
            // A write of zero bytes is reported as EIO instead of looping forever.
            if (n <= 0) throw std::system_error(n < 0 ? errno : EIO, std::generic_category(), "cannot write to /dev/tty");
            p += n;
            left -= n;
        }
    }

    QString readLine() const
    {
        Bytes line;
        while (true) {
            std::uint8_t byte = 0;
            // Reading one byte at a time consumes nothing past the line feed.
            const ssize_t n = ::read(fd_, &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            // End-of-file or an error ends the line with whatever was read.
            if (n <= 0 || byte == '\n') break;
            line.push_back(byte);
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return text::decodeLossy(view(line));
    }

private:
    int fd_;
};

// Ctrl-C (or any of these) while a secret is typed would end the process
// with echo still off, leaving the user's shell silent. The handler puts the
// terminal back and lets the signal do what it would have done.
constexpr int endingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
// Shared with restoreThenResend: the descriptor and the attributes to put back.
int quietTerminal = -1;
termios echoing {};

// Resets the signal to its default and raises it again, so the process ends as the signal would
// have ended it, with echo back on.
void restoreThenResend(int signal)
{
    ::tcsetattr(quietTerminal, TCSAFLUSH, &echoing);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

bool stdinIsTTY() { return ::isatty(STDIN_FILENO) == 1; }

bool stdoutIsTTY() { return ::isatty(STDOUT_FILENO) == 1; }

QString readLine(const QString& prompt)
{
    const Terminal tty;
    tty.write(prompt.toUtf8());
    return tty.readLine();
}

QString readSecret(const QString& prompt)
{
    const Terminal tty;
    termios saved {};
    // When the attributes cannot be read, echo is left as it is and no handlers are installed.
    const bool quiet = ::tcgetattr(tty.fd(), &saved) == 0;
    struct sigaction previous[std::size(endingSignals)] {};
    bool installed[std::size(endingSignals)] {};
    if (quiet) {
        quietTerminal = tty.fd();
        echoing = saved;
        struct sigaction action {};
        action.sa_handler = restoreThenResend;
        sigemptyset(&action.sa_mask);
        // Only where the signal would end the process: a caller's own handler
        // stays in charge.
        for (std::size_t i = 0; i < std::size(endingSignals); ++i) {
            // Only signals still at SIG_DFL get the handler, and installed records which ones, so
            // restore puts back exactly those.
            if (::sigaction(endingSignals[i], nullptr, &previous[i]) == 0 && previous[i].sa_handler == SIG_DFL)
                installed[i] = ::sigaction(endingSignals[i], &action, nullptr) == 0;
        }
        termios attrs = saved;
        attrs.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(tty.fd(), TCSAFLUSH, &attrs);
    }
    // Attributes first, then handlers, then a newline, because the line feed the user typed was
    // not echoed.
    auto restore = [&] {
        if (quiet) ::tcsetattr(tty.fd(), TCSAFLUSH, &saved);
        for (std::size_t i = 0; i < std::size(endingSignals); ++i)
            if (installed[i]) ::sigaction(endingSignals[i], &previous[i], nullptr);
        const char newline = '\n';
        [[maybe_unused]] const ssize_t ignored = ::write(tty.fd(), &newline, 1);
    };
    QString line;
    try {
        tty.write(prompt.toUtf8());
        line = tty.readLine();
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return line;
}

bool confirm(const QString& question)
{
    // Not trimmed: "YES" counts, " y" does not.
    const QString answer = readLine(question + QStringLiteral(" [y/N] ")).toLower();
    return answer == QStringLiteral("y") || answer == QStringLiteral("yes");
}

void writeLine(const QString& text)
{
    const Terminal tty;
    tty.write(text.toUtf8() + '\n');
}

}  // namespace vemra::TTY
