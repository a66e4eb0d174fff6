/*
 * Checks Store, which keeps each entry as a secret file and a metadata file encrypted through age,
 * against a throwaway vault from TestVault and a ManualClock whose time only moves when a test
 * advances it. Each test builds on the fixture's Store, writes entries, then inspects the files on
 * disk, their permission bits and which keys can decrypt them. Failing calls are compared against
 * vault.snapshot() taken beforehand, so any error must leave the store exactly as it was. Several
 * tests put a shell script named age first on PATH to simulate another writer or a swapped link
 * while the real age runs.
 */
#include "core/Store.h"
#include "core/VemraError.h"
#include "support/TempDir.h"
#include "support/TestVault.h"

#include "support/Errors.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace vemra;
using vemra::test::ManualClock;
using vemra::test::TempDir;
using vemra::test::readFile;
using vemra::test::TestVault;
using vemra::test::writeFile;

namespace {

// Keeps the order of names as given, so a comparison against a QStringList also checks the order
// Store returned.
QStringList values(const std::vector<EntryName>& names)
{
    QStringList out;
    for (const EntryName& n : names) out << n.value();
    return out;
}

// Applies each pair through Metadata::set in the order given, which is the order the serialized
// fields later show.
Metadata fields(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    Metadata m;
    for (const auto& [k, v] : pairs) m.set(k, v);
    return m;
}

// The stat result is not checked; the struct starts zeroed, so a path that cannot be examined
// yields 0 and fails any mode comparison.
int modeOf(const QString& path)
{
    struct stat st {};
    ::stat(path.toUtf8().constData(), &st);
    // Masking with 07777 drops the file-type bits, so a regular file with mode 0100600 compares
    // equal to 0600.
    return int(st.st_mode & 07777);
}

// Members initialize in declaration order, and store is built from vault and time, so those two
// must stay declared above it.
class StoreTest : public ::testing::Test {
protected:
    TestVault vault;
    ManualClock time;
    Store store = vault.store(time.clock());

    // Builds an absolute path under the store folder; an empty relative path gives the store
    // folder with a trailing slash.
    QString file(const QString& relative) const { return vault.paths().store() + "/" + relative; }
    // Dereferences text() without a check, so it is only used on entries whose secret was written
    // from a string.
    QString secretText(const QString& name) { return *store.readSecret(EntryName(name), "test").text(); }
};

}  // namespace

