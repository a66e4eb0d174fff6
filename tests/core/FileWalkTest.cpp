#include "core/FileWalk.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sys/resource.h>
#include <unistd.h>

using namespace vemra;
using test::TempDir;
using test::writeFile;

namespace {

struct Seen {
    QString relative;
    qint64 size;
    long modified;
    mode_t mode;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const FileWalk::Result& result)
{
    std::vector<Seen> out;
    for (const FileWalk::File& f : result.files) out.push_back({f.relative, f.size, f.modified.tv_nsec, f.mode});
    return out;
}

// Deep and wide at once, with links and skipped folders on the way.
void plantTree(const QString& root)
{
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 40; ++b) {
            const QString folder = root + QStringLiteral("/a%1/b%2").arg(a).arg(b);
            QDir().mkpath(folder + "/deep/deeper");
            writeFile(folder + "/x.age", QByteArray(a + b, 'x'));
            writeFile(folder + "/x.meta.age", "m");
            writeFile(folder + "/deep/deeper/y.age", "y");
        }
    QDir().mkpath(root + "/skipped/inner");
    writeFile(root + "/skipped/inner/z.age", "z");
    writeFile(root + "/top.age", "t");
    ::symlink("a0", (root + "/link-to-folder").toUtf8().constData());
    ::symlink("top.age", (root + "/link-to-file").toUtf8().constData());
}

}  // namespace

TEST(FileWalk, ThreadsFindWhatOneThreadFindsInTheSameOrder)
{
    TempDir dir;
    plantTree(dir.path());
    const auto skip = [](const QString& relative, bool) { return relative == "skipped"; };
    const auto meta = [](const char* name) { return QByteArray(name).endsWith(".meta.age"); };
    const FileWalk::Result one = FileWalk::walk(dir.path(), skip, FileWalk::Sweep::none, meta, 1);
    ASSERT_EQ(one.files.size(), 6u * 40u * 3u + 1u);
    EXPECT_TRUE(one.unreadable.empty());
    for (const int jobs : {2, 8}) {
        const FileWalk::Result many = FileWalk::walk(dir.path(), skip, FileWalk::Sweep::none, meta, jobs);
        EXPECT_EQ(seen(many), seen(one)) << jobs;
        EXPECT_TRUE(many.unreadable.empty());
    }
    // Only the files asked for are stat'ed.
    for (const FileWalk::File& f : one.files) EXPECT_EQ(f.mode != 0, f.relative.endsWith(".meta.age")) << f.relative.toStdString();
}

TEST(FileWalk, ThreadsKeepFewFoldersOpen)
{
    TempDir dir;
    for (int i = 0; i < 400; ++i) {
        QDir().mkpath(dir.path() + QStringLiteral("/f%1/g").arg(i));
        writeFile(dir.path() + QStringLiteral("/f%1/g/x.age").arg(i), "x");
    }
    rlimit saved {};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const FileWalk::Result result = FileWalk::walk(dir.path(), {}, FileWalk::Sweep::none, {}, 8);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(result.files.size(), 400u);
    EXPECT_TRUE(result.unreadable.empty()) << result.unreadable.front().message().toStdString();
}
