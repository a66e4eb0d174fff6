// One running copy of the desktop program per user: a later start hands over
// to the instance that holds the lock, however slow, takes the name from
// anything else, and the socket lies in a private folder.
#include "support/Eventually.h"
#include "support/InstanceSocket.h"
#include "support/QtPrint.h"

#include "support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include <csignal>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vemra::test {
namespace {

QProcessEnvironment session(const QString& home)
{
    QProcessEnvironment environment;
    environment.insert("PATH", "/usr/bin:/bin");
    environment.insert("HOME", home);
    environment.insert("LC_ALL", "C.UTF-8");
    environment.insert("TMPDIR", home + "/tmp");
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("PASSAGE_DIR", home + "/vault");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(home + "/tmp");
    return environment;
}

// Whether a running instance answers at `socket` as a later start asks it.
bool answers(const QString& socket) { return answeringInstance(socket) != 0; }

// Connections waiting at the listener at `socket` for it to accept them.
int pendingConnections(const QString& socket)
{
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly)) return -1;
    int n = 0;
    // "Num RefCount Protocol Flags Type St Inode Path"; state 02 is connecting.
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        n += fields.size() == 8 && fields[5] == "02" && fields[7] == QFile::encodeName(socket);
    }
    return n;
}

ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Whether process `pid` holds a flock on the file at `path` now.
bool locks(pid_t pid, const QString& path)
{
    const ino_t inode = inodeOf(path);
    QFile table(QStringLiteral("/proc/locks"));
    if (inode == 0 || !table.open(QIODevice::ReadOnly)) return false;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:2e:5678 0 EOF"; waiters have "->" after the number.
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[4].toInt() == pid &&
            fields[5].split(':').value(2).toULongLong() == inode)
            return true;
    }
    return false;
}

// A process of the same user that took the socket's name and never answers.
class Squatter {
public:
    explicit Squatter(const QString& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        listening_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 16) == 0;
    }
    ~Squatter() { ::close(fd_); }
    Squatter(const Squatter&) = delete;
    Squatter& operator=(const Squatter&) = delete;
    bool listening() const { return listening_; }

private:
    int fd_;
    bool listening_ = false;
};

// The program, started with `before` (a command it runs under) when given.
class Instance {
public:
    Instance(const QProcessEnvironment& environment, const QStringList& before = {})
    {
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(environment.value("HOME"));
        process_.setStandardErrorFile(errors_.file("stderr"));
        if (before.isEmpty()) {
            process_.start(QStringLiteral(VEMRA_APP), {});
        } else {
            process_.start(before.first(), before.mid(1) + QStringList{QStringLiteral(VEMRA_APP)});
        }
        EXPECT_TRUE(process_.waitForStarted());
    }
    ~Instance()
    {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished();
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    QProcess& process() { return process_; }
    QString errors() const { return QString::fromLocal8Bit(readFile(errors_.file("stderr"))); }

private:
    TempDir errors_;
    QProcess process_;
};

struct Runtime {
    TempDir home;
    QProcessEnvironment environment = session(home.path());
    QString folder = home.file("runtime");
    QString socket = folder + "/vemra-app";

    Runtime()
    {
        EXPECT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
        environment.insert("XDG_RUNTIME_DIR", folder);
    }
};

TEST(SingleInstance, ANameNoInstanceHoldsIsTakenOver)
{
    for (const bool killedInstance : {false, true}) {
        SCOPED_TRACE(killedInstance ? "left by an instance that was killed" : "held by a listener that never answers");
        Runtime runtime;
        std::optional<Squatter> squatter;
        if (killedInstance) {
            Instance killed(runtime.environment);
            ASSERT_TRUE(eventually([&] { return answers(runtime.socket); })) << killed.errors().toStdString();
            killed.process().kill();
            ASSERT_TRUE(killed.process().waitForFinished());
            ASSERT_TRUE(QFileInfo::exists(runtime.socket));
        } else {
            squatter.emplace(runtime.socket);
            ASSERT_TRUE(squatter->listening());
        }
        ASSERT_FALSE(answers(runtime.socket));

        Instance first(runtime.environment);
        EXPECT_TRUE(eventually([&] { return answers(runtime.socket); })) << first.errors().toStdString();
        EXPECT_EQ(first.process().state(), QProcess::Running);

        // And it is the instance a later start hands over to.
        Instance second(runtime.environment);
        ASSERT_TRUE(second.process().waitForFinished(60000));
        EXPECT_EQ(second.process().exitCode(), 0);
        EXPECT_EQ(second.errors(), "");
        EXPECT_EQ(first.process().state(), QProcess::Running);
    }
}

// A start beside an instance that stands still (stopped, in a debugger) gives
// up asking it after a few seconds, says so once, and goes on trying without
// taking its name: it hands over once the instance goes on, and takes over
// once it ends.
TEST(SingleInstance, AStartBesideAStoppedInstanceSaysSoOnceAndGoesOnTrying)
{
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "then killed" : "then continued");
        Runtime runtime;
        Instance first(runtime.environment);
        ASSERT_TRUE(eventually([&] { return answers(runtime.socket); })) << first.errors().toStdString();
        const ino_t socket = inodeOf(runtime.socket);
        const pid_t pid = pid_t(first.process().processId());

        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        Instance second(runtime.environment);
        const QString said =
            QStringLiteral("vemra-app: the running Vemra (process %1) does not answer; waiting for it\n").arg(pid);
        // Three connections: it gave up on two, and said it only after the first.
        const bool tried = eventually([&] { return pendingConnections(runtime.socket) >= 3; });
        const QString errors = second.errors();
        const bool waits = second.process().state() == QProcess::Running && inodeOf(runtime.socket) == socket;
        ::kill(pid, killed ? SIGKILL : SIGCONT);
        ASSERT_TRUE(tried) << errors.toStdString();
        EXPECT_EQ(errors, said);
        EXPECT_TRUE(waits);

