#include "ClipboardServer.h"

#include "ChildProcess.h"
#include "ClipboardPipe.h"
#include "Subprocess.h"
#include "Tool.h"
#include "platform/X11Selection.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vemra::Clipboard {

namespace {

// Whether the selection reads back as `text`.
bool selectionHolds(const Bytes& text, const Environment& env)
{
    const auto paste = Tool::find(QStringLiteral("wl-paste"), env);
    if (!paste) return false;
    const SubprocessResult now = Subprocess::run(*paste, {QStringLiteral("--no-newline")}, env);
    return now.status == 0 && now.stdout == text;
}

// Whether `pid` ends within `milliseconds` (reaped if so).
bool endsWithin(pid_t pid, int milliseconds)
{
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd fd {pidfd, POLLIN, 0};
        while (::poll(&fd, 1, milliseconds) < 0 && errno == EINTR) {
        }
        ::close(pidfd);
    } else {
        ::usleep(useconds_t(milliseconds) * 1000);
    }
    return ::waitpid(pid, nullptr, WNOHANG) == pid;
}

// wl-copy --foreground serves the selection for as long as it runs, and ends
// as soon as anyone else's copy replaces it (the same text copied again
// included). So at the delay a running server means the clipboard still holds
// this copy and is cleared; an ended one means there is nothing to clear.
int serveWayland(const Bytes& text, int seconds, int statusFd)
{
    const Environment env = Tool::augmentedEnvironment(processEnvironment());
    const auto wlCopy = Tool::find(QStringLiteral("wl-copy"), env);
    int input[2];
    if (!wlCopy || ::pipe2(input, O_CLOEXEC) != 0) {
        pipe::writeAll(statusFd, "wl-copy could not take the clipboard");
        return 1;
    }
    ChildProcess::CStrings argv = ChildProcess::argv(*wlCopy, {QStringLiteral("--foreground")});
    ChildProcess::CStrings envp = ChildProcess::envp(env);
    const QByteArray path = wlCopy->toUtf8();
    const pid_t helper = ::getpid();
    const pid_t server = ::fork();
    if (server == 0) {
        // Without this helper nobody would clear what it serves.
        ChildProcess::dieWithParent(helper);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execve(path.constData(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(input[0]);
    pipe::writeAll(input[1], view(text));
    ::close(input[1]);
    // Served once it reads back; a server that ended first failed.
    bool served = false;
    for (int i = 0; i < 200 && !served; ++i) {
        if (endsWithin(server, i == 0 ? 0 : 50)) break;
        served = selectionHolds(text, env);
    }
    if (!served) {
        if (::waitpid(server, nullptr, WNOHANG) == 0) {
            ::kill(server, SIGTERM);
            ::waitpid(server, nullptr, 0);
        }
        pipe::writeAll(statusFd, "wl-copy could not take the clipboard");
        return 1;
    }
    pipe::writeAll(statusFd, "ok");
    ::close(statusFd);
    if (endsWithin(server, std::max(seconds, 0) * 1000)) return 0;
    Subprocess::run(*wlCopy, {QStringLiteral("--clear")}, env);
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return 0;
}

int serveX11(const Bytes& text, int seconds, int statusFd)
{
    return X11Selection::serve(text, seconds, [&](const QString& failure) {
        pipe::writeAll(statusFd, failure.isEmpty() ? QByteArray("ok") : failure.toUtf8());
        ::close(statusFd);
    });
}

}  // namespace

int runClearHelper(const QStringList& arguments)
{
    bool countOk = false, secondsOk = false;
    if (arguments.size() != 2) return 2;
    arguments[0].toInt(&countOk);
    const int seconds = arguments[1].toInt(&secondsOk);
    if (!countOk || !secondsOk) return 2;
    const int textFd = 3, statusFd = 4;
    if (::fcntl(textFd, F_GETFD) < 0 || ::fcntl(statusFd, F_GETFD) < 0) return 2;
    ::fcntl(statusFd, F_SETFD, FD_CLOEXEC);
    const Bytes text = pipe::readAll(textFd);
    ::close(textFd);
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return serveWayland(text, seconds, statusFd);
    return serveX11(text, seconds, statusFd);
}

}  // namespace vemra::Clipboard
