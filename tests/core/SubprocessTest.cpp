#include "core/ChildProcess.h"
#include "core/PTYDriver.h"
#include "core/Subprocess.h"
#include "core/VemraError.h"
#include "support/ChildWatch.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cerrno>
#include <csignal>
#include <functional>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

using namespace vemra;

namespace {

// Children get only these two variables, so nothing from the test's own environment reaches them.
const Environment env {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}};

SubprocessResult sh(const QString& script, const Bytes* input = nullptr, const Subprocess::Options& options = {})
{
    return Subprocess::run("/bin/sh", {"-c", script}, env, input, options);
}

// Whether `pid` has ended, or a kill it has yet to act on is pending.
bool killedOrEnded(pid_t pid)
{
    // Reads the Linux /proc status file: if it can no longer be opened, the process is gone and
    // counts as ended.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return true;
    // Pending-signal masks are hex, with bit n-1 for signal n; SIGKILL is 9, so the bit tested is
    // bit 8.
    const quint64 kill = quint64(1) << (SIGKILL - 1);
    for (const QByteArray& line : status.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2) continue;
        if (fields[0] == "State:" && (fields[1] == "Z" || fields[1] == "X")) return true;
        if ((fields[0] == "SigPnd:" || fields[0] == "ShdPnd:") && (fields[1].toULongLong(nullptr, 16) & kill)) return true;
    }
    return false;
}

Bytes pattern(size_t size)
{
    Bytes b(size);
    // Bytes vary with position rather than being constant, so a reordered or lost chunk makes the
    // comparison fail.
    for (size_t i = 0; i < size; ++i) b[i] = std::uint8_t((i * 2654435761u) >> 13);
    return b;
}

}  // namespace

TEST(Subprocess, MovesLargeDataBothWaysWithoutDeadlock)
{
    // 200 MiB through cat only finishes if run feeds stdin while draining stdout, since either
    // pipe fills and blocks otherwise.
    const Bytes input = pattern(200u << 20);
    const SubprocessResult r = Subprocess::run("/bin/cat", {}, env, &input);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.stdout.size(), input.size());
    EXPECT_TRUE(r.stdout == input);

    // Megabytes on stderr before the child reads any input.
    const Bytes small = pattern(3u << 20);
    // The child writes 5 MB to stderr before reading, so run must drain stderr while its writes to
    // stdin are still blocked.
    const SubprocessResult both = sh("head -c 5000000 /dev/zero >&2; cat", &small);
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.stderr.size(), 5000000u);
    EXPECT_TRUE(both.stdout == small);
}

TEST(Subprocess, StatusOfExitAndSignal)
{
    EXPECT_EQ(sh("exit 3").status, 3);
    // A signal death is reported as 128 plus the signal number, here 128 + 9.
    EXPECT_EQ(sh("kill -9 $$").status, 137);
    EXPECT_EQ(sh("kill -TERM $$").status, 128 + SIGTERM);
    // A child that ignores a large input it never reads: no SIGPIPE death here.
    const Bytes big = pattern(8u << 20);
    // The child exits without reading its input; the status is still the child's own 0, not an
    // error from the unread pipe.
    EXPECT_EQ(Subprocess::run("/bin/true", {}, env, &big).status, 0);
    const SubprocessResult r = sh("echo out; echo err >&2; exit 1", &big);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stdoutText(), "out\n");
    // stderrText trims the trailing newline, while stdoutText keeps it.
    EXPECT_EQ(r.stderrText(), "err");
}

TEST(Subprocess, ChildSeesExactlyTheGivenEnvironmentAndArguments)
{
    const Environment exact {{"A", "1"}, {"B", "x y=z"}, {"EMPTY", ""}};
    const SubprocessResult r = Subprocess::run("/usr/bin/env", {}, exact);
    EXPECT_EQ(r.stdoutText(), "A=1\nB=x y=z\nEMPTY=\n");
    // No shell is involved, so the empty argument survives and $HOME is passed literally.
    const SubprocessResult args = Subprocess::run("/usr/bin/printf", {"[%s]", "a b", "", "$HOME"}, exact);
    EXPECT_EQ(args.stdoutText(), "[a b][][$HOME]");
}

TEST(Subprocess, StandardInputForms)
{
    // With no input given, the child's stdin is /dev/null.
    EXPECT_EQ(sh("readlink /proc/$$/fd/0").stdoutText(), "/dev/null\n");
    const Bytes empty;
    // An empty input gives cat an immediate end of file, so the script finishes.
    const SubprocessResult r = sh("cat; echo done", &empty);
    EXPECT_EQ(r.stdoutText(), "done\n");
}

