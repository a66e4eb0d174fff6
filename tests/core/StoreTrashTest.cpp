/*
 * Exercises Store's move, remove, restore and emptyTrash against a fresh TestVault whose Store
 * runs on a ManualClock, so trash folder names and metadata stamps are predictable. Each test
 * checks the files on disk, store.list(), trashItems() and the saved metadata index, which
 * indexText decrypts with the vault's backup identity rather than through the store. Trash folders
 * are named by the clock's time to the second, and the tests rely on that naming for ordering,
 * collisions and age cut-offs.
 */
#include "core/Store.h"
#include "core/VemraError.h"
#include "support/TestVault.h"

#include "support/Errors.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

using namespace vemra;
using vemra::test::ManualClock;
using vemra::test::readFile;
using vemra::test::TestVault;
using vemra::test::writeFile;

namespace {

QStringList values(const std::vector<EntryName>& names)
{
    QStringList out;
    for (const EntryName& n : names) out << n.value();
    return out;
}

Metadata hostMeta(const QString& host)
{
    Metadata m;
    m.set("host", host);
    return m;
}

// Members are built in declaration order, so vault and time exist before store is built from them.
class StoreTrashTest : public ::testing::Test {
protected:
    TestVault vault;
    ManualClock time;
    Store store = vault.store(time.clock());

    QString file(const QString& relative) const { return vault.paths().store() + "/" + relative; }
    QString trash(const QString& relative) const { return vault.paths().trash() + "/" + relative; }
    // Writes an entry whose metadata host equals its name; with withMetadata false it deletes the
    // metadata file afterwards, leaving an entry that has a secret only.
    void add(const QString& name, bool withMetadata = true)
    {
        store.write(EntryName(name), Secret::fromString("secret " + name), hostMeta(name));
        if (!withMetadata) QFile::remove(store.metadataURL(EntryName(name)));
    }
    // The index as last saved, read without the store's help.
    QString indexText() const
    {
        const SubprocessResult r = vault.plainDecrypt(vault.paths().metadataIndex(), vault.backupIdentity());
        EXPECT_EQ(r.status, 0);
        return r.stdoutText();
    }
};

}  // namespace

TEST_F(StoreTrashTest, MoveWithinTheSameRecipientsKeepsTheFilesByteForByte)
{
    add("mail/old");
    // The hour passes, yet the index below still shows modified equal to created: a same-recipient
    // move keeps the metadata file's bytes, so no stamp is refreshed.
    time.advance(3600);
    const QByteArray secret = readFile(file("mail/old.age"));
    const QByteArray meta = readFile(file("mail/old.meta.age"));
    // No re-encryption is needed here, so the text passed as the last argument goes unused.
    store.move(EntryName("mail/old"), EntryName("archive/2026/new"), "unused");
    EXPECT_EQ(readFile(file("archive/2026/new.age")), secret);
    EXPECT_EQ(readFile(file("archive/2026/new.meta.age")), meta);
    EXPECT_FALSE(QFileInfo::exists(file("mail")));  // emptied folders are pruned
    EXPECT_EQ(values(store.list()), QStringList({"archive/2026/new"}));
    EXPECT_EQ(indexText(), "@ archive/2026/new\nhost: mail/old\ncreated: 2026-12-06T12:47:54Z\nmodified: 2026-12-06T12:47:54Z\n\n");
    EXPECT_FALSE(QFileInfo::exists(vault.paths().trash()));
}

TEST_F(StoreTrashTest, MoveIntoOtherRecipientsReEncryptsAndPurges)
{
    // Gives the team folder its own recipients; the returned keys decrypt that folder's secret and
    // metadata files.
    const auto team = vault.addFolderRecipients("team");
    add("mail");
    time.advance(3600);
    const QByteArray secret = readFile(file("mail.age"));
    store.move(EntryName("mail"), EntryName("team/mail"), "unlock mail for a move to team/mail");
    EXPECT_NE(readFile(file("team/mail.age")), secret);
    EXPECT_EQ(vault.plainDecrypt(file("team/mail.age"), team.secretKey).stdoutText(), "secret mail");
    // Unlike a same-recipient move, modified carries the move time, one hour after created.
    EXPECT_EQ(vault.plainDecrypt(file("team/mail.meta.age"), team.metadataKey).stdoutText(),
              "host: mail\ncreated: 2026-12-06T12:47:54Z\nmodified: 2026-12-06T13:47:54Z\n");
    // The backup identity can still read the re-encrypted file.
    EXPECT_EQ(vault.plainDecrypt(file("team/mail.age"), vault.backupIdentity()).status, 0);
    EXPECT_FALSE(QFileInfo::exists(file("mail.age")));
    EXPECT_FALSE(QFileInfo::exists(file("mail.meta.age")));
    EXPECT_FALSE(QFileInfo::exists(vault.paths().trash()));  // deleted, not trashed

    // An entry without metadata arrives with fresh stamps.
    add("bare", false);
    // Moved an hour after the start, so both fresh stamps carry that moved time.
    store.move(EntryName("bare"), EntryName("team/bare"), "r");
    EXPECT_EQ(store.readMetadata(EntryName("team/bare")).serialized(),
              "created: 2026-12-06T13:47:54Z\nmodified: 2026-12-06T13:47:54Z\n");
}

