// Folders that cannot be read, met by the mirror, the backup key replacement,
// the restore and the store: run by the core driver as an unprivileged user
// (root reads everything), or with a read error injected by strace.

#include "BackupVault.h"
#include "core/Subprocess.h"
#include "core/backup/Mirror.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

using namespace vemra;
using test::BackupVault;
using test::readFile;
using test::TempDir;

namespace {

class UnreadableFolder : public ::testing::Test {
protected:
    BackupVault vault;
    TempDir place;
    QString mirror = place.file("Mirror");
    Store store = vault.openStore();

    void SetUp() override
    {
        for (const char* name : {"g1/a", "g1/b", "top"}) store.write(EntryName(name), Secret::fromString("s"), std::nullopt);
        Mirror(vault.paths()).sync(mirror);
        // The unprivileged user must reach its own files.
        ASSERT_EQ(::chmod(place.path().toUtf8().constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFileInfo(vault.root()).path().toUtf8().constData(), 0755), 0);
        ASSERT_EQ(::chmod(vault.privateTemp().toUtf8().constData(), 0777), 0);
    }

    Environment env() const
    {
        Environment e = vault.backupEnvironment();
        e.insert("PASSAGE_DIR", vault.root());
        return e;
    }

    void giveAway(const QString& path) const
    {
        ASSERT_EQ(Subprocess::run("/bin/chown", {"-R", "65534:65534", path}, env()).status, 0);
    }

    // The driver as uid 65534, or as root under `strace` with its arguments.
    SubprocessResult drive(const QStringList& args, const QStringList& strace = {}, const Environment& extra = {}) const
    {
        Environment e = env();
        for (auto it = extra.begin(); it != extra.end(); ++it) e.insert(it.key(), it.value());
        if (!strace.isEmpty())
            return Subprocess::run("/usr/bin/strace", QStringList{"-f", "-o", "/dev/null"} + strace +
                                                          QStringList{VEMRA_CORE_DRIVER} + args, e);
        return Subprocess::run("/usr/bin/setpriv",
                               QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", VEMRA_CORE_DRIVER} + args, e);
    }

    QString file(const QString& relative) const { return vault.paths().store() + "/" + relative; }
};

// Reading a folder fails from the second read on: the first one read has
// its first part, every later one fails (a sweep of temporary folders that
// goes first ignores its own failure).
QStringList eio(const char* when = "2") { return {"-e", "trace=getdents64", "-e", QString("inject=getdents64:error=EIO:when=") + when}; }

}  // namespace

TEST_F(UnreadableFolder, MirrorKeepsTheCopyOfWhatItCannotReadAndFails)
{
    // Changes on both sides of the unreadable folder.
    store.write(EntryName("g1/c"), Secret::fromString("s"), std::nullopt);
    store.write(EntryName("fresh"), Secret::fromString("s"), std::nullopt);
    store.remove(EntryName("top"), true);
    const QByteArray manifest = readFile(mirror + "/manifest.json");
    const auto copyOfG1 = test::snapshot(mirror + "/vault/g1");
    ASSERT_EQ(::chmod(file("g1").toUtf8().constData(), 0), 0);
    giveAway(vault.root());
    giveAway(mirror);

    const SubprocessResult r = drive({"mirror", mirror});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderrText(), "cannot read " + file("g1") + ": Permission denied");
    EXPECT_EQ(readFile(mirror + "/manifest.json"), manifest);
    EXPECT_EQ(test::snapshot(mirror + "/vault/g1"), copyOfG1);
    EXPECT_TRUE(QFile::exists(mirror + "/vault/fresh.age"));
    EXPECT_FALSE(QFile::exists(mirror + "/vault/top.age"));

    // The same when reading a folder fails half way.
    ASSERT_EQ(::chmod(file("g1").toUtf8().constData(), 0700), 0);
    store.remove(EntryName("fresh"), true);
    const SubprocessResult injected = drive({"mirror", mirror}, eio());
    EXPECT_EQ(injected.status, 1);
    EXPECT_TRUE(injected.stderrText().startsWith("cannot read " + vault.paths().store()));
    EXPECT_TRUE(injected.stderrText().endsWith(": Input/output error")) << injected.stderrText().toStdString();
    EXPECT_EQ(readFile(mirror + "/manifest.json"), manifest);

    // Readable again, the run completes and writes its manifest anew (its
    // bytes may match the old one's: the same count, within the same second).
    struct stat kept {}, written {};
    ASSERT_EQ(::stat((mirror + "/manifest.json").toUtf8().constData(), &kept), 0);
    EXPECT_EQ(drive({"mirror", mirror}).status, 0);
    ASSERT_EQ(::stat((mirror + "/manifest.json").toUtf8().constData(), &written), 0);
    EXPECT_NE(written.st_ino, kept.st_ino);
    EXPECT_FALSE(QFile::exists(mirror + "/vault/fresh.age"));
    EXPECT_TRUE(QFile::exists(mirror + "/vault/g1/c.age"));
}

