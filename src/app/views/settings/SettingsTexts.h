/*
 * Holds every user-facing text of the settings window and its panes as inline QString constants,
 * grouped by pane. Texts with %1, %2 or %3 are filled with QString::arg where they are used;
 * replacedBy() picks its wording by a rule count.
 */
#pragma once

#include <QString>

// The texts of the settings window and its panes. Where the original names a
// feature this system lacks (iCloud Drive and Keychain, Touch ID, Homebrew,
// the Mac password), the platform words are adapted here and only here.
namespace vemra::SettingsTexts {

// Window
inline const QString windowTitle = QStringLiteral("Settings");
inline const QString caption = QStringLiteral("Settings");
inline const QString general = QStringLiteral("General");
inline const QString backup = QStringLiteral("Backup");
inline const QString trusted = QStringLiteral("Trusted people");
inline const QString agents = QStringLiteral("Agents");

// General
inline const QString timing = QStringLiteral("Timing");
inline const QString clipboard = QStringLiteral("Clipboard");
// %1 is the model's clipboard seconds: 30 reads "clears after 30 s".
inline const QString clearsAfter = QStringLiteral("clears after %1 s");
inline const QString revealedSecret = QStringLiteral("Revealed secret");
// %1 is the model's reveal seconds.
inline const QString hidesAfter = QStringLiteral("hides after %1 s");
inline const QString store = QStringLiteral("Store");
inline const QString location = QStringLiteral("Location");
inline const QString entries = QStringLiteral("Entries");
inline const QString terminal = QStringLiteral("Terminal");
inline const QString command = QStringLiteral("Command");
inline const QString shell = QStringLiteral("Shell");
// %1 is the link path, e.g. /usr/local/bin/vemra.
inline const QString toolLinked = QStringLiteral("%1, linked to this app");
inline const QString toolNotInstalled = QStringLiteral("Not installed");
// Shown for a tool that is not installed when the build lacks it; the button is hidden then.
inline const QString toolNotInBuild = QStringLiteral("Not in this build, use your package manager");
// %1 is the status text, with the home folder abbreviated.
inline const QString toolOther = QStringLiteral("Another vemra: %1");
// The tool button shows install or remove according to the tool's status.
inline const QString install = QStringLiteral("Install…");
inline const QString remove = QStringLiteral("Remove…");
// %1 is the model's shell file.
inline const QString shellSwitch = QStringLiteral("ssh and askpass in %1");
// Shown below the terminal panel only while the shell switch is disabled.
inline const QString shellNeedsCommand = QStringLiteral(
    "Install the command first: the shell block points ssh at vemra-askpass, which a new shell would not find yet.");
// %1 is the vemra path the login shell finds ahead of this app's link.
inline const QString shadow = QStringLiteral("Your shell finds %1 first. Remove that copy, or the terminal keeps using it.");
inline const QString terminalNote = QStringLiteral(
    "The command reads the same vault from the terminal. The shell block sets askpass for ssh keys and sends ssh "
    "<alias> through Vemra, so a sudo prompt asks you to confirm. Installing the command may ask for your "
    "administrator password once.");

// Agents
inline const QString agentsNote = QStringLiteral(
    "Agents such as Claude Code may use these entries with these commands. The first matching rule wins, then the "
    "defaults. Agents never read secrets, they only pass them to commands.");
inline const QString allow = QStringLiteral("Allow");
inline const QString deny = QStringLiteral("Deny");
// Placeholder text of an empty pattern field.
inline const QString patternPlaceholder = QStringLiteral("entries, such as hosts/*/sudo");
inline const QString anyCommand = QStringLiteral("any command");
inline const QString removeRule = QStringLiteral("Remove rule");
inline const QString addRule = QStringLiteral("Add rule");
inline const QString defaults = QStringLiteral("Defaults");
inline const QString checkRule = QStringLiteral("Check a rule");
// Placeholder for the entry being checked.
inline const QString testEntryPlaceholder = QStringLiteral("hosts/web/sudo");
inline const QString testCommandPlaceholder = QStringLiteral("ssh");
// Result words for a checked entry and command.
inline const QString allowed = QStringLiteral("allowed");
inline const QString denied = QStringLiteral("denied");
// While the rules file holds a line that is no rule or is refused as a whole:
// agents get no entry, whatever the rules say.
inline const QString refused = QStringLiteral("refused");
// %1: the reader's message, as agents get it.
inline const QString checkRefused = QStringLiteral("Agents are refused every entry: %1.");
// The rules file was not as the pane read it when a save came to replace it.
inline const QString fileChanged =
    QStringLiteral("The rules file was changed elsewhere since this pane read it, so nothing was saved over it. The "
                   "rules show as the file is now.");
// The longer form of fileChanged, used when a row's unsaved change is kept.
inline const QString fileChangedKept =
    QStringLiteral("The rules file was changed elsewhere since this pane read it, so nothing was saved over it. The "
                   "rules show as the file is now, with your change kept where marked: press Return in its row to save "
                   "it over the file as it is now.");
// A row holding a change kept across the file's change, not yet saved.
inline const QString keptUnsaved = QStringLiteral("Not saved yet: the file changed meanwhile.");
// A row the rules file could not hold as typed is left out of it.
inline const QString notSaved = QStringLiteral("Not saved: %1");
// A row saved before keeps its saved rule in the file meanwhile; %2: that rule's line.
inline const QString savedRuleStands = QStringLiteral("Not saved: %1.\nThe saved rule \"%2\" still applies.");
inline const QString noPattern = QStringLiteral("the pattern is empty (the row's remove button removes the rule)");
// A line of the rules file that is no rule, shown as it was read; %1: the reader's fault.
inline const QString badLine = QStringLiteral(
    "Not a rule: %1.\nKept in the file as it stands; agents are refused every entry until it is a rule or removed.");
// The same row edited into what is no rule either; %2: the line as the file holds it.
inline const QString badLineStands =
    QStringLiteral("Not saved: %1.\nThe line \"%2\" stays in the file as it is; agents are refused every entry meanwhile.");
// The rules file refused as a whole; %1: the reader's message, as agents get it.
inline const QString fileRefused =
    QStringLiteral("Agents are refused every entry: %1.\nNothing here is saved over it.");
inline const QString replaceRulesFile = QStringLiteral("Replace the rules file…");
inline const QString replaceQuestion = QStringLiteral("Replace the rules file?");
// %3: replacedBy().
inline const QString replaceLink =
    QStringLiteral("The symbolic link %1 (to %2) will be replaced by a rules file holding only %3. What it leads to is left "
                   "as it is.");
// %1 is the path, %2 its size in bytes, %3 the replacedBy() text.
inline const QString replaceFile =
    QStringLiteral("The file %1 (%2 bytes, none of them read) will be replaced by a rules file holding only %3. All it "
                   "holds now will be lost.");
// This text and replaceGone have no %2; QString::arg fills the lowest-numbered marker left, so
// here the second arg call lands in %3.
inline const QString replaceOther =
    QStringLiteral("What stands at %1, not a regular file, will be replaced by a rules file holding only %3.");
inline const QString replaceGone = QStringLiteral("A rules file holding only %3 will be written at %1.");
// Wording by rule count: 0 gives the defaults sentence, 1 "the rule shown here", 3 "the 3 rules
// shown here"; any other count, negatives too, takes the last branch.
inline QString replacedBy(int rules)
{
    if (rules == 0) return QStringLiteral("no rules, so that agents meet the defaults alone");
    if (rules == 1) return QStringLiteral("the rule shown here");
    return QStringLiteral("the %1 rules shown here").arg(rules);
}
inline const QString replaceButton = QStringLiteral("Replace");

// Backup
inline const QString copyOfVault = QStringLiteral("Copy of the vault");
// %1 is a folder name, or a phrase such as aFolderYouChoose.
inline const QString keepCopyIn = QStringLiteral("Keep a copy in %1");
inline const QString aFolderYouChoose = QStringLiteral("a folder you choose");
inline const QString ciphertextOnly = QStringLiteral("Ciphertext only, written after every change. Useless without the backup key.");
inline const QString noFolder = QStringLiteral("No folder chosen yet. Choose a synced or removable folder.");
inline const QString folderAccess = QStringLiteral(
    "The folder must stay writable for Vemra. Check that it is there and mounted, or pick another with Change folder…");
// %2: BackupTexts::entries(n).
inline const QString lastCopy = QStringLiteral("Last copy %1, %2");
inline const QString noCopyYet = QStringLiteral("No copy made yet");
inline const QString changeFolder = QStringLiteral("Change folder…");
inline const QString backUpNow = QStringLiteral("Back up now");
inline const QString amIBackedUp = QStringLiteral("Am I backed up?");
// %1: BackupTexts::entries(n).
inline const QString vaultCopyDone = QStringLiteral("Vault copy: %1, %2");
inline const QString vaultCopyOlder = QStringLiteral("Vault copy: older than the vault, made %1");
// %1 names the copy's folder.
inline const QString automaticCopyOn = QStringLiteral("Automatic copy turned on: every change goes to %1.");
// Same as automaticCopyOn for a rehearsal; %1 names the folder that receives nothing.
inline const QString automaticCopyRehearsal =
    QStringLiteral("Automatic copy turned on for this rehearsal only. A rehearsal copies nothing to %1.");
// %1 names the folder, or aFolder.
inline const QString vaultCopyIn = QStringLiteral("Vault copy in %1");
inline const QString aFolder = QStringLiteral("a folder");
inline const QString keyFileNext = QStringLiteral("Key file next to the copy");
// %1 names the key file next to the copy.
inline const QString keyFileNextNamed = QStringLiteral("Key file next to the copy: %1");
inline const QString restoreTested = QStringLiteral("Restore tested");
inline const QString keyInKeyring = QStringLiteral("Key in the keyring");
inline const QString keyInKeyringOptional = QStringLiteral("Key in the keyring, optional");
inline const QString copyKeyFileHere = QStringLiteral("Copy the key file here…");
inline const QString testRestore = QStringLiteral("Test the restore…");
inline const QString testNote = QStringLiteral("The test runs a second Vemra on a throwaway folder. Your vault is not touched.");
inline const QString backupKey = QStringLiteral("Backup key");
// Singular and plural forms; %1 is the number of backup keys.
inline const QString keyCountOne = QStringLiteral("%1 backup key besides the keys in the vault folder. Keep the key file and its passphrase apart.");
inline const QString keyCountMany = QStringLiteral("%1 backup keys besides the keys in the vault folder. Keep the key file and its passphrase apart.");
inline const QString noBackupKey = QStringLiteral("No backup key. A lost computer means a lost vault.");
inline const QString removeFromKeyring = QStringLiteral("Remove from the keyring…");
inline const QString copyIntoKeyring = QStringLiteral("Copy the key into the keyring…");
inline const QString replaceKey = QStringLiteral("Replace the backup key…");
inline const QString keyringNote = QStringLiteral(
    "The keyring keeps the key on this computer. Vemra asks you to confirm before it uses it. Heirs cannot reach the "
    "keyring, they use the key file or the pages. Replace the key when a file leaked, or to cut off a trusted person.");
// The text used instead of keyringNote when no keyring answers.
inline const QString noKeyringNote = QStringLiteral(
    "No keyring answers on this computer, so the key stays a file. Replace the key when a file leaked, or to cut off "
    "a trusted person.");
// Message of the panel that picks the copy's folder.
inline const QString chooseCopyFolder = QStringLiteral("Choose the folder for the copy of the vault");
inline const QString removeKeyQuestion = QStringLiteral("Remove the backup key from the keyring?");
inline const QString removeKeyMessage = QStringLiteral("The key file and the pages of trusted people keep working.");
inline const QString removeButton = QStringLiteral("Remove");

// Keyring copy sheet
inline const QString copyTitle = QStringLiteral("Copy the key into the keyring");
inline const QString copiedTitle = QStringLiteral("Key in the keyring");
inline const QString copyExplanation = QStringLiteral(
    "Vemra opens the key file with your passphrase once and stores the key in the keyring. The passphrase is not "
    "stored.");
inline const QString keyIsInKeyring = QStringLiteral("The backup key is in the keyring");
inline const QString copiedExplanation = QStringLiteral(
    "It stays on this computer, nothing copies it elsewhere. The key file stays where it is.");
// Label of the keyring sheet's action button, passed to the base sheet through its Texts.
inline const QString copyButton = QStringLiteral("Copy into the keyring");

}  // namespace vemra::SettingsTexts
