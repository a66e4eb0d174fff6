#include "core/MetadataIndex.h"
#include "core/Store.h"
#include "support/Errors.h"
#include "support/TempDir.h"
#include "support/TestVault.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

using namespace vemra;
using vemra::test::readFile;
using vemra::test::TempDir;
using vemra::test::TestVault;
using vemra::test::writeFile;

namespace {

Metadata meta(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    Metadata m;
    for (const auto& [k, v] : pairs) m.set(k, v);
    return m;
}

// Sets a file's modification time to the index's, plus `nanoseconds`.
void touchRelativeTo(const QString& file, const QString& reference, long nanoseconds)
{
    struct stat st {};
    ASSERT_EQ(::stat(reference.toUtf8().constData(), &st), 0);
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_nsec += nanoseconds;
    while (times[1].tv_nsec >= 1'000'000'000) {
        times[1].tv_nsec -= 1'000'000'000;
        ++times[1].tv_sec;
    }
    ASSERT_EQ(::utimensat(AT_FDCWD, file.toUtf8().constData(), times, 0), 0);
}

}  // namespace

TEST(MetadataIndex, TextFormRoundTrips)
{
    MetadataIndex::Map index;
    index.emplace(EntryName("b"), meta({{"host", "h"}}));
    index.emplace(EntryName("a"), Metadata{});
    index.emplace(EntryName("x.age.age"), meta({{"url", "u: v"}}));
    const QString text = MetadataIndex::serialize(index);
    EXPECT_EQ(text, "@ a\n\n@ b\nhost: h\n\n@ x.age\nurl: u: v\n\n");
    EXPECT_EQ(MetadataIndex::parse(text), index);
    EXPECT_EQ(MetadataIndex::serialize({}), "");
    EXPECT_TRUE(MetadataIndex::parse("").empty());
}

TEST(MetadataIndex, ParsingIsTolerant)
{
    const QString text =
        "stray: before any header\n"
        "@ good\nhost: one\n\n"
        "@ a/.hidden\nhost: skipped\n\n"
        "@ x.age\nhost: stays x.age\n\n"
        "@ good\nhost: two\nno colon here\n"
        "@ empty\n";
    const MetadataIndex::Map parsed = MetadataIndex::parse(text);
    MetadataIndex::Map expected;
    expected.emplace(EntryName("good"), meta({{"host", "two"}}));
    expected.emplace(*EntryName::stored("x.age"), meta({{"host", "stays x.age"}}));
    expected.emplace(EntryName("empty"), Metadata{});
    EXPECT_EQ(parsed, expected);
}

TEST(MetadataIndex, ALargeIndexReadInPiecesEqualsTheWhole)
{
    // Big enough for several pieces; every tolerance rule meets a piece boundary somewhere.
    QByteArray utf8 = "stray: before any header\n@ repeated\nhost: first\n\n";
    for (int i = 0; i < 8000; ++i) {
        utf8 += "@ folder" + QByteArray::number(i % 7) + "/entry" + QByteArray::number(i) + "\n";
        utf8 += "created: 2026-01-01T00:00:00Z\nHost: Upper " + QByteArray::number(i) + "\n";
        utf8 += "url:  \xc2\xa0https://example.com/\xc3\xa9\xc2\xa0 \nhost: last wins\n@bad: skipped\nno colon\n";
        utf8 += (i % 500 == 0 ? "note: broken \xff\xc3\n" : "\n");
        if (i % 1000 == 999) utf8 += "@ a/.hidden\nhost: dropped\n\n";
    }
    utf8 += "@ repeated\nhost: second\n";
    ASSERT_GT(utf8.size(), 4 * 256 * 1024);
    const MetadataIndex::Map whole = MetadataIndex::parse(QString::fromUtf8(utf8));
    EXPECT_EQ(MetadataIndex::parse(utf8, 8), whole);
    EXPECT_EQ(MetadataIndex::parse(utf8, 1), whole);
    ASSERT_EQ(whole.size(), 8001u);
    EXPECT_EQ(whole.at(EntryName("repeated")), meta({{"host", "second"}}));
    const Metadata& first = whole.at(EntryName("folder0/entry0"));
    EXPECT_EQ(first, meta({{"created", "2026-01-01T00:00:00Z"},
                           {"host", "last wins"},
                           {"url", "https://example.com/\u00e9"},
                           {"note", "broken \ufffd\ufffd"}}));
}

namespace {

// A vault whose age is a recording wrapper first on PATH, so tests can count
// how often age runs.
class IndexTest : public ::testing::Test {
protected:
    TestVault vault;
    TempDir bin;
    QString log = bin.file("runs");
    std::optional<Store> store;

