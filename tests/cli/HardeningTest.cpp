#include "support/QtPrint.h"

#include "Installed.h"

#include "support/TempDir.h"
#include "support/TestVault.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra::test {
namespace {

// Each of our programs, run as an ordinary user, leaves no core and keeps even
// that user's other processes out of its /proc files. The programs start with
// a core limit they could dump under, so a 0 is their own doing.
class NoCoreDumps : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the programs as another user";
        const struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
        ASSERT_EQ(::setrlimit(RLIMIT_CORE, &unlimited), 0);
        // The private installation and this test's folders must be reachable for that user.
        for (const QString& folder : {QFileInfo(installedBin()).path(), QFileInfo(vault.root()).path(), home.path()})
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        ASSERT_EQ(Subprocess::run("/bin/chown", {"-R", "65534:65534", vault.root(), home.path()}, {}).status, 0);
        env = toolEnvironment(vault.root(), home.path());
        env.insert("XDG_RUNTIME_DIR", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        madeRuntime = !QFileInfo::exists(nobodysRuntime);
    }
    void TearDown() override
    {
        const struct rlimit none = {0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        // The prompt's turn lock made the account's runtime folder: nobody has
        // no home and no /run/user folder.
        if (madeRuntime) QDir(nobodysRuntime).removeRecursively();
    }

    std::unique_ptr<Started> asUser(const QStringList& command) const
    {
        return std::make_unique<Started>("/usr/bin/setpriv",
                                         QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + command, env);
    }
    // What the same user sees of `pid`: its core limit line and the result of
    // opening its environment.
    static QString seenByTheSameUser(pid_t pid)
    {
        const QString script = QStringLiteral(
            "p=$1; i=0\n"
            "until grep -Eq '^Max core file size +0 +0 ' /proc/$p/limits; do\n"
            "  i=$((i+1)); [ $i -gt 600 ] && break; sleep 0.1\n"
            "done\n"
            "grep '^Max core file size' /proc/$p/limits | tr -s ' '\n"
            "(: < /proc/$p/environ) 2>&1 && echo environ opened\n");
        return Subprocess::run("/usr/bin/setpriv",
                               {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c", script, "sh",
                                QString::number(pid)},
                               {{"PATH", "/usr/bin:/bin"}})
            .stdoutText();
    }
    static void expectHardened(pid_t pid, const char* what)
    {
        const QString seen = seenByTheSameUser(pid);
        EXPECT_TRUE(seen.contains("Max core file size 0 0 bytes")) << what << ": " << seen.toStdString();
        EXPECT_TRUE(seen.contains("Permission denied")) << what << ": " << seen.toStdString();
        EXPECT_FALSE(seen.contains("environ opened")) << what;
    }

    TestVault vault;
    TempDir home;
    Environment env;
    const QString nobodysRuntime = QStringLiteral("/tmp/vemra-runtime-65534");
    bool madeRuntime = false;
};

TEST_F(NoCoreDumps, EveryProgramTurnsThemOff)
{
    Store store = vault.store();
    store.write(EntryName("e"), Secret(toBytes(QByteArrayView("run secret"))), {});
    ASSERT_EQ(Subprocess::run("/bin/chown", {"-R", "65534:65534", vault.root()}, {}).status, 0);

    auto run = asUser({installed("vemra"), "run", "-e", "X=e", "--", "/bin/sh", "-c", "echo started; exec sleep 30"});
    ASSERT_TRUE(run->waitFor("started")) << run->output().toStdString();
    expectHardened(run->pid(), "vemra run");
    // The command holds the secret too: it inherits the core limit (dumpable is reset by exec).
    const QString children = QString::fromLatin1(
        readFile(QStringLiteral("/proc/%1/task/%1/children").arg(run->pid())));
    const pid_t command = children.split(' ', Qt::SkipEmptyParts).value(0).toInt();
    ASSERT_GT(command, 0);
    EXPECT_TRUE(readFile(QStringLiteral("/proc/%1/limits").arg(command)).contains(QByteArrayLiteral("Max core file size        0")));

    // The plug-in, waiting on age (a pipe nobody writes to).
    const QString fifo = home.file("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    ::chmod(QFile::encodeName(fifo).constData(), 0666);
    auto plugin = asUser({"/bin/sh", "-c", "exec \"$0\" --age-plugin=identity-v1 <>\"$1\"", installed("age-plugin-se"), fifo});
    expectHardened(plugin->pid(), "age-plugin-se");

    // The clipboard helper `vemra copy` leaves behind, waiting for the secret.
    auto clipboard = asUser({"/bin/sh", "-c", "exec \"$0\" _clear-clipboard 1 5 3<>\"$1\" 4>/dev/null",
                             installed("vemra-clipboard"), fifo});
    expectHardened(clipboard->pid(), "vemra-clipboard");

    auto confirm = asUser({installed("vemra-confirm"), "unlock e for the terminal"});
    expectHardened(confirm->pid(), "vemra-confirm");

    auto app = asUser({installed("vemra-app")});
    expectHardened(app->pid(), "vemra-app");
}

}  // namespace
}  // namespace vemra::test
