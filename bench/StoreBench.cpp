// Listing a 5,000-entry vault with its metadata: the store's encrypted index
// against one age run per metadata file, as a tool without an index would.
//
// The vault is built once (10,000 age runs, in parallel) and cached under
// /tmp/vemra-bench-store-v1; delete that folder to rebuild it.
#include "BenchVault.h"
#include "core/Age.h"
#include "core/FileIO.h"
#include "core/Store.h"
#include "core/Subprocess.h"

#include <benchmark/benchmark.h>


#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

using namespace vemra;

namespace {

constexpr int entryCount = bench::vaultEntries;
constexpr int sampleCount = 200;
const QString& root = bench::vaultRoot;
const Environment& toolEnv = bench::toolEnvironment;
using bench::buildVault;
using bench::entryName;

Store& store()
{
    static Store s = [] {
        buildVault();
        Store st{Paths(root), Age(toolEnv)};
        st.allMetadata();  // make sure the index is there and fresh
        return st;
    }();
    return s;
}

double perFileSeconds = 0, indexSeconds = 0;

void BM_ListNames(benchmark::State& state)
{
    for (auto _ : state) {
        auto names = store().list();
        if (names.size() != entryCount) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(names);
    }
}

void BM_AllMetadataFreshIndex(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        auto all = store().allMetadata();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (all.size() != entryCount) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(all);
    }
    indexSeconds = total / double(state.iterations());
}

void BM_SearchByHost(benchmark::State& state)
{
    for (auto _ : state) {
        auto found = store().search([](const EntryName&, const Metadata& m) { return m["host"]->startsWith("host4242."); });
        if (found.size() != 1) state.SkipWithError("wrong hit count");
        benchmark::DoNotOptimize(found);
    }
}

// What a store without an index pays: `age -d` per metadata file. A sample
// of 200 files, spread over the vault, extrapolated to all 5,000.
void BM_AgePerMetadataFile_Sample200(benchmark::State& state)
{
    const Paths paths(root);
    double total = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < sampleCount; ++i) {
            const QString file = paths.store() + "/" + entryName(i * (entryCount / sampleCount)) + ".meta.age";
            const SubprocessResult r =
                Subprocess::run("/usr/bin/age", {"-d", "-i", paths.metadataIdentity(), file}, toolEnv);
            if (r.status != 0) state.SkipWithError("age failed");
            benchmark::DoNotOptimize(r);
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    perFileSeconds = total / double(state.iterations()) / sampleCount;
    state.counters["ms_per_file"] = perFileSeconds * 1000;
    state.counters["extrapolated_5000_s"] = perFileSeconds * entryCount;
}

}  // namespace

BENCHMARK(BM_ListNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllMetadataFreshIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchByHost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgePerMetadataFile_Sample200)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    store();  // build or open the cached vault outside the timings
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (perFileSeconds > 0 && indexSeconds > 0)
        std::printf("all metadata of %d entries: index %.1f ms, age per file %.1f ms (extrapolated), ratio %.0fx\n",
                    entryCount, indexSeconds * 1000, perFileSeconds * entryCount * 1000,
                    perFileSeconds * entryCount / indexSeconds);
    return 0;
}