    void SetUp() override
    {
        writeFile(bin.file("age"), ("#!/bin/sh\necho \"$1\" >> '" + log + "'\nexec /usr/bin/age \"$@\"\n").toUtf8(), 0755);
        Environment env = vault.environment();
        env["PATH"] = bin.path() + ":/usr/bin:/bin";
        store.emplace(vault.paths(), Age(env));
        ASSERT_EQ(store->age().binary(), bin.file("age"));
        for (const char* n : {"a", "b/c", "d/e/f"}) store->write(EntryName(n), Secret::fromString("s"), meta({{"host", n}}));
        store->allMetadata();  // the index is fresh
        runs();
    }

    int runs()
    {
        QFile f(log);
        const int n = f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
        QFile::remove(log);
        return n;
    }
};

}  // namespace

TEST_F(IndexTest, AnUnchangedVaultListsAllMetadataWithOneAgeRun)
{
    store->allMetadata();
    runs();
    const auto all = store->allMetadata();
    EXPECT_EQ(runs(), 1);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.at(EntryName("d/e/f"))["host"], "d/e/f");
    const auto found = store->search([](const EntryName&, const Metadata& m) { return m["host"]->startsWith("b"); });
    EXPECT_EQ(runs(), 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].value(), "b/c");
}

TEST_F(IndexTest, ANewerMetadataFileMakesTheIndexStale)
{
    const QString index = vault.paths().metadataIndex();
    const QString metaFile = store->metadataURL(EntryName("b/c"));
    touchRelativeTo(metaFile, index, 0);  // same time: still fresh
    store->allMetadata();
    EXPECT_EQ(runs(), 1);

    touchRelativeTo(metaFile, index, 1);  // one nanosecond later: that entry is read again
    const QByteArray before = readFile(index);
    const auto all = store->allMetadata();
    EXPECT_EQ(runs(), 1 + 1 + 1);  // the index, the stale entry's file, the new index
    EXPECT_EQ(all.size(), 3u);
    EXPECT_NE(readFile(index), before);
    store->allMetadata();
    EXPECT_EQ(runs(), 1);
}

TEST_F(IndexTest, AGarbageOrIncompleteIndexIsRebuiltSilently)
{
    const QString index = vault.paths().metadataIndex();
    const auto expected = store->allMetadata();
    for (const QByteArray& garbage : {QByteArray("not age at all"), QByteArray()}) {
        writeFile(index, garbage);
        EXPECT_EQ(store->allMetadata(), expected);
        EXPECT_EQ(vault.plainDecrypt(index, vault.backupIdentity()).status, 0);
    }

    // An index that names an entry no longer there, or misses one, is rebuilt.
    QFile::remove(store->secretURL(EntryName("a")));
    QFile::remove(store->metadataURL(EntryName("a")));
    runs();
    EXPECT_EQ(store->allMetadata().size(), 2u);
    EXPECT_EQ(runs(), 1 + 1);  // the rest is fresh: nothing is read but the index
    writeFile(store->secretURL(EntryName("new")), readFile(store->secretURL(EntryName("b/c"))));
    const auto all = store->allMetadata();
    EXPECT_EQ(all.size(), 3u);
    EXPECT_TRUE(all.at(EntryName("new")).isEmpty());
}

// As a fresh listing would: the index keeps no fields of a metadata file that is gone.
TEST_F(IndexTest, AnEntryWhoseMetadataFileIsGoneListsWithNone)
{
    ASSERT_TRUE(QFile::remove(store->metadataURL(EntryName("b/c"))));
    const auto all = store->allMetadata();
    EXPECT_EQ(runs(), 1 + 1);  // the index, and the index saved without those fields
    EXPECT_TRUE(all.at(EntryName("b/c")).isEmpty());
    EXPECT_EQ(all.at(EntryName("a"))["host"], "a");
    QFile::remove(vault.paths().metadataIndex());
    EXPECT_EQ(store->allMetadata(), all);
    runs();
    EXPECT_EQ(store->allMetadata(), all);
    EXPECT_EQ(runs(), 1);  // fresh again
}

// Temporary files of killed index saves are swept by the listing however
// recent; one a save still running holds stays.
TEST_F(IndexTest, TemporaryFilesOfKilledIndexSavesAreSwept)
{
    const QString killed = vault.paths().store() + "/.index.meta.age.0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.tmp";
    const QString running = vault.paths().store() + "/.index.meta.age.1F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.tmp";
    writeFile(killed, "partial");
    const test::LiveWriter writer(running);
    store->allMetadata();
    EXPECT_FALSE(QFile::exists(killed));
    EXPECT_TRUE(QFile::exists(running));
}

