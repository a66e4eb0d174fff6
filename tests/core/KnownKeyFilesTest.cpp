// The record of the backup key files known as a vault's own.
#include "core/KnownKeyFiles.h"
#include "core/VemraError.h"

#include "support/QtPrint.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vemra;
using namespace vemra::test;

namespace {

QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const VemraError& e) {
        return e.text();
    }
    return QStringLiteral("<no error>");
}

const QByteArray one = KnownKeyFiles::digest("one key file");
const QByteArray two = KnownKeyFiles::digest("another key file");
const QString key1 = QStringLiteral("age1ql3z7hjy54pw3hyww5ayyfg7zqgvc7w3j2elw8zmrj2kg5sfn9aqmcac8p");
const QString key2 = QStringLiteral("age1lggyhqrw2nlhcxprm67z43rta597azn8gknawjehu9d9dl0jq3yqqvfafg");

}  // namespace

// A record that cannot be read counts nothing: it is reported, never taken
// for an empty one, and never written over.
TEST(KnownKeyFiles, ARecordIsReadWholeOrReported)
{
    TempDir dir;
    const Paths paths(dir.path());
    const QString record = paths.knownKeyFiles();
    EXPECT_EQ(KnownKeyFiles::digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    struct Case {
        const char* what;
        std::function<void()> make;
        QString error;  // empty: read
        KnownKeyFiles::Record entries;
    };
    const Case cases[] = {
        {"missing", [] {}, {}, {}},
        {"digests with their recipients, and a comment",
         [&] { writeFile(record, "# ours\n" + one + ' ' + key1.toLatin1() + "\n\n" + two + ' ' + key2.toLatin1() + "\n"); },
         {},
         {{one, key1}, {two, key2}}},
        // Written before recipients were: known by digest, its key unknown.
        {"digests alone", [&] { writeFile(record, one + "\n" + two + ' ' + key2.toLatin1() + "\n"); }, {}, {{one, {}}, {two, key2}}},
        {"a line that is no digest", [&] { writeFile(record, one + "\n" + one.toUpper() + "\n"); },
         "the list of this vault's backup key files " + record + " has something other than a digest on line 2", {}},
        {"a recipient that is none", [&] { writeFile(record, one + " AGE1X\n"); },
         "the list of this vault's backup key files " + record + " has something other than a recipient on line 1", {}},
        {"a digest with a space and nothing after", [&] { writeFile(record, one + " \n"); },
         "the list of this vault's backup key files " + record + " has something other than a recipient on line 1", {}},
        {"a folder", [&] { QDir().mkpath(record); }, "the list of this vault's backup key files " + record + " is a folder", {}},
        {"a link", [&] { writeFile(dir.file("elsewhere"), one + "\n"); QFile::link(dir.file("elsewhere"), record); },
         "the list of this vault's backup key files " + record + " is a symbolic link, not a regular file", {}},
        {"too large", [&] { writeFile(record, QByteArray(KnownKeyFiles::maxRecordSize + 1, '#')); },
         QStringLiteral("the list of this vault's backup key files %1 is %2 bytes, too large to be one")
             .arg(record)
             .arg(KnownKeyFiles::maxRecordSize + 1),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(record);
        QDir(record).removeRecursively();
        c.make();
        if (c.error.isEmpty()) {
            EXPECT_EQ(KnownKeyFiles::read(paths), c.entries);
            continue;
        }
        EXPECT_EQ(errorOf([&] { KnownKeyFiles::read(paths); }), c.error);
        // Adding to it fails the same way and leaves it as it was.
        const QByteArray before = QFileInfo(record).isFile() ? readFile(record) : QByteArray();
        EXPECT_EQ(errorOf([&] { KnownKeyFiles::add(paths, two, key2); }), c.error);
        if (QFileInfo(record).isFile()) {
            EXPECT_EQ(readFile(record), before);
        }
    }
}

TEST(KnownKeyFiles, AddingKeepsWhatIsKnownAndForgetsOnlyWhatItIsTold)
{
    TempDir dir;
    const Paths paths(dir.path());
    KnownKeyFiles::add(paths, one, key1);
    KnownKeyFiles::add(paths, one, key1);
    EXPECT_EQ(KnownKeyFiles::read(paths), (KnownKeyFiles::Record{{one, key1}}));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(paths.knownKeyFiles()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The setup's second key file replaces its first.
    KnownKeyFiles::add(paths, two, key2, one);
    EXPECT_EQ(KnownKeyFiles::read(paths), (KnownKeyFiles::Record{{two, key2}}));
    KnownKeyFiles::add(paths, one, key1, KnownKeyFiles::digest("never known"));
    EXPECT_EQ(KnownKeyFiles::read(paths), (KnownKeyFiles::Record{{one, key1}, {two, key2}}));
    // A line of an earlier version, a digest alone, gets its recipient once
    // its file opens here; the other lines stay as they were.
    const QByteArray three = KnownKeyFiles::digest("a third file");
    writeFile(paths.knownKeyFiles(), readFile(paths.knownKeyFiles()) + three + "\n");
    EXPECT_EQ(KnownKeyFiles::read(paths), (KnownKeyFiles::Record{{one, key1}, {two, key2}, {three, {}}}));
    KnownKeyFiles::add(paths, three, key2);
    EXPECT_EQ(KnownKeyFiles::read(paths), (KnownKeyFiles::Record{{one, key1}, {two, key2}, {three, key2}}));
    // No temporary file stays beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"backup-key-files"});
}

// Only a small regular file is a key file; the user's choice of a link is
// followed, a link found beside the copy is not.
TEST(KnownKeyFiles, OnlyASmallRegularFileIsAKeyFile)
{
    TempDir dir;
    const QString key = dir.file("key.age"), link = dir.file("link.age"), big = dir.file("archive.age");
    writeFile(key, "one key file");
    ASSERT_TRUE(QFile::link(key, link));
    writeFile(big, QByteArray(KnownKeyFiles::maxKeyFileSize + 1, 'x'));
    QDir().mkpath(dir.file("folder.age"));

    EXPECT_EQ(KnownKeyFiles::digestOf(key), one);
    EXPECT_EQ(KnownKeyFiles::digestOf(link), std::nullopt);
    EXPECT_EQ(KnownKeyFiles::digestOf(big), std::nullopt);
    EXPECT_EQ(KnownKeyFiles::digestOf(dir.file("folder.age")), std::nullopt);
    EXPECT_EQ(KnownKeyFiles::digestOf(dir.file("missing.age")), std::nullopt);

    EXPECT_EQ(KnownKeyFiles::readKeyFile(link), "one key file");
    EXPECT_EQ(errorOf([&] { KnownKeyFiles::readKeyFile(big); }),
              QStringLiteral("%1 is %2 bytes, too large for a backup key file (a few hundred bytes)")
                  .arg(big)
                  .arg(KnownKeyFiles::maxKeyFileSize + 1));
    EXPECT_EQ(errorOf([&] { KnownKeyFiles::readKeyFile(dir.file("folder.age")); }),
              dir.file("folder.age") + " is a folder, not a backup key file");
    EXPECT_EQ(errorOf([&] { KnownKeyFiles::readKeyFile(dir.file("missing.age")); }),
              "cannot read " + dir.file("missing.age") + ": No such file or directory");
}

// A key file is an age file under a passphrase, plain or armoured; told by
// its header before age runs.
TEST(KnownKeyFiles, OnlyAnAgeFileUnderAPassphraseCanBeAKeyFile)
{
    const QByteArray scrypt = "age-encryption.org/v1\n-> scrypt c2FsdHNhbHRzYWx0c2FsdA 18\nYm9keQ\n--- bWFj\n\x01\x02";
    const QByteArray keys = "age-encryption.org/v1\n-> X25519 c29tZQ\nYm9keQ\n-> X25519 b3RoZXI\nYm9keQ\n--- bWFj\n\x01\x02";
    const auto armoured = [](const QByteArray& bytes) {
        return "-----BEGIN AGE ENCRYPTED FILE-----\n" + bytes.toBase64() + "\n-----END AGE ENCRYPTED FILE-----\n";
    };
    const QString toKeys = QStringLiteral("it is encrypted to a key, not protected by a passphrase");
    const QString notAge = QStringLiteral("it is not an age file");
    const std::pair<QByteArray, std::optional<QString>> cases[] = {
        {scrypt, std::nullopt},
        {armoured(scrypt), std::nullopt},
        {keys, toKeys},
        {armoured(keys), toKeys},
        // A stanza named after the header's end is no stanza.
        {"age-encryption.org/v1\n--- bWFj\n-> scrypt c2FsdA 18\n", toKeys},
        {"-----BEGIN AGE ENCRYPTED FILE-----\n" + scrypt.toBase64() + "\n", notAge},
        {"a shopping list\n", notAge},
        {"", notAge},
    };
    for (const auto& [bytes, problem] : cases) EXPECT_EQ(KnownKeyFiles::notAKeyFile(bytes), problem) << bytes.toStdString();
}
