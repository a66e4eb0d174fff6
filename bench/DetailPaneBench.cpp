// From selecting an entry to its painted detail pane, in the main window over
// the 5,000-entry vault: an entry with 30 fields, and a recovery-code entry
// with 100 codes shown revealed. Then the reveal of a 5 MB note in its pane:
// the longest the window goes without answering, from the click to the
// painted text. Runs offscreen.
//
// Works on a copy of the shared cached vault (built first when missing) with
// the two entries added, so the cache stays as the other benchmarks expect.
#include "BenchVault.h"
#include "app/AppModel.h"
#include "app/views/MainWindow.h"
#include "core/Age.h"
#include "core/Paths.h"
#include "core/Store.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <stdexcept>

using namespace vemra;

namespace {

// The system clock, and delays that never come due: a revealed secret stays
// revealed for the whole run.
class FrozenDelays final : public Scheduler {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::shared_ptr<Handle> after(double, QObject*, std::function<void()>) override
    {
        struct Never final : Handle {
            void cancel() override {}
        };
        return std::make_shared<Never>();
    }
};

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

const EntryName fields("misc/thirty-fields"), codes("recovery/hundred-codes"), plain("misc/plain"),
    huge("notes/five-megabytes");

struct Fixture {
    QTemporaryDir copy;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<views::MainWindow> window;

    Fixture()
    {
        bench::buildVault();
        const QString root = copy.path() + "/vault";
        if (QProcess::execute("/bin/cp", {"-a", bench::vaultRoot, root}) != 0) throw std::runtime_error("cannot copy vault");
        Store store(Paths(root), Age(bench::toolEnvironment));
        Metadata many;
        for (int i = 0; i < 30; ++i) many.set(QStringLiteral("field%1").arg(i), QStringLiteral("value number %1").arg(i));
        store.write(fields, Secret::fromString("pw"), many);
        QString text;
        for (int i = 0; i < 100; ++i) text += QStringLiteral("%1code-%2\n").arg(i % 3 ? "" : "[used] ").arg(i, 4, 10, QChar(u'0'));
        store.write(codes, Secret::fromString(text), Metadata());
        store.write(plain, Secret::fromString("pw"), Metadata());
        Bytes note;
        const QByteArray line = "0123456789 abcdefghijklmnopqrstuvwxyz 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ\n";
        while (note.size() < 5u * 1024 * 1024) note.insert(note.end(), line.begin(), line.end());
        store.write(huge, Secret(std::move(note)), Metadata());

        AppModel::Options o;
        o.environment = bench::toolEnvironment;
        o.environment.insert("PASSAGE_DIR", root);
        o.scheduler = std::make_shared<FrozenDelays>();
        model = std::make_unique<AppModel>(o);
        await([&](auto done) { model->refresh(done); });
        if (model->entries().size() != bench::vaultEntries + 4) throw std::runtime_error("vault not loaded");
        await([&](auto done) { model->reveal(codes, done); });
        if (!model->revealed().contains(codes)) throw std::runtime_error("codes not revealed");
        window = std::make_unique<views::MainWindow>(*model);
        window->resize(1280, 800);
        window->show();
        QCoreApplication::processEvents();
    }
};

Fixture& fixture()
{
    static Fixture* f = new Fixture;
    return *f;
}

double selectSeconds(const EntryName& entry)
{
    Fixture& f = fixture();
    // Away first, so the timed selection builds a fresh pane.
    f.model->setSelection(plain);
    f.window->split()->sync();
    QCoreApplication::processEvents();
    const auto started = std::chrono::steady_clock::now();
    f.model->setSelection(entry);
    f.window->split()->sync();
    QCoreApplication::processEvents();  // layout
    f.window->split()->detail()->repaint();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

double fieldsMs = 0, codesMs = 0;

void BM_SelectEntryWith30Fields(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) total += selectSeconds(fields);
    fieldsMs = total * 1000 / double(state.iterations());
}

void BM_Select100RevealedCodes(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) total += selectSeconds(codes);
    codesMs = total * 1000 / double(state.iterations());
}

double revealStallMs = 0, revealMs = 0;

// The window answers between ticks of a 1 ms timer; the longest gap is how
// long it stood still.
void BM_Reveal5MBNote(benchmark::State& state)
{
    Fixture& f = fixture();
    f.model->setSelection(huge);
    f.window->split()->sync();
    QCoreApplication::processEvents();
    double total = 0;
    for (auto _ : state) {
        f.model->hide(huge);
        QCoreApplication::processEvents();
        QElapsedTimer gap;
        double longest = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, double(gap.nsecsElapsed()) / 1e6);
            gap.restart();
        });
        const auto started = std::chrono::steady_clock::now();
        gap.start();
        ticker.start();
        await([&](auto done) { f.model->reveal(huge, done); });
        QCoreApplication::processEvents();  // layout
        f.window->split()->detail()->repaint();
        longest = std::max(longest, double(gap.nsecsElapsed()) / 1e6);
        ticker.stop();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        revealStallMs = std::max(revealStallMs, longest);
        if (!f.model->revealed().contains(huge)) throw std::runtime_error("note not revealed");
    }
    revealMs = total * 1000 / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_Reveal5MBNote)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SelectEntryWith30Fields)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Select100RevealedCodes)->Unit(benchmark::kMillisecond)->Iterations(30);

int main(int argc, char** argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("selecting to painted detail pane, 5,000 entries: 30 fields %.1f ms; 100 revealed codes %.1f ms\n",
                fieldsMs, codesMs);
    std::printf("reveal of a 5 MB note: shown in %.1f ms, the window at most %.1f ms without answering\n", revealMs,
                revealStallMs);
    return 0;
}
