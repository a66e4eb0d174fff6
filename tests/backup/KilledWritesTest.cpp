// A backup key replacement, a rules save, a seal and a restore, each killed
// while one of its writes is being flushed (strace kills the core driver at
// the k-th fsync, when a temporary file waits for its name), then run again:
// no temporary file of theirs is left anywhere below the vault root, and
// every file of the vault opens with plain age and the backup key it should
// have, and with no other. Each path is killed at its first write (the one
// it begins with: the replacement's journal, the rules, the seal's record,
// the restore's mark) and at a few more, drawn from a seed the failure
// reports.

#include "core/FileWalk.h"
#include "core/Secret.h"
#include "core/backup/Mirror.h"
#include "support/DriverRunsVault.h"
#include "support/Eventually.h"
#include "support/QtPrint.h"
#include "support/StepKills.h"
#include "support/TempDir.h"
#include "support/TestVault.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <random>
#include <thread>

using namespace vemra;
using namespace vemra::test;

namespace {

// A vault with entries, agent rules, a sealed file, a file to seal and a
// copy to restore from, next to its backup key and a new one; copied for
// every run.
class Template : public DriverRunsVault {
public:
    Template()
    {
        Store store = vault.store();
        Metadata about;
        about.set(Metadata::description, "about it");
        for (const char* name : {"github", "hosts/web/sudo", "notes/wifi"})
            store.write(EntryName(name), Secret::fromString(name), about);
        store.allMetadata();
        finish(copy.path());
    }

    // A kill at each flush the call makes, run whole.
    std::vector<Kill> flushes(const QString& root, const QStringList& args, const QByteArray& input) const
    {
        std::vector<Kill> kills = everyKill(VEMRA_CORE_DRIVER, args, onVault(vault.environment(), root), input);
        std::erase_if(kills, [](const Kill& kill) { return kill.step != "fsync"; });
        return kills;
    }

    TempDir copy;
};

struct Path {
    const char* label;
    QString root;  // the vault root, below the run's folder
    std::function<QStringList(const QString& top)> args;
    QByteArray input;
    QString key, oldKey;  // the backup key every file opens with afterwards, and one none may
};

// Our temporary files below `root`.
QStringList temporaries(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (FileWalk::isLeftover(it.fileName().toUtf8().constData())) found << path.mid(root.size() + 1);
    }
    return found;
}

// The vault's age files, relative to `root`.
QStringList ageFiles(const QString& root)
{
    QStringList files;
    QDirIterator it(root, {"*.age"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next().mid(root.size() + 1);
    return files;
}

}  // namespace

TEST(KilledWrite, TheNextRunLeavesNoTemporaryFileAndEveryFileOpens)
{
    const Template base;
    const unsigned seed = std::random_device()();
    SCOPED_TRACE(QStringLiteral("seed %1").arg(seed).toStdString());
    std::mt19937 random(seed);
    const QByteArray rules = "deny hosts/**\nallow web/* curl\n";
    const std::vector<Path> paths{
        {"key replacement", "vault",
         [&](const QString& top) { return QStringList{"rotate", top + "/backup-key", base.newRecipient, top + "/new-key"}; },
         {}, "new-key", "backup-key"},
        {"rules save", "vault", [](const QString&) { return QStringList{"save-rules"}; }, rules, "backup-key", {}},
        {"seal", "vault", [](const QString& top) { return QStringList{"seal", top + "/work/notes.txt"}; }, {}, "backup-key", {}},
        {"restore", "restored",
         [&](const QString& top) { return QStringList{"restore-backup", base.copy.path(), top + "/backup-key"}; }, {},
         "backup-key", {}},
    };

    // The first flush of each path and a few drawn at random.
    std::vector<std::pair<const Path*, Kill>> runs;
    for (const Path& path : paths) {
        const TempDir probe;
        base.copyTo(probe);
        std::vector<Kill> kills = base.flushes(probe.file(path.root), path.args(probe.path()), path.input);
        ASSERT_GT(kills.size(), 1u) << path.label;
        std::shuffle(kills.begin() + 1, kills.end(), random);
        kills.resize(std::min<size_t>(kills.size(), 4));
        for (const Kill& kill : kills) runs.push_back({&path, kill});
    }

    parallel(runs.size(), [&](size_t r) {
        const auto& [path, kill] = runs[r];
        SCOPED_TRACE(QStringLiteral("%1, %2").arg(path->label, kill.label()).toStdString());
        const TempDir dir;
        base.copyTo(dir);
        const QString root = dir.file(path->root);
        const QStringList args = path->args(dir.path());
        EXPECT_EQ(base.drive(root, args, path->input, kill).status, 128 + 9);
        // Each path's first write is flushed before its temporary file takes its name.
        if (kill.k == 1) {
            EXPECT_NE(temporaries(root), QStringList());
        }

        // Run again: it finishes, or finds that the killed run had.
        base.drive(root, args, path->input);
        EXPECT_EQ(temporaries(root), QStringList());
        EXPECT_TRUE(QFileInfo(root + "/store").isDir());
        const QStringList files = ageFiles(root);
        EXPECT_GT(files.size(), 5);
        for (const QString& file : files) {
            EXPECT_EQ(base.vault.plainDecrypt(root + "/" + file, dir.file(path->key)).status, 0) << file.toStdString();
            if (!path->oldKey.isEmpty()) {
                EXPECT_NE(base.vault.plainDecrypt(root + "/" + file, dir.file(path->oldKey)).status, 0) << file.toStdString();
            }
        }
        if (!path->input.isEmpty()) {
            EXPECT_EQ(readFile(root + "/policy"), path->input);
        }
        if (args.first() == "seal") {
            EXPECT_FALSE(QFileInfo::exists(args[1]));
        }
    });
}

// A sweep that comes between a temporary file's creation and its writer's
// lock takes it for a killed writer's: the writer, held there (strace delays
// its lock), makes it again under a new name when it goes on, and its save
// holds. Each try holds it longer, until the sweep came in time.
TEST(KilledWrite, AWriterWhoseFileASweepTookBeforeItsLockMakesItAgain)
{
    const QByteArray rules = "deny hosts/**\n";
    const Bytes input = toBytes(QByteArrayView(rules));
    bool swept = false;
    for (const int seconds : {1, 5, 30}) {
        const TempDir dir;
        const QString root = dir.file("vault");
        QDir().mkpath(root);
        const auto temporaries = [&] { return QDir(root).entryList({".policy.*.tmp"}, QDir::Files | QDir::Hidden); };
        SubprocessResult saved;
        std::thread save([&] {
            const Environment env{{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}, {"LC_ALL", "C"}};
            saved = Subprocess::run("/usr/bin/strace",
                                    {"-qq", "-o", "/dev/null", "-e", "trace=flock", "-e",
                                     QStringLiteral("inject=flock:delay_enter=%1:when=1").arg(seconds * 1000000),
                                     VEMRA_CORE_DRIVER, "save-rules"},
                                    onVault(env, root), &input);
        });
        if (eventually([&] { return !temporaries().isEmpty(); }, seconds * 1000)) {
            FileWalk::sweepLeftoversOf(root, "policy");
            swept = temporaries().isEmpty();
        }
        save.join();
        EXPECT_EQ(saved.status, 0) << saved.stderrText().toStdString();
        EXPECT_EQ(readFile(root + "/policy"), rules);
        EXPECT_EQ(temporaries(), QStringList());
        if (swept) break;
    }
    EXPECT_TRUE(swept);
}
