/*
 * Checks that AskpassPrompt::parse sorts the prompts ssh, git and sudo write into kinds that carry
 * the key path, user or host they name, and otherwise falls back to unknown with the prompt's
 * trimmed text. The second test feeds prompts with control characters inside captured fields, and
 * very long input. It expects unknown for the first, and a whole, correct parse of a
 * 200,000-character path.
 */
#include "core/AskpassPrompt.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace vemra;
using P = AskpassPrompt;

TEST(AskpassPrompt, ClassifiesThePromptsOfSshGitAndSudo)
{
    // Each row pairs a raw prompt with the exact value parse must return, compared through
    // AskpassPrompt's equality.
    struct Case {
        QString prompt;
        AskpassPrompt expected;
    };
    // Matching is case sensitive, so the lowercase passphrase row is unknown. A port in a git URL
    // is dropped from the host, a URL without a user gives nullopt, and blank lines around a sudo
    // prompt are ignored.
    const Case cases[] = {
        {"Enter passphrase for key '/home/u/.ssh/id_ed25519': ", P::keyPassphrase("/home/u/.ssh/id_ed25519")},
        {"Enter passphrase for \"/k y\":", P::keyPassphrase("/k y")},
        {"Enter passphrase for /home/u/.ssh/id_rsa", P::keyPassphrase("/home/u/.ssh/id_rsa")},
        {"Password for 'https://ann@github.com': ", P::gitPassword(QString("ann"), "github.com")},
        {"Password for 'https://github.com': ", P::gitPassword(std::nullopt, "github.com")},
        {"Password for 'git+ssh://ann@git.example.org:8443/repo': ",
         P::gitPassword(QString("ann"), "git.example.org")},
        {"Username for 'https://git.example.org:8443': ", P::gitUsername("git.example.org")},
        {"(ann@db.example.org) Password:", P::hostPassword(QString("ann"), "db.example.org")},
        {"ann@db.example.org's password: ", P::hostPassword(QString("ann"), "db.example.org")},
        {"[sudo] password for ann: ", P::sudo(QString("ann"))},
        {"\n\n[sudo] password for ann:\n", P::sudo(QString("ann"))},
        {"enter passphrase for key '/k':", P::unknown("enter passphrase for key '/k':")},
        {"  What is your quest?  ", P::unknown("What is your quest?")},
        {"", P::unknown("")},
    };
    // The streamed prompt names the failing row in the test output.
    for (const Case& c : cases) EXPECT_EQ(P::parse(c.prompt), c.expected) << c.prompt.toStdString();
}

// A prompt that carries control characters is no prompt a program writes:
// nothing from it may steer an entry lookup.
TEST(AskpassPrompt, HostilePromptsAreUnknown)
{
    // Each prompt would match a known kind but for a newline, escape or tab inside the part that
    // would be captured.
    const QString prompts[] = {
        "Enter passphrase for key '/a\n/b':",
        "Password for 'https://github.com\nevil.example': ",
        "[sudo] password for ann\x1b[2J:",
        "ann@host\tx's password:",
    };
    for (const QString& p : prompts) {
        EXPECT_EQ(P::parse(p).kind, P::Kind::unknown) << p.toStdString();
        // The fallback keeps the whole prompt, trimmed only at its ends, with its control
        // characters still inside.
        EXPECT_EQ(P::parse(p).text, p.trimmed());
    }
    // Long input is handled whole (no runaway backtracking, no match limit hit).
    const QString path(200000, u'a');
    // The trailing quote and colon are not part of the captured path, even after 200,000
    // characters.
    EXPECT_EQ(P::parse("Enter passphrase for " + path + "':"), P::keyPassphrase(path));
    // A long run of opening parentheses looks like the start of the "(user@host)" form but never
    // completes it.
    EXPECT_EQ(P::parse(QString(200000, u'(')).kind, P::Kind::unknown);
}
