/*
 * Builds the confirmation-prompt texts in English or Dutch. prefersDutch picks the language,
 * describe turns a Purpose into a phrase from the text table plus its payload, and text wraps that
 * phrase with the entry name and, for agents, the caller's name. Agent-controlled text, a command
 * line or an agent's name, passes through text::withoutControls before it reaches the prompt, and
 * a long command line is also shortened. The Dutch sentences put the entry first and end in an
 * infinitive, so the two languages are assembled in different orders.
 */
#include "Reason.h"

#include "Text.h"

#include <QTextBoundaryFinder>

namespace vemra {

namespace {

// Every prompt text in one place, English then Dutch. They name only what
// this system has: this computer, the keyring.
struct Texts {
    const char* english;
    const char* dutch;
};

const Texts moveTo{"a move to ", "verplaatsing naar "};
const Texts sudoOn{"sudo on ", "sudo op "};
const Texts sshKeyFile{"the ssh key ", "de ssh-sleutel "};
const Texts passwordFor{"the password for ", "het wachtwoord voor "};
const Texts clipboard{"the clipboard", "het klembord"};
const Texts terminal{"the terminal", "de terminal"};
const Texts display{"display in Vemra", "weergave in Vemra"};
const Texts editing{"editing", "bewerken"};
const Texts localSudo{"sudo on this computer", "sudo op deze computer"};
const Texts setupCheckText{"unlock the setup check for Vemra", "de installatiecontrole van Vemra te ontgrendelen"};
const Texts trustedSharesText{"unlock the key shares of trusted people",
                          "de sleuteldelen van vertrouwde personen te ontgrendelen"};
const Texts keychainReadText{"read the backup key from the keyring", "de back-upsleutel uit de sleutelbos te lezen"};

// Each table string is decoded as UTF-8 on every call; the Dutch member is taken only when dutch
// is true.
QString pick(const Texts& t, bool dutch) { return QString::fromUtf8(dutch ? t.dutch : t.english); }

// Text an agent controls must not rearrange or rewrite the prompt.
QString commandPhrase(const QString& command)
{
    const QString text = text::withoutControls(command);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0, cut59 = 0;
    // Counts grapheme clusters rather than code units, so a combining mark or multi-unit symbol is
    // never split; cut59 holds the offset just after the 59th cluster.
    for (qsizetype at = graphemes.toNextBoundary(); at >= 0; at = graphemes.toNextBoundary()) {
        ++count;
        if (count == 59) cut59 = at;
        // Beyond 60 clusters the text becomes its first 59 plus an ellipsis: a 75-cluster command
        // shows as 59 clusters and "…", while one of exactly 60 is returned whole.
        if (count > 60) return text.left(cut59) + QChar(0x2026);
    }
    return text;
}

}  // namespace

bool Reason::prefersDutch(const QStringList& languages)
{
    // Only the first entry counts and case is ignored: "nl-BE" or "NL" gives Dutch, while a list
    // starting with "en" or an empty list gives English.
    return !languages.isEmpty() && languages.first().toLower().startsWith(QStringLiteral("nl"));
}

QString Reason::describe(const Purpose& purpose, bool dutch)
{
    const QString& p = purpose.payload();
    switch (purpose.kind()) {
    case Purpose::Kind::move: return pick(moveTo, dutch) + p;
    case Purpose::Kind::sudoFill: return pick(sudoOn, dutch) + p;
    // A command line has no leading phrase, so it reads the same in both languages.
    case Purpose::Kind::command: return commandPhrase(p);
    case Purpose::Kind::sshKey: return pick(sshKeyFile, dutch) + p;
    case Purpose::Kind::password: return pick(passwordFor, dutch) + p;
    case Purpose::Kind::copy: return pick(clipboard, dutch);
    case Purpose::Kind::show: return pick(terminal, dutch);
    case Purpose::Kind::reveal: return pick(display, dutch);
    case Purpose::Kind::edit: return pick(editing, dutch);
    case Purpose::Kind::localSudo: return pick(localSudo, dutch);
    }
    return {};
}

QString Reason::text(const EntryName& entry, const Purpose& purpose, const Caller& caller, const QStringList& languages)
{
    const bool dutch = prefersDutch(languages);
    const QString e = entry.value();
    const QString p = describe(purpose, dutch);
    if (caller.isAgent()) {
        // The unnamed agent (VEMRA_AGENT=1) has "agent" for its name.
        if (caller.name() == QStringLiteral("agent")) {
            return dutch ? e + QStringLiteral(" te ontgrendelen voor een agent: ") + p
                         : QStringLiteral("unlock ") + e + QStringLiteral(" for an agent: ") + p;
        }
        // The program name follows in the same brackets and colons: the agent cannot imitate it.
        QString n = text::withoutControls(caller.name());
        // Brackets and colons become spaces, so a name such as "x): y" turns into "x   y" and
        // cannot fake the end of the name and start a phrase of its own.
        for (const QChar c : {u'(', u')', u':'}) n.replace(c, u' ');
        return dutch ? e + QStringLiteral(" te ontgrendelen voor agent ") + n + QStringLiteral(": ") + p
                     : QStringLiteral("unlock ") + e + QStringLiteral(" for agent ") + n + QStringLiteral(": ") + p;
    }
    // Other callers get "unlock E for P" in English and "E te ontgrendelen voor P" in Dutch.
    return dutch ? e + QStringLiteral(" te ontgrendelen voor ") + p
                 : QStringLiteral("unlock ") + e + QStringLiteral(" for ") + p;
}

// setupCheck, trustedShares and keychainRead return a fixed table text; only quarantineRestore
// builds its sentence around an argument.
QString Reason::setupCheck(const QStringList& languages) { return pick(setupCheckText, prefersDutch(languages)); }

QString Reason::quarantineRestore(const QString& file, const QStringList& languages)
{
    return prefersDutch(languages) ? file + QStringLiteral(" uit quarantaine terug te zetten")
                                   : QStringLiteral("restore ") + file + QStringLiteral(" from quarantine");
}

QString Reason::trustedShares(const QStringList& languages)
{
    return pick(trustedSharesText, prefersDutch(languages));
}

QString Reason::keychainRead(const QStringList& languages) { return pick(keychainReadText, prefersDutch(languages)); }

}  // namespace vemra
