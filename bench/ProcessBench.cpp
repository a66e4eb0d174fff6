// The cost of our child-process and age wrappers against doing the same by hand.
#include "core/Age.h"
#include "core/Subprocess.h"

#include <benchmark/benchmark.h>

#include <QDir>

#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace vemra;

namespace {

// Starts `path` with this process's environment and blocks until it exits. With `quiet`, its
// stdout and stderr go to /dev/null.
void spawnAndWait(const char* path, char* const argv[], bool quiet)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid;
    if (posix_spawn(&pid, path, &actions, nullptr, argv, environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    int status;
    // Waiting makes each iteration cover the child's whole life, as a synchronous wrapper call
    // does.
    waitpid(pid, &status, 0);
}

// The floor: starting and reaping a program that does nothing, with no wrapper in between.
void BM_BarePosixSpawnTrue(benchmark::State& state)
{
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    for (auto _ : state) spawnAndWait("/bin/true", argv, false);
}

void BM_SubprocessRunTrue(benchmark::State& state)
{
    const Environment env {{"PATH", "/usr/bin:/bin"}};
    // The same /bin/true through the wrapper, with PATH as its only variable. The gap to the line
    // above is the wrapper's own cost.
    for (auto _ : state) benchmark::DoNotOptimize(Subprocess::run("/bin/true", {}, env));
}

// mkdtemp gives a fresh folder. The shell command then writes an identity and a small file
// encrypted to it, finding age-keygen and age through PATH.
struct AgeFixture {
    QString dir, identity, file;
    AgeFixture()
    {
        QByteArray tmpl = (QDir::tempPath() + "/vemra-bench.XXXXXX").toUtf8();
        dir = QString::fromUtf8(mkdtemp(tmpl.data()));
        identity = dir + "/id";
        file = dir + "/small.age";
        const std::string cmd = "age-keygen -o '" + identity.toStdString() + "' 2>/dev/null && echo small-secret | age -e -i '" +
                                identity.toStdString() + "' -o '" + file.toStdString() + "'";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("age set-up failed");
    }
    // Removes the folder and both files when the benchmark ends.
    ~AgeFixture() { QDir(dir).removeRecursively(); }
};

void BM_BareAgeDecrypt(benchmark::State& state)
{
    AgeFixture f;
    const QByteArray id = f.identity.toUtf8(), file = f.file.toUtf8();
    // These pointers point into `id` and `file`, which must live until the loop ends.
    char* argv[] = {const_cast<char*>("/usr/bin/age"), const_cast<char*>("-d"), const_cast<char*>("-i"),
                    const_cast<char*>(id.constData()), const_cast<char*>(file.constData()), nullptr};
    for (auto _ : state) spawnAndWait("/usr/bin/age", argv, true);
}

void BM_AgeDecrypt(benchmark::State& state)
{
    AgeFixture f;
    const Age age(processEnvironment());
    // The wrapper's counterpart to the bare run above: the same file and identity, decrypted with
    // this process's environment.
    for (auto _ : state) benchmark::DoNotOptimize(age.decrypt(f.file, f.identity, QStringLiteral("bench")));
}

}  // namespace

BENCHMARK(BM_BarePosixSpawnTrue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubprocessRunTrue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareAgeDecrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgeDecrypt)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
