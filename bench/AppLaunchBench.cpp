// Launch to the first painted main window over a 5,000-entry vault: the model,
// the window and its first paint, then the first paint that shows the entries.
// Runs offscreen; prints milliseconds since main() began.
//
// Uses the 5,000-entry vault the benchmarks share (built first when missing;
// the time before main() and the building are not counted).
#include "BenchVault.h"
#include "app/AppModel.h"
#include "app/views/EntryListView.h"
#include "app/views/MainWindow.h"
#include "app/views/SelectableList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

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

}  // namespace

int main(int argc, char** argv)
{
    bench::buildVault();
    const QString& root = bench::vaultRoot;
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
    return watch.withEntries >= 0 ? 0 : 1;
}
