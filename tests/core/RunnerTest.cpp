#include "OuterTerminal.h"
#include "core/Runner.h"
#include "core/Subprocess.h"
#include "core/VemraError.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QFile>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vemra;

namespace {

const QString helper = QStringLiteral(VEMRA_TERMINAL_HELPER);
const Environment env {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}};

// Runner::run in a child process: the helper exits with the status it returned.
SubprocessResult runInHelper(const QStringList& runnerArguments, const Bytes* input = nullptr)
{
    return Subprocess::run(helper, QStringList {"run"} + runnerArguments, env, input);
}

// A second SIGINT sent while the first still waits to be read merges with it
// (ordinary signals do not queue), so wait until the runner has taken it.
bool waitUntilTaken(pid_t pid, int signal)
{
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/status";
    for (int tries = 0; tries < 6000; ++tries) {
        QFile status(QString::fromUtf8(path));
        if (!status.open(QIODevice::ReadOnly)) return false;
        const QByteArray text = status.readAll();
        const qsizetype at = text.indexOf("ShdPnd:");
        if (at < 0) return false;
        const qsizetype end = text.indexOf('\n', at);
        const quint64 pending = text.mid(at + 7, end - at - 7).trimmed().toULongLong(nullptr, 16);
        if ((pending & (quint64(1) << (signal - 1))) == 0) return true;
        ::usleep(10000);
    }
    return false;
}

}  // namespace

TEST(Runner, RefusesEmptyCommandAndMissingProgramBeforeStartingAnything)
{
    try {
        Runner::run({}, env, std::nullopt, {});
        FAIL();
    } catch (const VemraError& e) {
        EXPECT_EQ(e, VemraError::usage("no command given"));
    }
    try {
        Runner::run({"no-such-program-here", "x"}, env, std::nullopt, {{"secret-value", "s"}});
        FAIL();
    } catch (const VemraError& e) {
        EXPECT_EQ(e, VemraError::missingTool("no-such-program-here"));
    }
}

TEST(Runner, ReturnsTheChildsStatus)
{
    EXPECT_EQ(runInHelper({"--", "sh", "-c", "exit 3"}).status, 3);
    EXPECT_EQ(runInHelper({"--", "sh", "-c", "kill -9 $$"}).status, 137);
    EXPECT_EQ(runInHelper({"--mask", "s3cr3t-value", "db", "--", "sh", "-c", "exit 4"}).status, 4);
}

TEST(Runner, MasksSecretsOnBothStreamsAcrossReads)
{
    const QString script = "printf 'a s3cr'; sleep 0.05; printf '3t-value b\\n'; "
                           "printf 'e s3c' >&2; sleep 0.05; printf 'r3t-value f' >&2";
    const SubprocessResult r = runInHelper({"--mask", "s3cr3t-value", "db", "--", "sh", "-c", script});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(toByteArray(r.stdout), "a [secret:db] b\n");
    EXPECT_EQ(toByteArray(r.stderr), "e [secret:db] f");

    // Without masking the child writes to the same streams untouched.
    const SubprocessResult plain = runInHelper({"--", "sh", "-c", "printf 's3cr3t-value'; printf x >&2"});
    EXPECT_EQ(toByteArray(plain.stdout), "s3cr3t-value");
    EXPECT_EQ(toByteArray(plain.stderr), "x");
}

TEST(Runner, PrefixComesBeforeThePipedInput)
{
    const Bytes input = toBytes(QByteArrayView("world\n"));
    const SubprocessResult r = runInHelper({"--prefix", "hello\n", "--", "cat"}, &input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(toByteArray(r.stdout), "hello\nworld\n");
}

TEST(Runner, WithATerminalOnStdinTheChildReadsOnlyThePrefix)
{
    test::OuterTerminal terminal(helper, {"run", "--prefix", "only-this", "--", "sh", "-c", "cat; echo '<<eof>>'"});
    ASSERT_TRUE(terminal.waitFor("only-this<<eof>>"));
    EXPECT_EQ(terminal.wait(), 0);
}

// The caller survives the signal and reports the child's death by it.
TEST(Runner, InterruptAndTerminateGoToTheChild)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const QByteArray path = helper.toUtf8();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execl(path.constData(), path.constData(), "run", "--", "sh", "-c", "echo started; exec sleep 30",
                    nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        QByteArray seen;
        while (!seen.contains("started")) {
            char buffer[256];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            seen.append(buffer, n);
        }
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(out[0]);
        ASSERT_TRUE(WIFEXITED(status)) << "the caller died of signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    }
}

// The terminal's Ctrl-C reaches the command by itself; a signal sent to the
// runner alone is passed on. Either way the command gets it once. (bash drops
// a SIGINT that comes while the trap of the last still runs, or while it
// starts a program: it waits with a builtin, and each signal is sent once it
// says it is back in its loop.)
TEST(Runner, EachInterruptReachesTheCommandOnce)
{
    test::OuterTerminal terminal(
        helper, {"run", "--mask", "hidden-value", "x", "--", "bash", "-c",
                 "n=0; seen=0; trap 'n=$((n+1)); echo \"INT$n\"' INT; trap 'echo TERM; exit 7' TERM; "
                 "echo \"runner=$PPID.\"; "
                 "while :; do if [ $n != $seen ]; then seen=$n; echo \"back$n\"; fi; read -r -t 0.05; done"});
    ASSERT_TRUE(terminal.waitFor("runner="));
    ASSERT_TRUE(terminal.waitFor("."));
    const QByteArray shown = terminal.output();
    const qsizetype at = shown.indexOf("runner=");
    ASSERT_GE(at, 0) << shown.toStdString();
    const pid_t runner = pid_t(shown.mid(at + 7, shown.indexOf('.', at) - at - 7).toInt());
    ASSERT_GT(runner, 0);

    terminal.type("\x03");
    ASSERT_TRUE(terminal.waitFor("INT1"));
    ASSERT_TRUE(terminal.waitFor("back1"));
    ASSERT_TRUE(waitUntilTaken(runner, SIGINT));
    ::kill(runner, SIGINT);
    ASSERT_TRUE(terminal.waitFor("INT2"));
    ASSERT_TRUE(terminal.waitFor("back2"));
    ::kill(runner, SIGTERM);
    ASSERT_TRUE(terminal.waitFor("TERM"));
    EXPECT_EQ(terminal.wait(), 7);
    EXPECT_FALSE(terminal.output().contains("INT3")) << terminal.output().toStdString();
    EXPECT_EQ(terminal.output().count("TERM"), 1);
}

// `vemra run … | head -1` must end when head does.
TEST(Runner, StopsWhenTheReaderOfItsOutputGoes)
{
    const SubprocessResult r = Subprocess::run(
        "/bin/sh",
        {"-c", "{ \"$0\" run --mask s3cr3t-value db -- yes s3cr3t-value; echo \"status=$?\" >&2; } | head -1",
         helper},
        env);
    EXPECT_EQ(toByteArray(r.stdout), "[secret:db]\n");
    EXPECT_EQ(r.stderrText(), "status=141");
}
