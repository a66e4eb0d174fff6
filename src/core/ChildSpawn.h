#pragma once

#include <vector>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

// Starting a child that may die with its parent. Qt-free, so the age plug-in
// shares it without loading Qt.
namespace vemra::ChildProcess {

// For a child between fork and exec: killed (SIGKILL) when the thread that
// forked it ends, and at once when `parent` has already gone. Only system
// calls, so a threaded parent's child may make it.
inline void dieWithParent(pid_t parent)
{
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
}

struct SpawnOptions {
    // A session of its own, without a controlling terminal.
    bool newSession = false;
    // See dieWithParent: for a child that holds what it was handed (a key, a
    // secret) and has no reason to outlive the one waiting for it.
    bool diesWithParent = false;
};

// Starts `path` with `fds[i]` as its descriptor i (-1: the null device), every
// other descriptor closed, from default signal dispositions and an empty mask.
// The descriptors stay the caller's. posix_spawn cannot ask for the parent's
// death signal, so this takes its road by hand: a child that shares our memory
// until it execs. Returns the pid, or -errno when the program did not start.
pid_t spawn(const char* path, char* const* argv, char* const* envp, const std::vector<int>& fds,
            SpawnOptions options = {});

}  // namespace vemra::ChildProcess
