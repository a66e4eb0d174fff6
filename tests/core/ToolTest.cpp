/*
 * Tests how Tool finds an executable and how it widens PATH. find walks the PATH entries from left
 * to right and skips empty entries, missing folders, files without the execute bit, and folders. A
 * name that contains a slash is checked directly as a path, relative to the current folder.
 * augmentedEnvironment appends HOME's .local/bin, /usr/local/bin, /usr/bin, /bin and the bundle's
 * own folder, in that order, each only when PATH does not already hold that exact text.
 */
#include "core/Tool.h"
#include "platform/Bundle.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sys/stat.h>

using namespace vemra;
using vemra::test::TempDir;
using vemra::test::writeFile;

TEST(Tool, FindWalksPathInOrder)
{
    TempDir a, b;
    writeFile(a.file("tool"), "#!/bin/sh\n", 0644);  // not executable: skipped
    ::mkdir(a.file("dirtool").toUtf8().constData(), 0755);  // a folder is no tool
    writeFile(b.file("tool"), "#!/bin/sh\n", 0755);
    writeFile(b.file("dirtool"), "#!/bin/sh\n", 0755);
    // The empty entries and the missing folder come before a, so find must step past them. In a,
    // "tool" lacks the execute bit and "dirtool" is a folder, so both names fall through to b.
    const Environment env {{"PATH", "::/nonexistent::" + a.path() + "::" + b.path() + ":"}};
    EXPECT_EQ(Tool::find("tool", env), b.file("tool"));
    EXPECT_EQ(Tool::find("dirtool", env), b.file("dirtool"));
    EXPECT_EQ(Tool::find("absent", env), std::nullopt);
    // An unset or empty PATH gives no default search list, so even sh is not found.
    EXPECT_EQ(Tool::find("sh", {}), std::nullopt);
    EXPECT_EQ(Tool::find("sh", {{"PATH", ""}}), std::nullopt);
}

TEST(Tool, NameWithSlashIsAPath)
{
    TempDir a;
    writeFile(a.file("tool"), "#!/bin/sh\n", 0755);
    const Environment env {{"PATH", "/usr/bin:/bin"}};
    EXPECT_EQ(Tool::find(a.file("tool"), env), a.file("tool"));
    // A path is returned as given once it is executable, with no PATH search, so an empty
    // environment still finds /bin/sh.
    EXPECT_EQ(Tool::find("/bin/sh", {}), "/bin/sh");
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(a.path());
    EXPECT_EQ(Tool::find("./tool", {}), "./tool");
    // "./sh" is looked up only in the current folder a, even though PATH holds /bin.
    EXPECT_EQ(Tool::find("./sh", env), std::nullopt);
    QDir::setCurrent(cwd);
}

TEST(Tool, AugmentedEnvironmentAppendsMissingFolders)
{
    const QString own = Bundle::executableFolder();
    ASSERT_FALSE(own.isEmpty());
    const Environment env {{"PATH", "/usr/bin:/bin:/usr/bin"}, {"HOME", "/home/u"}, {"OTHER", "kept"}};
    const Environment out = Tool::augmentedEnvironment(env);
    // Example: /usr/bin and /bin are already present, so only three folders are added. The
    // duplicate /usr/bin is kept, and no variable is added or dropped.
    EXPECT_EQ(out.value("PATH"), "/usr/bin:/bin:/usr/bin:/home/u/.local/bin:/usr/local/bin:" + own);
    EXPECT_EQ(out.value("OTHER"), "kept");
    EXPECT_EQ(out.size(), env.size());
    // A second pass adds nothing, because every candidate is now present.
    EXPECT_EQ(Tool::augmentedEnvironment(out), out);

    const Environment bare = Tool::augmentedEnvironment({{"HOME", "/h"}});
    // With no PATH, all five candidates are appended to an empty list.
    EXPECT_EQ(bare.value("PATH"), "/h/.local/bin:/usr/local/bin:/usr/bin:/bin:" + own);
    // A trailing slash is a different text: no normalisation.
    EXPECT_EQ(Tool::augmentedEnvironment({{"HOME", "/h"}, {"PATH", "/bin/"}}).value("PATH"),
              "/bin/:/h/.local/bin:/usr/local/bin:/usr/bin:/bin:" + own);
}
