#include "Presence.h"

#include "core/ChildSpawn.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>
#include <csignal>
#include <ctime>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vemra::plugin {

namespace {

long long nowMilliseconds()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// True when the child ended before the deadline; `status` is its wait status.
bool waitUntil(pid_t pid, long long deadline, int& status)
{
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    while (true) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            status = -1;  // lost track of the child: never reads as approval
            break;
        }
        const long long remaining = deadline - nowMilliseconds();
        if (remaining <= 0) {
            if (pidfd >= 0) ::close(pidfd);
            return false;
        }
        if (pidfd >= 0) {
            pollfd p {pidfd, POLLIN, 0};
            ::poll(&p, 1, int(remaining));
        } else {
            usleep(10000);
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return true;
}

// The prompt program gets only what it needs to reach the display and speak
// the user's language: nothing that loads code into it (LD_PRELOAD, plug-in
// paths) or points it at a display server of someone else's choosing.
std::vector<std::string> promptEnvironment()
{
    static const char* const kept[] = {"DISPLAY",      "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR",
                                       "XDG_SESSION_TYPE", "HOME",         "LANG",       "LANGUAGE",
                                       "LC_ALL",       "LC_MESSAGES",     "DBUS_SESSION_BUS_ADDRESS"};
    std::vector<std::string> out {"PATH=/usr/bin:/bin"};
    for (const char* name : kept)
        if (const char* value = std::getenv(name)) out.push_back(std::string(name) + '=' + value);
    if (const char* platform = std::getenv("QT_QPA_PLATFORM")) {
        const std::string p = platform;
        if (p == "xcb" || p == "wayland") out.push_back("QT_QPA_PLATFORM=" + p);
    }
    return out;
}

}  // namespace

PromptOutcome runPromptProgram(const char* path, const std::string& reason, int timeoutMilliseconds)
{
    if (!path || !*path) return PromptOutcome::unavailable;
    // A relative name would resolve against whatever folder age started us in.
    if (path[0] != '/') return PromptOutcome::declined;

    char* const argv[] = {const_cast<char*>(path), const_cast<char*>(reason.c_str()), nullptr};
    std::vector<std::string> environment = promptEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Our stdin and stdout are age's pipe. Killed with us: a window left
    // asking would answer nobody.
    const pid_t pid = ChildProcess::spawn(path, argv, envp.data(), {-1, -1, STDERR_FILENO}, {.diesWithParent = true});
    if (pid < 0) return PromptOutcome::declined;

    int status = 0;
    if (!waitUntil(pid, nowMilliseconds() + timeoutMilliseconds, status)) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return PromptOutcome::declined;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? PromptOutcome::approved : PromptOutcome::declined;
}

}  // namespace vemra::plugin
