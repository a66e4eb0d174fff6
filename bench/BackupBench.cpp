// Mirror runs over 5,000 entries (nothing changed; 50 changed), a second "Back
// up now" with the program archive (no program changed), and restore and key
// rotation of 500 entries with the age runs spread over the cores against one
// age run at a time.
//
// The mirror's vault holds random bytes in place of ciphertext (a mirror never
// decrypts). The 500-entry vault is real age ciphertext, built once and cached
// under /tmp/vemra-bench-backup-v1; delete that folder to rebuild it.
#include "core/Age.h"
#include "core/FileIO.h"
#include "core/Subprocess.h"
#include "core/backup/KeyRotator.h"
#include "core/backup/Mirror.h"
#include "core/backup/ProgramBundle.h"
#include "core/Parallel.h"
#include "core/backup/Restorer.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

using namespace vemra;

namespace {

// A fixed PATH, a HOME that does not exist and the C locale, so the age tools do not depend on the
// caller's environment.
const Environment toolEnv{{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}, {"LC_ALL", "C"}};
const QString base = QStringLiteral("/tmp/vemra-bench-backup-v1");

// Writes a new identity to path and returns its public recipient as printed by age-keygen -y. Only
// a failure of the first run throws.
QString keygen(const QString& path)
{
    if (Subprocess::run("/usr/bin/age-keygen", {"-o", path}, toolEnv).status != 0) throw std::runtime_error("age-keygen");
    return Subprocess::run("/usr/bin/age-keygen", {"-y", path}, toolEnv).stdoutText().trimmed();
}

QString entryName(int i)
{
    // Entry i goes under group i % 50 and host i, padded to 2 and 4 digits; for example, i = 1234
    // gives "group34/host1234/sudo".
    return QStringLiteral("group%1/host%2/sudo").arg(i % 50, 2, 10, QChar('0')).arg(i, 4, 10, QChar('0'));
}

QByteArray randomBytes(int size)
{
    // Each byte takes the low 8 bits of one 32-bit random draw.
    QByteArray data(size, Qt::Uninitialized);
    for (char& c : data) c = char(QRandomGenerator::global()->generate());
    return data;
}

void setTime(const QString& path, time_t seconds)
{
    // Access and modification times are both set to the same whole second.
    const timespec t[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.toUtf8().constData(), t, 0);
}

// 5,000 entries of random bytes, mirrored once.
struct MirrorVault {
    // Construction wipes both folders and writes 5,000 pairs of random files of 300 and 500 bytes.
    // It then mirrors once, so the benchmarks start from a copy that is in line with the vault.
    QString root = base + "/mirror-vault";
    QString destination = base + "/mirror-copy";
    MirrorVault()
    {
        QDir(root).removeRecursively();
        QDir(destination).removeRecursively();
        const Paths paths(root);
        FileIO::makeFolders(paths.store());
        FileIO::replaceFile(paths.store() + "/.age-recipients", "age1device\nage1backup\n", 0644);
        FileIO::replaceFile(paths.store() + "/.age-recipients.meta", "age1meta\nage1backup\n", 0644);
        for (int i = 0; i < 5000; ++i) {
            const QString file = paths.store() + "/" + entryName(i);
            FileIO::makeFolders(FileIO::parentFolder(file));
            QFile secret(file + ".age"), meta(file + ".meta.age");
            secret.open(QIODevice::WriteOnly);
            secret.write(randomBytes(300));
            meta.open(QIODevice::WriteOnly);
            meta.write(randomBytes(500));
        }
        Mirror(paths).sync(destination);
    }
};

MirrorVault& mirrorVault()
{
    // Built on first use and shared by the three benchmarks that mirror.
    static MirrorVault v;
    return v;
}

void MirrorNothingChanged(benchmark::State& state)
{
    MirrorVault& v = mirrorVault();
    const Mirror mirror{Paths(v.root)};
    for (auto _ : state) {
        const MirrorReport report = mirror.sync(v.destination);
        // Every iteration must copy nothing and still count all 5,000 entries; the constructor's
        // sync is what makes the first iteration copy nothing.
        if (report.copied != 0 || report.entries != 5000) {
            state.SkipWithError("unexpected copies");
            break;
        }
    }
}
BENCHMARK(MirrorNothingChanged)->Unit(benchmark::kMillisecond);

void MirrorFiftyChanged(benchmark::State& state)
{
    MirrorVault& v = mirrorVault();
    const Mirror mirror{Paths(v.root)};
    // Static, so every round across repetitions stamps a later time than any earlier round. The
    // rewritten files then differ in time from their mirrored copies.
    static time_t stamp = 1800000000;
    for (auto _ : state) {
        // Rewriting the files is kept out of the timed span; only the sync below is timed.
        state.PauseTiming();
        ++stamp;
        for (int i = 0; i < 50; ++i) {
            // i * 97 picks 50 distinct entries spread over the vault: 0, 97, 194, up to 4,753, all
            // below 5,000.
            const QString file = v.root + "/store/" + entryName(i * 97) + ".age";
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            f.write(randomBytes(300));
            f.close();
            setTime(file, stamp);
        }
        state.ResumeTiming();
        const MirrorReport report = mirror.sync(v.destination);
        if (report.copied != 50) {
            state.SkipWithError(("expected 50 copies, not " + std::to_string(report.copied)).c_str());
            break;
        }
    }
}
BENCHMARK(MirrorFiftyChanged)->Unit(benchmark::kMillisecond);

// The programs as installed, in a prefix of the bench's own.
QString installedPrograms()
{
    // Installs the build with stripped binaries once per process, throwing with cmake's stderr if
    // the install fails.
    static const QString bin = [] {
        const QString prefix = base + "/prefix";
        QDir(prefix).removeRecursively();
        const SubprocessResult r = Subprocess::run(VEMRA_CMAKE_COMMAND, {"--install", VEMRA_BUILD_DIR, "--prefix", prefix, "--strip"},
                                                   processEnvironment());
        if (r.status != 0) throw std::runtime_error("cmake --install: " + r.stderrText().toStdString());
        return prefix + "/bin";
    }();
    return bin;
}

// "Back up now" again with no program changed: the copy is brought in line
// and the archive, written by the first run, is left alone.
void BackUpNowAgain(benchmark::State& state)
{
    MirrorVault& v = mirrorVault();
    const Mirror mirror{Paths(v.root)};
    const QString bin = installedPrograms();
    // Removing the archive and writing it once before the loop puts the first write outside the
    // timing. Each iteration should then find the archive current.
    QFile::remove(v.destination + "/" + Mirror::archiveFile);
    Mirror::copyApplication(bin, v.destination, processEnvironment());
    for (auto _ : state) {
        mirror.sync(v.destination);
        // A true result is read as the archive having been written again.
        if (Mirror::copyApplication(bin, v.destination, processEnvironment())) {
            state.SkipWithError("the archive was written again");
            break;
        }
    }
}
BENCHMARK(BackUpNowAgain)->Unit(benchmark::kMillisecond);

// What the first run after a start pays to learn that the archive is
// current: the programs' libraries and plug-ins listed once.
void ArchiveCheckAfterAStart(benchmark::State& state)
{
    const QString bin = installedPrograms();
    // DoNotOptimize keeps the collected listing from being discarded.
    for (auto _ : state) benchmark::DoNotOptimize(ProgramBundle::collect(bin, processEnvironment()));
}
BENCHMARK(ArchiveCheckAfterAStart)->Unit(benchmark::kMillisecond);

// 500 real entries (1,000 age files), cached.
struct AgeVault {
    QString root = base + "/age-vault";
    QString backupKey = base + "/age-vault-backup";
    AgeVault()
    {
        const Paths paths(root);
        // The marker is written only after all 1,000 files, so a vault without it is wiped and
        // built again.
        if (QFile::exists(base + "/age-vault-ready")) return;
        QDir(root).removeRecursively();
        FileIO::makeFolders(paths.store());
        const QString s = keygen(paths.secretIdentity()), m = keygen(paths.metadataIdentity());
        QFile::remove(backupKey);
        const QString b = keygen(backupKey);
        // Both recipient lists include the backup key b, so the backup identity alone opens every
        // file for restore and rotation.
        FileIO::replaceFile(paths.store() + "/.age-recipients", (s + "\n" + b + "\n").toUtf8(), 0644);
        FileIO::replaceFile(paths.store() + "/.age-recipients.meta", (m + "\n" + b + "\n").toUtf8(), 0644);
        const Age age(toolEnv);
        Parallel::forEach(
            1000, Parallel::defaultJobs(),
            [&](int i) {
                // Index i covers entry i / 2, with even indexes writing the secret and odd ones
                // the metadata; for example, i = 7 seals entry 3's metadata from 200 random bytes
                // in base64.
                const bool meta = i % 2;
                const QString file = paths.store() + "/" + entryName(i / 2) + (meta ? ".meta.age" : ".age");
                FileIO::makeFolders(FileIO::parentFolder(file));
                const Bytes sealed = age.encrypt(toBytes(QByteArrayView(randomBytes(meta ? 200 : 40).toBase64())),
                                                 paths.store() + (meta ? "/.age-recipients.meta" : "/.age-recipients"));
                FileIO::replaceFile(file, view(sealed));
            },
            {});
        FileIO::replaceFile(base + "/age-vault-ready", "");
    }
    // Reads the backup key file on each call.
    Bytes identity() const
    {
        QFile f(backupKey);
        f.open(QIODevice::ReadOnly);
        return toBytes(QByteArrayView(f.readAll()));
    }
};

AgeVault& ageVault()
{
    static AgeVault v;
    return v;
}

void Restore(benchmark::State& state)
{
    AgeVault& v = ageVault();
    const QString target = base + "/restored";
    for (auto _ : state) {
        state.PauseTiming();
        // The target is wiped every round, so each restore starts empty.
        QDir(target).removeRecursively();
        // The vault's own store folder serves as the copy's "vault".
        const QString copy = base + "/copy";
        // The link is made once and kept between rounds; it is not timed.
        if (!QFile::exists(copy + "/vault")) {
            QDir().mkpath(copy);
            QFile::link(v.root + "/store", copy + "/vault");
        }
        // The callback creates the target root and fresh secret and metadata identities for the
        // restored vault.
        Restorer restorer(copy, Paths(target), toolEnv, [](const Paths& p) {
            FileIO::makeFolders(p.root());
            for (const QString& f : {p.secretIdentity(), p.metadataIdentity()}) keygen(f);
        });
        // The job count is 1 or Parallel::defaultJobs(), from the Arg list below.
        restorer.setJobs(int(state.range(0)));
        state.ResumeTiming();
        const RestoreReport report = restorer.restore(v.identity());
        if (report.entries != 500) {
            state.SkipWithError("expected 500 entries");
            break;
        }
    }
    state.counters["jobs"] = double(state.range(0));
}
// A single iteration per job count. UseRealTime reports wall time, which covers age runs in other
// processes.
BENCHMARK(Restore)->Arg(1)->Arg(Parallel::defaultJobs())->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void Rotate(benchmark::State& state)
{
    AgeVault& v = ageVault();
    const QString work = base + "/rotating";
    for (auto _ : state) {
        state.PauseTiming();
        QDir(work).removeRecursively();
        // cp -a gives each round a fresh copy, so the cached vault itself is never rotated.
        Subprocess::run("/bin/cp", {"-a", v.root, work}, toolEnv);
        const QString newKey = base + "/new-key";
        QFile::remove(newKey);
        const QString recipient = keygen(newKey);
        KeyRotator rotator(Paths(work), toolEnv);
        rotator.setJobs(int(state.range(0)));
        state.ResumeTiming();
        // 1,000 files are expected: a secret and a metadata file for each of the 500 entries.
        const RotationReport report = rotator.rotate(v.identity(), recipient);
        if (report.files != 1000) {
            state.SkipWithError("expected 1000 files");
            break;
        }
    }
    state.counters["jobs"] = double(state.range(0));
}
BENCHMARK(Rotate)->Arg(1)->Arg(Parallel::defaultJobs())->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
