// Loaded with LD_PRELOAD: kills its process at the n-th fsync or fdatasync
// that any of its threads makes (VEMRA_KILL_AT_FSYNC=n), before that call
// flushes anything. With VEMRA_COUNT_FSYNCS=<file> it writes there how many
// calls there were when the process ends. Both, and LD_PRELOAD, leave the
// environment at load, so no child counts or dies with it.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<long> calls{0};
long killAt = 0;
char countFile[4096];

void counted()
{
    if (++calls == killAt) ::kill(::getpid(), SIGKILL);
}

__attribute__((constructor)) void load()
{
    if (const char* n = std::getenv("VEMRA_KILL_AT_FSYNC")) killAt = std::atol(n);
    if (const char* file = std::getenv("VEMRA_COUNT_FSYNCS")) std::snprintf(countFile, sizeof countFile, "%s", file);
    ::unsetenv("VEMRA_KILL_AT_FSYNC");
    ::unsetenv("VEMRA_COUNT_FSYNCS");
    ::unsetenv("LD_PRELOAD");
}

__attribute__((destructor)) void unload()
{
    if (!countFile[0]) return;
    if (std::FILE* f = std::fopen(countFile, "w")) {
        std::fprintf(f, "%ld\n", calls.load());
        std::fclose(f);
    }
}

}  // namespace

extern "C" int fsync(int fd)
{
    counted();
    return int(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    counted();
    return int(::syscall(SYS_fdatasync, fd));
}
