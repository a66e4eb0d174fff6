#include "ChildSpawn.h"

#include <cerrno>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

namespace vemra::ChildProcess {

namespace {

// A system call that returns -errno on failure and writes nothing else: libc's
// wrappers would set errno, and the cancellable ones switch the cancellation
// state, of the thread whose storage a child made by clone(CLONE_VM) shares.
long raw(long number, long a = 0, long b = 0, long c = 0, long d = 0)
{
#if defined(__x86_64__)
    long result;
    register long r10 asm("r10") = d;
    asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
    return result;
#elif defined(__aarch64__)
    register long x8 asm("x8") = number;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    register long x3 asm("x3") = d;
    asm volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
    return x0;
#else
#error "raw system calls are written for x86-64 and AArch64 only"
#endif
}

long address(const void* p) { return reinterpret_cast<long>(p); }

[[noreturn]] void exitAtOnce(int status)
{
    for (;;) raw(SYS_exit_group, status);
}

// The kernel's own layout; all zeros is SIG_DFL with no flags and no mask.
struct KernelSigaction {
    void* handler;
    unsigned long flags;
    void* restorer;
    std::uint64_t mask;
};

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
// execve: raw system calls only.
int startChild(void* argument)
{
    Setup& setup = *static_cast<Setup*>(argument);
    const auto check = [&](long result) {
        if (result < 0) {
            setup.error = int(-result);
            exitAtOnce(127);
        }
        return result;
    };
    // The parent's handlers live in the memory this child still shares.
    const KernelSigaction defaults {};
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) raw(SYS_rt_sigaction, sig, address(&defaults), 0, sizeof defaults.mask);
    if (setup.options.diesWithParent) dieWithParent(setup.parent);
    if (setup.options.newSession) check(raw(SYS_setsid));
    for (int target = 0; target < setup.count; ++target) {
        const int source = setup.sources[target];
        if (source >= 0) {
            check(raw(SYS_dup3, source, target, 0));
            continue;
        }
        const int null = int(check(raw(SYS_openat, AT_FDCWD, address("/dev/null"), target == 0 ? O_RDONLY : O_WRONLY)));
        if (null != target) {
            check(raw(SYS_dup3, null, target, 0));
            raw(SYS_close, null);
        }
    }
    // Descriptors some library opened without close-on-exec must not leak.
    if (raw(SYS_close_range, setup.count, ~0U, 0) != 0)
        for (int fd = setup.count; fd < 4096; ++fd) raw(SYS_close, fd);
    const std::uint64_t none = 0;
    raw(SYS_rt_sigprocmask, SIG_SETMASK, address(&none), 0, sizeof none);
    check(raw(SYS_execve, address(setup.path), address(setup.argv), address(setup.envp)));
    return 127;
}

}  // namespace

void dieWithParent(pid_t parent)
{
    if (raw(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL) != 0 || raw(SYS_getppid) != parent) exitAtOnce(127);
}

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
