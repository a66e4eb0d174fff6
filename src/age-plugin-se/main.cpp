#include "Commands.h"
#include "platform/NoCoreDumps.h"

#include <cstdio>
#include <iostream>

#include <unistd.h>

int main(int argc, char** argv)
{
    vemra::platform::disableCoreDumps();
    std::ios::sync_with_stdio(false);
    const int status = vemra::plugin::pluginMain(argc, argv);
    // age closes the pipes and interrupts the plug-in after its final "done":
    // leave at once rather than run destructors into that.
    std::cout.flush();
    std::cerr.flush();
    _exit(status);
}
