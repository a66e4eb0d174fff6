// Moving a checked file to the desktop's Trash: only the file checked moves,
// with its info file, into a trash made where it belongs.
#include "core/Trash.h"
#include "core/VemraError.h"

#include "support/QtPrint.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vemra;
using namespace vemra::test;

namespace {

QByteArray sha256(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

// Returns the description of the VemraError that f throws, or "<no error>" when f returns
// normally. Exceptions of other types pass through.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const VemraError& e) {
        return e.description();
    }
    return QStringLiteral("<no error>");
}

// lstat reports on the path itself, so a symbolic link's own mode is read and its target is not
// followed. st starts zeroed, so a failed lstat yields 0.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// Lists every entry, hidden and system ones included, sorted by name. A folder that does not exist
// gives an empty list.
QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

TEST(Trash, MovesTheFileWithItsInfoFile)
{
    const TempDir dir;
    const QString trash = dir.file("data/Trash");
    // Setting XDG_DATA_HOME puts the trash at data/Trash instead of under HOME.
    const Environment env{{"HOME", dir.file("home")}, {"XDG_DATA_HOME", dir.file("data")}};
    QDir().mkpath(dir.file("keys"));
    // The spaces and the non-ASCII letter test two things: the name is kept as is in files/ and
    // percent-encoded in the info file.
    const QString file = dir.file("keys/vemra backup-key é.age");
    writeFile(file, "key one");

    const QString moved = Trash::move(file, sha256("key one"), env);
    EXPECT_EQ(moved, trash + "/files/vemra backup-key é.age");
    EXPECT_EQ(readFile(moved), "key one");
    EXPECT_FALSE(QFileInfo::exists(file));
    for (const QString& folder : {trash, trash + "/files", trash + "/info"}) EXPECT_EQ(modeOf(folder), 0700u);

    // The path URL-escaped, the time in local time to the second.
    const QStringList info = QString::fromUtf8(readFile(trash + "/info/vemra backup-key é.age.trashinfo")).split('\n');
    // Three lines each end with a newline, so the split leaves an empty fourth item.
    ASSERT_EQ(info.size(), 4);
    EXPECT_EQ(info[0], "[Trash Info]");
    EXPECT_EQ(info[1], "Path=" + QUrl::toPercentEncoding(file, "/"));
    EXPECT_TRUE(info[1].endsWith("/keys/vemra%20backup-key%20%C3%A9.age"));
    // mid(13) skips the 13 characters of "DeletionDate=". The stamp has no zone and must parse as
    // local time within an hour of now.
    const QDateTime when = QDateTime::fromString(info[2].mid(13), "yyyy-MM-ddTHH:mm:ss");
    EXPECT_TRUE(info[2].startsWith("DeletionDate=")) << info[2].toStdString();
    EXPECT_TRUE(when.isValid());
    EXPECT_LE(std::abs(when.secsTo(QDateTime::currentDateTime())), 3600);
    EXPECT_EQ(info[3], "");

    // A name taken in "files/" or "info/" is not reused.
    writeFile(trash + "/files/key.age", "someone's");
    writeFile(trash + "/info/key 2.age.trashinfo", "someone's");
    writeFile(dir.file("keys/key.age"), "key two");
    // Example: "key.age" is taken in files/ and "key 2.age" is taken in info/. The first name free
    // in both folders is "key 3.age". Neither existing file is changed.
    EXPECT_EQ(Trash::move(dir.file("keys/key.age"), sha256("key two"), env), trash + "/files/key 3.age");
    EXPECT_EQ(readFile(trash + "/files/key.age"), "someone's");
    EXPECT_EQ(readFile(trash + "/info/key 2.age.trashinfo"), "someone's");
    EXPECT_FALSE(QFileInfo::exists(trash + "/info/key.age.trashinfo"));
    EXPECT_TRUE(readFile(trash + "/info/key 3.age.trashinfo").contains("/keys/key.age\n"));
}