// Covers the same name, an existing target, a missing source, and a target made only of a stray
// metadata file; the snapshot comparison shows no attempt changed anything on disk.
TEST_F(StoreTrashTest, MoveRefusesWhatWouldLoseData)
{
    add("a");
    add("b");
    writeFile(file("c.meta.age"), "stray");
    const auto before = vault.snapshot();
    EXPECT_EQ(test::vemraErrorOf([&] { store.move(EntryName("a"), EntryName("a"), "r"); }).description(),
              "entry a already exists.");
    EXPECT_EQ(test::vemraErrorOf([&] { store.move(EntryName("a"), EntryName("b"), "r"); }).description(),
              "entry b already exists.");
    EXPECT_EQ(test::vemraErrorOf([&] { store.move(EntryName("z"), EntryName("y"), "r"); }).description(), "entry z not found");
    EXPECT_EQ(test::vemraErrorOf([&] { store.move(EntryName("a"), EntryName("c"), "r"); }).kind(),
              VemraError::Kind::alreadyExists);
    EXPECT_EQ(vault.snapshot(), before);
}

TEST_F(StoreTrashTest, RemoveIntoTheTrashAndRestore)
{
    add("a/b/c");
    add("keep");
    // The false argument sends the entry to the trash, and the optional result holds the stamp
    // folder it went to.
    const auto stamp = store.remove(EntryName("a/b/c"), false);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(*stamp, trash("20261206-124754"));
    EXPECT_TRUE(QFileInfo::exists(trash("20261206-124754/a/b/c.age")));
    EXPECT_TRUE(QFileInfo::exists(trash("20261206-124754/a/b/c.meta.age")));
    // The emptied parent folders a and a/b are pruned as well.
    EXPECT_FALSE(QFileInfo::exists(file("a")));
    EXPECT_EQ(values(store.list()), QStringList({"keep"}));
    EXPECT_FALSE(indexText().contains("a/b/c"));
    // Trashed files stay encrypted as they were.
    EXPECT_EQ(vault.plainDecrypt(trash("20261206-124754/a/b/c.age"), vault.backupIdentity()).stdoutText(), "secret a/b/c");

    // deletedAt is read back from the stamp folder name, so it matches the clock to the second.
    const auto items = store.trashItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name.value(), "a/b/c");
    EXPECT_EQ(items[0].deletedAt, QDateTime(QDate(2026, 12, 6), QTime(12, 47, 54), Qt::UTC));
    EXPECT_EQ(items[0].directory, *stamp);

    store.restore(EntryName("a/b/c"));
    EXPECT_EQ(*store.readSecret(EntryName("a/b/c"), "r").text(), "secret a/b/c");
    EXPECT_EQ(store.readMetadata(EntryName("a/b/c"))["host"], "a/b/c");
    EXPECT_FALSE(QFileInfo::exists(vault.paths().trash()));  // the last item took the trash with it
    EXPECT_TRUE(indexText().contains("@ a/b/c\nhost: a/b/c\n"));
    EXPECT_EQ(test::vemraErrorOf([&] { store.restore(EntryName("a/b/c")); }).description(),
              "entry a/b/c already exists.");
    EXPECT_EQ(test::vemraErrorOf([&] { store.restore(EntryName("never")); }).description(), "never in the trash not found");
    EXPECT_EQ(test::vemraErrorOf([&] { store.remove(EntryName("never"), false); }).description(), "entry never not found");
}

TEST_F(StoreTrashTest, RestoreTakesTheNewestCopyAndAnEntryWithoutMetadataStaysSo)
{
    // Removed at the start with no metadata, then rewritten and removed five seconds later, giving
    // two stamp folders that both hold x.
    add("x", false);
    store.remove(EntryName("x"), false);
    time.advance(5);
    store.write(EntryName("x"), Secret::fromString("newer"), std::nullopt);
    store.remove(EntryName("x"), false);
    EXPECT_FALSE(QFileInfo::exists(trash("20261206-124754/x.meta.age")));

    // Ignored: a folder that is no stamp, and a stamp folder with metadata alone.
    QDir().mkpath(trash("notes"));
    writeFile(trash("notes/y.age"), "x");
    QDir().mkpath(trash("20250101-000000"));
    writeFile(trash("20250101-000000/z.meta.age"), "x");
    QDir().mkpath(trash("20251301-000000"));  // month 13
    writeFile(trash("20251301-000000/w.age"), "x");

    auto items = store.trashItems();
    // Items come newest first: the folder five seconds later precedes the first one.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].directory, trash("20261206-124759"));
    EXPECT_EQ(items[1].directory, trash("20261206-124754"));

    // Restores from the newest folder and deletes that folder once it is empty.
    store.restore(EntryName("x"));
    EXPECT_EQ(*store.readSecret(EntryName("x"), "r").text(), "newer");
    items = store.trashItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].directory, trash("20261206-124754"));
    EXPECT_FALSE(QFileInfo::exists(trash("20261206-124759")));

    // The true argument purges the live entry, so restoring now takes the older trashed copy,
    // which never had metadata and gets none.
    store.remove(EntryName("x"), true);
    store.restore(EntryName("x"));
    EXPECT_EQ(*store.readSecret(EntryName("x"), "r").text(), "secret x");
    EXPECT_FALSE(QFileInfo::exists(store.metadataURL(EntryName("x"))));
}