TEST_F(StoreTest, NestedEntriesUseTheNearestRecipientsAndOpenWithTheBackupKey)
{
    // team gets both secret and metadata recipients, so entries below it are encrypted to team's
    // own keys.
    const auto team = vault.addFolderRecipients("team");
    // The flags give folder a metadata recipients only; its secrets still use the nearest secret
    // recipients above it.
    const auto a = vault.addFolderRecipients("a", /*secret*/ false, /*metadata*/ true);
    // Typed as x.age.age, the name x.age is stored as x.age.age.
    const QStringList names{"mail", "servers/db1/sudo", "team/deploy", "team/ci/token", "a/b/c", "x.age"};
    // Maps the typed x.age to x.age.age, and the checks below expect value() to come back as plain
    // x.age.
    auto nameOf = [](const QString& n) { return EntryName(n == "x.age" ? "x.age.age" : n); };
    for (const QString& n : names)
        store.write(nameOf(n), Secret::fromString("secret of " + n), fields({{"host", "h"}, {"username", "u"}}));

    // list() returns entries sorted by name, with x.age shown as itself, while the file on disk is
    // x.age.age.
    EXPECT_EQ(values(store.list()), QStringList({"a/b/c", "mail", "servers/db1/sudo", "team/ci/token", "team/deploy", "x.age"}));
    EXPECT_TRUE(QFileInfo::exists(file("x.age.age")));
    for (const QString& n : names) {
        const EntryName name = nameOf(n);
        EXPECT_EQ(name.value(), n);
        EXPECT_EQ(*store.readSecret(name, "test").text(), "secret of " + n);
        const Metadata m = store.readMetadata(name);
        // The clock never advances in this test, so created and modified are equal; the given
        // fields come first, the timestamps after.
        EXPECT_EQ(m.serialized(), "host: h\nusername: u\ncreated: 2026-12-06T12:47:54Z\nmodified: 2026-12-06T12:47:54Z\n");
        // Owner-only read and write for every file; the folders checked after the loop are
        // owner-only 0700.
        EXPECT_EQ(modeOf(store.secretURL(name)), 0600);
        EXPECT_EQ(modeOf(store.metadataURL(name)), 0600);
        // Every file opens with the backup key alone, as a restore would need.
        for (const QString& f : {store.secretURL(name), store.metadataURL(name)}) {
            const SubprocessResult r = vault.plainDecrypt(f, vault.backupIdentity());
            EXPECT_EQ(r.status, 0) << f.toStdString() << ": " << r.stderrText().toStdString();
        }
        // Secrets and metadata use separate keys: neither the vault's metadata key nor team's
        // opens a secret file.
        EXPECT_NE(vault.plainDecrypt(store.secretURL(name), vault.metadataKey()).status, 0) << n.toStdString();
        EXPECT_NE(vault.plainDecrypt(store.secretURL(name), team.metadataKey).status, 0) << n.toStdString();
    }
    EXPECT_EQ(modeOf(file("servers")), 0700);
    EXPECT_EQ(modeOf(file("servers/db1")), 0700);

    // team overrides both kinds; a overrides metadata only and inherits secrets.
    EXPECT_EQ(vault.plainDecrypt(file("team/ci/token.age"), team.secretKey).status, 0);
    EXPECT_NE(vault.plainDecrypt(file("team/ci/token.age"), vault.secretKey()).status, 0);
    EXPECT_EQ(vault.plainDecrypt(file("team/ci/token.meta.age"), team.metadataKey).status, 0);
    EXPECT_EQ(vault.plainDecrypt(file("a/b/c.age"), vault.secretKey()).status, 0);
    EXPECT_EQ(vault.plainDecrypt(file("a/b/c.meta.age"), a.metadataKey).status, 0);
    EXPECT_NE(vault.plainDecrypt(file("a/b/c.meta.age"), vault.metadataKey()).status, 0);
    // Because a has no secret recipients, the lookup for a/b/c walks up to the store root, while
    // its metadata stops at a.
    EXPECT_EQ(store.recipientsFile(EntryName("a/b/c"), Store::RecipientKind::secret), file(".age-recipients"));
    EXPECT_EQ(store.recipientsFile(EntryName("a/b/c"), Store::RecipientKind::metadata), file("a/.age-recipients.meta"));

    // The index is encrypted to the top-level metadata recipients and lists x.age as itself.
    EXPECT_EQ(vault.plainDecrypt(vault.paths().metadataIndex(), vault.backupIdentity()).status, 0);
    const auto all = store.allMetadata();
    ASSERT_EQ(all.size(), 6u);
    // EntryName::stored takes the on-disk spelling, so stored("x.age") and the typed x.age.age
    // name the same entry.
    EXPECT_TRUE(all.contains(EntryName::stored("x.age").value()));

    // search keeps entries whose name and metadata pass the predicate, returned in sorted order.
    const auto found = store.search([](const EntryName& n, const Metadata&) { return n.value().startsWith("team/"); });
    EXPECT_EQ(values(found), QStringList({"team/ci/token", "team/deploy"}));
}

TEST_F(StoreTest, WriteKeepsCreatedAndRefreshesModified)
{
    const EntryName name("web/login");
    store.write(name, Secret::fromString("pw"), std::nullopt);
    // With no metadata given, the fields are only the two timestamps set from the clock.
    EXPECT_EQ(store.readMetadata(name).serialized(), "created: 2026-12-06T12:47:54Z\nmodified: 2026-12-06T12:47:54Z\n");
    const QByteArray secretBytes = readFile(store.secretURL(name));

    // The clock moves 65 seconds; the given metadata replaces the old fields, and since it has no
    // created field, created is set to the new time as well.
    time.advance(65);
    store.write(name, std::nullopt, fields({{"url", "https://a"}}));  // metadata only
    EXPECT_EQ(store.readMetadata(name).serialized(),
              "url: https://a\ncreated: 2026-12-06T12:48:59Z\nmodified: 2026-12-06T12:48:59Z\n");

    time.advance(1);
    // A created field supplied by the caller is kept in its given position, and only modified is
    // refreshed, one second later.
    store.write(name, std::nullopt, fields({{"created", "2020-01-01T00:00:00Z"}, {"url", "u"}}));
    EXPECT_EQ(store.readMetadata(name).serialized(), "created: 2020-01-01T00:00:00Z\nurl: u\nmodified: 2026-12-06T12:49:00Z\n");

    time.advance(1);
    const QByteArray metaBefore = readFile(store.metadataURL(name));
    // With neither secret nor metadata, only modified moves on by a second and the metadata file
    // is re-encrypted, so its bytes differ while the secret file's bytes stay identical.
    store.write(name, std::nullopt, std::nullopt);  // neither: re-encrypts the metadata only
    EXPECT_NE(readFile(store.metadataURL(name)), metaBefore);
    EXPECT_EQ(store.readMetadata(name).serialized(), "created: 2020-01-01T00:00:00Z\nurl: u\nmodified: 2026-12-06T12:49:01Z\n");
    EXPECT_EQ(readFile(store.secretURL(name)), secretBytes);

    const auto before = vault.snapshot();
    // Writing metadata alone to a missing entry fails as not found and creates nothing.
    const VemraError missing = test::vemraErrorOf([&] { store.write(EntryName("nope"), std::nullopt, Metadata{}); });
    EXPECT_EQ(missing.description(), "entry nope not found");
    EXPECT_EQ(vault.snapshot(), before);
}

