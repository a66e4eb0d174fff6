#pragma once

#include <vector>

#include <sys/types.h>

// Starting a child that may die with its parent. Qt-free, so the age plug-in
// shares it without loading Qt.
namespace vemra::ChildProcess {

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

}  // namespace vemra::ChildProcess