TEST_F(IndexTest, RemovingWithoutAnIndexRebuildsFromEveryMetadataFile)
{
    QFile::remove(vault.paths().metadataIndex());
    runs();
    store->remove(EntryName("a"), true);
    EXPECT_EQ(runs(), 2 + 1);  // b/c and d/e/f read back, index written
    EXPECT_EQ(vault.plainDecrypt(vault.paths().metadataIndex(), vault.backupIdentity()).stdoutText(),
              "@ b/c\nhost: b/c\ncreated: " + (*store->readMetadata(EntryName("b/c"))["created"]) + "\nmodified: " +
                  (*store->readMetadata(EntryName("b/c"))["modified"]) + "\n\n@ d/e/f\n" +
                  store->readMetadata(EntryName("d/e/f")).serialized() + "\n");
}

TEST_F(IndexTest, WithoutTopLevelMetadataRecipientsNoIndexIsWritten)
{
    QFile::remove(vault.paths().metadataIndex());
    QFile::rename(vault.paths().store() + "/.age-recipients.meta", bin.file("kept"));
    store->saveIndex({}, Store::indexDateNow());
    EXPECT_FALSE(QFile::exists(vault.paths().metadataIndex()));
    runs();
    EXPECT_EQ(store->allMetadata().size(), 3u);
    EXPECT_EQ(runs(), 3);
    EXPECT_FALSE(QFile::exists(vault.paths().metadataIndex()));
}

TEST_F(IndexTest, AnEmptyIndexOfAnEmptyStoreIsFresh)
{
    for (const char* n : {"a", "b/c", "d/e/f"}) store->remove(EntryName(n), true);
    runs();
    EXPECT_TRUE(store->allMetadata().empty());
    EXPECT_EQ(runs(), 1);
}

namespace {

// age -R <recipients> of `plain`, with the plain tool.
QByteArray sealed(const TestVault& vault, const QByteArray& plain)
{
    const Bytes in = toBytes(QByteArrayView(plain));
    const SubprocessResult r =
        Subprocess::run("/usr/bin/age", {"-R", vault.paths().store() + "/.age-recipients.meta"}, vault.environment(), &in);
    EXPECT_EQ(r.status, 0);
    return QByteArray(reinterpret_cast<const char*>(r.stdout.data()), qsizetype(r.stdout.size()));
}

}  // namespace