TEST_F(StoreTest, CreateNeverReplacesAnExistingSecret)
{
    const EntryName name("db/root");
    store.create(name, Secret::fromString("first"), fields({{"host", "db"}}));
    const auto before = vault.snapshot();
    const VemraError e = test::vemraErrorOf([&] { store.create(name, Secret::fromString("second"), std::nullopt); });
    // Unlike the not-found message, this one ends with a period; the first secret stays readable.
    EXPECT_EQ(e.description(), "entry db/root already exists.");
    EXPECT_EQ(vault.snapshot(), before);
    EXPECT_EQ(secretText("db/root"), "first");
}

TEST_F(StoreTest, ListingSkipsWhatIsNoEntry)
{
    // servers is an entry and also a folder holding other entries; servers2 checks that a shared
    // prefix is not treated as the same folder.
    for (const char* n : {"servers", "servers/a", "servers/b/c", "servers2/a"})
        store.write(EntryName(n), Secret::fromString("s"), std::nullopt);
    // Each item below is something list() must skip: hidden folders and files, a folder ending in
    // .age, metadata with no secret, names with a bad character or a leading blank, a plain text
    // file, and a link to a real entry.
    QDir().mkpath(file(".hidden"));
    QDir().mkpath(file("folder.age"));
    writeFile(file(".hidden/y.age"), "x");
    writeFile(file(".b.age"), "x");
    writeFile(file("orphan.meta.age"), "x");
    writeFile(file("bad!.age"), "x");
    writeFile(file("notes.txt"), "x");
    writeFile(file(" lead.age"), "x");
    ::symlink(file("servers/a.age").toUtf8().constData(), file("link.age").toUtf8().constData());

    EXPECT_EQ(values(store.list()), QStringList({"servers", "servers/a", "servers/b/c", "servers2/a"}));
    // A prefix matches whole path components: servers finds itself and everything below it but not
    // servers2/a, while servers/ finds only what lies below.
    EXPECT_EQ(values(store.list("servers")), QStringList({"servers", "servers/a", "servers/b/c"}));
    EXPECT_EQ(values(store.list("servers/")), QStringList({"servers/a", "servers/b/c"}));
    EXPECT_EQ(values(store.list("")), values(store.list()));
    EXPECT_TRUE(store.list("nothing").empty());
}

TEST_F(StoreTest, BadInputGivesItsErrorAndChangesNothing)
{
    store.write(EntryName("ok"), Secret::fromString("s"), fields({{"host", "h"}}));

    // Truncated ciphertext: named as no age file, nothing touched.
    const QByteArray whole = readFile(store.metadataURL(EntryName("ok")));
    // The secret is cut to its first 40 bytes and the metadata to half its length, so neither
    // parses as an age file.
    writeFile(file("cut.age"), readFile(store.secretURL(EntryName("ok"))).left(40));
    writeFile(file("cut.meta.age"), whole.left(whole.size() / 2));
    auto before = vault.snapshot();
    EXPECT_EQ(test::vemraErrorOf([&] { store.readSecret(EntryName("cut"), "r"); }).description(),
              "entry cut is not a readable age file");
    EXPECT_EQ(test::vemraErrorOf([&] { store.readMetadata(EntryName("cut")); }).description(),
              "metadata of entry cut is not a readable age file");
    EXPECT_EQ(test::vemraErrorOf([&] { store.readSecret(EntryName("gone"), "r"); }).description(), "entry gone not found");
    EXPECT_EQ(test::vemraErrorOf([&] { store.readMetadata(EntryName("gone")); }).description(), "entry gone not found");
    // Neither the unreadable files nor the missing entry may cause any change on disk.
    EXPECT_EQ(vault.snapshot(), before);

    // Metadata that is not UTF-8 reads with replacement characters; lines
    // without a colon are dropped.
    const QString recipients = file(".age-recipients.meta");
    // Encrypts by running age directly, so the metadata reaches disk without Store's checks; the
    // lambda runs at once and returns a pointer to a static buffer that outlives the call.
    const SubprocessResult sealed = Subprocess::run("/usr/bin/age", {"-R", recipients, "-o", file("latin.meta.age")},
                                                    vault.environment(), [] {
                                                        static Bytes b = toBytes(QByteArrayView("host: caf\xe9\nno colon\n"));
                                                        return &b;
                                                    }());
    ASSERT_EQ(sealed.status, 0);
    // Copying ok's secret gives latin a secret file, so it counts as an entry whose metadata can
    // be read.
    writeFile(file("latin.age"), readFile(store.secretURL(EntryName("ok"))));
    // The invalid byte is decoded as U+FFFD and the line without a colon is gone; no timestamps
    // are added, since nothing was written.
    EXPECT_EQ(store.readMetadata(EntryName("latin")).serialized(), QString("host: caf") + QChar(0xFFFD) + "\n");

    // Without the store's recipients file a write fails before touching anything.
    QFile::rename(recipients, file("saved"));
    before = vault.snapshot();
    // For the new entry the message names the file searched for; rewriting the existing entry ok
    // also fails, with kind io.
    EXPECT_EQ(test::vemraErrorOf([&] { store.write(EntryName("a/new"), Secret::fromString("s"), std::nullopt); }).description(),
              "no .age-recipients.meta found for a/new up to the store root");
    EXPECT_EQ(test::vemraErrorOf([&] { store.write(EntryName("ok"), Secret::fromString("t"), std::nullopt); }).kind(),
              VemraError::Kind::io);
    EXPECT_EQ(vault.snapshot(), before);
    // Puts the file back so the steps below have a working store.
    QFile::rename(file("saved"), recipients);

    // A recipients file age rejects: the encryption fails, nothing changes.
    vault.addFolderRecipients("broken", true, false);
    // The whole root recipients list plus one line age rejects, so age itself fails at encryption.
    writeFile(file("broken/.age-recipients"), readFile(file(".age-recipients")) + "not a recipient\n");
    before = vault.snapshot();
    // broken/deep/e resolves to broken/.age-recipients, the nearest one, even though deep does not
    // exist yet.
    EXPECT_EQ(test::vemraErrorOf([&] { store.write(EntryName("broken/deep/e"), Secret::fromString("s"), std::nullopt); }).kind(),
              VemraError::Kind::ageFailed);
    EXPECT_EQ(vault.snapshot(), before);
}