        if (killed) {
            ASSERT_TRUE(first.process().waitForFinished());
            const pid_t secondPid = pid_t(second.process().processId());
            EXPECT_TRUE(eventually(
                [&] { return listening(secondPid) == QStringList{runtime.socket} && answers(runtime.socket); }))
                << second.errors().toStdString();
            EXPECT_EQ(second.process().state(), QProcess::Running);
            EXPECT_TRUE(second.errors().startsWith(said)) << second.errors().toStdString();
            EXPECT_EQ(second.errors().count("vemra-app:"), 1) << second.errors().toStdString();
        } else {
            ASSERT_TRUE(second.process().waitForFinished(60000));
            EXPECT_EQ(second.process().exitCode(), 0);
            EXPECT_EQ(second.errors(), said);
            // The connections it gave up on are answered too, into the void.
            EXPECT_TRUE(eventually([&] { return pendingConnections(runtime.socket) == 0; }));
            EXPECT_EQ(first.process().state(), QProcess::Running);
            EXPECT_EQ(inodeOf(runtime.socket), socket);
            EXPECT_TRUE(eventually([&] { return answers(runtime.socket); }));
        }
    }
}

// The lock file removed or replaced while the instance runs: it takes the
// lock again on the file now there, and a later start still hands over.
TEST(SingleInstance, ALockFileRemovedOrReplacedIsTakenAgain)
{
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        Runtime runtime;
        const QString lockFile = runtime.folder + "/vemra-app.lock";
        Instance first(runtime.environment);
        ASSERT_TRUE(eventually([&] { return answers(runtime.socket); })) << first.errors().toStdString();
        const pid_t pid = pid_t(first.process().processId());
        ASSERT_TRUE(locks(pid, lockFile));
        const ino_t socket = inodeOf(runtime.socket);
        const ino_t before = inodeOf(lockFile);

        if (replaced) {
            writeFile(lockFile + ".new", "", 0600);
            ASSERT_EQ(::rename(QFile::encodeName(lockFile + ".new").constData(), QFile::encodeName(lockFile).constData()), 0);
        } else {
            ASSERT_TRUE(QFile::remove(lockFile));
        }
        EXPECT_TRUE(eventually([&] { return inodeOf(lockFile) != before && locks(pid, lockFile); }))
            << first.errors().toStdString();

        Instance second(runtime.environment);
        ASSERT_TRUE(second.process().waitForFinished(60000));
        EXPECT_EQ(second.process().exitCode(), 0);
        EXPECT_EQ(second.errors(), "");
        EXPECT_EQ(first.process().state(), QProcess::Running);
        EXPECT_EQ(inodeOf(runtime.socket), socket);
        EXPECT_FALSE(first.errors().contains("vemra-app:")) << first.errors().toStdString();
    }
}

// The socket removed while the instance runs: it listens again, as later
// starts wait for the holder of the lock to answer.
TEST(SingleInstance, ASocketRemovedIsMadeAgain)
{
    Runtime runtime;
    Instance first(runtime.environment);
    ASSERT_TRUE(eventually([&] { return answers(runtime.socket); })) << first.errors().toStdString();
    const pid_t pid = pid_t(first.process().processId());

    ASSERT_TRUE(QFile::remove(runtime.socket));
    EXPECT_TRUE(eventually([&] { return answers(runtime.socket); })) << first.errors().toStdString();
    EXPECT_EQ(listening(pid), QStringList{runtime.socket});

    Instance second(runtime.environment);
    ASSERT_TRUE(second.process().waitForFinished(60000));
    EXPECT_EQ(second.process().exitCode(), 0);
    EXPECT_EQ(second.errors(), "");
    EXPECT_EQ(first.process().state(), QProcess::Running);
    EXPECT_FALSE(first.errors().contains("vemra-app:")) << first.errors().toStdString();
}

