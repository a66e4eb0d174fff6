#include "core/FileIO.h"
#include "core/FileWalk.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <csignal>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vemra;
using test::TempDir;
using test::writeFile;

const QString uuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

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
    const FileWalk::Result one = FileWalk::walk(dir.path(), skip, {}, meta, 1);
    ASSERT_EQ(one.files.size(), 6u * 40u * 3u + 1u);
    EXPECT_TRUE(one.unreadable.empty());
    for (const int jobs : {2, 8}) {
        const FileWalk::Result many = FileWalk::walk(dir.path(), skip, {}, meta, jobs);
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
    const FileWalk::Result result = FileWalk::walk(dir.path(), {}, {}, {}, 8);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(result.files.size(), 400u);
    EXPECT_TRUE(result.unreadable.empty()) << result.unreadable.front().message().toStdString();
}

// A killed writer's temporary file goes at the next sweep however young; a
// live writer's, under its flock, stays and is not listed. Only the forms the
// caller names as its writers' in each folder are taken: any other name of
// that shape is listed like any file and stays, as do a link or a pipe with
// such a name, and the temporary file of another file than the one named.
TEST(FileWalk, SweepsWhatKilledWritersLeftAndNothingElse)
{
    TempDir dir;
    const auto exists = [&](const QString& name) { return QFileInfo::exists(dir.file(name)) || QFileInfo(dir.file(name)).isSymLink(); };
    // Past what a temporary file's name holds whole: it is named after the
    // name's end, cut between characters.
    const QString longName = QString(120, QChar(0xE9)) + ".age";
    ASSERT_EQ(FileIO::temporaryStem(longName), QString(104, QChar(0xE9)) + ".age");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        FileIO::TempFile temp(dir.file("entry.age"));
        FileIO::TempFile longTemp(dir.file(longName));
        temp.write("part");
        const char c = 1;
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    const QStringList live = QDir(dir.path()).entryList(
        {".entry.age.*.tmp", ".*" + QString(104, QChar(0xE9)) + ".age.*.tmp"}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(live.size(), 2);

    // The forms of this walk's writers: an age file's, at the top.
    const FileWalk::Sweep ours = [](const QString& folder, const QString& stem) {
        return folder.isEmpty() && stem.endsWith(".age");
    };
    QDir().mkpath(dir.file("sub"));
    const QStringList killed{".a.age." + uuid + ".tmp", FileIO::temporaryName("b.age")};
    const QStringList others{".a.age." + uuid + ".tmp.keep", "a.age." + uuid + ".tmp", ".a.age.0F1E2D3C.tmp", "target",
                             ".b.age." + uuid.toLower() + ".TMP",
                             ".notes." + uuid + ".tmp", "." + uuid + ".tmp", ".a.age.x." + uuid + ".tmp",
                             "sub/.a.age." + uuid + ".tmp"};
    for (const QString& name : killed + others) writeFile(dir.file(name), "part");
    ASSERT_EQ(::symlink("target", dir.file(".link.age." + uuid + ".tmp").toUtf8().constData()), 0);
    ASSERT_EQ(::mkfifo(dir.file(".pipe.age." + uuid + ".tmp").toUtf8().constData(), 0600), 0);
    const QStringList kept = others + QStringList{".link.age." + uuid + ".tmp", ".pipe.age." + uuid + ".tmp"};

    for (const int jobs : {1, 4}) {
        const FileWalk::Result walked = FileWalk::walk(dir.path(), {}, ours, {}, jobs);
        QStringList listed;
        for (const FileWalk::File& f : walked.files) listed << f.relative;
        listed.sort();
        QStringList regular = others;
        regular.sort();
        EXPECT_EQ(listed, regular);
        for (const QString& name : killed) EXPECT_FALSE(exists(name)) << name.toStdString();
        for (const QString& name : kept + live) EXPECT_TRUE(exists(name)) << name.toStdString();
    }

    // Killed, its writer leaves them: they go, young as they are; the
    // temporary file of another name stays.
    ::kill(writer, SIGKILL);
    ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);
    const QString another = ".entry.age.x." + uuid + ".tmp";
    writeFile(dir.file(another), "part");
    FileWalk::sweepLeftoversOf(dir.path(), "entry.age");
    FileWalk::sweepLeftoversOf(dir.path(), longName);
    for (const QString& name : live) EXPECT_FALSE(exists(name)) << name.toStdString();
    for (const QString& name : kept + QStringList{another}) EXPECT_TRUE(exists(name)) << name.toStdString();
}

