#pragma once
// Every one of our programs may hold a secret (a decrypted entry, a passphrase,
// an identity). Called first in main: no core file, and no same-user process may
// ptrace it or read its /proc files. The core limit is inherited by children
// (age, wl-copy, a command run with secrets); the dumpable flag is not.
#include <sys/prctl.h>
#include <sys/resource.h>

namespace vemra::platform {

inline void disableCoreDumps()
{
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

} // namespace vemra::platform
