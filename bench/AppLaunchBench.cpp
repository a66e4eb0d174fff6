// Launch to the first paint that shows the entries, whole process, offscreen.
//
//   vemra-bench-app-launch                one launch over the shared 5,000-entry
//                                         vault; prints milliseconds since main()
//   vemra-bench-app-launch --paired [n]   n pairs (default 15) of processes, A B A B:
//       the launch (A) against its floor (B: `age -d` of the index, then an
//       empty window to its first paint), at 5,000 entries; then the launch at
//       20,000 entries (A) against the launch at 5,000 (B)
//
// The vaults are built first when missing (not counted).
#include "BenchVault.h"
#include "Paired.h"
#include "app/AppModel.h"
#include "app/views/EntryListView.h"
#include "app/views/MainWindow.h"
#include "app/views/SelectableList.h"

#include "core/Paths.h"
#include "core/Subprocess.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

#include <unistd.h>

using namespace vemra;

namespace {

// Notes the moment of the first paint, and of the first paint that shows rows.
class PaintWatch : public QObject {
public:
    PaintWatch(const QElapsedTimer& clock, views::MainWindow& window) : clock_(clock), window_(window) {}
    qint64 first = -1, withEntries = -1;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            if (first < 0) first = clock_.elapsed();
            if (withEntries < 0 && window_.split()->entryList()->list()->items().size() > 0 &&
                window_.content()->currentWidget() == window_.split())
                withEntries = clock_.elapsed();
        }
        return false;
    }

private:
    const QElapsedTimer& clock_;
    views::MainWindow& window_;
};

// The floor: what any launch over this vault pays at least.
int baseline(int argc, char** argv, const QString& root)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Paths paths(root);
    const SubprocessResult index = Subprocess::run(
        "/usr/bin/age", {"-d", "-i", paths.metadataIdentity(), paths.metadataIndex()}, bench::toolEnvironment);
    if (index.status != 0) return 1;
    QWidget window;
    window.resize(1000, 700);
    struct FirstPaint : QObject {
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) QCoreApplication::quit();
            return false;
        }
    } watch;
    window.installEventFilter(&watch);
    window.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { window.update(); });
    poll.start(5);
    app.exec();
    std::fflush(stdout);
    ::_exit(0);
}

int launch(int argc, char** argv, const QString& root)
{
    QElapsedTimer clock;
    clock.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);

    AppModel::Options options;
    options.environment.insert("PASSAGE_DIR", root);
    options.environment.insert("PATH", "/usr/bin:/bin");
    AppModel model(options);
    views::MainWindow window(model);
    PaintWatch watch(clock, window);
    for (QWidget* w : window.findChildren<QWidget*>()) w->installEventFilter(&watch);
    window.installEventFilter(&watch);
    window.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (watch.withEntries >= 0 || clock.elapsed() > 120000) app.quit();
        // Offscreen windows paint only when asked; ask as a compositor would.
        window.update();
        window.split()->entryList()->list()->viewport()->update();
    });
    poll.start(5);
    app.exec();
    std::printf("first paint: %lld ms\nfirst paint with %lld entries listed: %lld ms\n", static_cast<long long>(watch.first),
                static_cast<long long>(window.split()->entryList()->list()->items().size()),
                static_cast<long long>(watch.withEntries));
    std::fflush(stdout);
    // The launch is measured to its first paint: the rest of the refresh
    // and the teardown are not part of it.
    ::_exit(watch.withEntries >= 0 ? 0 : 1);
}

int pairedRuns(int pairs)
{
    constexpr int large = 20000;
    bench::buildVault();
    bench::buildVault(large);
    const QString self = QCoreApplication::applicationFilePath();
    QTemporaryDir runtime;
    Environment environment = bench::toolEnvironment;
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    const auto run = [&](const QStringList& arguments) {
        return [&, arguments] {
            const SubprocessResult r = Subprocess::run(self, arguments, environment);
            if (r.status != 0) throw std::runtime_error("a launch failed: " + r.stderrText().toStdString());
        };
    };
    const auto small = run({"--vault", bench::vaultRoot});
    bench::paired(pairs, {}, small, run({"--baseline", bench::vaultRoot})).print("launch 5,000 / floor");
    const bench::PairedResult scaling = bench::paired(pairs, {}, run({"--vault", bench::vaultRootFor(large)}), small);
    scaling.print("launch 20,000 / launch 5,000");
    std::printf("launch 20,000 entries: median %.3f s\n", bench::PairedResult::median(scaling.a));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const QStringList arguments = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i) list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    if (arguments.size() == 2 && arguments[0] == "--baseline") return baseline(argc, argv, arguments[1]);
    if (arguments.size() == 2 && arguments[0] == "--vault") return launch(argc, argv, arguments[1]);
    if (!arguments.isEmpty() && arguments[0] == "--paired") {
        QCoreApplication app(argc, argv);
        return pairedRuns(arguments.size() > 1 ? arguments[1].toInt() : 15);
    }
    bench::buildVault();
    return launch(argc, argv, bench::vaultRoot);
}