TEST_F(IndexTest, ADamagedMetadataFileCostsOneEntry)
{
    const EntryName damaged("b/c");
    const QString file = store->metadataURL(damaged);
    const QString index = vault.paths().metadataIndex();
    const QByteArray whole = readFile(file);
    QByteArray random(300, 0);
    for (int i = 0; i < random.size(); ++i) random[i] = char(i * 37 + 11);
    struct Case {
        const char* what;
        QByteArray bytes;
        int ageRuns;  // besides the index's
    } cases[] = {
        {"random", random, 1},
        {"truncated", whole.left(whole.size() / 2), 1},
        // Too large to be metadata: not even decrypted.
        {"2 MiB of text", sealed(vault, "host: " + QByteArray(2 * 1024 * 1024, 'x') + "\n"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(file, c.bytes);
        runs();
        for (int refresh = 0; refresh < 2; ++refresh) {
            Store::Problems problems;
            const auto all = store->allMetadata(&problems);
            ASSERT_EQ(all.size(), 3u);
            EXPECT_TRUE(all.at(damaged).isEmpty());
            EXPECT_EQ(all.at(EntryName("d/e/f"))["host"], "d/e/f");
            EXPECT_EQ(problems.damaged, std::vector<EntryName>{damaged});
            EXPECT_TRUE(problems.folders.empty());
            // Read again at each refresh (never from the index), the rest not.
            // The index is saved once, when the entry leaves it; after the
            // writes of the case before, also "a" is read once more.
            EXPECT_EQ(runs(), 1 + c.ageRuns + (refresh == 0 ? (&c == cases ? 1 : 2) : 0));
        }
        const QString saved = vault.plainDecrypt(index, vault.backupIdentity()).stdoutText();
        EXPECT_TRUE(saved.contains("@ a\n") && saved.contains("@ d/e/f\n"));
        EXPECT_FALSE(saved.contains("@ b/c"));

        // The others are written as ever; the damaged one only with new metadata.
        store->write(EntryName("a"), Secret::fromString("s2"), std::nullopt);
        store->write(EntryName("g"), Secret::fromString("s"), meta({{"host", "g"}}));
        const auto before = vault.snapshot();
        EXPECT_EQ(test::vemraErrorOf([&] { store->write(damaged, Secret::fromString("x"), std::nullopt); }).description(),
                  "metadata of entry b/c is not a readable age file");
        EXPECT_EQ(test::vemraErrorOf([&] { store->readMetadata(damaged); }).description(),
                  "metadata of entry b/c is not a readable age file");
        EXPECT_EQ(vault.snapshot(), before);
        store->remove(EntryName("g"), true);
    }

    store->write(damaged, std::nullopt, meta({{"host", "again"}}));
    Store::Problems problems;
    EXPECT_EQ(store->allMetadata(&problems).at(damaged)["host"], "again");
    EXPECT_TRUE(problems.empty());
}

TEST_F(IndexTest, AFolderInPlaceOfTheIndexStopsNothing)
{
    QFile::remove(vault.paths().metadataIndex());
    ASSERT_EQ(::mkdir(vault.paths().metadataIndex().toUtf8().constData(), 0700), 0);
    Store::Problems problems;
    EXPECT_EQ(store->allMetadata(&problems).size(), 3u);
    EXPECT_TRUE(problems.empty());
    store->write(EntryName("new"), Secret::fromString("s"), meta({{"host", "n"}}));
    store->move(EntryName("new"), EntryName("moved"), "r");
    store->remove(EntryName("moved"), false);
    store->restore(EntryName("moved"));
    EXPECT_EQ(store->allMetadata().at(EntryName("moved"))["host"], "n");
}

namespace {

// Every entry's metadata as its file holds it now, read with the plain tool.
MetadataIndex::Map onDisk(const TestVault& vault, const Store& store)
{
    MetadataIndex::Map map;
    for (const EntryName& name : store.list()) {
        const QString file = store.metadataURL(name);
        map.emplace(name, QFile::exists(file)
                              ? Metadata::parsing(vault.plainDecrypt(file, vault.paths().metadataIdentity()).stdoutText())
                              : Metadata{});
    }
    return map;
}

}  // namespace

TEST_F(IndexTest, EveryListingEqualsTheFilesOnDisk)
{
    // Another process rewrites a metadata file with plain age, adds and removes entries.
    Store other(vault.paths(), Age(vault.environment()));
    writeFile(store->metadataURL(EntryName("b/c")), sealed(vault, "host: rewritten\n"));
    EXPECT_EQ(store->allMetadata(), onDisk(vault, *store));
    other.write(EntryName("added"), Secret::fromString("s"), meta({{"host", "added"}}));
    other.remove(EntryName("a"), true);
    EXPECT_EQ(store->allMetadata(), onDisk(vault, *store));

    // A change made by another process before this one's write updates the
    // index: the update keeps it due for reading.
    writeFile(store->metadataURL(EntryName("d/e/f")), sealed(vault, "host: before the write\n"));
    store->write(EntryName("x"), Secret::fromString("s"), meta({{"host", "x"}}));
    EXPECT_EQ(store->allMetadata(), onDisk(vault, *store));

    // A file rewritten while a listing reads another: read at the next listing.
    const QString during = store->metadataURL(EntryName("d/e/f"));
    writeFile(bin.file("during"), "host: during the listing\n");
    writeFile(bin.file("trigger"), "");
    // age gets the file as a descriptor: its link in /proc names the file.
    const QString bc = QFileInfo(store->metadataURL(EntryName("b/c"))).canonicalFilePath();
    writeFile(bin.file("age"),
              ("#!/bin/sh\n"
               "for a in \"$@\"; do case \"$a\" in /dev/fd/*)\n"
               "  if [ \"$(readlink /proc/$$/fd/${a#/dev/fd/})\" = '" + bc + "' ] && [ -e '" + bin.file("trigger") +
               "' ]; then rm '" + bin.file("trigger") + "'\n"
               "    /usr/bin/age -R '" + vault.paths().store() + "/.age-recipients.meta' -o '" + during + "' '" +
               bin.file("during") + "'\n"
               "  fi;;\nesac; done\nexec /usr/bin/age \"$@\"\n")
                  .toUtf8(),
              0755);
    writeFile(store->metadataURL(EntryName("b/c")), sealed(vault, "host: read while d/e/f changes\n"));
    store->allMetadata();
    ASSERT_FALSE(QFile::exists(bin.file("trigger")));
    const auto next = store->allMetadata();
    EXPECT_EQ(next.at(EntryName("d/e/f"))["host"], "during the listing");
    EXPECT_EQ(next, onDisk(vault, *store));
}
