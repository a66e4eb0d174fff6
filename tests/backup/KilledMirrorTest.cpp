// A mirror run killed at each step of its own (the core driver under strace,
// killed at the k-th call of a file system step), then the next run, at
// once: the copy is whole, the temporary files the killed run left are gone
// however recent, and whatever else lies in the folder stays.

#include "BackupVault.h"
#include "core/FileWalk.h"
#include "core/backup/Mirror.h"
#include "support/QtPrint.h"
#include "support/StepKills.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <atomic>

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
