// The first-run flow: a whole setup (keys, backup key file, store, key check)
// in all and per step, and a restore of a 500-entry vault copy through the
// flow against Restorer alone, with the longest the GUI thread's event loop
// went without turning meanwhile. Real age and the stand-in keys; the prompt
// is /bin/true. The 500-entry copy is cached. Prints seconds and milliseconds.
#include "app/views/FilePanels.h"
#include "app/views/onboarding/OnboardingFlow.h"
#include "core/Bootstrap.h"
#include "core/FileIO.h"
#include "core/Subprocess.h"
#include "core/backup/Mirror.h"
#include "core/Parallel.h"
#include "core/backup/Restorer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

using namespace vemra;
using views::OnboardingFlow;

namespace {

// Root for everything this program writes. It is kept between runs: the 500-entry copy and its
// "ready" marker live here, and each measurement gets its own emptied subfolder.
const QString base = QStringLiteral("/tmp/vemra-bench-onboarding-v1");
// Shared by every child process. PATH lists the plug-in folder before the system folders, so age
// looks there for plug-ins first. HOME names a folder that does not exist, and the prompt variable
// names /bin/true, which exits 0 at once.
const Environment environment{{"PATH", QStringLiteral(VEMRA_PLUGIN_DIR) + ":/usr/bin:/bin"},
                              {"HOME", "/nonexistent"},
                              {"LC_ALL", "C"},
                              {"AGE_PLUGIN_SE_PROMPT", "/bin/true"}};

// Two runs of age-keygen. The first writes a new identity to `path` and throws if it fails. The
// second, with -y, prints that identity's public recipient, trimmed of its trailing newline.
QString keygen(const QString& path)
{
    if (Subprocess::run("/usr/bin/age-keygen", {"-o", path}, environment).status != 0)
        throw std::runtime_error("age-keygen");
    return Subprocess::run("/usr/bin/age-keygen", {"-y", path}, environment).stdoutText().trimmed();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A vault copy of 500 entries (1,000 age files), cached.
QString mirror()
{
    // The folder that both restores read from. The vault it was made from stays under base +
    // "/vault".
    const QString copy = base + "/mirror";
    // The marker is written only after the sync has finished. A build that is cut short therefore
    // leaves no marker, and the next run starts again from scratch.
    if (QFile::exists(base + "/ready")) return copy;
    // Clears the whole base folder before rebuilding, including earlier runs' setup and restore
    // folders.
    QDir(base).removeRecursively();
    const Paths paths(base + "/vault");
    FileIO::makeFolders(paths.store());
    const QString s = keygen(paths.secretIdentity()), m = keygen(paths.metadataIdentity());
    const QString b = keygen(base + "/backup-identity");
    // Each recipients file lists the device key and the backup key. Every file can then be opened
    // with the backup identity alone, which is what both restores below use.
    FileIO::replaceFile(paths.store() + "/.age-recipients", (s + "\n" + b + "\n").toUtf8(), 0644);
    FileIO::replaceFile(paths.store() + "/.age-recipients.meta", (m + "\n" + b + "\n").toUtf8(), 0644);
    const Age age(environment);
    // Task i writes one file. Even i gives the secret file and odd i the metadata file of entry
    // i/2, padded to three digits: i=6 gives hosts/h003.age and i=7 gives hosts/h003.meta.age.
    // That makes 500 entries with both files.
    Parallel::forEach(
        1000, Parallel::defaultJobs(),
        [&](int i) {
            const bool meta = i % 2;
            const QString file = paths.store() + QStringLiteral("/hosts/h%1").arg(i / 2, 3, 10, QChar(u'0')) +
                                 (meta ? ".meta.age" : ".age");
            FileIO::makeFolders(FileIO::parentFolder(file));
            const Bytes sealed = age.encrypt(toBytes(meta ? QString("username: root\n") : QString("pw-%1\n").arg(i)),
                                             paths.store() + (meta ? "/.age-recipients.meta" : "/.age-recipients"));
            FileIO::replaceFile(file, view(sealed));
        },
        {});
    // Copies the finished vault into `copy`, the folder that Restorer and the flow restore from.
    Mirror(paths).sync(copy);
    FileIO::replaceFile(base + "/ready", "");
    return copy;
}

// Options shared by both flows: English as the only language and 20 clipboard seconds.
OnboardingFlow::Options options()
{
    OnboardingFlow::Options o;
    o.environment = environment;
    o.languages = [] { return QStringList{QStringLiteral("en")}; };
    o.clipboardSeconds = [] { return 20; };
    return o;
}

// WaitForMoreEvents sleeps until an event arrives, so the loop does not spin while the flow works.
// It returns at once if the flow is already idle.
void awaitIdle(const OnboardingFlow& flow)
{
    while (flow.busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Empties the named folder and returns its path. It does not create the folder.
QString fresh(const QString& name)
{
    const QString root = base + u'/' + name;
    QDir(root).removeRecursively();
    return root;
}

}  // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, so the application starts without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(base + "/config");
    // Points the flow's stored settings at a folder under base instead of the user's own
    // configuration.
    qputenv("XDG_CONFIG_HOME", (base + "/config").toUtf8());
    QApplication app(argc, argv);
    const QString copy = mirror();
    // The raw bytes of the backup identity written by mirror(), passed to both restores.
    const Bytes identity = toBytes(QByteArrayView(readAll(base + "/backup-identity")));

    // A first-run setup, step by step.
    {
        OnboardingFlow flow(Paths(fresh("setup")), options());
        const QString keyFile = base + "/setup-key.age";
        // Every file-panel request is answered with keyFile without showing a panel, so saveBackup
        // writes the backup key file there.
        views::setPanelHook([&](const views::PanelRequest&) { return std::optional<QString>(keyFile); });
        QElapsedTimer all, step;
        all.start();
        step.start();
        flow.createKeys();
        awaitIdle(flow);
        // restart() returns the milliseconds since the last start and restarts the timer, so each
        // figure covers one step: 1234 ms becomes 1.23 s in the output.
        const double keys = step.restart() / 1000.0;
        flow.setStep(OnboardingFlow::Step::backup);
        flow.saveBackup();
        awaitIdle(flow);
        const double backup = step.restart() / 1000.0;
        // Moving to the finish step starts the store and silent-key work itself. awaitIdle then
        // waits for it.
        flow.setStep(OnboardingFlow::Step::finish);
        awaitIdle(flow);
        const double store = step.restart() / 1000.0;
        flow.confirmTouchID();
        awaitIdle(flow);
        const double check = step.restart() / 1000.0;
        // error() is optional. value_or("?") prints a question mark when the flow gave no message.
        if (flow.error() || !flow.touchIDConfirmed()) {
            std::fprintf(stderr, "setup failed: %s\n", qPrintable(flow.error().value_or("?")));
            return 1;
        }
        std::printf("setup: %.2f s in all; keys %.2f s, backup key file %.2f s, store and silent key %.2f s, "
                    "confirmed key %.2f s\n",
                    all.elapsed() / 1000.0, keys, backup, store, check);
        // Clears the hook so that no later panel request is answered with the setup key file.
        views::setPanelHook({});
    }

    // Restorer alone.
    double restorerSeconds = 0;
    {
        const Restorer restorer(copy, Paths(fresh("restored-alone")), environment);
        QElapsedTimer t;
        t.start();
        const RestoreReport report = restorer.restore(identity);
        restorerSeconds = t.elapsed() / 1000.0;
        // Fewer or more than 500 restored entries ends the run with status 1 and no message.
        if (report.entries != 500) return 1;
    }

    // Through the flow, watching the event loop's pulse: the longest gap
    // between two 5 ms ticks.
    OnboardingFlow flow(Paths(fresh("restored-flow")), options());
    flow.setRestoreFolder(copy);
    QElapsedTimer pulse;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    // A tick can only fire when the event loop turns, so each gap since the previous tick is at
    // least 5 ms. Ticks at 0, 5 and 42 ms, for example, leave longest at 37.
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, pulse.restart()); });
    int reports = 0;
    QObject::connect(&flow, &OnboardingFlow::restoreProgressChanged, [&] { ++reports; });
    // The same pulse with nothing to do, for the machine's own noise.
    pulse.start();
    ticker.start();
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Keeps the idle baseline and resets the maximum, so the restore figure counts only gaps from
    // here on.
    const qint64 idleLongest = longest;
    longest = 0;
    QElapsedTimer t;
    t.start();
    // Measures the first gap from the start of the restore, not from the last idle tick.
    pulse.restart();
    flow.restore(identity, false);
    awaitIdle(flow);
    const double flowSeconds = t.elapsed() / 1000.0;
    ticker.stop();
    // restoreReport() is empty when the restore did not finish. Its entry count must also be 500
    // to pass.
    if (!flow.restoreReport() || flow.restoreReport()->entries != 500) {
        std::fprintf(stderr, "restore failed: %s\n", qPrintable(flow.error().value_or("?")));
        return 1;
    }
    std::printf("restore of 500 entries (1000 files): Restorer alone %.2f s, through the flow %.2f s "
                "(%d progress reports); longest event-loop stall %lld ms (idle: %lld ms)\n",
                restorerSeconds, flowSeconds, reports, static_cast<long long>(longest),
                static_cast<long long>(idleLongest));
    return 0;
}
