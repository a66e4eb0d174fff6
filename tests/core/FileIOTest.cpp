/*
 * Checks the file helpers: replaceFile and createFile write through a temporary file that never
 * stays behind, renameNoReplace and createFile refuse a name that is taken, makeFolders creates
 * each missing level with mode 0700, and replaceFileIf calls its check only after the new text is
 * staged. Each failure shows up as a std::system_error, and its errno is what the tests compare.
 */
#include "core/FileIO.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using namespace vemra;
using test::readFile;
using test::TempDir;
using test::writeFile;

namespace {

// Permission bits only; if stat fails, the zeroed struct gives 0.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(path.toUtf8().constData(), &st);
    return st.st_mode & 07777;
}

// Returns the errno of a std::system_error, or 0 when f does not throw; any other exception goes
// on up to the test.
int errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::system_error& e) {
        return e.code().value();
    }
    return 0;
}

}  // namespace

TEST(FileIO, ReplaceAndCreateLeaveNoTemporaryBehind)
{
    TempDir dir;
    const QString f = dir.file("f");
    FileIO::replaceFile(f, "one");
    FileIO::replaceFile(f, "two", 0644);
    EXPECT_EQ(readFile(f), "two");
    EXPECT_EQ(modeOf(f), 0644u);

    EXPECT_EQ(errorOf([&] { FileIO::createFile(f, "three"); }), EEXIST);
    EXPECT_EQ(readFile(f), "two");
    FileIO::createFile(dir.file("g"), "new");
    // With no mode given, a new file is made with 0600.
    EXPECT_EQ(modeOf(dir.file("g")), 0600u);

    EXPECT_EQ(errorOf([&] { FileIO::replaceFile(dir.file("missing/f"), "x"); }), ENOENT);
    // Hidden entries are listed as well so that a leftover temporary file would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({"f", "g"}));
}

TEST(FileIO, RenameNoReplaceAndFolders)
{
    TempDir dir;
    writeFile(dir.file("a"), "a");
    writeFile(dir.file("b"), "b");
    EXPECT_EQ(errorOf([&] { FileIO::renameNoReplace(dir.file("a"), dir.file("b")); }), EEXIST);
    EXPECT_EQ(readFile(dir.file("b")), "b");
    FileIO::renameNoReplace(dir.file("a"), dir.file("c"));
    EXPECT_EQ(readFile(dir.file("c")), "a");

    FileIO::makeFolders(dir.file("x/y/z"));
    EXPECT_EQ(modeOf(dir.file("x")), 0700u);
    EXPECT_EQ(modeOf(dir.file("x/y/z")), 0700u);
    // Here c is a plain file, so making c/d under it fails with ENOTDIR.
    EXPECT_EQ(errorOf([&] { FileIO::makeFolders(dir.file("c/d")); }), ENOTDIR);
    EXPECT_EQ(FileIO::parentFolder("/a/b"), "/a");
    EXPECT_EQ(FileIO::parentFolder("/a"), "/");
}

// The look comes once the new text is written and flushed, just before the
// rename, and a false answer or a name taken after it leaves the file as it
// is, with no temporary behind.
TEST(FileIO, ReplaceIfActsOnlyOnWhatItJustLookedAt)
{
    TempDir dir;
    const QString f = dir.file("f");
    const auto names = [&] { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };
    writeFile(f, "theirs");
    QByteArray staged;
    const auto look = [&](bool answer, const std::function<void()>& meanwhile = {}) {
        // answer and meanwhile are captured by value because the check is called after look has
        // returned; staged is filled from whatever file other than f is in the folder at that
        // moment, which is the staged temporary file.
        return [&, answer, meanwhile] {
            for (const QString& name : names())
                if (name != "f") staged = readFile(dir.file(name));
            if (meanwhile) meanwhile();
            return answer;
        };
    };

    EXPECT_FALSE(FileIO::replaceFileIf(f, "ours", 0600, look(false), false));
    EXPECT_EQ(staged, "ours");
    EXPECT_EQ(readFile(f), "theirs");
    EXPECT_EQ(names(), QStringList{"f"});

    EXPECT_TRUE(FileIO::replaceFileIf(f, "ours", 0600, look(true), false));
    EXPECT_EQ(readFile(f), "ours");
    EXPECT_EQ(modeOf(f), 0600u);

    // Where nothing was: a file put there after the look stays.
    const QString g = dir.file("g");
    // With the last argument true, as for g, which did not exist, a file put there after the look
    // makes the call return false and leaves that file as it is.
    EXPECT_FALSE(FileIO::replaceFileIf(g, "ours", 0600, look(true, [&] { writeFile(g, "theirs"); }), true));
    EXPECT_EQ(readFile(g), "theirs");
    QFile::remove(g);
    EXPECT_TRUE(FileIO::replaceFileIf(g, "ours", 0600, look(true), true));
    EXPECT_EQ(readFile(g), "ours");
    EXPECT_EQ(names(), (QStringList{"f", "g"}));
}
