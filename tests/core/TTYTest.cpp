/*
 * Runs the terminal helper's tty modes, either under a test pseudo-terminal that types input and
 * reads back output and terminal attributes, or with no terminal at all. The checks are that TTY
 * prompts use the terminal even when stdin and stdout go to /dev/null, that echo is off only while
 * a secret is typed, and that echo returns after an interrupt. Without a terminal, every prompt
 * must fail with its own message.
 */
#include "OuterTerminal.h"
#include "core/Subprocess.h"
#include "core/TTY.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace vemra;

namespace {

// The helper program's path is fixed at build time by this macro.
const QString helper = QStringLiteral(VEMRA_TERMINAL_HELPER);

}  // namespace

// stdin and stdout go to /dev/null in the helper; the prompts still use the
// terminal.
TEST(TTY, AsksOnTheTerminalWithStreamsRedirected)
{
    struct Case {
        QByteArray name, answer;
        QByteArray result;
    };
    // Names keep their spaces as typed, and YeS confirms regardless of case; a leading space, an
    // empty line or no gives no.
    const Case cases[] = {
        {" Ann Lee \n", "YeS\n", "<<name=[ Ann Lee ] secret=[s3cr3t] confirm=yes stdin-tty=no>>"},
        {"ä\n", "y\n", "<<name=[ä] secret=[s3cr3t] confirm=yes stdin-tty=no>>"},
        {"\n", " yes\n", "<<name=[] secret=[s3cr3t] confirm=no stdin-tty=no>>"},
        {"x\n", "\n", "<<name=[x] secret=[s3cr3t] confirm=no stdin-tty=no>>"},
        {"x\n", "no\n", "<<name=[x] secret=[s3cr3t] confirm=no stdin-tty=no>>"},
    };
    for (const Case& c : cases) {
        test::OuterTerminal terminal(helper, {"tty"});
        ASSERT_TRUE(terminal.waitFor("Name: "));
        terminal.type(c.name);
        ASSERT_TRUE(terminal.waitFor("Secret: "));
        const termios quiet = terminal.attributes();
        EXPECT_EQ(quiet.c_lflag & ECHO, 0u);
        EXPECT_NE(quiet.c_lflag & ICANON, 0u) << "line editing stays on";
        terminal.type("s3cr3t\n");
        ASSERT_TRUE(terminal.waitFor("Go? [y/N] "));
        terminal.type(c.answer);
        ASSERT_TRUE(terminal.waitFor(c.result));
        EXPECT_EQ(terminal.wait(), 0);
        // The secret was not echoed, and a line feed followed it.
        const QByteArray out = terminal.output();
        const qsizetype secretPrompt = out.indexOf("Secret: ");
        // Only CR LF follows the secret prompt: the typed secret never appeared, yet the line was
        // ended.
        EXPECT_EQ(out.mid(secretPrompt, out.indexOf("Go?") - secretPrompt), "Secret: \r\n");
        EXPECT_NE(terminal.attributes().c_lflag & ECHO, 0u);
    }
}

// Ctrl-C while the secret is typed still ends the program by SIGINT, but
// the terminal echoes again afterwards.
TEST(TTY, InterruptWhileTypingASecretLeavesEchoOn)
{
    test::OuterTerminal terminal(helper, {"tty"});
    ASSERT_TRUE(terminal.waitFor("Name: "));
    terminal.type("x\n");
    ASSERT_TRUE(terminal.waitFor("Secret: "));
    ASSERT_EQ(terminal.attributes().c_lflag & ECHO, 0u);
    // Ctrl-C typed on the terminal sends SIGINT mid-secret, so the exit status is 128 plus SIGINT.
    terminal.type("s3c\x03");
    EXPECT_EQ(terminal.wait(), 128 + SIGINT);
    EXPECT_NE(terminal.attributes().c_lflag & ECHO, 0u);
}

TEST(TTY, WithoutATerminalEveryPromptFails)
{
    // A new session has no controlling terminal, so every prompt in the helper fails.
    const SubprocessResult r = Subprocess::run(helper, {"tty-none"}, {{"PATH", "/usr/bin:/bin"}}, nullptr,
                                               {.newSession = true});
    // The helper catches each failure and reports it on stderr, so it still exits with 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.stderrText(), "readLine: no terminal available for a prompt\n"
                              "readSecret: no terminal available for a prompt\n"
                              "confirm: no terminal available for a prompt\n"
                              "writeLine: no terminal available for a prompt");
}
