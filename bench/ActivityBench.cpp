// The main window's keyboard and activity views: one palette keystroke to
// painted rows over the 5,000-entry vault, and opening the audit view on a
// log of 1,000 records (the model's reload, the list and the first paint).
//
// Uses the vault that vemra-bench-store caches under /tmp/vemra-bench-store-v1,
// building it the same way when it is missing.
#include "BenchVault.h"
#include "app/AppModel.h"
#include "app/views/MainWindow.h"
#include "app/views/activity/AuditDetailView.h"
#include "app/views/activity/AuditListView.h"
#include "app/views/activity/CommandPalette.h"
#include "app/views/activity/PickList.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <chrono>
#include <stdexcept>

using namespace vemra;

namespace {

// Runs an asynchronous operation to completion on the calling thread. The operation gets a
// callback that sets the flag and quits the loop. The nested loop spins only if that callback has
// not already fired, so an operation that finishes synchronously returns at once instead of
// blocking in exec() with nothing left to quit it.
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

// Builds a model over the vault at root and waits for its first refresh, so callers get a loaded
// model; the caller owns the returned pointer.
AppModel* open(const QString& root)
{
    AppModel::Options o;
    o.environment = bench::toolEnvironment;
    // PASSAGE_DIR is added on top of the shared tool environment, so each model reads only the
    // vault it is given.
    o.environment.insert("PASSAGE_DIR", root);
    auto* model = new AppModel(o);
    await([&](auto done) { model->refresh(done); });
    return model;
}

// Per-iteration means in seconds, set by the two benchmarks and printed by main after every
// benchmark has run.
double keystrokeSeconds = 0, auditSeconds = 0;

void BM_PaletteKeystroke(benchmark::State& state)
{
    // Built once per process on the first call and kept across repetitions. A model whose entry
    // count differs from vaultEntries throws rather than timing a partial load.
    static AppModel* model = [] {
        AppModel* m = open(bench::vaultRoot);
        if (m->entries().size() != bench::vaultEntries) throw std::runtime_error("vault not loaded");
        return m;
    }();
    views::MainWindow window(*model);
    window.resize(1100, 680);
    window.show();
    model->setPaletteShown(true);
    window.sync();
    views::CommandPalette* palette = window.commandPalette();
    // Warm the model's search rows, as the first keystroke of a session does.
    model->search(QStringLiteral("host"), 6);
    double total = 0;
    bool flip = false;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        // Alternates between two queries, so each iteration changes the field's text rather than
        // setting what is already there.
        palette->field()->setText((flip = !flip) ? QStringLiteral("host42") : QStringLiteral("host4"));
        // repaint() paints synchronously, so the timed span ends with painted rows rather than a
        // scheduled update.
        palette->rows()->repaint();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Both queries must leave at least 6 rows. The check runs after the time is taken.
        if (palette->rows()->rows().size() < 6) state.SkipWithError("rows missing");
    }
    // The mean over the number of iterations the framework chose.
    keystrokeSeconds = total / double(state.iterations());
    model->setPaletteShown(false);
}

// A vault that shares the cached one's keys and store, with an audit log of its own.
QString auditVault(const QTemporaryDir& folder)
{
    // Every entry of the cached vault except audit.log, hidden ones included, is linked into the
    // temporary folder, so keys and store are shared without copying.
    const QDir source(bench::vaultRoot);
    for (const QString& name : source.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        if (name != QStringLiteral("audit.log")) QFile::link(source.filePath(name), folder.filePath(name));
    QFile log(folder.filePath(QStringLiteral("audit.log")));
    if (!log.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the audit log");
    // Records cycle three callers by i % 3. The minutes field is i % 60 padded to two digits; for
    // example, i = 67 gives "07".
    for (int i = 0; i < 1000; ++i) {
        const char* caller = i % 3 == 0 ? "human" : i % 3 == 1 ? "pipe" : "claude";
        log.write(QStringLiteral("2026-03-01T10:%1:00Z\t%2\tread\t%3\tgit push origin main\tallowed\n")
                      .arg(i % 60, 2, 10, QLatin1Char('0'))
                      .arg(QLatin1String(caller), bench::entryName(i))
                      .toUtf8());
    }
    // The path is valid only while folder exists, so the caller keeps the QTemporaryDir alive for
    // as long as the model uses it.
    return folder.path();
}

void BM_OpenAuditView(benchmark::State& state)
{
    QTemporaryDir folder;
    AppModel* model = open(auditVault(folder));
    if (model->auditRecords().size() != 1000) state.SkipWithError("records missing");
    // Selected once, so the detail view built in each iteration has a record to show.
    model->setAuditSelection(0);
    double total = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        await([&](auto done) { model->refresh(done); });
        // The views are children of this stack widget, so they are destroyed at the end of each
        // iteration and built anew in the next one.
        QWidget column;
        column.resize(700, 680);
        auto* list = new views::AuditListView(*model, &column);
        list->setGeometry(0, 0, 340, 680);
        auto* detail = new views::AuditDetailView(*model, &column);
        detail->setGeometry(340, 0, 360, 680);
        column.show();
        // Synchronous paint, so the first paint is inside the timed span.
        column.repaint();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    auditSeconds = total / double(state.iterations());
    delete model;
}

}  // namespace

BENCHMARK(BM_PaletteKeystroke)->Unit(benchmark::kMillisecond);
// Fixed at 20 iterations, since each one reloads the model and builds both views.
BENCHMARK(BM_OpenAuditView)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    QTemporaryDir config;
    // Settings go to a temporary folder that is removed when main returns.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // Offscreen unless a platform is already chosen; this must be set before QApplication is
    // constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Building the vault here keeps its cost out of every benchmark; the palette benchmark's
    // open() then finds it ready.
    bench::buildVault();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("palette keystroke to painted rows over 5,000 entries %.2f ms; "
                "audit view opened on 1,000 records (reload, list, first paint) %.1f ms\n",
                keystrokeSeconds * 1000, auditSeconds * 1000);
    return 0;
}
