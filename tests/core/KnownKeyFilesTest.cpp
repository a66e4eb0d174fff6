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
        QSet<QByteArray> digests;
    };
    const Case cases[] = {
        {"missing", [] {}, {}, {}},
        {"digests and a comment", [&] { writeFile(record, "# ours\n" + one + "\n\n" + two + "\n"); }, {}, {one, two}},
        {"a line that is no digest", [&] { writeFile(record, one + "\n" + one.toUpper() + "\n"); },
         "the list of this vault's backup key files " + record + " has something other than a digest on line 2", {}},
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
            EXPECT_EQ(KnownKeyFiles::read(paths), c.digests);
            continue;
        }
        EXPECT_EQ(errorOf([&] { KnownKeyFiles::read(paths); }), c.error);
        // Adding to it fails the same way and leaves it as it was.
        const QByteArray before = QFileInfo(record).isFile() ? readFile(record) : QByteArray();
        EXPECT_EQ(errorOf([&] { KnownKeyFiles::add(paths, two); }), c.error);
        if (QFileInfo(record).isFile()) {
            EXPECT_EQ(readFile(record), before);
        }
    }
}

TEST(KnownKeyFiles, AddingKeepsWhatIsKnownAndForgetsOnlyWhatItIsTold)
{
    TempDir dir;
    const Paths paths(dir.path());
    KnownKeyFiles::add(paths, one);
    KnownKeyFiles::add(paths, one);
    EXPECT_EQ(KnownKeyFiles::read(paths), QSet<QByteArray>{one});
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(paths.knownKeyFiles()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The setup's second key file replaces its first.
    KnownKeyFiles::add(paths, two, one);
    EXPECT_EQ(KnownKeyFiles::read(paths), QSet<QByteArray>{two});
    KnownKeyFiles::add(paths, one, KnownKeyFiles::digest("never known"));
    EXPECT_EQ(KnownKeyFiles::read(paths), (QSet<QByteArray>{one, two}));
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
