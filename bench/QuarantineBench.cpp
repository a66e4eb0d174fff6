// Sealing and restoring a 200 MB file: wall time and how much the process's
// peak resident size grew (the file streams through age; it is never held in
// memory whole).
#include "core/FileIO.h"
#include "core/Subprocess.h"
#include "core/scan/results/Quarantine.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

#include <sys/resource.h>

using namespace vemra;

namespace {

const Environment toolEnv{{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}, {"LC_ALL", "C"}};

QString keygen(const QString& path)
{
    if (Subprocess::run("/usr/bin/age-keygen", {"-o", path}, toolEnv).status != 0) throw std::runtime_error("age-keygen");
    return Subprocess::run("/usr/bin/age-keygen", {"-y", path}, toolEnv).stdoutText().trimmed();
}

// ru_maxrss is a peak, reported in KiB on Linux, so it never falls. Growth is taken as the
// difference from a reading made earlier.
long peakKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Writes 1 MiB chunks until `size` is reached: 200 writes for 200 MiB. One byte every 4096 is
// changed per chunk so the chunks differ from one another.
void writeBigFile(const QString& path, qint64 size)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the test file");
    QByteArray chunk(1 << 20, 'x');
    for (qint64 done = 0, k = 0; done < size; done += chunk.size(), ++k) {
        for (int i = 0; i < chunk.size(); i += 4096) chunk[i] = char(k + i);
        out.write(chunk);
    }
}

void BM_SealAndRestore200MB(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("vault");
    QDir().mkpath(root + "/store");
    const QString secret = keygen(root + "/identities");
    const QString metadata = keygen(root + "/identities.meta");
    // Each store recipients file lists only its device key, so a file is opened with that identity
    // alone.
    FileIO::replaceFile(root + "/store/.age-recipients", (secret + "\n").toUtf8());
    FileIO::replaceFile(root + "/store/.age-recipients.meta", (metadata + "\n").toUtf8());
    Quarantine quarantine{Paths(root), Age(toolEnv)};
    const QString file = dir.filePath("big.bin");
    // 200 << 20 = 209,715,200 bytes.
    constexpr qint64 size = 200LL << 20;
    long grewSeal = 0, grewRestore = 0;
    for (auto _ : state) {
        // Writing the file and reading the starting peak are kept out of the timing.
        state.PauseTiming();
        writeBigFile(file, size);
        const long start = peakKiB();
        state.ResumeTiming();
        const QuarantineItem item = quarantine.seal(file, std::nullopt);
        grewSeal = peakKiB() - start;
        quarantine.restore(item, std::nullopt, "bench");
        // Measured from the same start, so this is at least grewSeal. Since the peak never falls,
        // it shows whether restoring went above the seal's peak.
        grewRestore = peakKiB() - start;
        state.PauseTiming();
        QFile::remove(file);
        state.ResumeTiming();
    }
    // Values from the last iteration, divided by 1024 to give MiB.
    state.counters["peakGrowthSealMiB"] = double(grewSeal) / 1024;
    state.counters["peakGrowthAfterRestoreMiB"] = double(grewRestore) / 1024;
    // Counts `size` bytes per iteration, although each iteration both seals and restores them.
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
// Only two iterations, since each one writes, seals and restores 200 MiB.
BENCHMARK(BM_SealAndRestore200MB)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