TEST(Subprocess, StandardStreamsCanBeTheCallersDescriptors)
{
    test::TempDir dir;
    const Bytes data = pattern(3 << 20);
    test::writeFile(dir.file("in"), view(data).toByteArray());
    const int in = ::open(dir.file("in").toUtf8().constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(dir.file("out").toUtf8().constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    // stdout goes straight to the caller's file, so the result captures nothing from it, while
    // stderr is still collected.
    const SubprocessResult r = sh("cat; echo done >&2", nullptr, {.standardInput = in, .standardOutput = out});
    ::close(in);
    ::close(out);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.stdout.empty());
    EXPECT_EQ(r.stderrText(), "done");
    EXPECT_EQ(test::readFile(dir.file("out")), view(data).toByteArray());
}

TEST(Subprocess, ChildStartsCleanWhateverTheParentInherited)
{
    // Ignored signals and a blocked mask would survive exec; a leaked
    // descriptor would reach the child.
    struct sigaction ignore {}, oldInt {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInt);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &oldMask);
    const int leaked = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose

    // Prints the child's ignored-signal and blocked-signal mask lines, which must be clear despite
    // the parent's SIGINT and SIGTERM settings.
    const SubprocessResult status = Subprocess::run("/bin/grep", {"-E", "^Sig(Ign|Blk)", "/proc/self/status"}, env);
    const SubprocessResult fds = Subprocess::run("/bin/ls", {"/proc/self/fd"}, env);

    ::close(leaked);
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);

    // Bit n-1 stands for signal n; glibc's own real-time signals 32 and 33 are its business.
    const QStringList lines = status.stdoutText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    for (const QString& line : lines) EXPECT_EQ(line.section('\t', 1).toULongLong(nullptr, 16) & 0x7FFFFFFFu, 0u) << line.toStdString();
    // The descriptor opened without O_CLOEXEC would otherwise show up as an extra number.
    EXPECT_EQ(fds.stdoutText(), "0\n1\n2\n3\n");  // 3 is ls's own directory handle
}

TEST(ChildProcess, LeavesTheSpawningThreadsErrnoAlone)
{
    // Until it execs, the child runs on this thread's storage: whatever its
    // calls failed with would land in our errno.
    ChildProcess::CStrings argv = ChildProcess::argv("/bin/true", {});
    ChildProcess::CStrings envp = ChildProcess::envp(env);
    const int sentinel = 4242;
    errno = sentinel;
    const pid_t pid = ChildProcess::spawn("/bin/true", argv.data(), envp.data(), {-1, -1, -1},
                                          {.newSession = true, .diesWithParent = true});
    const int after = errno;
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(ChildProcess::exitStatus(status), 0);
    EXPECT_EQ(after, sentinel);
}

TEST(Subprocess, NewSessionDetachesFromTheTerminal)
{
    // Fields six and one of /proc stat are the session id and pid; they match only when the shell
    // leads its own session.
    const QString script = "read -r pid comm state ppid pgrp sid rest < /proc/$$/stat; [ \"$pid\" = \"$sid\" ] && echo leader";
    EXPECT_EQ(sh(script, nullptr, {.newSession = true}).stdoutText(), "leader\n");
    // Without newSession the shell stays in the test's session and prints nothing.
    EXPECT_EQ(sh(script).stdoutText(), "");
}

TEST(Subprocess, StartFailureNamesTheTool)
{
    vemra::test::TempDir dir;
    vemra::test::writeFile(dir.file("plain"), "not a program", 0644);
    struct Case {
        QString path, message;
    } cases[] = {
        {"/nonexistent/dir/nope", "cannot run nope: No such file or directory"},
        {dir.file("plain"), "cannot run plain: Permission denied"},
    };
    for (const auto& c : cases) {
        try {
            Subprocess::run(c.path, {}, env);
            ADD_FAILURE() << "ran " << c.path.toStdString();
        } catch (const VemraError& e) {
            EXPECT_EQ(e.kind(), VemraError::Kind::io);
            EXPECT_EQ(e.description(), c.message);
        }
    }
}

TEST(SubprocessResult, TextForms)
{
    SubprocessResult r;
    const char raw[] = "  message\n";
    // Drops the string literal's closing NUL.
    r.stdout = Bytes(raw, raw + sizeof raw - 1);
    r.stderr = r.stdout;
    EXPECT_EQ(r.stdoutText(), "  message\n");
    // stderrText strips surrounding whitespace, leading spaces included.
    EXPECT_EQ(r.stderrText(), "message");
    const char bad[] = "a\xff";
    r.stdout = Bytes(bad, bad + 2);
    // The invalid byte decodes to the replacement character.
    EXPECT_EQ(r.stdoutText(), QString("a") + QChar(0xFFFD));
}

TEST(Subprocess, ChildrenHandedSecretsEndWithAKilledParent)
{
    // The child of a waiting call goes with its parent; a detached one (the
    // clipboard's helper) is meant to outlive it.
    struct Road {
        const char* name;
        std::function<void()> start;
        bool ends;
    } roads[] = {
        {"run", [] { Subprocess::run("/bin/sleep", {"600"}, env); }, true},
        // Deaf to the hang-up its terminal gives it when the parent goes.
        {"pseudo-terminal", [] { PTYDriver::run({"sh", "-c", "trap '' HUP; exec sleep 600"}, env, nullptr, {}, 600); }, true},
        {"detached", [] { Subprocess::startDetached("/bin/sleep", {"600"}, env); ::pause(); }, false},
    };
    const test::Subreaper subreaper;
    for (const Road& road : roads) {
        const pid_t parent = ::fork();
        ASSERT_GE(parent, 0);
        if (parent == 0) {
            // This copy of the test process must never return into the test.
            try {
                road.start();
            } catch (...) {
            }
            ::_exit(0);
        }
        const pid_t child = test::childNamed(parent, "sleep");
        ASSERT_GT(child, 0) << road.name;
        const test::Watched watched(child);
        ASSERT_TRUE(watched.valid());
        ::kill(parent, SIGKILL);
        ASSERT_EQ(::waitpid(parent, nullptr, 0), parent);
        // Once the parent is reaped, what its end sends a child has been sent.
        if (road.ends) {
            EXPECT_TRUE(watched.endsWithin(std::chrono::minutes(1))) << road.name;
        } else {
            EXPECT_FALSE(killedOrEnded(child)) << road.name;
        }
        // Ends the surviving sleep so no process outlives the test.
        watched.kill();
    }
}