// With no data folder the trash is made where it belongs, 0700 from HOME
// down, never as "files/" and "info/" in the current folder; without a
// home there is no trash to use.
TEST(Trash, MakesTheHomeTrashWhereItBelongs)
{
    const TempDir dir;
    QDir().mkpath(dir.file("home"));
    QDir().mkpath(dir.file("cwd"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.file("cwd")));
    writeFile(dir.file("key.age"), "key");
    // The first round has no XDG_DATA_HOME and the second has a relative one, which is ignored.
    // Both rounds must give the trash under HOME/.local/share.
    for (const Environment& env : {Environment{{"HOME", dir.file("home")}},
                                   Environment{{"HOME", dir.file("home")}, {"XDG_DATA_HOME", "relative/data"}}}) {
        const QString moved = Trash::move(dir.file("key.age"), sha256("key"), env);
        EXPECT_EQ(moved, dir.file("home/.local/share/Trash/files/key.age"));
        EXPECT_EQ(readFile(moved), "key");
        for (const QString& folder : {".local", ".local/share", ".local/share/Trash", ".local/share/Trash/info"})
            EXPECT_EQ(modeOf(dir.file("home/" + folder)), 0700u) << folder.toStdString();
        // Removing .local makes the next round create the folders again. The key file is rewritten
        // because the move took it.
        QDir(dir.file("home/.local")).removeRecursively();
        writeFile(dir.file("key.age"), "key");
    }
    // A relative HOME counts as none. The move fails, the file stays, and the test's own current
    // folder stays empty.
    EXPECT_EQ(errorOf([&] { Trash::move(dir.file("key.age"), sha256("key"), Environment{{"HOME", "relative"}}); }),
              "cannot move " + dir.file("key.age") + " to the Trash: no home folder is set");
    EXPECT_EQ(readFile(dir.file("key.age")), "key");
    EXPECT_EQ(namesIn(dir.file("cwd")), QStringList());
    QDir::setCurrent(before);
}

// Anything but the file checked stays where it is, and says why.
TEST(Trash, MovesNothingButTheFileChecked)
{
    const TempDir dir;
    const Environment env{{"HOME", dir.file("home")}};
    QDir().mkpath(dir.file("home"));
    writeFile(dir.file("target"), "key");
    // The link points at a regular file whose content matches the checked digest, so only the
    // symbolic-link check can refuse it.
    ASSERT_EQ(::symlink(QFile::encodeName(dir.file("target")).constData(), QFile::encodeName(dir.file("link.age")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file("fifo.age")).constData(), 0600), 0);
    QDir().mkpath(dir.file("folder.age"));
    writeFile(dir.file("changed.age"), "changed since");

    const struct {
        const char* name;
        QString why;
    } cases[] = {
        {"changed.age", "it changed since it was checked"},
        {"link.age", "it is a symbolic link"},
        {"fifo.age", "it is not a regular file"},
        {"folder.age", "it is not a regular file"},
        {"missing.age", "No such file or directory"},
    };
    for (const auto& c : cases) {
        const QString path = dir.file(c.name);
        // Every refusal shares the same prefix. A missing file reports the system's error text as
        // the reason.
        EXPECT_EQ(errorOf([&] { Trash::move(path, sha256("key"), env); }), "cannot move " + path + " to the Trash: " + c.why);
    }
    // None of the refused entries was moved or changed, and the link still points at its target.
    EXPECT_EQ(readFile(dir.file("changed.age")), "changed since");
    EXPECT_EQ(QFileInfo(dir.file("link.age")).symLinkTarget(), dir.file("target"));
    EXPECT_EQ(readFile(dir.file("target")), "key");
    EXPECT_FALSE(QFileInfo::exists(dir.file("home/.local/share/Trash/files/changed.age")));
}

