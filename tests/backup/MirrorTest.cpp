/*
 * Tests the mirror, which copies a vault's encrypted store and quarantine, byte for byte, into a
 * destination folder under "vault/" and "quarantine", with a manifest and a lock file beside them.
 * It also tests the archive of the program that the mirror can place next to the copy. The
 * MirrorTest fixture builds a vault, a temporary place and a mirror with a fixed clock. Its tests
 * run sync, then judge the copy by nanosecond modification times, by decrypting with the backup
 * key, by the manifest and by the returned report. Free tests cover manifest parsing, the default
 * destination, the zip contents (read back with libarchive), ELF stripping and which libraries
 * count as the desktop's own.
 */
#include "BackupVault.h"
#include "core/FileIO.h"
#include "core/Policy.h"
#include "core/VemraError.h"
#include "core/Subprocess.h"
#include "core/backup/ElfFile.h"
#include "core/backup/Mirror.h"
#include "core/backup/ProgramBundle.h"
#include "core/backup/RotationJournal.h"
#include "support/Errors.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <ctime>
#include <functional>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vemra;
using test::BackupVault;
using test::readFile;
using test::TempDir;
using test::writeFile;

namespace {

// Every run's clock reads this fixed moment, so reports, the manifest's "updated" field and
// Mirror::manifest can all be compared exactly against it.
const QDateTime moment(QDate(2026, 3, 1), QTime(9, 30, 0), Qt::UTC);

// Relative path → modification time in nanoseconds, for every file below `top`.
QMap<QString, qint64> times(const QString& top)
{
    // Keys are relative to `top`: mid(top.size() + 1) drops the top and its slash, so with top
    // "/t" the path "/t/vault/a.age" gives "vault/a.age".
    QMap<QString, qint64> out;
    // Hidden and system files are listed too, so dot files such as ".age-recipients" and
    // temporaries are part of the map.
    QDirIterator it(top, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        ::lstat(path.toUtf8().constData(), &st);
        // Seconds times 10^9 plus nanoseconds, so two writes within the same second still give
        // different values.
        out.insert(path.mid(top.size() + 1), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    }
    return out;
}

void setTime(const QString& path, qint64 seconds)
{
    // Access and modification times are both set to whole seconds with no nanoseconds; the exact
    // nanosecond check in the change test relies on this.
    const timespec t[2] = {{seconds, 0}, {seconds, 0}};
    // A failing ASSERT here only returns from this helper, but it still marks the calling test as
    // failed.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.toUtf8().constData(), t, 0), 0);
}

// Members are initialised in declaration order: `destination` needs `place` and `mirror` needs
// `vault`, so this order must stay.
class MirrorTest : public ::testing::Test {
public:
    BackupVault vault;
    TempDir place;
    QString destination = place.file("Mirror");
    // This mirror gets no environment. The rules tests build their own with the backup environment
    // so the rules copy can be encrypted.
    Mirror mirror{vault.paths(), Clock::fixed(moment)};

    // Store files land under "vault/" in the copy, so a store-relative path maps to
    // destination/vault/path.
    QString copyOf(const QString& relative) const { return destination + "/vault/" + relative; }
    // Without the manifest, which every run rewrites, and the lock the runs
    // take turns by.
    QMap<QString, qint64> copyTimes() const
    {
        // Both files change on every run, so dropping them means a run that copies nothing leaves
        // this map unchanged.
        auto t = times(destination);
        t.remove("manifest.json");
        t.remove(Mirror::lockFile);
        return t;
    }
};

}  // namespace

TEST_F(MirrorTest, FirstRunCopiesCiphertextThatTheBackupKeyOpens)
{
    const MirrorReport report = mirror.sync(destination);

    // Store and quarantine, less the trash.
    QStringList expected;
    // The store's trash is never mirrored, so its files are left out of what the copy must hold.
    for (const QString& f : vault.vaultFiles())
        if (!f.startsWith("store/.trash/")) expected << f;
    QStringList copied;
    for (const QString& f : copyTimes().keys()) copied << f;
    QStringList expectedCopies;
    // "store/" is six characters: "store/github.age" becomes "vault/github.age", while quarantine
    // paths keep their names.
    for (const QString& f : expected) expectedCopies << (f.startsWith("store/") ? "vault/" + f.mid(6) : f);
    // The two recipient files are added beside the listed vault files as part of the copy.
    expectedCopies << "vault/.age-recipients" << "vault/.age-recipients.meta";
    expectedCopies.sort();
    copied.sort();
    EXPECT_EQ(copied, expectedCopies);
    // The report holds copied, removed, entry count and time: a first run copies every expected
    // file, removes nothing and counts five entries.
    EXPECT_EQ(report, (MirrorReport{int(expectedCopies.size()), 0, 5, moment}));

    for (const QString& f : expectedCopies) {
        // Only .age files are opened with age; the recipient files are plain text.
        if (!f.endsWith(".age")) continue;
        const QString path = destination + "/" + f;
        const SubprocessResult opened = vault.plainDecrypt(path, vault.backupIdentity());
        EXPECT_EQ(opened.status, 0) << f.toStdString() << ": " << opened.stderrText().toStdString();
        // Byte for byte what the vault holds: nothing was re-encrypted.
        const QString source = vault.root() + "/" + (f.startsWith("vault/") ? "store/" + f.mid(6) : f);
        EXPECT_EQ(readFile(path), readFile(source)) << f.toStdString();
    }
    EXPECT_EQ(toByteArray(vault.plainDecrypt(copyOf("github.age"), vault.backupIdentity()).stdout), "gh-token-1");

    const QByteArray manifest = readFile(destination + "/manifest.json");
    const QJsonObject object = QJsonDocument::fromJson(manifest).object();
    // QJsonObject keys come back sorted, so this checks which keys exist; the written order is
    // checked on the raw bytes below.
    EXPECT_EQ(object.keys(), (QStringList{"app", "entries", "format", "note", "updated"}));
    EXPECT_EQ(object["format"].toInt(), 1);
    EXPECT_EQ(object["app"].toString(), "vemra");
    EXPECT_EQ(object["entries"].toInt(), 5);
    EXPECT_EQ(object["updated"].toString(), "2026-03-01T09:30:00Z");
    EXPECT_EQ(object["note"].toString(), "Ciphertext only. Restore with Vemra (Vemra.app.zip next to this file), or "
                                         "with age and the backup key.");
    // indexOf on the raw manifest shows "app" is written before "updated", an order that the
    // parsed object cannot show.
    EXPECT_LT(manifest.indexOf("\"app\""), manifest.indexOf("\"updated\""));
    EXPECT_EQ(Mirror::manifest(destination), (Mirror::Manifest{5, moment}));
}

TEST_F(MirrorTest, LaterRunsCopyOnlyWhatChangedAndFollowTheTrash)
{
    mirror.sync(destination);
    const auto before = copyTimes();
    // With nothing changed, a run copies and removes nothing, and the unchanged times show that no
    // file was rewritten.
    EXPECT_EQ(mirror.sync(destination), (MirrorReport{0, 0, 5, moment}));
    EXPECT_EQ(copyTimes(), before);

    // One changed entry: its two files and the index that lists it.
    Store store = vault.openStore();
    // Store times are taken before the write, so the diff below names exactly the files the write
    // touched.
    const auto sourceBefore = times(vault.paths().store());
    store.write(EntryName("hosts/web/sudo"), Secret::fromString("new sudo pass"), std::nullopt);
    store.allMetadata();
    QStringList changed;
    // value() gives 0 for a path missing from the earlier map, so files the write created count as
    // changed too.
    for (const auto& [path, time] : times(vault.paths().store()).asKeyValueRange())
        if (sourceBefore.value(path) != time) changed << path;
    changed.sort();
    // Writing one entry touches its content, its metadata and the metadata index.
    EXPECT_EQ(changed, (QStringList{".index.meta.age", "hosts/web/sudo.age", "hosts/web/sudo.meta.age"}));
    EXPECT_EQ(mirror.sync(destination), (MirrorReport{3, 0, 5, moment}));
    const auto after = copyTimes();
    for (const auto& [path, time] : after.asKeyValueRange()) {
        // mid(6) strips "vault/" so copy paths can be matched against the store-relative change
        // list; only those three copies may have new times.
        const bool copied = changed.contains(path.mid(6)) && path.startsWith("vault/");
        EXPECT_EQ(time != before.value(path), copied) << path.toStdString();
    }
    EXPECT_EQ(toByteArray(vault.plainDecrypt(copyOf("hosts/web/sudo.age"), vault.backupIdentity()).stdout),
              "new sudo pass");

    // A trashed entry leaves the copy (the index is rewritten too).
    store.remove(EntryName("github"), false);
    // Refreshing the metadata rewrites the index too, so the run copies that index as well as
    // removing the entry's two files.
    store.allMetadata();
    const MirrorReport trashed = mirror.sync(destination);
    EXPECT_EQ(trashed.removed, 2);
    EXPECT_EQ(trashed.entries, 4);
    EXPECT_FALSE(QFile::exists(copyOf("github.age")));
    EXPECT_FALSE(QFile::exists(copyOf("github.meta.age")));
    // The trash folder never appears in the copy, even once an entry has been moved into it.
    EXPECT_FALSE(QDir(destination + "/vault/.trash").exists());

    // Restoring it from the trash brings the files back.
    store.restore(EntryName("github"));
    // At least two: the entry's two files come back, and the index may be copied as well.
    EXPECT_GE(mirror.sync(destination).copied, 2);
    EXPECT_EQ(readFile(copyOf("github.age")), readFile(vault.paths().store() + "/github.age"));
}

TEST_F(MirrorTest, UpToDateSaysWhetherARunWouldChangeAnything)
{
    // No copy yet, so a run would change something.
    EXPECT_FALSE(mirror.upToDate(destination));
    mirror.sync(destination);
    EXPECT_TRUE(mirror.upToDate(destination));

    Store store = vault.openStore();
    store.write(EntryName("hosts/web/sudo"), Secret::fromString("new sudo pass"), std::nullopt);
    EXPECT_FALSE(mirror.upToDate(destination));
    mirror.sync(destination);
    EXPECT_TRUE(mirror.upToDate(destination));

    // A removal alone, no file newer than the copy.
    store.remove(EntryName("github"), false);
    EXPECT_FALSE(mirror.upToDate(destination));
    mirror.sync(destination);
    EXPECT_TRUE(mirror.upToDate(destination));

    // A copy of something else is never this vault's current state.
    TempDir other;
    QDir().mkpath(other.file("vault"));
    // A recipients file naming some other key marks the folder as a copy of something else, not a
    // stale copy of this vault.
    writeFile(other.file("vault/.age-recipients"), "age1someoneelse\n");
    EXPECT_FALSE(mirror.upToDate(other.path()));
}

TEST_F(MirrorTest, TheAgentRulesTravelEncryptedAndFollowTheRulesFile)
{
    // The backup environment is what lets this mirror encrypt the rules file for the copy.
    const Mirror withAge{vault.paths(), Clock::fixed(moment), vault.backupEnvironment()};
    const QString rules = vault.paths().policy();
    const QString copy = copyOf(Mirror::policyCopy);
    const auto opened = [&] { return toByteArray(vault.plainDecrypt(copy, vault.backupIdentity()).stdout); };

    writeFile(rules, "deny hosts/**\n");
    const MirrorReport first = withAge.sync(destination);
    EXPECT_EQ(opened(), "deny hosts/**\n");
    // The copy differs from the plain rules while decrypting to them, so the rules travel
    // encrypted, with mode bits 0600.
    EXPECT_NE(readFile(copy), readFile(rules));
    struct stat st {};
    ASSERT_EQ(::stat(copy.toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The copy is not a store file: it is neither counted nor taken away.
    EXPECT_EQ(first.entries, 5);
    EXPECT_EQ(withAge.sync(destination), (MirrorReport{0, 0, 5, moment}));
    EXPECT_TRUE(withAge.upToDate(destination));

    writeFile(rules, "allow web/*\n");
    // Setting the time a minute ahead makes the rewritten rules file strictly newer than what the
    // copy recorded, so the change is seen whatever the clock's resolution.
    setTime(rules, std::time(nullptr) + 60);
    EXPECT_FALSE(withAge.upToDate(destination));
    EXPECT_EQ(withAge.sync(destination).copied, 1);
    EXPECT_EQ(opened(), "allow web/*\n");

    // A new backup key re-encrypts the rules with the rest of the store.
    setTime(vault.paths().store() + "/.age-recipients", std::time(nullptr) + 120);
    EXPECT_FALSE(withAge.upToDate(destination));
    EXPECT_GE(withAge.sync(destination).copied, 2);
    EXPECT_TRUE(withAge.upToDate(destination));

    // Back to the defaults: the copy holds no rules either.
    ASSERT_TRUE(QFile::remove(rules));
    EXPECT_FALSE(withAge.upToDate(destination));
    // With no rules file, the run removes the rules copy and counts that as one removal.
    EXPECT_EQ(withAge.sync(destination).removed, 1);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(withAge.upToDate(destination));
}

// What an agent's read refuses in the rules file's place (a link, dangling or
// not, or a file past the bound) fails the run with the read's own words and
// never replaces or removes the rules the copy holds.
TEST_F(MirrorTest, ARulesFileAgentsRefuseLeavesTheCopysRulesAsTheyWere)
{
    const Mirror withAge{vault.paths(), Clock::fixed(moment), vault.backupEnvironment()};
    const QString rules = vault.paths().policy();
    const QString copy = copyOf(Mirror::policyCopy);
    writeFile(rules, "deny hosts/**\n");
    withAge.sync(destination);
    const QByteArray kept = readFile(copy);

    TempDir elsewhere;
    writeFile(elsewhere.file("rules"), "allow **\n");
    // Each case has a label, a step that puts the refused thing in the rules file's place, and the
    // reason the error must contain.
    const struct {
        const char* name;
        std::function<void()> place;
        QString why;
    } cases[] = {
        {"dangling link", [&] { ASSERT_EQ(::symlink("/nonexistent/rules", rules.toUtf8().constData()), 0); },
         "is a symbolic link, not a regular file"},
        {"link to a rules file",
         [&] { ASSERT_EQ(::symlink(elsewhere.file("rules").toUtf8().constData(), rules.toUtf8().constData()), 0); },
         "is a symbolic link, not a regular file"},
        {"past the bound", [&] { writeFile(rules, QByteArray(Policy::maxFileSize + 1, '#')); }, "over the bound of 1 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(rules.toUtf8().constData());
        c.place();
        // Making the recipients newer makes the copy stale, so the run has rules work to do and
        // must meet the refused file.
        setTime(vault.paths().store() + "/.age-recipients", std::time(nullptr) + 60);
        const VemraError e = test::vemraErrorOf([&] { withAge.sync(destination); });
        // The error names the rules file's own path first, then gives the read's reason.
        EXPECT_TRUE(e.text().startsWith("the rules file " + rules + " ")) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains(c.why)) << e.text().toStdString();
        EXPECT_EQ(readFile(copy), kept);
        // The failed run leaves the copy stale, so a later run will try again.
        EXPECT_FALSE(withAge.upToDate(destination));
    }
}

TEST_F(MirrorTest, TheChangeTestTrustsOnlyEqualSizeAndTime)
{
    mirror.sync(destination);
    const QString source = vault.paths().store() + "/github.age";
    const QByteArray original = readFile(source);

    // Same size and time: taken as unchanged without reading either file.
    QByteArray altered = original;
    // Flipping the low bit of the last byte changes the content but keeps the size.
    altered[altered.size() - 1] = char(altered.back() ^ 1);
    struct stat st {};
    ::stat(source.toUtf8().constData(), &st);
    writeFile(source, altered);
    // Putting the original time back leaves size and time equal, so the run skips the file without
    // reading it, and copied is 0.
    const timespec same[2] = {st.st_mtim, st.st_mtim};
    ::utimensat(AT_FDCWD, source.toUtf8().constData(), same, 0);
    EXPECT_EQ(mirror.sync(destination).copied, 0);

    // An older file of the same size (a rename, a restore from the trash) is
    // still a change.
    setTime(source, st.st_mtim.tv_sec - 3600);
    EXPECT_EQ(mirror.sync(destination).copied, 1);
    EXPECT_EQ(readFile(copyOf("github.age")), altered);
    // The copy takes the source's time: whole seconds from setTime, times 10^9 nanoseconds.
    EXPECT_EQ(times(destination).value("vault/github.age"), qint64(st.st_mtim.tv_sec - 3600) * 1000000000);
}

TEST_F(MirrorTest, NeverWritesThroughAFolderOfTheCopySwappedForALink)
{
    mirror.sync(destination);
    TempDir elsewhere;
    // The copied folder is replaced by a link to an empty folder elsewhere; the run must refuse it
    // rather than follow it.
    ASSERT_TRUE(QDir(copyOf("hosts/web")).removeRecursively());
    ASSERT_EQ(::symlink(elsewhere.path().toUtf8().constData(), copyOf("hosts/web").toUtf8().constData()), 0);

    const VemraError error = test::vemraErrorOf([&] { mirror.sync(destination); });
    EXPECT_TRUE(error.text().startsWith("cannot write " + copyOf("hosts/web/"))) << error.text().toStdString();
    // Nothing was written through the link: the linked folder stays empty.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(MirrorTest, LeavesOutTrashTemporaryFilesAndTheTopFinderFileAndKeepsForeignFiles)
{
    // A Finder file at the store's top and one nested below it, plus a temporary file named the
    // way a run names its own.
    writeFile(vault.paths().store() + "/.DS_Store", "finder");
    writeFile(vault.paths().store() + "/hosts/.DS_Store", "finder");
    writeFile(vault.paths().store() + "/.github.age.1234.tmp", "half");
    QDir().mkpath(destination + "/vault");
    // Giving the destination the store's own recipients makes it read as this vault's copy, so its
    // foreign files are kept rather than refused.
    writeFile(destination + "/vault/.age-recipients", readFile(vault.paths().store() + "/.age-recipients"));
    writeFile(destination + "/vault/.DS_Store", "theirs");
    writeFile(destination + "/vault/.x.age.99.tmp", "not named as a run names its own");
    writeFile(destination + "/vemra-backup-key-2026-03-01.age", "key file");
    writeFile(destination + "/Vemra.app.zip", "archive");

    const MirrorReport report = mirror.sync(destination);
    // Foreign files in the copy are neither removed nor counted.
    EXPECT_EQ(report.removed, 0);
    // The nested Finder file is copied; the top one is left out, and the copy's own top file stays
    // as it was.
    EXPECT_TRUE(QFile::exists(copyOf("hosts/.DS_Store")));
    EXPECT_EQ(readFile(copyOf(".DS_Store")), "theirs");
    EXPECT_FALSE(QFile::exists(copyOf(".github.age.1234.tmp")));
    // This temporary file is not named the way a run names its own, so it is kept.
    EXPECT_TRUE(QFile::exists(copyOf(".x.age.99.tmp")));
    // Files beside the vault folder, such as a key file or an archive, are left alone.
    EXPECT_EQ(readFile(destination + "/vemra-backup-key-2026-03-01.age"), "key file");
    EXPECT_EQ(readFile(destination + "/Vemra.app.zip"), "archive");
    // A temporary file that is not a run's own is never listed, so never removed.
    EXPECT_EQ(mirror.sync(destination).removed, 0);
}

// What the store set aside stays on this computer; a copy made before that
// loses it at the next run.
TEST_F(MirrorTest, WhatTheStoreSetAsideStaysOutOfTheCopy)
{
    // The set-aside file's content is not age, so any attempt to treat it as ciphertext would
    // show.
    const QString aside = "/.set-aside/reported/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    QDir().mkpath(vault.paths().store() + aside);
    writeFile(vault.paths().store() + aside + "/s.age", "not age");
    mirror.sync(destination);
    // The set-aside folder is not copied, and the extra store files do not make the copy stale.
    EXPECT_FALSE(QFileInfo::exists(copyOf(".set-aside")));
    EXPECT_TRUE(mirror.upToDate(destination));

    // The same file planted in the copy makes it stale; the next run removes it and counts one
    // removal.
    QDir().mkpath(destination + "/vault" + aside);
    writeFile(destination + "/vault" + aside + "/s.age", "not age");
    EXPECT_FALSE(mirror.upToDate(destination));
    EXPECT_EQ(mirror.sync(destination).removed, 1);
    EXPECT_FALSE(QFileInfo::exists(copyOf(aside.mid(1) + "/s.age")));
    EXPECT_TRUE(mirror.upToDate(destination));
}

TEST_F(MirrorTest, AVanishedQuarantineRemovesItsCopyAsOne)
{
    mirror.sync(destination);
    ASSERT_TRUE(QDir(destination + "/quarantine").exists());
    // With the quarantine gone from the vault, its copy goes as a whole and counts as one removal.
    QDir(vault.root() + "/quarantine").removeRecursively();
    const MirrorReport report = mirror.sync(destination);
    EXPECT_EQ(report.removed, 1);
    EXPECT_FALSE(QDir(destination + "/quarantine").exists());
}

TEST_F(MirrorTest, RecognisesItsCopyAfterAKeyReplacementOrARestore)
{
    mirror.sync(destination);
    const QString copyRecipients = destination + "/vault/.age-recipients";
    // Empty parts are skipped; per the test's comment, the first line is the device recipient and
    // the second the backup one.
    const QStringList lines = QString::fromUtf8(readFile(copyRecipients)).split('\n', Qt::SkipEmptyParts);
    // Only the device line in common (after a replacement), then only the
    // backup line (after a restore elsewhere).
    for (const QString& kept : {lines[0], lines[1]}) {
        // One known line plus an unknown key, with an old time, must still be recognised as this
        // vault's copy.
        writeFile(copyRecipients, (kept + "\nage1someoneelse\n").toUtf8());
        setTime(copyRecipients, 1000);
        EXPECT_NO_THROW(mirror.sync(destination));
    }
}

TEST_F(MirrorTest, RefusesDestinationsThatAreNotItsOwnAndTouchesNothing)
{
    // Each case prepares and returns a target, with the error kind and text expected; "%1" in the
    // text is replaced by the target.
    struct Case {
        const char* name;
        std::function<QString(MirrorTest&)> prepare;
        VemraError::Kind kind;
        QString text;  // %1: the destination
    };
    // The same refusal for every kind of folder that the run cannot prove is a copy of this vault.
    const QString foreign = "%1 holds a \"vault\" or \"quarantine\" folder that is not a copy of this vault; choose "
                            "another folder";
    const Case cases[] = {
        {"unrelated vault folder",
         [](MirrorTest& t) {
             QDir().mkpath(t.destination + "/vault/photos");
             writeFile(t.destination + "/vault/photos/cat.jpg", "meow");
             return t.destination;
         },
         VemraError::Kind::io, foreign},
        {"another vault's copy",
         [](MirrorTest& t) {
             QDir().mkpath(t.destination + "/vault");
             writeFile(t.destination + "/vault/.age-recipients", "age1other\nage1otherbackup\n");
             writeFile(t.destination + "/vault/x.age", "theirs");
             return t.destination;
         },
         VemraError::Kind::io, foreign},
        // Named as a run names its temporary files, but after no file a run writes there.
        {"a user's file of a temporary file's shape",
         [](MirrorTest& t) {
             QDir().mkpath(t.destination + "/vault");
             writeFile(t.destination + "/vault/.notes.0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.tmp", "theirs");
             return t.destination;
         },
         VemraError::Kind::io, foreign},
        {"unrelated quarantine folder",
         [](MirrorTest& t) {
             QDir().mkpath(t.destination + "/quarantine");
             writeFile(t.destination + "/quarantine/sick-note.txt", "flu");
             return t.destination;
         },
         VemraError::Kind::io, foreign},
        {"a file named vault",
         [](MirrorTest& t) {
             QDir().mkpath(t.destination);
             writeFile(t.destination + "/vault", "not a folder");
             return t.destination;
         },
         VemraError::Kind::io, foreign},
        {"inside the vault", [](MirrorTest& t) { return t.vault.root() + "/backup"; }, VemraError::Kind::io,
         "the mirror folder %1 cannot lie inside the vault or hold it"},
        {"the store itself", [](MirrorTest& t) { return t.vault.paths().store(); }, VemraError::Kind::io,
         "the mirror folder %1 cannot lie inside the vault or hold it"},
        {"holding the vault", [](MirrorTest& t) { return t.vault.root() + "/.."; }, VemraError::Kind::io,
         "the mirror folder %1 cannot lie inside the vault or hold it"},
        // As where the file system does not lock files: no run starts.
        {"a lock that cannot be had",
         [](MirrorTest& t) {
             // A directory where the lock file goes makes opening the lock fail, so the run stops
             // before anything else.
             QDir().mkpath(t.destination + "/" + Mirror::lockFile);
             return t.destination;
         },
         VemraError::Kind::io,
         "cannot copy into %1: it cannot be locked against another copy at the same time (cannot open "
         "%1/.vemra-mirror.lock: Is a directory)"},
        {"an unfinished key replacement",
         [](MirrorTest& t) {
             // Any journal file at that path marks an unfinished replacement; its content, here
             // "{}", is not what the test relies on.
             writeFile(RotationJournal::path(t.vault.paths()), "{}");
             return t.destination;
         },
         VemraError::Kind::refused, "the backup key replacement did not finish; run it again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The prepare functions take the fixture, so each case can reach the destination and the
        // vault.
        MirrorTest& self = *this;
        const QString target = c.prepare(self);
        // A snapshot of the vault and the times of every file in the place before the run; a
        // refused run must change neither.
        const auto vaultBefore = vault.snapshot();
        const auto placeBefore = times(place.path());
        const VemraError error = test::vemraErrorOf([&] { mirror.sync(target); });
        EXPECT_EQ(error.kind(), c.kind);
        // Texts without "%1" are compared as they stand.
        EXPECT_EQ(error.description(), c.text.contains("%1") ? c.text.arg(target) : c.text);
        EXPECT_EQ(times(place.path()), placeBefore);
        EXPECT_EQ(vault.snapshot(), vaultBefore);
        // Each case clears the journal and the destination, so the next case starts from a fresh
        // folder.
        QFile::remove(RotationJournal::path(vault.paths()));
        QDir(destination).removeRecursively();
    }
}

TEST(MirrorManifest, ReadsWhatItCanAndNothingFromGarbage)
{
    struct Case {
        const char* content;
        std::optional<Mirror::Manifest> expected;
    };
    const QDateTime t(QDate(2026, 3, 1), QTime(9, 30, 0), Qt::UTC);
    // Wrong types leave the fields at zero and no time; a non-object, unparsable text or a missing
    // file give no manifest at all.
    const Case cases[] = {
        {R"({"entries": 7, "updated": "2026-03-01T09:30:00Z"})", Mirror::Manifest{7, t}},
        {R"({"entries": 7, "updated": "2026-03-01T10:30:00+01:00"})", Mirror::Manifest{7, t}},
        {R"({"entries": 7.5, "updated": "yesterday"})", Mirror::Manifest{0, std::nullopt}},
        {R"({"entries": "7", "updated": "2026-03-01"})", Mirror::Manifest{0, std::nullopt}},
        {R"({})", Mirror::Manifest{0, std::nullopt}},
        {R"([1, 2])", std::nullopt},
        {"not json at all", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(missing)");
        TempDir dir;
        // A null content writes no file, which tests a missing manifest.
        if (c.content) writeFile(dir.file("manifest.json"), c.content);
        EXPECT_EQ(Mirror::manifest(dir.path()), c.expected);
    }
}

TEST(MirrorPlaces, ThereIsNoDefaultFolderOnLinux)
{
    TempDir home;
    // Even with that folder laid out under the given home, neither lookup finds a destination
    // here.
    QDir().mkpath(home.file("Library/Mobile Documents/com~apple~CloudDocs"));
    EXPECT_EQ(Mirror::iCloudDrive(home.path()), std::nullopt);
    EXPECT_EQ(Mirror::defaultDestination(home.path()), std::nullopt);
}

namespace {

// Type and permission bits as libarchive reports them; link is empty for anything but a symbolic
// link.
struct ZipItem {
    QString name;
    int type = 0;
    int perm = 0;
    QByteArray data;
    QString link;
    bool operator==(const ZipItem&) const = default;
};

// Only the zip format is enabled. If opening fails, the EXPECT records it and the header loop
// reads nothing.
std::vector<ZipItem> readZip(const QString& path)
{
    std::vector<ZipItem> items;
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    EXPECT_EQ(archive_read_open_filename(a, path.toUtf8().constData(), 65536), ARCHIVE_OK);
    archive_entry* e = nullptr;
    // Headers are read until libarchive returns anything but ARCHIVE_OK, which ends the list at
    // the end of the archive or on an error.
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        ZipItem item{QString::fromUtf8(archive_entry_pathname(e)), int(archive_entry_filetype(e)),
                     int(archive_entry_perm(e)), {}, {}};
        if (archive_entry_symlink(e)) item.link = QString::fromUtf8(archive_entry_symlink(e));
        char buffer[4096];
        // archive_read_data returns 0 at an entry's end and a negative value on error; either ends
        // the loop.
        for (la_ssize_t n; (n = archive_read_data(a, buffer, sizeof buffer)) > 0;) item.data.append(buffer, n);
        items.push_back(item);
    }
    archive_read_free(a);
    return items;
}

}  // namespace

// The first item with exactly this name, or nullptr when there is none.
const ZipItem* find(const std::vector<ZipItem>& items, const QString& name)
{
    for (const ZipItem& item : items)
        if (item.name == name) return &item;
    return nullptr;
}

TEST(MirrorApplication, ZipsTheProgramWithItsLibrariesOnceUntilAFileChanges)
{
    TempDir dir;
    const QString bin = dir.file("bin");
    const QString destination = dir.file("Mirror");
    QDir().mkpath(bin);
    // With PATH limited to system folders, the age programs are expected from /usr/bin.
    const Environment env{{"PATH", "/usr/bin:/bin"}};

    // Not an installed folder: the build tree keeps the programs apart.
    writeFile(bin + "/vemra-app", "#!/bin/sh\necho app\n", 0755);
    // With only vemra-app in bin, the call returns false and creates no destination.
    EXPECT_FALSE(Mirror::copyApplication(bin, destination, env));
    EXPECT_FALSE(QDir(destination).exists());

    // The real command-line program stands in for both, so lib/ has its
    // libraries; scripts and links go in as they are.
    QFile::copy(QStringLiteral(VEMRA_CLI), bin + "/vemra");
    writeFile(bin + "/age-plugin-se", "plugin", 0755);
    // A relative link, expected in the zip as a link with its target unchanged.
    ASSERT_EQ(::symlink("age-plugin-se", (bin + "/age-plugin-tag").toUtf8().constData()), 0);
    writeFile(bin + "/unrelated-tool", "not ours", 0755);
    // Fixed times for the three programs; the change cases below expect times alone not to decide.
    for (const char* name : {"vemra-app", "vemra", "age-plugin-se"}) setTime(bin + "/" + name, 1700000000);
    EXPECT_TRUE(Mirror::copyApplication(bin, destination, env));
    // After a successful call, the destination holds only the archive, with no temporary file
    // left.
    EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Vemra.app.zip"});

    const std::vector<ZipItem> zip = readZip(destination + "/Vemra.app.zip");
    // A null `data` skips the content check; `link` is always compared, so regular files must
    // carry none.
    const auto expect = [&](const QString& name, int type, int perm, const QByteArray& data = {}, const QString& link = {}) {
        SCOPED_TRACE(name.toStdString());
        const ZipItem* item = find(zip, name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->type, type);
        EXPECT_EQ(item->perm, perm);
        if (!data.isNull()) {
            EXPECT_EQ(item->data, data);
        }
        EXPECT_EQ(item->link, link);
    };
    expect("Vemra/", AE_IFDIR, 0755);
    expect("Vemra/bin/vemra-app", AE_IFREG, 0755, "#!/bin/sh\necho app\n");
    expect("Vemra/bin/vemra", AE_IFREG, 0755);
    expect("Vemra/bin/age-plugin-se", AE_IFREG, 0755, "plugin");
    expect("Vemra/bin/age-plugin-tag", AE_IFLNK, 0777, {}, "age-plugin-se");
    expect("Vemra/bin/age", AE_IFREG, 0755, readFile("/usr/bin/age"));
    expect("Vemra/bin/age-keygen", AE_IFREG, 0755, readFile("/usr/bin/age-keygen"));
    // qt.conf points the prefix one folder up from bin, and the plugins at plugins/ below it.
    expect("Vemra/bin/qt.conf", AE_IFREG, 0644, "[Paths]\nPrefix=..\nPlugins=plugins\n");
    expect("Vemra/lib/libQt6Core.so.6", AE_IFREG, 0644);
    expect("Vemra/plugins/platforms/libqxcb.so", AE_IFREG, 0644);
    expect("Vemra/plugins/platforms/libqoffscreen.so", AE_IFREG, 0644);
    // A launcher at the archive's top, a shell script marked executable.
    const ZipItem* launcher = find(zip, "Vemra/vemra-app");
    ASSERT_NE(launcher, nullptr);
    EXPECT_EQ(launcher->perm, 0755);
    EXPECT_TRUE(launcher->data.startsWith("#!/bin/sh\n"));
    // No item may be an unrelated tool, a base library under lib/, or a platform plugin other than
    // the two expected.
    for (const ZipItem& item : zip) {
        SCOPED_TRACE(item.name.toStdString());
        EXPECT_FALSE(item.name.contains("unrelated-tool") || item.name.contains("vemra-extract"));
        EXPECT_FALSE(item.name.startsWith("Vemra/lib/") && ProgramBundle::isBaseLibrary(item.name));
        EXPECT_FALSE(item.name.startsWith("Vemra/plugins/platforms/") &&
                     (item.name.contains("libqvnc") || item.name.contains("libqminimal") || item.name.contains("libqeglfs")));
        // No debug information, ours (built with it) nor anyone's.
        if (const auto elf = ElfFile::parse(item.data)) {
            EXPECT_FALSE(elf->hasDebugInfo());
        }
    }

    // Compared by content, whatever the times say: an upgrade may leave a
    // file older than the archive, a reinstall the same file newer.
    const QString app = bin + "/vemra-app";
    // A null `archived` means the call must leave the archive byte for byte as it was.
    const struct {
        const char* change;
        std::function<void()> make;
        QByteArray archived;  // none: the archive stays as it was
    } changes[] = {
        {"the same file, newer", [&] { setTime(app, std::time(nullptr) + 60); }, {}},
        // As a package upgrade leaves it; the size tells nothing either.
        {"another of the same size renamed over it, older",
         [&] {
             // Same size as the original script, with an older time, then renamed over it.
             writeFile(app + ".new", "#!/bin/sh\necho ap2\n", 0755);
             setTime(app + ".new", 1600000000);
             ASSERT_EQ(::rename((app + ".new").toUtf8().constData(), app.toUtf8().constData()), 0);
         },
         "#!/bin/sh\necho ap2\n"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        const QByteArray before = readFile(destination + "/Vemra.app.zip");
        c.make();
        // The call returns true exactly when it rewrote the archive.
        EXPECT_EQ(Mirror::copyApplication(bin, destination, env), !c.archived.isNull());
        if (c.archived.isNull()) {
            EXPECT_EQ(readFile(destination + "/Vemra.app.zip"), before);
        } else {
            EXPECT_EQ(find(readZip(destination + "/Vemra.app.zip"), "Vemra/bin/vemra-app")->data, c.archived);
        }
        // Nothing changed since: nothing to do.
        EXPECT_FALSE(Mirror::copyApplication(bin, destination, env));
    }
}

TEST(MirrorApplication, StrippedProgramRunsAsBefore)
{
    const QByteArray original = readFile(QStringLiteral(VEMRA_CLI));
    const auto elf = ElfFile::parse(original);
    ASSERT_TRUE(elf);
    // A precondition: without debug information in the build, stripping could not be shown to
    // remove anything.
    ASSERT_TRUE(elf->hasDebugInfo()) << "the build carries debug information";
    const auto stripped = elf->stripped();
    ASSERT_TRUE(stripped);
    const auto again = ElfFile::parse(*stripped);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->hasDebugInfo());
    // Stripping keeps the list of needed libraries and makes the file smaller.
    EXPECT_EQ(again->needed(), elf->needed());
    EXPECT_LT(stripped->size(), original.size());

    TempDir dir;
    writeFile(dir.file("vemra"), *stripped, 0755);
    const Environment env{{"PATH", "/usr/bin:/bin"}, {"HOME", dir.path()}};
    // Both programs run with the same narrow environment and must give the same status and the
    // same non-empty help text.
    const SubprocessResult before = Subprocess::run(QStringLiteral(VEMRA_CLI), {"--help"}, env);
    const SubprocessResult after = Subprocess::run(dir.file("vemra"), {"--help"}, env);
    EXPECT_EQ(after.status, before.status);
    EXPECT_EQ(after.stdoutText(), before.stdoutText());
    EXPECT_FALSE(before.stdoutText().isEmpty());
    // Bytes that are not ELF give no parse result.
    EXPECT_EQ(ElfFile::parse(QByteArray("#!/bin/sh\n")), std::nullopt);
}

TEST(MirrorApplication, BaseLibrariesAreTheDesktopsOwn)
{
    // These come from the desktop system and stay out of the bundle.
    for (const char* name : {"libc.so.6", "ld-linux-x86-64.so.2", "libstdc++.so.6", "libgcc_s.so.1", "libGL.so.1",
                             "libEGL.so.1", "libX11-xcb.so.1", "libxcb.so.1", "libxcb-xkb.so.1", "libxkbcommon-x11.so.0",
                             "libwayland-client.so.0", "libfontconfig.so.1", "libfreetype.so.6", "libnss_files.so.2"})
        EXPECT_TRUE(ProgramBundle::isBaseLibrary(name)) << name;
    // These are bundled in lib/ even though some are widely installed.
    for (const char* name : {"libQt6Core.so.6", "libxcb-icccm.so.4", "libxcb-util.so.1", "libsecret-1.so.0",
                             "libglib-2.0.so.0", "libexpat.so.1", "libz.so.1", "libcrypto.so.3", "libwayland-server.so.0"})
        EXPECT_FALSE(ProgramBundle::isBaseLibrary(name)) << name;
}
