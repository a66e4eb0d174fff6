#pragma once
// Where the environment names no session bus, the libraries our programs load
// (the toolkit's accessibility and theme, GLib) would have dbus-launch start
// one for the display, which outlives the program and every later one. Called
// first in main, before any of them looks: they start none, and still find a
// bus at its usual place in the runtime folder.
#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace vemra::platform {

inline void startNoSessionBus()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        struct stat st {};
        if (::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace vemra::platform
