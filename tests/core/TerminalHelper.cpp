// Small programs the terminal tests run in child processes, so that signal
// handling and terminal state are exercised without disturbing the test
// process itself.
//   run [--prefix TEXT] [--mask VALUE LABEL]... -- COMMAND...   Runner::run
//   session -- COMMAND...                                      PTYSession::run
//   remote                       a login that asks for sudo passwords
//   tty                          TTY prompts with stdin and stdout redirected
//   tty-none                     each TTY operation, to be run without a terminal
//   shell-install FILE           ShellIntegration::install, to be run unprivileged
//   shell-install --login-shell SHELL    the same into that shell's file in $HOME
#include "core/Environment.h"
#include "core/PTYSession.h"
#include "core/Runner.h"
#include "core/ShellIntegration.h"
#include "core/TTY.h"
#include "core/VemraError.h"

#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace vemra;

namespace {

void say(const std::string& s) { [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, s.data(), s.size()); }

int runMode(const QStringList& args)
{
    std::optional<Bytes> prefix;
    std::vector<MaskSecret> masking;
    qsizetype i = 0;
    while (i < args.size() && args[i] != QStringLiteral("--")) {
        if (args[i] == QStringLiteral("--prefix")) {
            prefix = toBytes(args[i + 1]);
            i += 2;
        } else if (args[i] == QStringLiteral("--mask")) {
            masking.push_back({args[i + 1], args[i + 2]});
            i += 3;
        } else {
            return 99;
        }
    }
    const QStringList command = args.mid(i + 1);
    return Runner::run(command, processEnvironment(), prefix, masking);
}

int sessionMode(const QStringList& args)
{
    PTYSession session(args.mid(args.indexOf(QStringLiteral("--")) + 1), processEnvironment());
    int prompts = 0;
    session.onPrompt = [&](PTYSession& s) {
        ++prompts;
        s.writeLocal(QStringLiteral("<<prompt %1>>").arg(prompts));
        s.write(QByteArrayView("hunter2\r"));
    };
    session.onHotkey = [](PTYSession& s) {
        s.writeLocal(QStringLiteral("<<hotkey>>"));
        s.write(QByteArrayView("-"));
    };
    const int status = session.run();
    session.writeLocal(QStringLiteral("<<status %1 prompts %2>>\r\n").arg(status).arg(prompts));
    return status;
}

volatile sig_atomic_t resized = 0;

void onResize(int) { resized = 1; }

// SIGWINCH stays blocked except inside ppoll, so a resize that lands while
// the helper is busy (between two reads, or before the first) is still
// reported instead of being swallowed until the next key press.
sigset_t resizeWaitMask;

// One line from the terminal; empty on end of file. A resize is reported
// before the next byte is read.
std::string readLine()
{
    std::string line;
    char c;
    while (true) {
        if (resized) {
            resized = 0;
            winsize ws {};
            ::ioctl(STDIN_FILENO, TIOCGWINSZ, &ws);
            say("winch " + std::to_string(ws.ws_row) + "x" + std::to_string(ws.ws_col) + "\r\n");
        }
        pollfd p {STDIN_FILENO, POLLIN, 0};
        if (::ppoll(&p, 1, nullptr, &resizeWaitMask) < 0 && errno == EINTR) continue;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') return line;
        line += c;
    }
}

std::string askPassword()
{
    termios saved {}, quiet {};
    ::tcgetattr(STDIN_FILENO, &saved);
    quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    // Split over two writes and wrapped in colour codes, as a real login may.
    say("\x1b[1m[sudo] pass");
    ::usleep(20000);
    say("word for alice: \x1b[0m");
    const std::string line = readLine();
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    say("\r\n");
    return line;
}

int remoteMode()
{
    sigset_t winch;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    ::sigprocmask(SIG_BLOCK, &winch, &resizeWaitMask);
    sigdelset(&resizeWaitMask, SIGWINCH);
    struct sigaction sa {};
    sa.sa_handler = onResize;
    ::sigaction(SIGWINCH, &sa, nullptr);
    say("Welcome\r\n");
    say("got:" + askPassword() + "\r\n");
    say("got2:" + askPassword() + "\r\n");
    say("ready\r\n");
    while (true) {
        const std::string line = readLine();
        if (line == "quit" || line.empty()) return 5;
        say("line:" + line + "\r\n");
    }
}

int ttyMode()
{
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    try {
        const QString name = TTY::readLine(QStringLiteral("Name: "));
        const QString secret = TTY::readSecret(QStringLiteral("Secret: "));
        const bool yes = TTY::confirm(QStringLiteral("Go?"));
        TTY::writeLine(QStringLiteral("<<name=[%1] secret=[%2] confirm=%3 stdin-tty=%4>>")
                           .arg(name, secret, yes ? "yes" : "no", TTY::stdinIsTTY() ? "yes" : "no"));
        return 0;
    } catch (const VemraError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
}

// Each prompt on its own, without a controlling terminal.
int noTerminalMode()
{
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"readLine", [] { TTY::readLine(QStringLiteral("? ")); }},
        {"readSecret", [] { TTY::readSecret(QStringLiteral("? ")); }},
        {"confirm", [] { TTY::confirm(QStringLiteral("?")); }},
        {"writeLine", [] { TTY::writeLine(QStringLiteral("!")); }},
    };
    for (const auto& [name, operation] : operations) {
        try {
            operation();
            std::fprintf(stderr, "%s: no error\n", name);
        } catch (const VemraError& e) {
            std::fprintf(stderr, "%s: %s\n", name, e.what());
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 2; i < argc; ++i) args << QString::fromUtf8(argv[i]);
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "run") return runMode(args);
        if (mode == "session") return sessionMode(args);
        if (mode == "remote") return remoteMode();
        if (mode == "tty") return ttyMode();
        if (mode == "tty-none") return noTerminalMode();
        if (mode == "shell-install") {
            if (args.value(0) == "--login-shell")
                ShellIntegration(std::nullopt, args.value(1)).install();
            else
                ShellIntegration(args.value(0)).install();
            return 0;
        }
    } catch (const VemraError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 100 + int(e.kind());
    }
    return 99;
}