TEST_F(UnreadableFolder, KeyReplacementChangesNothingUntilItCanReadEverything)
{
    const QString newKey = place.file("new-key");
    const QString newRecipient = test::keygen(newKey);
    ASSERT_EQ(::chmod(file("g1").toUtf8().constData(), 0), 0);
    giveAway(vault.root());
    const QString identity = place.file("old-key");
    QFile::copy(vault.backupIdentity(), identity);
    giveAway(identity);
    const auto before = vault.snapshot();

    const SubprocessResult r = drive({"rotate", identity, newRecipient});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderrText(), "cannot read " + file("g1") + ": Permission denied. Nothing was changed.");
    EXPECT_EQ(vault.snapshot(), before);

    const SubprocessResult injected = drive({"rotate", identity, newRecipient}, eio("2+"));
    EXPECT_EQ(injected.status, 1);
    EXPECT_TRUE(injected.stderrText().endsWith(": Input/output error. Nothing was changed."))
        << injected.stderrText().toStdString();

    ASSERT_EQ(::chmod(file("g1").toUtf8().constData(), 0700), 0);
    const SubprocessResult done = drive({"rotate", identity, newRecipient});
    EXPECT_EQ(done.status, 0) << done.stderrText().toStdString();
    for (const QString& f : vault.vaultFiles())
        EXPECT_EQ(vault.plainDecrypt(vault.root() + "/" + f, newKey).status, 0) << f.toStdString();
}

TEST_F(UnreadableFolder, RestoreFromACopyItCannotReadWhollyMakesNothing)
{
    ASSERT_EQ(::chmod((mirror + "/vault/hosts").toUtf8().constData(), 0), 0);
    giveAway(mirror);
    const QString identity = place.file("backup-key");
    QFile::copy(vault.backupIdentity(), identity);
    giveAway(identity);
    // Its parent belongs to the user; the target itself does not exist yet.
    ASSERT_EQ(::mkdir(place.file("home").toUtf8().constData(), 0700), 0);
    giveAway(place.file("home"));
    const QString target = place.file("home/restored");

    const SubprocessResult r = drive({"restore-backup", mirror, identity}, {}, {{"PASSAGE_DIR", target}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderrText(), "cannot read " + mirror + "/vault/hosts: Permission denied");
    EXPECT_FALSE(QFile::exists(target));

    ASSERT_EQ(::chmod((mirror + "/vault/hosts").toUtf8().constData(), 0700), 0);
    const SubprocessResult injected =
        drive({"restore-backup", mirror, identity}, eio(), {{"PASSAGE_DIR", target}});
    EXPECT_EQ(injected.status, 1);
    EXPECT_TRUE(injected.stderrText().endsWith(": Input/output error")) << injected.stderrText().toStdString();
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(UnreadableFolder, StoreListsTheRestNamesTheFolderAndKeepsItsIndex)
{
    store.allMetadata();
    const QByteArray index = readFile(vault.paths().metadataIndex());
    ASSERT_EQ(::chmod(file("g1").toUtf8().constData(), 0), 0);
    giveAway(vault.root());

    const SubprocessResult listed = drive({"list"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.stdoutText(),
              "aws@prod\ngithub\nhosts/web/db password\nhosts/web/sudo\nnotes/deep/down/note\ntop\nunreadable g1\n");
    const SubprocessResult all = drive({"metadata"});
    EXPECT_EQ(all.status, 0);
    EXPECT_TRUE(all.stdoutText().endsWith("top\nunreadable g1\n")) << all.stdoutText().toStdString();
    // A write elsewhere goes on, and leaves the index alone: it cannot be made whole.
    Bytes secret = toBytes(QByteArrayView("s"));
    EXPECT_EQ(Subprocess::run("/usr/bin/setpriv",
                              {"--reuid=65534", "--regid=65534", "--clear-groups", VEMRA_CORE_DRIVER, "write", "other"},
                              env(), &secret)
                  .status,
              0);
    EXPECT_EQ(readFile(vault.paths().metadataIndex()), index);

    const SubprocessResult injected = drive({"list"}, eio());
    EXPECT_EQ(injected.status, 0);
    EXPECT_TRUE(injected.stdoutText().contains("\nunreadable ")) << injected.stdoutText().toStdString();
}

// What killed writers left goes however recent, in the vault and in the
// copy; a writer still at work keeps its file, and names not of our form, or
// of it but of no writer of ours there, stay.
TEST_F(UnreadableFolder, TemporaryFilesOfKilledWritersGoAtTheNextListingOrMirrorRun)
{
    const QString uuid = "0D3C5E5A-1111-4000-8000-00000000ABCD";
    const QStringList killed{file("g1/.a.age." + uuid + ".tmp"), file("..age-recipients." + uuid + ".tmp"),
                             mirror + "/vault/g1/.b.meta.age." + uuid + ".tmp",
                             mirror + "/vault/..policy.age." + uuid + ".tmp"};
    const QStringList kept{file("g1/.a.age." + uuid + ".tmp.keep"), file("g1/not-ours." + uuid + ".tmp"),
                           file("." + uuid.toLower() + ".tmp"), mirror + "/vault/.fresh." + uuid + ".tmp",
                           file("..age-recipients." + uuid.toLower() + ".tmp"), file("g1/.b.meta.age." + uuid + ".TMP"),
                           mirror + "/vault/g1/.b.meta.age." + uuid.toLower() + ".tmp"};
    for (const QString& f : killed + kept) test::writeFile(f, "part of a killed write");
    const QString running = file("g1/.running.age." + uuid + ".tmp");
    const test::LiveWriter writer(running);
    store.list();
    Mirror(vault.paths()).sync(mirror);
    for (const QString& f : killed) EXPECT_FALSE(QFile::exists(f)) << f.toStdString();
    for (const QString& f : kept + QStringList{running}) EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
}
