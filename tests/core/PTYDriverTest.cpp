#include "core/PTYDriver.h"
#include "core/VemraError.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace vemra;
using vemra::test::TempDir;
using vemra::test::writeFile;

namespace {

const Environment env {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}, {"KEEP", "kept"}};

// The deadline guards against a hang; it is not what these runs time.
PTYDriver::Result bash(const QString& script, const std::vector<PTYDriver::Response>& responses = {},
                       const Bytes* input = nullptr, double timeout = 60)
{
    return PTYDriver::run({"bash", "-c", script}, env, input, responses, timeout);
}

}  // namespace

TEST(PTYDriver, AnswersInOrderOnlyOnOutputAfterThePreviousAnswer)
{
    // The second prompt is already on screen before the first answer; the
    // second answer must still wait for a prompt printed after it.
    const auto r = bash("printf 'Enter: Enter: '; IFS= read -r a; "
                        "if IFS= read -r -t 0.3 early; then echo EARLY; fi; "
                        "printf 'Enter: '; IFS= read -r b; printf 'Confirm: '; IFS= read -r c; "
                        "echo \"A=${a^^} B=${b^^} C=${c^^}\"",
                        {{"Enter", "one"}, {"Enter", "two"}, {"Confirm", "three"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.output.contains("EARLY")) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains("A=ONE B=TWO C=THREE")) << r.output.toStdString();
}

TEST(PTYDriver, StartsWithEchoOffAndKeepsAnswersOutOfTheOutput)
{
    const auto r = bash("stty -a | grep -o -- ' -echo '; printf 'Passphrase: '; IFS= read -r s; "
                        "echo \"you typed <$s>\"; exit 2",
                        {{"Passphrase", "hunter2 secret"}});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.output.contains(" -echo ")) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains("you typed <***>")) << r.output.toStdString();
    EXPECT_FALSE(r.output.contains("hunter2")) << r.output.toStdString();
}

TEST(PTYDriver, GivesTheProgramExactlyTheEnvironmentAndATerminal)
{
    const auto r = bash("echo \"keep=$KEEP home=${HOME-unset}\"; [ -t 0 ] && [ -t 1 ] && echo tty; stty size");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.output.contains("keep=kept home=unset")) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains("tty")) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains("24 80")) << r.output.toStdString();
}

TEST(PTYDriver, FeedsInputThroughAPipeAlongsideThePrompts)
{
    // The program asks on its terminal before it reads 1 MiB of stdin: input
    // written in full before answering would wait on a full pipe for ever.
    Bytes big(1 << 20, 'x');
    const auto r = bash("[ -t 0 ] || echo pipe; printf 'Passphrase: '; IFS= read -r p < /dev/tty; "
                        "echo \"len=$(wc -c) p=${p^^}\"",
                        {{"Passphrase", "abc"}}, &big);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.output.contains("pipe")) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains("len=1048576 p=ABC")) << r.output.toStdString();

    const Bytes empty;
    const auto e = bash("echo \"len=$(wc -c)\"", {}, &empty);
    EXPECT_TRUE(e.output.contains("len=0")) << e.output.toStdString();
}

TEST(PTYDriver, StatusesOfEndingsKillsAndFailures)
{
    TempDir dir;
    writeFile(dir.file("broken"), "#!/nonexistent/interpreter\n", 0700);
    struct Case {
        const char* name;
        QStringList command;
        double timeout;
        int status;
    } cases[] = {
        {"exit code", {"bash", "-c", "echo out; exit 3"}, 60, 3},
        {"signal", {"bash", "-c", "kill -TERM $$"}, 60, 143},
        {"never ends", {"bash", "-c", "echo started; sleep 30"}, 0.3, 137},
        // Closed its terminal but kept running: still killed at the deadline.
        {"detached from terminal", {"bash", "-c", "exec </dev/null >/dev/null 2>&1; sleep 30"}, 0.3, 137},
        {"cannot execute", {dir.file("broken")}, 60, 127},
    };
    for (const Case& c : cases) {
        const auto r = PTYDriver::run(c.command, env, nullptr, {{"never shown", "x"}}, c.timeout);
        EXPECT_EQ(r.status, c.status) << c.name;
    }
    // What came before the kill is kept. A run killed before bash printed (a
    // loaded machine may start it late) shows nothing: it runs again with a
    // longer deadline.
    const QString printed = dir.file("printed");
    for (double deadline = 1;; deadline *= 2) {
        const auto r = bash(QStringLiteral("echo started; : > '%1'; sleep 30").arg(printed), {}, nullptr, deadline);
        if (!QFileInfo::exists(printed) && deadline < 60) continue;
        EXPECT_TRUE(r.output.contains("started")) << r.output.toStdString();
        break;
    }

    for (const QStringList& command : {QStringList {}, QStringList {"no-such-tool-here"}}) {
        try {
            PTYDriver::run(command, env, nullptr, {}, 5);
            ADD_FAILURE() << "ran";
        } catch (const VemraError& e) {
            EXPECT_EQ(e, VemraError::missingTool(command.value(0)));
        }
    }
    for (const double bad : {0.0, -1.0, 1e300, std::nan("")})
        EXPECT_THROW(PTYDriver::run({"true"}, env, nullptr, {}, bad), VemraError);
}