TEST(StoreOpen, MissingStoreFolderIsReported)
{
    // A vault path inside an empty temporary folder, so the store folder under it is missing.
    test::TempDir dir;
    const Paths paths(dir.file("vault"));
    const Environment env{{"PATH", "/usr/bin:/bin"}};
    try {
        Store store(paths, Age(env));
        // Reached only when the constructor does not throw.
        ADD_FAILURE();
    } catch (const VemraError& e) {
        EXPECT_EQ(e.description(), "store not found at " + paths.store() + ". Run scripts/bootstrap-store.sh first.");
    }
    // The failed open created nothing, not even the vault root.
    EXPECT_FALSE(QFileInfo::exists(paths.root()));
}

TEST_F(StoreTest, AFailedReplacementNamesTheFileAndLeavesNoTemporaryFile)
{
    // A non-empty folder sits at the target path, so replacing it with the encrypted file must
    // fail.
    QDir().mkpath(file("blocked.age/inside"));
    const VemraError e = test::vemraErrorOf([&] {
        // writeEncrypted is called directly with the target and its recipients file, bypassing
        // name lookup.
        store.writeEncrypted(toBytes(QByteArrayView("x")), file("blocked.age"), file(".age-recipients"));
    });
    EXPECT_EQ(e.kind(), VemraError::Kind::io);
    // The error names the target and appends the system's reason text.
    EXPECT_EQ(e.description(), "cannot replace " + file("blocked.age") + ": Is a directory");
    // Only the two recipients files and the blocking folder remain: no temporary file was left
    // behind.
    EXPECT_EQ(QDir(vault.paths().store()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({".age-recipients", ".age-recipients.meta", "blocked.age"}));
}

TEST_F(StoreTest, FieldNamesThatWouldForgeTheIndexAreRefusedBeforeWriting)
{
    store.write(EntryName("hosts/web1/sudo"), Secret::fromString("root-pw"), fields({{"host", "web1"}}));
    store.write(EntryName("note"), Secret::fromString("n"), fields({{"host", "h"}}));
    const auto index = store.allMetadata();
    // The first key embeds newlines and an @ line naming another entry; the second starts with @
    // followed by a space.
    for (const QString& key : {QString("note\n@ hosts/web1/sudo\nhost"), QString("@ home")}) {
        Metadata forged = fields({{"description", "d"}});
        // The key is appended to fields directly rather than through set, so it reaches the store
        // as written.
        forged.fields.push_back({key, "x"});
        const auto before = vault.snapshot();
        // Each forged key is tried both with a new secret and with metadata alone, for write and
        // for create.
        for (const std::optional<Secret>& secret : {std::optional(Secret::fromString("s")), std::optional<Secret>()}) {
            EXPECT_EQ(test::vemraErrorOf([&] { store.write(EntryName("note"), secret, forged); }).kind(),
                      VemraError::Kind::usage);
            EXPECT_EQ(test::vemraErrorOf([&] { store.create(EntryName("fresh"), Secret::fromString("s"), forged); }).kind(),
                      VemraError::Kind::usage);
        }
        // Every refusal is a usage error raised before any file or the index changes.
        EXPECT_EQ(vault.snapshot(), before);
        EXPECT_EQ(store.allMetadata(), index);
    }

    // A file written before the check, holding "@ home: 1", lists its other
    // fields, and the index made from it reads back whole.
    const QString recipients = file(".age-recipients.meta");
    // Static, so the buffer whose address is passed to Subprocess::run stays alive for the call.
    static Bytes old = toBytes(QByteArrayView("host: h\n@ home: 1\nurl: u\n"));
    ASSERT_EQ(Subprocess::run("/usr/bin/age", {"-R", recipients, "-o", store.metadataURL(EntryName("note"))},
                              vault.environment(), &old)
                  .status,
              0);
    const auto listed = store.allMetadata();
    // The @ home line is left out of the listing while host and url keep their order.
    EXPECT_EQ(listed.at(EntryName("note")).fields, (std::vector<Metadata::Field>{{"host", "h"}, {"url", "u"}}));
    EXPECT_EQ(listed.at(EntryName("hosts/web1/sudo"))[Metadata::host], "web1");
    // loadIndex reads the saved index back; it must equal the listing, so the index built from
    // this entry did not split into a forged one.
    const auto saved = store.loadIndex();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->entries, listed);
    EXPECT_EQ(store.allMetadata(), listed);
}

