/*
 * Checks the prompt texts Reason builds for unlocking an entry, the fixed texts for other unlock
 * steps, and the phrase describe makes from a command. A text depends on the purpose, on the
 * caller and on the language list. In these cases the first listed language decides the result,
 * matched by its main part in any case or locale form. An empty list gives English.
 */
#include "core/Reason.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace vemra;

// Each case renders one entry, so any difference comes only from the purpose, the caller or the
// languages.
TEST(Reason, EntryTexts)
{
    const EntryName sudo("hosts/web1/sudo");
    // The Dutch results for nl show that a region suffix is accepted, and that the English entry
    // after it is not used.
    const QStringList en{"en"}, nl{"nl-BE", "en"};
    struct Case {
        Purpose purpose;
        // A human or pipe caller adds nothing to the text. A named agent adds "for agent NAME:"
        // before the purpose phrase, and an agent found through the VEMRA_AGENT variable adds an
        // unnamed one.
        Caller caller;
        QStringList languages;
        QString text;
    } cases[] = {
        {Purpose::reveal(), Caller::human(), en, "unlock hosts/web1/sudo for display in Vemra"},
        {Purpose::reveal(), Caller::pipe(), {}, "unlock hosts/web1/sudo for display in Vemra"},
        {Purpose::reveal(), Caller::agent("claude"), nl, "hosts/web1/sudo te ontgrendelen voor agent claude: weergave in Vemra"},
        {Purpose::copy(), Caller::human(), {"NL"}, "hosts/web1/sudo te ontgrendelen voor het klembord"},
        {Purpose::copy(), Caller::human(), {"en-NL", "nl"}, "unlock hosts/web1/sudo for the clipboard"},
        {Purpose::show(), Caller::agent("a"), en, "unlock hosts/web1/sudo for agent a: the terminal"},
        {Purpose::show(), Caller::detect({{"VEMRA_AGENT", "1"}}, false), en, "unlock hosts/web1/sudo for an agent: the terminal"},
        {Purpose::show(), Caller::detect({{"VEMRA_AGENT", "1"}}, false), nl, "hosts/web1/sudo te ontgrendelen voor een agent: de terminal"},
        {Purpose::edit(), Caller::human(), {"nl_NL.UTF-8"}, "hosts/web1/sudo te ontgrendelen voor bewerken"},
        {Purpose::localSudo(), Caller::human(), en, "unlock hosts/web1/sudo for sudo on this computer"},
        {Purpose::localSudo(), Caller::human(), nl, "hosts/web1/sudo te ontgrendelen voor sudo op deze computer"},
        {Purpose::sudoFill("web1"), Caller::human(), en, "unlock hosts/web1/sudo for sudo on web1"},
        {Purpose::sudoFill("web1"), Caller::human(), nl, "hosts/web1/sudo te ontgrendelen voor sudo op web1"},
        {Purpose::sshKey("~/.ssh/id"), Caller::human(), en, "unlock hosts/web1/sudo for the ssh key ~/.ssh/id"},
        {Purpose::sshKey("~/.ssh/id"), Caller::human(), nl, "hosts/web1/sudo te ontgrendelen voor de ssh-sleutel ~/.ssh/id"},
        {Purpose::password("h"), Caller::human(), en, "unlock hosts/web1/sudo for the password for h"},
        {Purpose::password("h"), Caller::human(), nl, "hosts/web1/sudo te ontgrendelen voor het wachtwoord voor h"},
        {Purpose::move("accounts/mail"), Caller::human(), en, "unlock hosts/web1/sudo for a move to accounts/mail"},
        {Purpose::move("accounts/mail"), Caller::human(), nl, "hosts/web1/sudo te ontgrendelen voor verplaatsing naar accounts/mail"},
        {Purpose::command("make\ndeploy"), Caller::agent("ci"), en, "unlock hosts/web1/sudo for agent ci: make deploy"},
    };
    // The command case shows a newline in the command becoming one space: "make\ndeploy" gives
    // "make deploy".
    for (const auto& c : cases) EXPECT_EQ(Reason::text(sudo, c.purpose, c.caller, c.languages), c.text);
    // The entry named in the text is the one passed as the first argument, independent of the move
    // target inside the purpose.
    EXPECT_EQ(Reason::text(EntryName("notes/mail"), Purpose::move("accounts/mail"), Caller::human(), en),
              "unlock notes/mail for a move to accounts/mail");
}

