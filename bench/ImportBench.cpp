// The import screen over a stored scan of 5,000 files with 20,000 candidates:
// the list shown and brought up to date after one decision; and the review of
// a file with 200 candidates built and painted. Runs offscreen.
//
// Works on a copy of the shared cached vault (built first when missing).
#include "BenchVault.h"
#include "app/AppModel.h"
#include "app/views/Theme.h"
#include "app/views/import/FileReviewView.h"
#include "app/views/import/ImportDetailView.h"
#include "app/views/import/ImportListView.h"
#include "core/Age.h"
#include "core/Paths.h"
#include "core/scan/results/ScanStore.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <stdexcept>

using namespace vemra;

namespace {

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

ScanCandidate candidate(const QString& path, int line)
{
    return ScanCandidate(path, line, 1, CandidateKind::password, QString(8, QChar(0x2022)) + " 12 chars",
                         {{"username", "al"}, {"host", "db.example.com"}},
                         "host: db.example.com\nuser: al\npassword: " + QString(8, QChar(0x2022)) + " 12 chars",
                         "accounts/db.example.com/al");
}

const QString bigFile = QStringLiteral("/home/al/notes/all-passwords.txt");

struct Fixture {
    QTemporaryDir copy;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QWidget> window;
    views::ImportListView* list = nullptr;
    views::ImportDetailView* detail = nullptr;

    Fixture()
    {
        bench::buildVault();
        const QString root = copy.path() + "/vault";
        if (QProcess::execute("/bin/cp", {"-a", bench::vaultRoot, root}) != 0) throw std::runtime_error("cannot copy vault");
        ScanResult result;
        result.roots = {"/home/al"};
        result.startedAt = result.finishedAt = QDateTime::currentDateTimeUtc();
        result.filesScanned = 60000;
        for (int f = 0; f < 5000; ++f)
            for (int c = 0; c < 4; ++c)
                result.candidates << candidate(QStringLiteral("/home/al/projects/p%1/config/file%2.env").arg(f / 50).arg(f), c * 10 + 1);
        for (int c = 0; c < 200; ++c) result.candidates << candidate(bigFile, c * 3 + 1);
        ScanStore(Paths(root), Age(bench::toolEnvironment)).save(result);

        AppModel::Options o;
        o.environment = bench::toolEnvironment;
        o.environment.insert("PASSAGE_DIR", root);
        o.environment.insert("HOME", "/home/al");
        model = std::make_unique<AppModel>(o);
        await([&](auto done) { model->refresh(done); });
        if (!model->scanResult() || model->scanResult()->candidates.size() != 20200) throw std::runtime_error("scan not loaded");

        window = std::make_unique<QWidget>();
        window->setProperty(views::theme::darkProperty, false);
        window->setPalette(views::theme::palette(false));
        window->setStyleSheet(views::theme::styleSheet(false));
        auto* row = new QHBoxLayout(window.get());
        row->setContentsMargins(0, 0, 0, 0);
        list = new views::ImportListView(*model, window.get());
        list->setFixedWidth(300);
        row->addWidget(list);
        detail = new views::ImportDetailView(*model, window.get());
        row->addWidget(detail, 1);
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

int decided = 0;

void BM_ListAfterOneDecision(benchmark::State& state)
{
    Fixture& f = fixture();
    // Keep the review out of it: only the list is measured.
    f.model->setImportFileSelection(std::nullopt);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        const ScanCandidate next = f.model->scanResult()->candidates[decided++];
        f.model->decide(next, CandidateDecision::skipped());
        QCoreApplication::processEvents();  // the list's sync
        f.list->repaint();
    }
}

void BM_Review200Cards(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        views::FileReviewView review(*f.model, bigFile);
        review.resize(900, 800);
        review.show();
        QCoreApplication::processEvents();
        review.repaint();
        if (review.cards().size() != 200) throw std::runtime_error("cards missing");
    }
}

}  // namespace

BENCHMARK(BM_ListAfterOneDecision)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Review200Cards)->Unit(benchmark::kMillisecond)->Iterations(5);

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
    return 0;
}
