// Replacing the backup key of 500 entries through the model (rotation, mirror
// run, old key files to the Trash) against KeyRotator alone on the same
// vault, and the longest the GUI thread's event loop went without turning
// meanwhile. Uses BackupBench's cached 500-entry vault layout (built here when
// missing). Prints seconds and milliseconds.
#include "app/AppModel.h"
#include "core/Bootstrap.h"
#include "core/FileIO.h"
#include "core/Subprocess.h"
#include "core/backup/KeyRotator.h"
#include "core/Parallel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

using namespace vemra;

namespace {

const Environment toolEnv{{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}, {"LC_ALL", "C"}};
const QString base = QStringLiteral("/tmp/vemra-bench-replace-v1");
// This run's own folders below `base`: runs on a shared machine may overlap.
QString run;

// The first run writes the identity to `path` and throws if it fails. The second, with -y, prints
// its public recipient, trimmed.
QString keygen(const QString& path)
{
    QFile::remove(path);  // age-keygen writes no file over another
    if (Subprocess::run("/usr/bin/age-keygen", {"-o", path}, toolEnv).status != 0) throw std::runtime_error("age-keygen");
    return Subprocess::run("/usr/bin/age-keygen", {"-y", path}, toolEnv).stdoutText().trimmed();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// 500 entries (1,000 age files) with plain age device keys, cached.
QString vault()
{
    const QString root = base + "/vault";
    if (QFile::exists(base + "/ready")) return root;
    // Removes only the vault and leaves other runs' folders under base alone.
    QDir(root).removeRecursively();
    const Paths paths(root);
    FileIO::makeFolders(paths.store());
    const QString s = keygen(paths.secretIdentity()), m = keygen(paths.metadataIdentity());
    const QString b = keygen(base + "/backup-identity");
    FileIO::replaceFile(paths.store() + "/.age-recipients", (s + "\n" + b + "\n").toUtf8(), 0644);
    FileIO::replaceFile(paths.store() + "/.age-recipients.meta", (m + "\n" + b + "\n").toUtf8(), 0644);
    const Age age(toolEnv);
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
    // Written last, so an interrupted build is not taken as finished.
    FileIO::replaceFile(base + "/ready", "");
    return root;
}

// Each measurement gets its own `cp -a` copy of the cached vault inside this run's folder, so
// rotating it leaves the cache unchanged for later runs.
QString fresh(const QString& name)
{
    const QString work = run + u'/' + name;
    QDir(work).removeRecursively();
    Subprocess::run("/bin/cp", {"-a", vault(), work}, toolEnv);
    return work;
}

}  // namespace

int main(int argc, char** argv)
{
    QDir().mkpath(base);
    QByteArray folder = QFile::encodeName(base + "/run.XXXXXX");
    // mkdtemp replaces XXXXXX with a unique suffix, so overlapping runs never share `run`. `run`
    // must be set before fresh() is called.
    if (!::mkdtemp(folder.data())) return 1;
    run = QFile::decodeName(folder);
    QDir().mkpath(run + "/config");
    QDir().mkpath(run + "/data");
    // Settings and data the model writes go into this run's folders rather than the user's.
    qputenv("XDG_CONFIG_HOME", (run + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (run + "/data").toUtf8());
    QCoreApplication app(argc, argv);
    // The comma operator calls vault() first, building the cache if it is missing, and only then
    // reads the backup identity it wrote.
    const Bytes oldIdentity = toBytes(QByteArrayView(readAll((vault(), base + "/backup-identity"))));

    // KeyRotator alone.
    double rotatorSeconds = 0;
    {
        const QString work = fresh("rotating");
        const QString recipient = keygen(run + "/new-key-rotator");
        QElapsedTimer t;
        t.start();
        // Rotates from the old backup identity to the new recipient. 1000 files means both files
        // of all 500 entries.
        const RotationReport report = KeyRotator(Paths(work), toolEnv).rotate(oldIdentity, recipient);
        rotatorSeconds = t.elapsed() / 1000.0;
        if (report.files != 1000) return 1;
    }

    // Through the model: rotation, a mirror run on the new key, trashing.
    const QString work = fresh("model");
    const QString mirror = run + "/mirror";
    QDir(mirror).removeRecursively();
    QDir().mkpath(mirror);
    {
        // Clears the settings, then turns the mirror off and names its destination. The block
        // closes before AppModel is built, so the model reads these values.
        QSettings s(QStringLiteral("Vemra"), QStringLiteral("Vemra"));
        s.clear();
        s.setValue("mirrorEnabled", false);
        s.setValue("mirrorDestination", mirror);
    }
    Environment environment = toolEnv;
    // Points the model at this run's copy of the vault.
    environment.insert("PASSAGE_DIR", work);
    AppModel::Options options;
    options.environment = environment;
    AppModel model(options);
    bool refreshed = false;
    QObject::connect(&model, &AppModel::refreshFinished, [&] { refreshed = true; });
    while (!refreshed) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    bool mirrored = false;
    // Runs one mirror backup and waits for its callback, so the mirror holds files under the old
    // key before the replacement starts.
    model.backupNow([&] { mirrored = true; });
    while (!mirrored) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    const Bootstrap bootstrap(Paths(work), toolEnv);
    const QString words = QStringLiteral("bench pass phrase words");
    // The old backup identity, encrypted with the passphrase, placed in the mirror folder where
    // the model looks for key files after refreshKeyFiles().
    FileIO::replaceFile(mirror + "/vemra-backup-key-old.age", view(bootstrap.encryptWithPassphrase(oldIdentity, words)));
    model.refreshKeyFiles();
    const Bootstrap::BackupIdentity key = bootstrap.createBackupIdentity();
    // The new identity's key file, encrypted with the same passphrase and staged for the
    // replacement to write.
    const AppModel::NewKeyFile file =
        AppModel::stageKeyFile(Paths(work), mirror + "/vemra-backup-key-new.age",
                               toByteArray(bootstrap.encryptWithPassphrase(key.identity, words)),
                               std::make_shared<const QString>(words));

    // The event loop's pulse: the longest gap between two 5 ms ticks, and
    // the stage of the replacement it ended in.
    QElapsedTimer pulse;
    qint64 longest = 0;
    // `stage` is updated by the signals below. The tick handler copies it, so the longest gap is
    // labelled with the stage it ended in.
    QString stage = QStringLiteral("reading the old key"), longestStage;
    QObject::connect(&model, &AppModel::rotationProgressChanged, [&] {
        if (model.rotationProgress()) stage = QStringLiteral("rotating");
    });
    QObject::connect(&model, &AppModel::backingUpChanged, [&] {
        stage = model.backingUp() ? QStringLiteral("mirror run") : QStringLiteral("after the mirror run");
    });
    QObject::connect(&model, &AppModel::backupKeyCountChanged, [&] { stage = QStringLiteral("counts and keyring"); });
    // The GUI thread's own processor time between two ticks tells work done
    // there from waiting for a processor on a loaded machine.
    const auto threadCpuMs = [] {
        timespec t {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        // Seconds and nanoseconds as milliseconds: 2 s and 500,000,000 ns give 2500.0.
        return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
    };
    double cpuAtTick = threadCpuMs(), longestCpu = 0, busiest = 0;
    QString busiestStage;
    QTimer ticker;
    ticker.setInterval(5);
    // On each tick, `gap` is the wall-clock time since the last tick and `used` is the GUI
    // thread's processor time over the same span. A 40 ms gap with 35 ms used is work on the
    // thread; 40 ms with 1 ms used is waiting for a processor.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 gap = pulse.restart();
        const double cpu = threadCpuMs(), used = cpu - cpuAtTick;
        cpuAtTick = cpu;
        // Comma expressions: all three values are replaced only when this gap is a new maximum.
        if (gap > longest) longest = gap, longestStage = stage, longestCpu = used;
        if (used > busiest) busiest = used, busiestStage = stage;
    });
    std::optional<AppModel::Replacement> done;
    std::optional<QString> failed;
    QElapsedTimer t;
    t.start();
    pulse.start();
    ticker.start();
    // Opens the old key from the file with the passphrase and replaces it with the new identity
    // and recipient, using the staged key file. Exactly one of the two callbacks ends the wait
    // below.
    model.replaceBackupKey({AppModel::KeySource::Kind::file, mirror + "/vemra-backup-key-old.age", words}, key.identity,
                           key.recipient, file, [&](AppModel::Replacement r) { done = std::move(r); },
                           [&](AppModel::ReplaceFailure f) { failed = f.message; });
    while (!done && !failed) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double modelSeconds = t.elapsed() / 1000.0;
    ticker.stop();
    if (failed) {
        std::fprintf(stderr, "replacement failed: %s\n", qPrintable(*failed));
        return 1;
    }
    std::printf("KeyRotator alone (1000 files):        %.2f s\n", rotatorSeconds);
    std::printf("AppModel::replaceBackupKey (500 entries, mirror, trash %lld): %.2f s\n",
                static_cast<long long>(done->trashed.size()), modelSeconds);
    std::printf("longest GUI event-loop stall:         %lld ms (tick 5 ms), during: %s, GUI thread busy %.1f ms of it\n",
                static_cast<long long>(longest), qPrintable(longestStage), longestCpu);
    std::printf("most GUI-thread work between ticks:   %.1f ms, during: %s\n", busiest, qPrintable(busiestStage));
    // Reached only on success. The earlier exits leave this run's folder in place.
    QDir(run).removeRecursively();
    return 0;
}