// Control characters become spaces and some other characters become U+FFFD. The result is then cut
// to at most sixty characters, with the ellipsis counted as one of them.
TEST(Reason, CommandPhraseIsCleanedThenCutAtSixtyCharacters)
{
    // Exactly sixty characters is the limit that is kept whole. One more gives 59 characters plus
    // the ellipsis, so 60 in all.
    const QString sixty(60, u'x');
    const QString ellipsis(QChar(0x2026));
    // e + combining acute is one character of the text.
    const QString accented = QString("e") + QChar(0x0301);
    // Worked example for the last case: 58 'a', then ESC, one replaced character and "zz" make 62
    // characters after replacement. That is over 60, so the text is cut to the 58 'a', the space
    // from ESC, and the ellipsis.
    struct Case {
        QString command, phrase;
    } cases[] = {
        {"ssh web1\nsudo -i ok thirty chars!", "ssh web1 sudo -i ok thirty chars!"},
        {sixty, sixty},
        {sixty + "y", QString(59, u'x') + ellipsis},
        {accented.repeated(61), accented.repeated(59) + ellipsis},
        {accented.repeated(60), accented.repeated(60)},
        // What an agent could use to disguise its command in the prompt.
        {QString("rm -rf ~ ") + QChar(0x202E) + "txt.exe" + QChar(0x2066) + "\r\t\x1b[2K",
         QString("rm -rf ~ ") + QChar(0xFFFD) + "txt.exe" + QChar(0xFFFD) + "  " + " [2K"},
        {QString(58, u'a') + "\x1b" + QChar(0x2069) + "zz", QString(58, u'a') + " " + ellipsis},
    };
    // Both values of describe's second argument must give the same phrase, so that flag has no
    // effect on command purposes.
    for (const auto& c : cases) {
        EXPECT_EQ(Reason::describe(Purpose::command(c.command), false), c.phrase);
        EXPECT_EQ(Reason::describe(Purpose::command(c.command), true), c.phrase);
    }
    // An agent's name is rewritten the same way as a command before it enters the text: the format
    // character becomes U+FFFD and the newline a space.
    EXPECT_EQ(Reason::text(EntryName("a"), Purpose::reveal(), Caller::agent(QString("x") + QChar(0x202E) + "\ny"), {}),
              QString("unlock a for agent x") + QChar(0xFFFD) + " y: display in Vemra");
}

// The fixed texts take only the language list (restoring also takes a file name). "en-GB" resolves
// to English through its main part.
TEST(Reason, FixedTexts)
{
    const QStringList en{"en-GB"}, nl{"nl"};
    EXPECT_EQ(Reason::setupCheck(en), "unlock the setup check for Vemra");
    EXPECT_EQ(Reason::setupCheck(nl), "de installatiecontrole van Vemra te ontgrendelen");
    EXPECT_EQ(Reason::quarantineRestore("a.pdf", en), "restore a.pdf from quarantine");
    EXPECT_EQ(Reason::quarantineRestore("a.pdf", nl), "a.pdf uit quarantaine terug te zetten");
    EXPECT_EQ(Reason::trustedShares(en), "unlock the key shares of trusted people");
    EXPECT_EQ(Reason::trustedShares(nl), "de sleuteldelen van vertrouwde personen te ontgrendelen");
    EXPECT_EQ(Reason::keychainRead(en), "read the backup key from the keyring");
    EXPECT_EQ(Reason::keychainRead(nl), "de back-upsleutel uit de sleutelbos te lezen");
}
