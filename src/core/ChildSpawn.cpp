#include "ChildSpawn.h"

#include <cerrno>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>

namespace vemra::ChildProcess {

namespace {

struct Setup {
    const char* path;
    char* const* argv;
    char* const* envp;
    const int* sources;  // all above the highest target
    int count;
    SpawnOptions options;
    pid_t parent;
    int error = 0;  // written by the child when it cannot exec
};

// Runs in the child on a stack of its own, in the parent's memory, until
// execve: system calls only.
int startChild(void* argument)
{
    Setup& setup = *static_cast<Setup*>(argument);
    const auto fail = [&] {
        setup.error = errno;
        ::_exit(127);
    };
    // The parent's handlers live in the memory this child still shares.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &defaults, nullptr);
    if (setup.options.diesWithParent) dieWithParent(setup.parent);
    if (setup.options.newSession && ::setsid() < 0) fail();
    for (int target = 0; target < setup.count; ++target) {
        int source = setup.sources[target];
        if (source < 0) {
            source = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
            if (source < 0) fail();
            if (source == target) continue;
            if (::dup2(source, target) < 0) fail();
            ::close(source);
        } else if (::dup2(source, target) < 0) {
            fail();
        }
    }
    // Descriptors some library opened without close-on-exec must not leak.
    if (::close_range(unsigned(setup.count), ~0U, 0) != 0)
        for (int fd = setup.count; fd < 4096; ++fd) ::close(fd);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(setup.path, setup.argv, setup.envp);
    fail();
    return 127;
}

}  // namespace

pid_t spawn(const char* path, char* const* argv, char* const* envp, const std::vector<int>& fds, SpawnOptions options)
{
    // Copies above every target first, so placing one never overwrites the
    // source of another, and none is dup2'ed onto itself (which would keep
    // its close-on-exec flag).
    const int count = int(fds.size());
    std::vector<int> sources;
    const auto closeSources = [&] {
        for (int fd : sources)
            if (fd >= 0) ::close(fd);
    };
    for (int fd : fds) {
        sources.push_back(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, count) : -1);
        if (fd >= 0 && sources.back() < 0) {
            const int error = errno;
            closeSources();
            return -error;
        }
    }

    constexpr size_t stackSize = 64 * 1024;
    void* stack = ::mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        const int error = errno;
        closeSources();
        return -error;
    }
    Setup setup {path, argv, envp, sources.data(), count, options, ::getpid()};
    // No handler of ours may run in the child while it shares this memory;
    // this thread waits (CLONE_VFORK) until the child has exec'ed or ended.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t pid = ::clone(startChild, static_cast<char*>(stack) + stackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::munmap(stack, stackSize);
    closeSources();

    if (pid < 0) return -cloneError;
    if (setup.error != 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return -setup.error;
    }
    return pid;
}

}  // namespace vemra::ChildProcess
