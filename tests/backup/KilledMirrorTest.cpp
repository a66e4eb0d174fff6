// Mirror runs as processes of their own (the core driver). One killed at each
// step of its own (under strace, killed at the k-th call of a file system
// step), then the next run, at once: the copy is whole, the temporary files
// the killed run left are gone however recent, and whatever else lies in the
// folder stays. Runs into one copy at once take turns, and none takes
// another's temporary files for a killed run's.

#include "BackupVault.h"
#include "core/FileWalk.h"
#include "core/Secret.h"
#include "core/backup/Mirror.h"
#include "support/Eventually.h"
#include "support/QtPrint.h"
#include "support/StepKills.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <optional>
#include <thread>

#include <sys/stat.h>

using namespace vemra;
using namespace vemra::test;

namespace {

// Files of the user's in the folder, some named much like a run's own.
const QStringList theirs{
    "notes.tmp",
    ".manifest.json.tmp",
    ".vemra-backup-key.age.0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.tmp",
};
// What a killed archive write leaves (the core driver writes no archive).
const QString archiveLeftover = ".Vemra.app.zip.0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.tmp";

void prepare(const QString& folder)
{
    QDir().mkpath(folder);
    for (const QString& file : theirs + QStringList{archiveLeftover}) writeFile(folder + "/" + file, "theirs");
}

// Files below `folder` named as a run names its temporary files.
QStringList temporaries(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(folder.size() + 1);
        if (FileWalk::isLeftover(it.fileName().toUtf8().constData()) && !theirs.contains(relative)) found << relative;
    }
    return found;
}

// Processes that wait for the flock on the file at `path`: /proc/locks marks
// a waiter with "->".
int waitingFor(const QString& path)
{
    struct stat st {};
    QFile table(QStringLiteral("/proc/locks"));
    if (::stat(path.toUtf8().constData(), &st) != 0 || !table.open(QIODevice::ReadOnly)) return -1;
    int n = 0;
    // "1: -> FLOCK  ADVISORY  WRITE 1234 00:2e:5678 0 EOF"
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        n += fields.size() >= 7 && fields[1] == "->" && fields[2] == "FLOCK" &&
             fields[6].split(':').value(2).toULongLong() == st.st_ino;
    }
    return n;
}

// Runs the core driver's mirror into `copy` in `n` processes at once.
std::vector<SubprocessResult> runAtOnce(int n, const QString& copy, const Environment& env,
                                        const std::function<void()>& meanwhile = {})
{
    std::vector<SubprocessResult> results(static_cast<size_t>(n));
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back(
            [&result, &copy, &env] { result = Subprocess::run(VEMRA_CORE_DRIVER, {"mirror", copy}, env); });
    if (meanwhile) meanwhile();
    for (std::thread& t : threads) t.join();
    return results;
}

// The copy holds the store's files as they are, and nothing of a run's.
void expectWhole(const BackupVault& vault, const Mirror& mirror, const QString& copy)
{
    EXPECT_EQ(temporaries(copy), QStringList());
    EXPECT_TRUE(mirror.upToDate(copy));
    QDirIterator it(vault.paths().store(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(vault.paths().store().size() + 1);
        if (relative.startsWith(".trash/")) continue;
        ++files;
        EXPECT_EQ(readFile(copy + "/vault/" + relative), readFile(path)) << relative.toStdString();
    }
    EXPECT_GT(files, 5);
}

}  // namespace

TEST(KilledMirror, TheNextRunLeavesNoTemporaryFileBehind)
{
    BackupVault vault;
    writeFile(vault.paths().policy(), "deny notes/**\n");
    Environment env = vault.environment();
    env.insert("PASSAGE_DIR", vault.root());
    const Mirror mirror(vault.paths(), {}, vault.environment());

    const TempDir probe;
    prepare(probe.file("Copy"));
    const std::vector<Kill> kills = everyKill(VEMRA_CORE_DRIVER, {"mirror", probe.file("Copy")}, env);
    ASSERT_FALSE(kills.empty());

    std::atomic<int> leftBehind = 0;
    parallel(kills.size(), [&](size_t i) {
        const Kill& kill = kills[i];
        SCOPED_TRACE(kill.label().toStdString());
        const TempDir dir;
        const QString copy = dir.file("Copy");
        prepare(copy);
        EXPECT_EQ(runKilled(kill, VEMRA_CORE_DRIVER, {"mirror", copy}, env).status, 128 + 9);
        if (temporaries(copy) != QStringList{archiveLeftover}) ++leftBehind;

        EXPECT_NO_THROW(mirror.sync(copy));
        EXPECT_EQ(temporaries(copy), QStringList());
        EXPECT_TRUE(mirror.upToDate(copy));
        for (const QString& file : theirs) EXPECT_EQ(readFile(copy + "/" + file), "theirs") << file.toStdString();
    });
    // The kills did leave temporary files of their own.
    EXPECT_GT(leftBehind, 0);
}

TEST(ConcurrentMirror, RunsIntoOneCopyTakeTurnsAndLoseNothing)
{
    BackupVault vault;
    Environment env = vault.environment();
    env.insert("PASSAGE_DIR", vault.root());
    const Mirror mirror(vault.paths(), {}, vault.environment());
    const TempDir dir;
    const QString copy = dir.file("Copy");
    const auto succeeded = [](const std::vector<SubprocessResult>& results) {
        for (const SubprocessResult& r : results)
            EXPECT_EQ(r.status, 0) << r.stderrText().toStdString();
    };

    // A run of this process is half way, with temporary files in the copy:
    // three more wait for it, and take none of its files for a killed run's.
    std::optional<Mirror::Turn> turn = mirror.turn(copy);
    const QStringList ours{".Vemra.app.zip.0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F2.tmp",
                           ".manifest.json.0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F1.tmp",
                           "vault/.github.age.0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.tmp"};
    QDir().mkpath(copy + "/vault");
    for (const QString& file : ours) writeFile(copy + "/" + file, "ours");
    succeeded(runAtOnce(3, copy, env, [&] {
        EXPECT_TRUE(eventually([&] { return waitingFor(copy + "/" + Mirror::lockFile) == 3; }));
        QStringList left = temporaries(copy);
        left.sort();
        EXPECT_EQ(left, ours);
        EXPECT_FALSE(QFileInfo::exists(copy + "/manifest.json"));
        // It ends, and its files with it.
        for (const QString& file : ours) QFile::remove(copy + "/" + file);
        turn.reset();
    }));
    expectWhole(vault, mirror, copy);

    // Runs left to themselves, each round into a copy the vault has moved on from.
    Store store = vault.openStore();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 3; ++i)
            store.write(EntryName(QStringLiteral("round%1/entry%2").arg(round).arg(i)), Secret::fromString("v"),
                        std::nullopt);
        succeeded(runAtOnce(4, copy, env));
    }
    expectWhole(vault, mirror, copy);
}