// A start while the instance stood still with its lock file removed runs
// beside it. Once the first goes on it finds the lock taken and stops
// listening, without taking the name from the other: exactly one instance
// answers, and later starts hand over to it.
TEST(SingleInstance, AnInstanceThatLostItsLockStopsAnswering)
{
    Runtime runtime;
    const QString lockFile = runtime.folder + "/vemra-app.lock";
    Instance first(runtime.environment);
    ASSERT_TRUE(eventually([&] { return answers(runtime.socket); })) << first.errors().toStdString();
    const pid_t firstPid = pid_t(first.process().processId());

    ASSERT_EQ(::kill(firstPid, SIGSTOP), 0);
    ASSERT_TRUE(QFile::remove(lockFile));
    Instance second(runtime.environment);
    const pid_t secondPid = pid_t(second.process().processId());
    const bool secondRuns = eventually([&] { return locks(secondPid, lockFile) && answers(runtime.socket); });
    ::kill(firstPid, SIGCONT);
    ASSERT_TRUE(secondRuns) << second.errors().toStdString();

    EXPECT_TRUE(eventually([&] { return listening(firstPid).isEmpty(); })) << first.errors().toStdString();
    EXPECT_TRUE(first.errors().contains("vemra-app: " + lockFile +
                                        " is taken by another start; this instance no longer answers later starts\n"))
        << first.errors().toStdString();
    EXPECT_EQ(listening(secondPid), QStringList{runtime.socket});
    EXPECT_EQ(first.process().state(), QProcess::Running);
    EXPECT_EQ(second.process().state(), QProcess::Running);
    EXPECT_TRUE(eventually([&] { return answers(runtime.socket); }));

    Instance third(runtime.environment);
    ASSERT_TRUE(third.process().waitForFinished(60000));
    EXPECT_EQ(third.process().exitCode(), 0);
    EXPECT_EQ(third.errors(), "");
    EXPECT_EQ(listening(secondPid), QStringList{runtime.socket});
    EXPECT_TRUE(listening(firstPid).isEmpty());
}

TEST(SingleInstance, ARuntimeFolderThatIsNotPrivateIsRefused)
{
    struct Case {
        const char* name;
        bool asAnotherUser;
        std::function<QString(const QString& home, QProcessEnvironment&)> refused;  // makes it; returns the message
    } cases[] = {
        {"open to others", false,
         [](const QString& home, QProcessEnvironment& environment) {
             ::mkdir(QFile::encodeName(home + "/runtime").constData(), 0755);
             ::chmod(QFile::encodeName(home + "/runtime").constData(), 0755);
             environment.insert("XDG_RUNTIME_DIR", home + "/runtime");
             return home + "/runtime is not private (mode 0755, not 0700)";
         }},
        {"a link", false,
         [](const QString& home, QProcessEnvironment& environment) {
             ::mkdir(QFile::encodeName(home + "/private").constData(), 0700);
             QFile::link(home + "/private", home + "/runtime");
             environment.insert("XDG_RUNTIME_DIR", home + "/runtime");
             return home + "/runtime is not a folder";
         }},
        // Relative to the folder it starts in, where a private one lies.
        {"relative", false,
         [](const QString& home, QProcessEnvironment& environment) {
             ::mkdir(QFile::encodeName(home + "/runtime").constData(), 0700);
             environment.insert("XDG_RUNTIME_DIR", "runtime");
             return QStringLiteral("runtime is not an absolute path");
         }},
        // The folder Qt would pick in TMPDIR, made by another user first.
        {"another user's", true,
         [](const QString& home, QProcessEnvironment&) {
             ::mkdir(QFile::encodeName(home + "/tmp/runtime-nobody").constData(), 0700);
             return home + "/tmp/runtime-nobody belongs to another user";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asAnotherUser && ::geteuid() != 0) {
            std::printf("skipped \"%s\": needs root to start the program as another user\n", c.name);
            continue;
        }
        TempDir dir;
        const QString home = dir.file("home");
        QDir().mkpath(home);
        QProcessEnvironment environment = session(home);
        const QString message = c.refused(home, environment);
        QStringList before;
        if (c.asAnotherUser) {
            // The program runs as nobody in a home of its own; the test's root
            // made the folder in TMPDIR.
            ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), 65534, 65534), 0);
            for (const QString& own : {home, home + "/tmp"})
                ASSERT_EQ(::chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
            before = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        }
        const QString own = home + "/.cache/vemra-runtime";

        Instance instance(environment, before);
        EXPECT_TRUE(eventually([&] { return answers(own + "/vemra-app"); })) << instance.errors().toStdString();
        EXPECT_EQ(instance.process().state(), QProcess::Running);
        EXPECT_TRUE(instance.errors().contains("vemra-app: " + message + "; using " + own + " instead\n"))
            << instance.errors().toStdString();
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(own).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_FALSE(QFileInfo::exists(home + "/runtime/vemra-app"));
    }
}

}  // namespace
}  // namespace vemra::test
