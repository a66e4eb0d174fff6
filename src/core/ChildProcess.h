#pragma once

#include "Environment.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include <csignal>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// What every way of starting a child shares.
namespace vemra::ChildProcess {

// A NULL-terminated argv or envp that owns its strings. Built before a fork:
// the child of a threaded parent may not allocate.
class CStrings {
public:
    void add(const QString& s) { strings_.push_back(s.toUtf8()); }
    char* const* data()
    {
        pointers_.clear();
        for (QByteArray& s : strings_) pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
        return pointers_.data();
    }

private:
    std::vector<QByteArray> strings_;
    std::vector<char*> pointers_;
};

inline CStrings argv(const QString& program, const QStringList& arguments)
{
    CStrings out;
    out.add(program);
    for (const QString& a : arguments) out.add(a);
    return out;
}

inline CStrings envp(const Environment& environment)
{
    CStrings out;
    for (auto it = environment.begin(); it != environment.end(); ++it) out.add(it.key() + u'=' + it.value());
    return out;
}

// posix_spawn attributes for a child that starts from the default signal
// dispositions and an empty mask: ignored signals and the blocked mask survive
// exec on Linux, and Ctrl-C or broken pipes would stop reaching the child.
class SpawnAttributes {
public:
    explicit SpawnAttributes(bool newSession = false)
    {
        posix_spawnattr_init(&attributes_);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        posix_spawnattr_setsigmask(&attributes_, &none);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (newSession) flags |= POSIX_SPAWN_SETSID;
        posix_spawnattr_setflags(&attributes_, flags);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// For a child between fork and exec: killed (SIGKILL) when the thread that
// forked it ends, not the process, so that thread must outlive the child; and
// at once when `parent` has already gone. Raw system calls only, so even a
// child that still shares the parent's memory may make it.
void dieWithParent(pid_t parent);

struct SpawnOptions {
    // A session of its own, without a controlling terminal.
    bool newSession = false;
    // See dieWithParent: for a child that holds what it was handed (a key, a
    // secret) and has no reason to outlive the one waiting for it. The thread
    // that calls spawn must live until the child has ended.
    bool diesWithParent = false;
};

// Starts `path` with `fds[i]` as its descriptor i (-1: the null device), every
// other descriptor closed, from default signal dispositions and an empty mask.
// The descriptors stay the caller's. posix_spawn cannot ask for the parent's
// death signal, so this takes its road by hand: a child that shares our memory
// until it execs, and the calling thread's thread-local storage with it, so it
// makes raw system calls only: that thread's errno and cancellation state stay
// as they were. Returns the pid, or -errno when the program did not start.
pid_t spawn(const char* path, char* const* argv, char* const* envp, const std::vector<int>& fds,
            SpawnOptions options = {});

// The exit code, or 128 + the signal that ended the child.
inline std::int32_t exitStatus(int wstatus)
{
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return wstatus;
}

}  // namespace vemra::ChildProcess