// Another file swapped in at the name, over and over, while the checked one
// moves: it may be moved for a moment, but it is always put back, and only
// the checked file ever stays in the Trash.
TEST(Trash, AFileSwappedInIsNeverLeftInTheTrash)
{
    const TempDir dir;
    const Environment env{{"HOME", dir.file("home")}};
    QDir().mkpath(dir.file("home"));
    const QString trash = dir.file("home/.local/share/Trash");
    const QString name = dir.file("key.age"), other = dir.file("other.age");
    const QByteArray key = "the key checked", swapped = "a file swapped in";
    int moved = 0, refused = 0, putBack = 0;
    // Each of 300 rounds runs a thread that swaps key.age and other.age atomically with
    // RENAME_EXCHANGE. The content at the name keeps changing while the move runs.
    for (int round = 0; round < 300; ++round) {
        writeFile(name, key);
        writeFile(other, swapped);
        std::atomic<bool> stop = false;
        std::thread swapper([&] {
            while (!stop)
                ::renameat2(AT_FDCWD, QFile::encodeName(name).constData(), AT_FDCWD, QFile::encodeName(other).constData(),
                            RENAME_EXCHANGE);
        });
        QString error;
        try {
            // A move either succeeds with the checked key in the trash or throws. Refusals that
            // end in "that file was put back" are counted separately.
            const QString there = Trash::move(name, sha256(key), env);
            EXPECT_EQ(readFile(there), key);
            ++moved;
        } catch (const VemraError& e) {
            error = e.description();
            ++refused;
            putBack += error.endsWith("that file was put back");
        }
        stop = true;
        swapper.join();
        SCOPED_TRACE(QStringLiteral("round %1: %2").arg(round).arg(error).toStdString());
        // The swapped file lies at one of its two names, never in the Trash.
        const QStringList trashed = namesIn(trash + "/files");
        // The trash is not emptied between rounds, so files/ and info/ hold exactly one entry per
        // successful move so far.
        EXPECT_EQ(trashed.size(), moved);
        for (const QString& file : trashed) ASSERT_EQ(readFile(trash + "/files/" + file), key);
        EXPECT_EQ(namesIn(trash + "/info").size(), moved);
        const QStringList here = QDir(dir.path()).entryList({"*.age"}, QDir::Files);
        QList<QByteArray> contents;
        for (const QString& file : here) contents << readFile(dir.file(file));
        // The swapped file must still be in the folder. The key stays there exactly when this
        // round's move was refused.
        EXPECT_TRUE(contents.contains(swapped));
        EXPECT_EQ(contents.contains(key), !error.isEmpty());
        QFile::remove(name);
        QFile::remove(other);
    }
    // The counts are only recorded in the test output. No check depends on them.
    RecordProperty("moved", moved);
    RecordProperty("refused", refused);
    RecordProperty("putBack", putBack);
}

// A file on another disk goes to that disk's own trash, its path there
// relative to the disk's top; the home trash takes nothing.
TEST(Trash, AFileOnAnotherDiskGoesToThatDisksTrash)
{
    const TempDir home;
    const Environment env{{"HOME", home.path()}};
    struct stat a {}, b {};
    // The test is skipped unless /dev/shm exists and sits on a different device from the temporary
    // home.
    if (::stat("/dev/shm", &b) != 0 || ::stat(QFile::encodeName(home.path()).constData(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const QString uid = QString::number(::geteuid());
    const QString disksTrash = "/dev/shm/.Trash-" + uid;
    // Remembers whether .Trash-uid already existed, so cleanup removes it only if this test made
    // it.
    const bool madeHere = !QFileInfo::exists(disksTrash);
    QByteArray folder = "/dev/shm/vemra-trash-test.XXXXXX";
    // mkdtemp fills in the XXXXXX suffix in place and creates the folder.
    ASSERT_TRUE(::mkdtemp(folder.data()));
    const QString file = QString::fromUtf8(folder) + "/key.age";
    writeFile(file, "key");

    const QString moved = Trash::move(file, sha256("key"), env);
    const QString name = QFileInfo(moved).fileName();
    EXPECT_EQ(moved, disksTrash + "/files/" + name);
    EXPECT_EQ(readFile(moved), "key");
    // The info path is relative to the disk's top. Preceded by "\nPath=", it is the folder's name
    // plus /key.age, with no leading slash.
    EXPECT_TRUE(readFile(disksTrash + "/info/" + name + ".trashinfo")
                    .contains("\nPath=" + QFileInfo(QString::fromUtf8(folder)).fileName().toUtf8() + "/key.age\n"));
    EXPECT_EQ(modeOf(disksTrash), 0700u);
    // The home trash must not even be created.
    EXPECT_FALSE(QFileInfo::exists(home.file(".local/share/Trash")));

    QFile::remove(moved);
    QFile::remove(disksTrash + "/info/" + name + ".trashinfo");
    ::rmdir(folder.constData());
    if (madeHere) QDir(disksTrash).removeRecursively();
}