TEST_F(StoreTest, ANameStoredUnderAnotherSpellingIsThatEntry)
{
    // The same visible name spelled with a combining accent; composed uses the single precomposed
    // character.
    const QString decomposed = QStringLiteral("bank/cafe\u0301");
    const QString composed = QStringLiteral("bank/caf\u00e9");
    store.create(EntryName(decomposed), Secret::fromString("nfd"), fields({{"host", "nfd-host"}}));
    const auto before = vault.snapshot();
    const QString named = "entry " + decomposed + " already exists.";
    // Each clash names the entry by its existing decomposed spelling, not the one the caller
    // typed.
    EXPECT_EQ(test::vemraErrorOf([&] { store.create(EntryName(composed), Secret::fromString("x"), std::nullopt); }).description(), named);
    EXPECT_EQ(test::vemraErrorOf([&] { store.write(EntryName(composed), Secret::fromString("x"), std::nullopt); }).description(), named);
    store.create(EntryName("other"), Secret::fromString("o"), std::nullopt);
    const auto withOther = vault.snapshot();
    // Moving another entry onto the composed spelling is refused and leaves the vault as it was.
    EXPECT_EQ(test::vemraErrorOf([&] { store.move(EntryName("other"), EntryName(composed), "r"); }).description(), named);
    EXPECT_EQ(vault.snapshot(), withOther);
    store.remove(EntryName("other"), true);
    // After purging other, bank holds exactly the decomposed entry's two files, so no composed
    // twin was written.
    EXPECT_EQ(QDir(file("bank")).entryList(QDir::Files).size(), 2);  // one secret, one metadata file

    // The index compares by NFC: the composed name finds the decomposed file's fields.
    EXPECT_EQ(store.allMetadata().at(EntryName(composed))[Metadata::host], "nfd-host");

    // A trashed composed twin cannot come back beside it.
    store.remove(EntryName(decomposed), false);
    store.create(EntryName(composed), Secret::fromString("nfc"), std::nullopt);
    store.remove(EntryName(composed), false);
    time.advance(1);
    store.create(EntryName(decomposed), Secret::fromString("nfd again"), std::nullopt);
    // The trashed composed entry cannot be restored while the decomposed spelling is live, whose
    // secret stays untouched.
    EXPECT_EQ(test::vemraErrorOf([&] { store.restore(EntryName(composed)); }).description(), named);
    EXPECT_EQ(secretText(decomposed), "nfd again");
}

// An age that makes the target file while it encrypts, as another writer
// could: create reports the entry, and that file stays as the other left it.
TEST_F(StoreTest, CreateLosesNothingToAWriterThatCameFirst)
{
    // The script writes other to the entry's secret path when it sees -R among its arguments, then
    // runs the real age, so the target appears while encryption is under way.
    test::TempDir bin;
    const QString target = store.secretURL(EntryName("race"));
    writeFile(bin.file("age"),
              ("#!/bin/sh\nfor a; do case \"$a\" in -R) printf other > '" + target + "';; esac; done\nexec /usr/bin/age \"$@\"\n")
                  .toUtf8(),
              0755);
    Environment environment = vault.environment();
    environment.insert("PATH", bin.path() + ":/usr/bin:/bin");
    // A separate Store whose age is found on the modified PATH, sharing the same vault folders and
    // clock.
    Store racing(vault.paths(), Age(environment), time.clock());
    EXPECT_EQ(test::vemraErrorOf([&] { racing.create(EntryName("race"), Secret::fromString("mine"), std::nullopt); }).kind(),
              VemraError::Kind::alreadyExists);
    // create reports alreadyExists and leaves the other writer's content in place; no metadata
    // file exists for the entry.
    EXPECT_EQ(readFile(target), "other");
    EXPECT_FALSE(QFile::exists(store.metadataURL(EntryName("race"))));
}

