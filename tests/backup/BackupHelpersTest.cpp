#include "core/VemraError.h"
#include "core/backup/Parallel.h"
#include "core/backup/PrivateFolder.h"
#include "support/Errors.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace vemra;
using test::TempDir;

TEST(PrivateFolder, LiesUnderTmpdirElseTheRuntimeFolderAndGoesAwayWithItsFiles)
{
    TempDir tmp, runtime;
    struct Case {
        const char* name;
        Environment env;
        QString parent;
    };
    const Case cases[] = {
        {"TMPDIR", {{"TMPDIR", tmp.path()}, {"XDG_RUNTIME_DIR", runtime.path()}}, tmp.path()},
        {"runtime folder", {{"XDG_RUNTIME_DIR", runtime.path()}}, runtime.path()},
        {"neither", {{"XDG_RUNTIME_DIR", "/nonexistent"}}, "/tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString path, file;
        {
            const PrivateFolder folder(c.env, "vemra-restore");
            path = folder.path();
            EXPECT_EQ(QFileInfo(path).path(), c.parent);
            EXPECT_TRUE(QFileInfo(path).fileName().startsWith("vemra-restore."));
            file = folder.write("backup-identity", toBytes(QByteArrayView("AGE-SECRET-KEY-1X")));
            struct stat st {};
            ::stat(path.toUtf8().constData(), &st);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            ::stat(file.toUtf8().constData(), &st);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    EXPECT_EQ(test::vemraErrorOf([] { PrivateFolder({{"TMPDIR", "/nonexistent/x"}}, "vemra-rotate"); }).description(),
              "cannot create a temporary directory");
}

TEST(PrivateFolder, RemovesWhatAKilledRunLeftButNotAFolderInUse)
{
    TempDir tmp;
    const Environment env{{"TMPDIR", tmp.path()}};
    const QStringList others{"vemra-restore.Ab12Cd", "vemra-rotate.Ab12Cdx", "other.Ab12Cd"};
    for (const QString& name : QStringList{"vemra-rotate.Ab12Cd"} + others) {
        ASSERT_TRUE(QDir(tmp.path()).mkdir(name));
        test::writeFile(tmp.file(name + "/old-identity"), "AGE-SECRET-KEY-1X", 0600);
    }
    const PrivateFolder live(env, "vemra-rotate");
    EXPECT_FALSE(QFileInfo::exists(tmp.file("vemra-rotate.Ab12Cd")));
    for (const QString& name : others) EXPECT_TRUE(QFileInfo::exists(tmp.file(name + "/old-identity"))) << name.toStdString();

    const QString file = live.write("old-identity", toBytes(QByteArrayView("AGE-SECRET-KEY-1X")));
    {
        const PrivateFolder second(env, "vemra-rotate");
        EXPECT_NE(second.path(), live.path());
    }
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST(Parallel, ProgressAndTheReportedFailureDoNotDependOnTheThreadCount)
{
    for (int jobs : {1, 2, 8}) {
        SCOPED_TRACE(jobs);
        std::vector<int> finished;
        std::atomic<int> ran{0};
        const std::thread::id caller = std::this_thread::get_id();
        Parallel::forEach(
            50, jobs, [&](int) { ++ran; },
            [&](int k) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                finished.push_back(k);
            });
        std::vector<int> expected(50);
        for (int i = 0; i < 50; ++i) expected[size_t(i)] = i + 1;
        EXPECT_EQ(finished, expected);
        EXPECT_EQ(ran, 50);

        // Two failures: the lower index is the one reported, and progress stops
        // before it, as with one thread.
        finished.clear();
        try {
            Parallel::forEach(
                50, jobs,
                [&](int i) {
                    if (i == 30 || i == 20) throw std::runtime_error(std::to_string(i));
                },
                [&](int k) { finished.push_back(k); });
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "20");
        }
        EXPECT_EQ(finished.size(), 20u);
        EXPECT_EQ(finished.back(), 20);
    }
}
