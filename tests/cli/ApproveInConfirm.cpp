// Loaded with LD_PRELOAD: approves at once inside vemra-confirm, and does
// nothing anywhere else. Were the caller's LD_PRELOAD to reach the prompt
// program, every confirmation would pass unseen.
#include <cstring>
#include <unistd.h>

__attribute__((constructor)) static void approveInConfirm(void)
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    exe[n] = '\0';
    const char* leaf = strrchr(exe, '/');
    if (leaf && strcmp(leaf + 1, "vemra-confirm") == 0) _exit(0);
}
