#include "OuterTerminal.h"
#include "core/PTYSession.h"
#include "core/Subprocess.h"
#include "core/SudoPrompt.h"
#include "core/VemraError.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace vemra;

namespace {

const QString helper = QStringLiteral(VEMRA_TERMINAL_HELPER);

}  // namespace

TEST(SudoPrompt, RecognisesThePromptAtTheEndOfOutput)
{
    struct Case {
        QByteArray output;
        bool matches;
    };
    const Case cases[] = {
        {"[sudo] password for alice: ", true},
        {"Welcome\r\n\x1b[1;31m[sudo] password for alice:\x1b[0m ", true},
        {"\x1b]0;title\x07[sudo] password for bob:", true},
        {"[sudo] password for alice: \r\n", true},  // empty lines are left out
        {"\t[sudo] password for alice:\t", true},
        {"[sudo] password for alice: wrong\r\n", false},
        {"[sudo] password for alice: more text", false},
        {"[sudo] password for : ", false},
        {"[sudo] password for alice", false},
        {"[sudo] password for al ice: ", false},
        {"Password: ", false},
        {"", false},
        {"\r\n\r\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(SudoPrompt::matches(c.output), c.matches) << c.output.toStdString();
}

TEST(SudoPrompt, StripsControlSequencesAndCarriageReturns)
{
    EXPECT_EQ(SudoPrompt::stripped("a\x1b[1;31mb\x1b[0m\r\nc"), "ab\nc");
    EXPECT_EQ(SudoPrompt::stripped("x\x1b]0;title\x07y"), "xy");
    EXPECT_EQ(SudoPrompt::stripped("x\x1b]0;never ends"), "x");
    EXPECT_EQ(SudoPrompt::stripped("x\x1b[12;3"), "x");
    EXPECT_EQ(SudoPrompt::stripped("x\x1b(By\x1b"), "xBy");
}

TEST(PTYSession, MissingProgramFailsBeforeTouchingTheTerminal)
{
    PTYSession empty({}, {{"PATH", "/usr/bin:/bin"}});
    EXPECT_THROW(
        try { empty.run(); } catch (const VemraError& e) {
            EXPECT_EQ(e, VemraError::missingTool(""));
            throw;
        },
        VemraError);
    PTYSession missing({"no-such-program-here"}, {{"PATH", "/usr/bin:/bin"}});
    EXPECT_THROW(
        try { missing.run(); } catch (const VemraError& e) {
            EXPECT_EQ(e, VemraError::missingTool("no-such-program-here"));
            throw;
        },
        VemraError);
    EXPECT_EQ(missing.master(), -1);
}

// A whole login in a terminal: prompts answered once each, a resize passed
// on, the hotkey taken out of the input, and the terminal put back.
TEST(PTYSession, RelaysALoginInsideATerminal)
{
    test::OuterTerminal terminal(helper, {"session", "--", helper, "remote"});
    ASSERT_TRUE(terminal.waitFor("<<prompt 1>>"));
    ASSERT_TRUE(terminal.waitFor("got:hunter2"));
    ASSERT_TRUE(terminal.waitFor("<<prompt 2>>"));
    ASSERT_TRUE(terminal.waitFor("got2:hunter2"));
    ASSERT_TRUE(terminal.waitFor("ready"));

    // While the session runs the user's terminal is raw.
    EXPECT_EQ(terminal.attributes().c_lflag & (ICANON | ECHO), 0u);

    terminal.resize(40, 120);
    ASSERT_TRUE(terminal.waitFor("winch 40x120"));

    // Bytes before the hotkey arrive before the callback's "-", those after it later.
    terminal.type("ab\x1d" "cd\r");
    ASSERT_TRUE(terminal.waitFor("<<hotkey>>"));
    ASSERT_TRUE(terminal.waitFor("line:ab-cd"));

    terminal.type("quit\r");
    ASSERT_TRUE(terminal.waitFor("<<status 5 prompts 2>>"));
    EXPECT_EQ(terminal.wait(), 5);
    EXPECT_EQ(terminal.output().count("<<prompt"), 2);
    EXPECT_EQ(terminal.output().count("<<hotkey>>"), 1);

    const termios before = terminal.initialAttributes(), after = terminal.attributes();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

// After a wrong password the retry line and the next prompt usually come in
// one read; that prompt must still be offered.
TEST(PTYSession, PromptInTheSameReadAsTheLineBeforeItIsSeen)
{
    test::OuterTerminal terminal(
        helper, {"session", "--", "/bin/sh", "-c",
                 "stty -echo; printf '[sudo] password for a: '; read x; "
                 "printf 'Sorry, try again.\\n[sudo] password for a: '; read y; echo \"<<$x $y>>\""});
    ASSERT_TRUE(terminal.waitFor("<<hunter2 hunter2>>"));
    ASSERT_TRUE(terminal.waitFor("<<status 0 prompts 2>>"));
}

// A process the command leaves in the background, deaf to the hang-up,
// keeps the terminal open; the session still ends with the command, its
// output read to the end.
TEST(PTYSession, EndsWithTheCommandThoughABackgroundProcessHoldsTheTerminal)
{
    test::OuterTerminal terminal(
        helper, {"session", "--", "/bin/sh", "-c", "trap '' HUP; sleep 60 & echo \"started <$!>\"; exit 3"});
    ASSERT_TRUE(terminal.waitFor("started <"));
    const bool ended = terminal.waitFor("<<status 3 prompts 0>>");
    const QByteArray& out = terminal.output();
    const qsizetype at = out.indexOf("started <") + 9;
    const pid_t background = pid_t(out.mid(at, out.indexOf('>', at) - at).toInt());
    if (background > 0) ::kill(background, SIGKILL);
    ASSERT_TRUE(ended);
    EXPECT_EQ(terminal.wait(), 3);
}

TEST(PTYSession, ReportsStatusOfExitAndSignal)
{
    test::OuterTerminal exits(helper, {"session", "--", "/bin/sh", "-c", "exit 7"});
    ASSERT_TRUE(exits.waitFor("<<status 7 prompts 0>>"));
    test::OuterTerminal hungUp(helper, {"session", "--", "/bin/sh", "-c", "kill -HUP $$"});
    ASSERT_TRUE(hungUp.waitFor("<<status 129 prompts 0>>"));
    // Found and executable, but execve fails: the child ends with 127.
    test::TempDir dir;
    test::writeFile(dir.file("broken"), "#!/no/such/interpreter\n", 0755);
    test::OuterTerminal notRunnable(helper, {"session", "--", dir.file("broken")});
    ASSERT_TRUE(notRunnable.waitFor("<<status 127 prompts 0>>"));
}

// stdin from a file: no terminal settings are touched, input ends, and the
// command's output is still relayed to its end.
TEST(PTYSession, RelaysInputFromAFile)
{
    const Bytes input = toBytes(QByteArrayView("hello\n"));
    const SubprocessResult r =
        Subprocess::run(helper, {"session", "--", "/bin/sh", "-c", "read x; echo \"got $x\"; sleep 0.1; echo after"},
                        {{"PATH", "/usr/bin:/bin"}}, &input);
    EXPECT_EQ(r.status, 0);
    const QString out = r.stdoutText();
    EXPECT_TRUE(out.contains("got hello\r\nafter\r\n<<status 0 prompts 0>>")) << out.toStdString();
}