TEST_F(StoreTest, MetadataOverTheLimitsIsRefusedBeforeAnyChange)
{
    const EntryName name("big");
    store.write(name, Secret::fromString("s"), fields({{"host", "h"}}));
    // The limit is 65536 bytes for one value and 1048576 bytes for all the metadata.
    const QString limitText = "metadata of entry big is too large: at most 64 KiB a value, 1 MiB in all";
    Metadata oneLarge;
    oneLarge.set("note", QString(64 * 1024 + 1, 'x'));
    Metadata manyAtTheLimit;
    // Sixteen values each exactly at the per-value limit, 16 × 65536 = 1048576 bytes of values
    // together, which the overall limit refuses.
    for (int i = 0; i < 16; ++i) manyAtTheLimit.set(QString("note%1").arg(i), QString(64 * 1024, 'x'));
    Metadata multiByte;  // counted in UTF-8 bytes: 32 Ki characters of two bytes each, and one more
    // 32769 characters of two UTF-8 bytes each make 65538 bytes, two over the per-value limit,
    // though the character count is only half of it.
    multiByte.set("note", QString(32 * 1024 + 1, QChar(0xE9)));
    const auto before = vault.snapshot();
    for (const Metadata& m : {oneLarge, manyAtTheLimit, multiByte}) {
        EXPECT_EQ(test::vemraErrorOf([&] { store.write(name, std::nullopt, m); }).description(), limitText);
        // The message names the entry being written, here new.
        EXPECT_EQ(test::vemraErrorOf([&] { store.write(EntryName("new"), Secret::fromString("s"), m); }).description(),
                  "metadata of entry new is too large: at most 64 KiB a value, 1 MiB in all");
    }
    EXPECT_EQ(vault.snapshot(), before);

    Metadata atTheLimit;
    // Exactly 65536 single-byte characters is accepted, so the per-value limit is inclusive.
    atTheLimit.set("note", QString(64 * 1024, 'x'));
    store.write(name, std::nullopt, atTheLimit);
    EXPECT_EQ(store.readMetadata(name)["note"]->size(), 64 * 1024);
}

TEST_F(StoreTest, EveryValidNameIsWritableAndListable)
{
    // The longest component, its metadata file exactly 255 bytes long, and
    // names typed with blanks and slashes at the ends.
    const QString longest = QString(246, 'n');
    // 123 characters of two UTF-8 bytes each, 246 bytes, the same byte length as longest.
    const QString wide = QString(123, QChar(0xE9));
    // Blanks and slashes at the ends are trimmed: notes/foo / becomes notes/foo and the last one
    // becomes mail.
    for (const QString& raw : {"deep/" + longest, wide, QString("notes/foo /"), QString(" / mail / ")})
        store.write(EntryName(raw), Secret::fromString("s"), fields({{"host", "h"}}));
    EXPECT_EQ(values(store.list()), QStringList({"deep/" + longest, "mail", "notes/foo", wide}));
    EXPECT_EQ(QFileInfo(store.metadataURL(EntryName("deep/" + longest))).fileName().toUtf8().size(), 255);
    EXPECT_EQ(store.readMetadata(EntryName(wide))["host"], "h");
    EXPECT_EQ(secretText("deep/" + longest), "s");
    // The long name survives a move to the top level, a trash and a restore.
    store.move(EntryName("deep/" + longest), EntryName(longest), "r");
    store.remove(EntryName(longest), false);
    store.restore(EntryName(longest));
    EXPECT_EQ(secretText(longest), "s");
    // No temporary file is left beside them.
    EXPECT_EQ(QDir(file("")).entryList(QDir::Files | QDir::Hidden).filter(".tmp"), QStringList());
}

TEST_F(StoreTest, ASecretThatCannotBeLookedAtIsAnErrorNotAMissingEntry)
{
    // A link to itself is no missing entry either.
    ASSERT_EQ(::symlink("loop.age", file("loop.age").toUtf8().constData()), 0);
    EXPECT_EQ(test::vemraErrorOf([&] { store.readSecret(EntryName("loop"), "r"); }),
              VemraError::refused("entry loop is not a regular entry"));
    EXPECT_EQ(test::vemraErrorOf([&] { store.readSecret(EntryName("gone"), "r"); }).description(), "entry gone not found");
}

