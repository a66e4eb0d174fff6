// A new backup key file goes to its name only as checked, never over another
// file; what a killed staging left goes with the next one.
#include "core/Bootstrap.h"
#include "core/KnownKeyFiles.h"
#include "core/VemraError.h"
#include "core/backup/StagedKeyFile.h"

#include "support/QtPrint.h"
#include "support/TempDir.h"
#include "support/TestVault.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

using namespace vemra;
using namespace vemra::test;

namespace {

// Runs f and returns the description of the VemraError it throws, or "<no error>" when it returns,
// so an unexpected success fails the string comparison instead of passing silently; any other
// exception propagates.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const VemraError& e) {
        return e.description();
    }
    return QStringLiteral("<no error>");
}

}  // namespace

TEST(StagedKeyFile, OnlyTheFileCheckedGetsItsNameAndNeverOverAnother)
{
    const TestVault vault;
    const TempDir dir;
    const Environment env = vault.environment();
    const Bootstrap bootstrap(vault.paths(), env);
    const QString recipient = keygen(dir.file("identity"));
    const QString other = keygen(dir.file("other-identity"));
    const QByteArray bytes =
        toByteArray(bootstrap.encryptWithPassphrase(toBytes(QByteArrayView(readFile(dir.file("identity")))), "the words"));
    // The digest that place compares against the staged file; a digest of other bytes is the first
    // refused case below.
    const QByteArray digest = KnownKeyFiles::digest(bytes);
    const QString destination = dir.file("vemra-backup-key.age");

    // stage writes the bytes to a hidden sibling of the destination with mode 0600, and records
    // the staged path, ending in a newline, in the file at recordPath.
    const QString staged = StagedKeyFile::stage(vault.paths(), destination, bytes);
    EXPECT_TRUE(QFileInfo(staged).fileName().startsWith(".vemra-backup-key.age."));
    EXPECT_EQ(QFileInfo(staged).path(), dir.path());
    EXPECT_EQ(readFile(staged), bytes);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(staged).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(readFile(StagedKeyFile::recordPath(vault.paths())), staged.toUtf8() + "\n");

    // A file already under the name that the last refused case asks for, which place must leave
    // untouched.
    writeFile(dir.file("taken.age"), "someone's");
    const struct {
        const char* what;
        QByteArray digest;
        QString passphrase, recipient, destination, why;
    } refused[] = {
        {"other bytes", KnownKeyFiles::digest("other"), "the words", recipient, destination,
         "the file written for it changed before it got its name"},
        {"wrong passphrase", digest, "not the words", recipient, destination, "it does not open with the new passphrase to the new key"},
        {"another key", digest, "the words", other, destination, "it does not open with the new passphrase to the new key"},
        {"a name taken", digest, "the words", recipient, dir.file("taken.age"), "File exists"},
    };
    // Each case changes one argument of the successful call further down; after every refusal the
    // staged file still holds its bytes, so it stays there for another try.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(errorOf([&] { StagedKeyFile::place(staged, c.destination, c.digest, c.passphrase, c.recipient, vault.paths(), env); }),
                  QStringLiteral("cannot save the new key file as %1: %2").arg(c.destination, c.why));
        EXPECT_EQ(readFile(staged), bytes);
    }
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_EQ(readFile(dir.file("taken.age")), "someone's");

    // With every argument matching, the staged file takes the destination name, and both it and
    // the record are gone.
    StagedKeyFile::place(staged, destination, digest, "the words", recipient, vault.paths(), env);
    EXPECT_EQ(readFile(destination), bytes);
    EXPECT_FALSE(QFileInfo::exists(staged));
    EXPECT_FALSE(QFileInfo::exists(StagedKeyFile::recordPath(vault.paths())));

    // A staging killed before its file got its name: the next one takes that
    // file away, and nothing else of a like name.
    const QString left = StagedKeyFile::stage(vault.paths(), dir.file("second.age"), bytes);
    // Look-alikes of a staged name for second.age, none of them the file the record names.
    const QStringList theirs{".second.age.0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0.tmp", ".second.age.tmp", "second.age.tmp"};
    for (const QString& name : theirs) writeFile(dir.file(name), "theirs");
    // Staging again removes left, the file the record named, and records its own.
    const QString next = StagedKeyFile::stage(vault.paths(), dir.file("third.age"), bytes);
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_EQ(readFile(next), bytes);
    for (const QString& name : theirs) EXPECT_EQ(readFile(dir.file(name)), "theirs") << name.toStdString();
    // sweep removes the recorded staged file and the record, and leaves the placed destination
    // alone.
    StagedKeyFile::sweep(vault.paths());
    EXPECT_FALSE(QFileInfo::exists(next));
    EXPECT_FALSE(QFileInfo::exists(StagedKeyFile::recordPath(vault.paths())));
    EXPECT_EQ(readFile(destination), bytes);
}