TEST_F(StoreTrashTest, TrashingTheSameNameTwiceInOneSecondFailsWithoutLoss)
{
    add("dup");
    store.remove(EntryName("dup"), false);
    store.write(EntryName("dup"), Secret::fromString("second"), std::nullopt);
    const QByteArray trashed = readFile(trash("20261206-124754/dup.age"));
    // Both removals fall in the same second and hence the same stamp folder; the second fails with
    // a system error instead of overwriting, and the live entry stays.
    EXPECT_THROW(store.remove(EntryName("dup"), false), std::system_error);
    EXPECT_EQ(readFile(trash("20261206-124754/dup.age")), trashed);
    EXPECT_EQ(*store.readSecret(EntryName("dup"), "r").text(), "second");
}

TEST_F(StoreTrashTest, PurgeLeavesNothingBehind)
{
    add("gone/x");
    // Purging returns no stamp folder and creates no trash at all.
    EXPECT_FALSE(store.remove(EntryName("gone/x"), true));
    EXPECT_FALSE(QFileInfo::exists(file("gone")));
    EXPECT_FALSE(QFileInfo::exists(vault.paths().trash()));
    EXPECT_TRUE(store.list().empty());
    EXPECT_EQ(indexText(), "");
}

TEST_F(StoreTrashTest, EntryNamedWithAgeSuffixSurvivesTrashAndRestore)
{
    // Its file x.age.age lies beside entry x's file x.age, so trashing and restoring one must not
    // touch the other.
    const EntryName name("x.age.age");  // the name x.age
    store.write(name, Secret::fromString("kept"), std::nullopt);
    add("x");
    store.remove(name, false);
    EXPECT_TRUE(QFileInfo::exists(trash("20261206-124754/x.age.age")));
    const auto items = store.trashItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name.value(), "x.age");
    EXPECT_EQ(values(store.list()), QStringList({"x"}));
    store.restore(name);
    EXPECT_EQ(values(store.list()), QStringList({"x", "x.age"}));
    EXPECT_EQ(*store.readSecret(name, "r").text(), "kept");
    EXPECT_EQ(*store.readSecret(EntryName("x"), "r").text(), "secret x");
}

TEST_F(StoreTrashTest, EmptyTrashCountsStampFoldersOlderThanTheCutOff)
{
    EXPECT_EQ(store.emptyTrash(30), 0);  // no trash folder
    add("old");
    add("recent");
    add("now");
    // With the clock moved back 31 days, old is trashed 31 days before the final time, recent 29
    // days before, and now at the final time.
    time.advance(-31 * 86400);
    store.remove(EntryName("old"), false);
    time.advance(2 * 86400);
    store.remove(EntryName("recent"), false);
    time.advance(29 * 86400);
    store.remove(EntryName("now"), false);
    // A folder whose name is no stamp is never counted or deleted.
    QDir().mkpath(trash("old"));

    const VemraError negative = test::vemraErrorOf([&] { store.emptyTrash(-1); });
    EXPECT_EQ(negative.kind(), VemraError::Kind::usage);
    EXPECT_EQ(negative.description(), "the trash is emptied of folders older than 0 or more days, not -1");

    // With a 30-day cut-off only the 31-day-old folder qualifies.
    EXPECT_EQ(store.emptyTrash(30), 1);
    EXPECT_FALSE(QFileInfo::exists(trash("20261105-124754")));
    EXPECT_TRUE(QFileInfo::exists(trash("20261107-124754")));
    EXPECT_TRUE(QFileInfo::exists(trash("old")));
    EXPECT_EQ(store.emptyTrash(0), 1);  // 29 days old; the one stamped this very second stays
    time.advance(1);
    // One second later the folder stamped at the final time is older than zero days and goes too;
    // the non-stamp folder old is still left in place.
    EXPECT_EQ(store.emptyTrash(0), 1);
    EXPECT_TRUE(QFileInfo::exists(trash("old")));
    EXPECT_TRUE(store.trashItems().empty());
}
