// The application model over a 5,000-entry vault: a complete refresh (names,
// all metadata through the index in one age run, trash, audit, backup
// recipients, trusted circle, keyring, terminal status) and what one search
// keystroke costs: the palette's ranked search and the entry list's filter.
//
// Uses the vault that vemra-bench-store caches under /tmp/vemra-bench-store-v1,
// building it the same way when it is missing (10,000 age runs, in parallel).
#include "BenchVault.h"
#include "app/AppModel.h"
#include "core/Age.h"
#include "core/FileIO.h"
#include "core/Subprocess.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace vemra;

namespace {

constexpr int entryCount = bench::vaultEntries;
const QString& root = bench::vaultRoot;
const Environment& toolEnv = bench::toolEnvironment;
using bench::buildVault;

void await(const std::function<void(std::function<void()>)>& operation)
{
    QEventLoop loop;
    bool finished = false;
    operation([&] {
        finished = true;
        loop.quit();
    });
    if (!finished) loop.exec();
}

AppModel& model()
{
    static AppModel* m = [] {
        buildVault();
        AppModel::Options o;
        o.environment = toolEnv;
        o.environment.insert("PASSAGE_DIR", root);
        auto* made = new AppModel(o);
        await([&](auto done) { made->refresh(done); });
        if (made->entries().size() != entryCount) throw std::runtime_error("vault not loaded");
        return made;
    }();
    return *m;
}

double refreshSeconds = 0, searchSeconds = 0, firstSearchSeconds = 0, filterSeconds = 0;

void BM_Refresh5000(benchmark::State& state)
{
    AppModel& m = model();
    double total = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        await([&](auto done) { m.refresh(done); });
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (m.entries().size() != entryCount || m.metadata().size() != entryCount) state.SkipWithError("not loaded");
    }
    refreshSeconds = total / double(state.iterations());
}

// The palette's ranked search for one more typed character.
void BM_SearchKeystroke(benchmark::State& state)
{
    AppModel& m = model();
    double total = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        auto found = m.search(QStringLiteral("host42"), 6);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (found.size() != 6) state.SkipWithError("wrong hit count");
        benchmark::DoNotOptimize(found);
    }
    searchSeconds = total / double(state.iterations());
}

// The first keystroke after a refresh also lower-cases every name and field.
void BM_FirstSearchAfterRefresh(benchmark::State& state)
{
    AppModel& m = model();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        await([&](auto done) { m.refresh(done); });
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        auto found = m.search(QStringLiteral("host42"), 6);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        benchmark::DoNotOptimize(found);
    }
    firstSearchSeconds = total / double(state.iterations());
}

// The entry list's filter after the search field changed.
void BM_FilterKeystroke(benchmark::State& state)
{
    AppModel& m = model();
    double total = 0;
    bool flip = false;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        m.setSearchText((flip = !flip) ? QStringLiteral("host42") : QStringLiteral("host4"));
        auto shown = m.filteredEntries();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (shown.isEmpty()) state.SkipWithError("nothing shown");
        benchmark::DoNotOptimize(shown);
    }
    filterSeconds = total / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_Refresh5000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstSearchAfterRefresh)->Unit(benchmark::kMicrosecond)->Iterations(10);
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Settings of this run stay in a folder of its own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    model();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("5,000 entries: refresh %.1f ms; search keystroke %.2f ms (first after a refresh %.2f ms); "
                "list filter keystroke %.2f ms\n",
                refreshSeconds * 1000, searchSeconds * 1000, firstSearchSeconds * 1000, filterSeconds * 1000);
    return 0;
}