// A name our writers give (FileIO::temporaryName) is swept, by a walk and
// beside a file; the same name in another case, with another end or of
// another stem is the user's and stays.
TEST(FileWalk, TakesOnlyTheNamesItsWritersGive)
{
    const QString longName = QString(120, QChar(0xE9)) + ".age";
    const QString own = FileIO::temporaryName("entry.age");
    const QString id = own.mid(own.size() - 40, 36);
    const QString lettered = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    const struct {
        const char* label;
        QString name;
        bool swept;
    } names[]{
        {"the writer's", own, true},
        {"the writer's for a long name", FileIO::temporaryName(longName), true},
        {"the writer's form", ".entry.age." + lettered + ".tmp", true},
        {"a lower-case UUID", ".entry.age." + lettered.toLower() + ".tmp", false},
        {"a UUID in mixed case", ".entry.age.0f1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.tmp", false},
        {"an upper-case end", own.chopped(4) + ".TMP", false},
        {"an end in mixed case", own.chopped(4) + ".Tmp", false},
        {"more after the end", own + ".keep", false},
        {"no dot first", own.mid(1), false},
        {"a UUID in braces", ".entry.age.{" + id + "}.tmp", false},
        {"a UUID without dashes", ".entry.age." + QString(id).remove('-') + ".tmp", false},
        {"not hexadecimal", ".entry.age." + QString(lettered).replace('F', 'G') + ".tmp", false},
        {"no stem", "." + id + ".tmp", false},
        {"the user's notes", ".notes." + id + ".tmp", false},
        {"another file's", FileIO::temporaryName("entry.age.bak"), false},
    };
    const QSet<QString> stems{FileIO::temporaryStem("entry.age"), FileIO::temporaryStem(longName)};
    const FileWalk::Sweep ours = [&](const QString& folder, const QString& stem) {
        return folder.isEmpty() && stems.contains(stem);
    };
    // What a walk lists; nothing beside a file.
    const std::pair<const char*, std::function<std::optional<QStringList>(const QString&)>> sweeps[]{
        {"a walk",
         [&](const QString& top) {
             QStringList listed;
             for (const FileWalk::File& f : FileWalk::walk(top, {}, ours).files) listed << f.relative;
             return std::optional(listed);
         }},
        {"beside a file",
         [&](const QString& top) {
             for (const QString& name : {QString("entry.age"), longName}) FileWalk::sweepLeftoversOf(top, name);
             return std::optional<QStringList>();
         }},
    };
    for (const auto& [how, sweep] : sweeps) {
        SCOPED_TRACE(how);
        TempDir dir;
        for (const auto& n : names) writeFile(dir.file(n.name), "part");
        const std::optional<QStringList> listed = sweep(dir.path());
        for (const auto& n : names) {
            EXPECT_EQ(QFileInfo::exists(dir.file(n.name)), !n.swept) << n.label;
            if (listed) {
                EXPECT_EQ(listed->contains(n.name), !n.swept) << n.label;
            }
        }
    }
}

// Where no lock can be tried, here a file the sweep may not open, a
// temporary file goes only once it is over an hour old.
TEST(FileWalk, WhereNoLockTellsOnlyOldTemporaryFilesGo)
{
    if (::geteuid() != 0) GTEST_SKIP() << "sweeps as another user, which takes root";
    TempDir dir;
    const QString folder = dir.file("folder");
    ASSERT_EQ(::chmod(dir.path().toUtf8().constData(), 0711), 0);
    ASSERT_EQ(::mkdir(folder.toUtf8().constData(), 0700), 0);
    ASSERT_EQ(::chown(folder.toUtf8().constData(), 65534, 65534), 0);
    const QString young = folder + "/.young." + uuid + ".tmp";
    const QString old = folder + "/.old." + uuid + ".tmp";
    for (const QString& file : {young, old}) writeFile(file, "part", 0);
    const timespec twoHoursAgo[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 7200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, old.toUtf8().constData(), twoHoursAgo, 0), 0);

    const pid_t sweeper = ::fork();
    ASSERT_GE(sweeper, 0);
    if (sweeper == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        FileWalk::walk(folder, {}, [](const QString&, const QString&) { return true; });
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(sweeper, &status, 0), sweeper);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(QFileInfo::exists(young));
    EXPECT_FALSE(QFileInfo::exists(old));
}
