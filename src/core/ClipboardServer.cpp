#include "ClipboardServer.h"

#include "ChildProcess.h"
#include "ClipboardPipe.h"
#include "Subprocess.h"
#include "Tool.h"
#include "platform/RuntimeFolder.h"
#include "platform/X11Selection.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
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

// Our helpers on one Wayland display take turns through a file that numbers
// the latest copy served. A clear is decided and made within a turn, and a
// copy is numbered only once it is served, so a clear never wipes a later copy
// of ours: with the same text, an earlier helper could not tell it from its
// own. Without the file (no private runtime folder) every copy counts as the
// latest, as before.
class Turns {
public:
    explicit Turns(const QString& display)
    {
        const RuntimeFolder::Choice runtime = RuntimeFolder::choose();
        if (runtime.folder.isEmpty()) return;
        QString name = display;
        for (QChar& c : name)
            if (!c.isLetterOrNumber() && c != u'-' && c != u'.') c = u'_';
        const QByteArray path = QFile::encodeName(runtime.folder + QStringLiteral("/vemra-clipboard-") + name + QStringLiteral(".turn"));
        fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    ~Turns()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Turns(const Turns&) = delete;
    Turns& operator=(const Turns&) = delete;

    // Waits a while at most: a helper that hangs must not stop every later
    // copy; past that, this one goes on out of turn.
    void take()
    {
        for (int i = 0; fd_ >= 0 && i < 300 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0; ++i) ::usleep(50 * 1000);
    }
    void release()
    {
        if (fd_ >= 0) ::flock(fd_, LOCK_UN);
    }
    // Within a turn: numbers a copy just served as the latest.
    std::uint64_t next()
    {
        const std::uint64_t n = latest() + 1;
        if (fd_ >= 0 && ::pwrite(fd_, &n, sizeof n, 0) == ssize_t(sizeof n)) return n;
        return 0;
    }
    // Within a turn: whether copy `number` is the latest served.
    bool isLatest(std::uint64_t number) const { return number == 0 || fd_ < 0 || latest() == number; }

private:
    std::uint64_t latest() const
    {
        std::uint64_t n = 0;
        return ::pread(fd_, &n, sizeof n, 0) == ssize_t(sizeof n) ? n : 0;
    }

    int fd_ = -1;
};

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
    // The same text of an earlier copy reads back at once, before this server
    // takes the selection: the earlier helper waits until this one is served,
    // and then leaves the clipboard to it.
    Turns turns(env.value(QStringLiteral("WAYLAND_DISPLAY")));
    turns.take();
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
    const auto stop = [server] {
        if (::waitpid(server, nullptr, WNOHANG) != 0) return;
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    };
    // Served once it reads back; a server that ended first failed.
    bool served = false;
    for (int i = 0; i < 200 && !served; ++i) {
        if (endsWithin(server, i == 0 ? 0 : 50)) break;
        served = selectionHolds(text, env);
    }
    const std::uint64_t number = served ? turns.next() : 0;
    turns.release();
    if (!served) {
        stop();
        pipe::writeAll(statusFd, "wl-copy could not take the clipboard");
        return 1;
    }
    pipe::writeAll(statusFd, "ok");
    ::close(statusFd);
    if (endsWithin(server, std::max(seconds, 0) * 1000)) return 0;
    turns.take();
    // Running still: the selection is this copy, unless a later copy of ours
    // is on its way, which then clears in its own time.
    if (turns.isLatest(number) && ::waitpid(server, nullptr, WNOHANG) == 0)
        Subprocess::run(*wlCopy, {QStringLiteral("--clear")}, env);
    stop();
    turns.release();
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