// Entries that are links, or lie below a linked folder, whether they lead
// into the store, to a system file or to a folder outside: every call naming
// them is refused, and nothing outside is read or changed.
TEST_F(StoreTest, LinkedEntriesAreRefusedByEveryCall)
{
    TempDir outside;
    store.write(EntryName("notes/wifi"), Secret::fromString("wifi secret"), fields({{"ssid", "home"}}));
    store.write(EntryName("ok"), Secret::fromString("ok secret"), std::nullopt);
    // Copies of each name in the trash, and a readable entry in the outside folder.
    for (const char* n : {"p/x", "h", "sub/a"}) {
        store.write(EntryName(n), Secret::fromString("trashed"), std::nullopt);
        store.remove(EntryName(n), false);
    }
    // The outside folder holds a decryptable entry, so following the sub link would succeed; only
    // refusal keeps it unread.
    writeFile(outside.file("a.age"), readFile(store.secretURL(EntryName("ok"))));
    writeFile(outside.file("a.meta.age"), readFile(store.metadataURL(EntryName("ok"))));
    QDir().mkpath(file("p"));
    // p/x links within the store, h to a system file, and sub is a linked folder, so sub/a and the
    // absent sub/new lie below a link.
    ASSERT_EQ(::symlink("../notes/wifi.age", file("p/x.age").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink("../notes/wifi.meta.age", file("p/x.meta.age").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink("/etc/hostname", file("h.age").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink(outside.path().toUtf8().constData(), file("sub").toUtf8().constData()), 0);
    const auto vaultBefore = vault.snapshot();
    const auto outsideBefore = test::snapshot(outside.path());
    const QByteArray hostname = readFile("/etc/hostname");

    const Secret secret = Secret::fromString("new");
    // Every call taking an entry name, each expected to refuse with the same error.
    const std::pair<const char*, std::function<void(const EntryName&)>> calls[] = {
        {"exists", [&](const EntryName& n) { store.exists(n); }},
        {"readSecret", [&](const EntryName& n) { store.readSecret(n, "r"); }},
        {"readMetadata", [&](const EntryName& n) { store.readMetadata(n); }},
        {"write", [&](const EntryName& n) { store.write(n, secret, std::nullopt); }},
        {"write metadata", [&](const EntryName& n) { store.write(n, std::nullopt, fields({{"a", "b"}})); }},
        {"create", [&](const EntryName& n) { store.create(n, secret, std::nullopt); }},
        {"move from", [&](const EntryName& n) { store.move(n, EntryName("moved"), "r"); }},
        {"move to", [&](const EntryName& n) { store.move(EntryName("ok"), n, "r"); }},
        {"trash", [&](const EntryName& n) { store.remove(n, false); }},
        {"purge", [&](const EntryName& n) { store.remove(n, true); }},
        {"restore", [&](const EntryName& n) { store.restore(n); }},
    };
    for (const char* n : {"p/x", "h", "sub/a", "sub/new"}) {
        for (const auto& [what, call] : calls)
            EXPECT_EQ(test::vemraErrorOf([&] { call(EntryName(n)); }),
                      VemraError::refused(QStringLiteral("entry %1 is not a regular entry").arg(n)))
                << what << " " << n;
    }
    // Nothing inside the vault, in the outside folder or in the system file changed.
    EXPECT_EQ(vault.snapshot(), vaultBefore);
    EXPECT_EQ(test::snapshot(outside.path()), outsideBefore);
    EXPECT_EQ(readFile("/etc/hostname"), hostname);

    // Listings pass the links by; a linked metadata file beside a real
    // secret makes a damaged entry, not a failed listing.
    EXPECT_EQ(values(store.list()), QStringList({"notes/wifi", "ok"}));
    // The link is made under another name and renamed over ok.meta.age, replacing the real
    // metadata file in one step.
    ASSERT_EQ(::symlink("notes/wifi.meta.age", file("ok.meta.age.link").toUtf8().constData()), 0);
    ASSERT_EQ(::rename(file("ok.meta.age.link").toUtf8().constData(), file("ok.meta.age").toUtf8().constData()), 0);
    // Removing the saved index means the listing cannot come from it.
    QFile::remove(vault.paths().metadataIndex());
    Store::Problems problems;
    const auto all = store.allMetadata(&problems);
    EXPECT_EQ(all.size(), 2u);
    // ok is reported damaged rather than failing the whole listing, and its secret still reads.
    EXPECT_EQ(problems.damaged, std::vector<EntryName>{EntryName("ok")});
    EXPECT_EQ(secretText("ok"), "ok secret");
}

// age reads the file the store opened: a link swapped in for the entry
// after the walk is never followed.
TEST_F(StoreTest, ALinkSwappedInAfterTheWalkIsNeverRead)
{
    store.write(EntryName("ok"), Secret::fromString("ok secret"), std::nullopt);
    store.write(EntryName("other"), Secret::fromString("other secret"), std::nullopt);
    TempDir bin;
    const QString top = vault.paths().store();
    // On its first run the script moves ok.age aside and puts a link to other.age in its place;
    // the .aside file stops later runs from swapping again.
    writeFile(bin.file("age"),
              ("#!/bin/sh\n"
               "[ -e '" + top + "/.aside' ] || { mv '" + top + "/ok.age' '" + top + "/.aside' && ln -s other.age '" + top +
               "/ok.age'; }\n"
               "exec /usr/bin/age \"$@\"\n").toUtf8(),
              0755);
    Environment env = vault.environment();
    env.insert("PATH", bin.path() + ":" + env.value("PATH"));
    const Store swapping(vault.paths(), vault.age(env), time.clock());
    // The secret read is ok's own, since the store opened the file before age ran.
    EXPECT_EQ(*swapping.readSecret(EntryName("ok"), "r").text(), "ok secret");
    // Confirms the swap did happen during the read.
    EXPECT_TRUE(QFileInfo(file("ok.age")).isSymLink());
}

// The vault root and the store folder may themselves be links: only what
// lies below the store folder is held to it.
TEST_F(StoreTest, ALinkedVaultRootAndStoreFolderWork)
{
    TempDir links;
    const QString realStore = links.file("store");
    // The store folder moves into links and a link takes its place; a second link points at the
    // vault root.
    ASSERT_EQ(::rename(vault.paths().store().toUtf8().constData(), realStore.toUtf8().constData()), 0);
    ASSERT_EQ(::symlink(realStore.toUtf8().constData(), vault.paths().store().toUtf8().constData()), 0);
    ASSERT_EQ(::symlink(vault.root().toUtf8().constData(), links.file("root").toUtf8().constData()), 0);
    Store linked(Paths(links.file("root")), vault.age(vault.environment()), time.clock());

    // The Store is opened through the linked root, so every path it builds passes through both
    // links.
    linked.write(EntryName("a/b"), Secret::fromString("one"), fields({{"host", "h"}}));
    linked.move(EntryName("a/b"), EntryName("c/d"), "r");
    linked.remove(EntryName("c/d"), false);
    linked.restore(EntryName("c/d"));
    EXPECT_EQ(*linked.readSecret(EntryName("c/d"), "r").text(), "one");
    EXPECT_EQ(linked.readMetadata(EntryName("c/d"))["host"].value_or(""), "h");
    EXPECT_EQ(values(linked.list()), QStringList({"c/d"}));
    // The entry lands in the real store folder, and the emptied folder a is gone after the move.
    EXPECT_TRUE(QFileInfo::exists(realStore + "/c/d.age"));
    EXPECT_FALSE(QFileInfo::exists(realStore + "/a"));
}

TEST_F(StoreTest, AWriteToRecipientsWithoutTheVaultsOwnKeyIsRefused)
{
    store.write(EntryName("ok"), Secret::fromString("s"), fields({{"host", "h"}}));
    // The backup key alone: the vault could not read back what it wrote.
    const QString backupOnly = QString::fromUtf8(readFile(file(".age-recipients"))).split('\n', Qt::SkipEmptyParts).last() + "\n";
    struct Case {
        // Each case gives the folder, the recipients file to put there and the identity whose key
        // it lacks.
        QString folder, recipientsFile, identity;
    } cases[] = {
        {"s", ".age-recipients", vault.paths().secretIdentity()},
        {"m", ".age-recipients.meta", vault.paths().metadataIdentity()},
    };
    for (const Case& c : cases) {
        QDir().mkpath(file(c.folder));
        writeFile(file(c.folder + "/" + c.recipientsFile), backupOnly.toUtf8(), 0644);
        const auto before = vault.snapshot();
        // Writing below the folder picks up the backup-only recipients file as the nearest one.
        const VemraError e = test::vemraErrorOf([&] { store.write(EntryName(c.folder + "/x"), Secret::fromString("s"), std::nullopt); });
        EXPECT_EQ(e.kind(), VemraError::Kind::io);
        EXPECT_EQ(e.description(),
                  file(c.folder + "/" + c.recipientsFile) + " does not name the key of " + c.identity + ": nothing was written");
        EXPECT_EQ(vault.snapshot(), before);
    }
    // With the vault's key named again, the write goes through.
    writeFile(file("s/.age-recipients"), readFile(file(".age-recipients")), 0644);
    // With the full recipients list in s, which names the vault's key again, the same write now
    // succeeds.
    store.write(EntryName("s/x"), Secret::fromString("s"), std::nullopt);
}
