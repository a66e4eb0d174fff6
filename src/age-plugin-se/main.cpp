#include "Commands.h"
#include "platform/NoCoreDumps.h"

#include <cstdio>
#include <iostream>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    vemra::platform::disableCoreDumps();
    // age hands us a key; when age is killed (while we wait on the
    // confirmation prompt, say) nobody is left to read our answer.
    const pid_t age = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != age) _exit(1);
    std::ios::sync_with_stdio(false);
    const int status = vemra::plugin::pluginMain(argc, argv);
    // age closes the pipes and interrupts the plug-in after its final "done":
    // leave at once rather than run destructors into that.
    std::cout.flush();
    std::cerr.flush();
    _exit(status);
}
