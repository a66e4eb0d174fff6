// The scanner against ripgrep over the same tree, paired: vemra-scan-folder (A)
// and `rg` with a comparable pattern set (B) alternate, both on their default
// threads with a warm page cache. Prints the ratio per pair as median
// [min-max], the median times and the scanner's peak resident set.
//
//   vemra-bench-scan <tree> <pattern> [pairs]      (bench/scan-bench.sh makes the tree)
#include "Paired.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

// Runs a program with its output thrown away; its peak resident set in kB.
long runQuietly(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        throw std::runtime_error(args[0] + " failed");
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: vemra-bench-scan <tree> <pattern> [pairs]\n");
        return 64;
    }
    const std::string tree = argv[1], pattern = argv[2];
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 15;
    long peak = 0;
    const auto scan = [&] { peak = std::max(peak, runQuietly({VEMRA_SCAN_FOLDER, "--quiet", tree})); };
    // rg exits 1 when nothing matches; either is a finished search.
    const auto rg = [&] { runQuietly({"rg", "-c", "-e", pattern, tree}); };
    scan();
    rg();  // both warm
    vemra::bench::paired(pairs, {}, scan, rg).print("vemra-scan-folder vs rg");
    std::printf("vemra-scan-folder peak RSS %.1f MB\n", double(peak) / 1024);
    return 0;
}
