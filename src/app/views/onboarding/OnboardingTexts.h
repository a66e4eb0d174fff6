/*
 * Holds the fixed user-facing strings of the first-run window and its flow. Each is an inline
 * const QString in one namespace, so every translation unit that includes the header shares a
 * single definition. QStringLiteral builds each text at compile time. Texts with %1 or %2 are
 * templates that callers complete with QString::arg, which fills the lowest-numbered placeholder
 * first. The only function, sealedRestored, picks the singular or plural wording from a count.
 */
#pragma once

#include <QString>

// The texts of the first-run window and its flow. Where the original names a
// feature this system lacks (the Secure Enclave, Touch ID, iCloud Drive and
// Keychain, Apple Passwords, "this Mac"), the platform words are adapted here
// and only here: the keys are files in the vault folder, the prompt is the
// confirmation prompt, the key copy goes to the keyring.
namespace vemra::OnboardingTexts {

inline const QString productName = QStringLiteral("Vemra");
// A badge for the dry-run mode, whose key goes to a throwaway folder, as rehearsalKeyNote tells
// the user.
inline const QString dryRunBadge = QStringLiteral("Dry run, nothing touches your vault");

// Titles and explanations
inline const QString welcomeTitle = QStringLiteral("Your secrets, on this computer only");
// The three keys counted here are the two vault-folder keys of keysText plus the backup key of
// backupText.
inline const QString welcomeText = QStringLiteral(
    "Vemra keeps passwords, passphrases and recovery codes encrypted on this computer. Setup takes a minute and "
    "creates three keys.");
inline const QString keysTitle = QStringLiteral("Two keys in the vault folder");
// The two keys described here come back as the rows secretKeyRow and metadataKeyRow.
inline const QString keysText = QStringLiteral(
    "The first key protects your secrets and asks you to confirm every time one is read. The second key protects "
    "names and descriptions only, so the app can show them without a prompt. Both keys are files in the vault "
    "folder, protected by its permissions and the confirmation prompt.");
inline const QString backupTitle = QStringLiteral("A backup key that can leave this computer");
// The file and the passphrase are meant to end up in different places; saveMessage and moveItOff
// repeat that rule where the file is saved.
inline const QString backupText = QStringLiteral(
    "If this computer is lost, the keys in its vault folder are lost with it. The backup key is the way back in. "
    "The file goes to a synced or removable folder, so it survives this computer. The passphrase goes somewhere "
    "else: a password manager, or paper.");
inline const QString finishTitle = QStringLiteral("Almost there");
// The silent key is checked with no prompt and the main key with the one confirmation, matching
// silentChecked and confirmedChecked.
inline const QString finishText = QStringLiteral(
    "The store is created and the silent key is checked. One confirmation checks the main key, and you are done.");
inline const QString restoreTitle = QStringLiteral("Restore a vault");
// The key-file restore; trustedText is the other way in, and asTrusted and withKeyFile are the
// labels for switching between the two.
inline const QString restoreText = QStringLiteral(
    "Point Vemra at the copy of the vault, usually in a synced or removable folder, and at the backup key file with "
    "its passphrase. Vemra creates new keys in the vault folder on this computer and re-encrypts every entry to "
    "them.");
inline const QString trustedTitle = QStringLiteral("Recover a vault as a trusted person");
// Both restore texts end the same way: new keys in the local vault folder and every entry
// re-encrypted to them.
inline const QString trustedText = QStringLiteral(
    "You hold a recovery page from the owner of the vault. Point Vemra at the downloaded vault copy and enter the "
    "words of enough pages. Vemra rebuilds the key, creates new keys in the vault folder on this computer and "
    "re-encrypts every entry to them.");

// Buttons
inline const QString restoreAVault = QStringLiteral("Restore a vault…");
// The button labels follow the steps in order: welcome, keys, backup, finish.
inline const QString start = QStringLiteral("Start");
inline const QString createKeys = QStringLiteral("Create keys");
inline const QString continueTitle = QStringLiteral("Continue");
inline const QString saveBackupFile = QStringLiteral("Save backup file…");
// A dry run asks nowhere: its key goes to its throwaway folder.
inline const QString saveRehearsalKey = QStringLiteral("Save backup file");
inline const QString confirmKey = QStringLiteral("Confirm the key");
// The finish step after a failed store creation.
inline const QString tryAgain = QStringLiteral("Try again");
inline const QString openVemra = QStringLiteral("Open Vemra");
inline const QString back = QStringLiteral("Back");
inline const QString restore = QStringLiteral("Restore");
// Together with removeLeftover, this gives the two ways on that unfinishedRestoreText names.
inline const QString restoreAgain = QStringLiteral("Start the restore again…");
inline const QString removeLeftover = QStringLiteral("Remove what it made");

// Welcome
inline const QString unfinishedRestore = QStringLiteral("An earlier restore did not finish.");
// This is the wording for a restore that left keys behind. unfinishedRestoreNoKeysText is the
// wording when the restore used keys it found.
inline const QString unfinishedRestoreText = QStringLiteral(
    "It left new keys in the vault folder but no vault. Start the restore again, or remove what it made to set "
    "up a new vault.");
// A restore that made no keys: it used those it found, which stay.
inline const QString unfinishedRestoreNoKeysText = QStringLiteral(
    "It left no vault. Start the restore again, or remove what it made to set up a new vault.");
// %1 names what the earlier restore read from.
inline const QString unfinishedRestoreFrom = QStringLiteral("It restored from %1.");
// This gives the same rule as unfinishedRestoreText, worded as a refusal for when a new setup is
// asked for while leftovers remain.
inline const QString restoreLeftoverFirst = QStringLiteral(
    "An earlier restore did not finish: start it again or remove what it made before setting up a new vault.");
inline const QString welcomeConfirm = QStringLiteral("Every read of a secret asks you to confirm.");
inline const QString welcomeBackup = QStringLiteral("A backup key with a passphrase protects you against a lost computer.");
inline const QString welcomeTerminal =
    QStringLiteral("The same vault works in the terminal and fills sudo passwords over ssh.");

// Keys
inline const QString secretKeyRow = QStringLiteral("Confirmed key for secrets");
inline const QString metadataKeyRow = QStringLiteral("Silent key for names and descriptions");

// Backup
inline const QString backupSavedTo = QStringLiteral("Backup saved to %1");
inline const QString inKeyring = QStringLiteral("Also in the keyring of this computer");
// %1 holds the reason the keyring did not take the key, so the line reads "Not in the keyring: "
// followed by that reason.
inline const QString notInKeyring = QStringLiteral("Not in the keyring: %1");
// This is the dry-run counterpart of inKeyring and notInKeyring: a dry run only says what a real
// setup would do.
inline const QString realSetupKeyring = QStringLiteral("In a real setup, also in the keyring");
// %1 is the throwaway folder, never the user's chosen place, as rehearsalKeyNote explains.
inline const QString rehearsalKeySavedTo = QStringLiteral("Throwaway key saved to %1");
inline const QString rehearsalKeyNote = QStringLiteral(
    "A dry run saves its key in its own throwaway folder, which goes when this window closes, never beside your "
    "real backup key. A real setup asks where to save the file.");
inline const QString moveItOff =
    QStringLiteral("Move it off this computer if it is not there yet. Then remember where the passphrase lives.");
inline const QString passphraseLabel = QStringLiteral("Passphrase");
// The number 12 also appears in tooShort. Both texts must change together, or the hint and the
// error disagree.
inline const QString atLeast12 = QStringLiteral("at least 12 characters");
inline const QString repeat = QStringLiteral("Repeat");
inline const QString useGenerated = QStringLiteral("Use a generated passphrase instead");
inline const QString anotherOne = QStringLiteral("Another one");
inline const QString copy = QStringLiteral("Copy");
// This is shown with a generated passphrase. anotherOne and copy act on it, and typeOwn leads back
// to a typed passphrase.
inline const QString sixWords = QStringLiteral(
    "Six random words. Save them in a password manager or on paper before you continue. Vemra does not keep them.");
inline const QString typeOwn = QStringLiteral("Type my own passphrase instead");
inline const QString tooShort = QStringLiteral("Use at least 12 characters. A sentence works well.");
// This error is shown when the passphrase and its repeat do not match.
inline const QString differ = QStringLiteral("The two passphrases differ.");

// Finish
inline const QString storeCreatedAt = QStringLiteral("Store created at %1");
inline const QString silentChecked = QStringLiteral("Silent key checked");
inline const QString confirmedChecked = QStringLiteral("Confirmed key checked");
// %1 is the store path. The text is a lower-case clause with no stop, so it can sit inside a
// longer message.
inline const QString otherBackupKey = QStringLiteral(
    "the store at %1 was made for another backup key, so the key file just saved would open nothing in it");

// Restore
// %1: BackupTexts::entries(n).
inline const QString entriesRestored = QStringLiteral("%1 restored and re-encrypted to this computer");
// A count of exactly 1 takes the singular text. Any other count, 0 included, fills %1 in the
// plural, so 3 gives "3 sealed files restored" and 0 gives "0 sealed files restored".
inline QString sealedRestored(int n)
{
    return n == 1 ? QStringLiteral("1 sealed file restored") : QStringLiteral("%1 sealed files restored").arg(n);
}
inline const QString agentRulesRestored = QStringLiteral("Agent rules restored");
inline const QString noAgentRules = QStringLiteral("No agent rules in the copy: agents follow the defaults.");
// Unlike noAgentRules, where defaults apply, unreadable rules leave every agent refused.
// agentRulesRefusedNote tells the user how to set them again.
inline const QString agentRulesRefused = QStringLiteral("Agent rules not restored: every agent is refused");
inline const QString agentRulesRefusedNote =
    QStringLiteral("The rules in the copy could not be read. Set them again in Settings, Agents.");
inline const QString notRestored = QStringLiteral("Not restored, as the backup key does not open them:");
inline const QString keyringRow = QStringLiteral("The backup key of this copy is in the keyring. No file or passphrase needed.");
inline const QString restoreFromKeyring = QStringLiteral("Restore from the keyring");
inline const QString vaultCopy = QStringLiteral("Vault copy");
inline const QString chooseTheFolder = QStringLiteral("Choose the folder");
inline const QString choose = QStringLiteral("Choose…");
inline const QString backupKey = QStringLiteral("Backup key");
inline const QString chooseTheKeyFile = QStringLiteral("Choose the key file");
inline const QString restorePassphrasePlaceholder = QStringLiteral("the passphrase of the backup key");
inline const QString wordsPlaceholder = QStringLiteral("The words of a recovery page");
inline const QString addPhoto = QStringLiteral("Add a photo of a code…");
inline const QString asTrusted = QStringLiteral("I am a trusted person with a recovery page");
inline const QString withKeyFile = QStringLiteral("I have the backup key file and its passphrase instead");
// This text names the marker file that makes a folder count as a vault copy.
inline const QString noVaultCopy = QStringLiteral(
    "This folder holds no vault copy. It needs a vault folder with a .age-recipients file inside.");
// %1 and %2 take two counts in turn, so arg(3).arg(10) gives "Re-encrypting 3 of 10 files".
inline const QString reencrypting = QStringLiteral("Re-encrypting %1 of %2 files");

// Panels
inline const QString saveTheBackupKey = QStringLiteral("Save the backup key");
inline const QString saveMessage = QStringLiteral(
    "A synced or removable folder is the right place: it survives this computer. Keep the passphrase elsewhere.");
inline const QString chooseCopyFolder = QStringLiteral("Choose the folder that holds the copy of the vault");
inline const QString chooseBackupKeyFile = QStringLiteral("Choose the backup key file");
inline const QString choosePhoto = QStringLiteral("Choose a photo of the code on a recovery page");

// Flow messages
inline const QString onePagePerLine = QStringLiteral("One page per line, all its words in order.");
// %1 is the line number of the pasted recovery words and %2 the reason that line failed.
// onePagePerLine states the format those lines follow.
inline const QString lineFailure = QStringLiteral("Line %1: %2");
// This appears when a photo yields no code, and it points the user back to typing the words.
inline const QString noCodeFound = QStringLiteral("No code found in that photo. Try a sharper photo, or type the words.");
// This and the next two texts are lower-case clauses, like otherBackupKey.
inline const QString keyringHoldsNoKey = QStringLiteral("the keyring holds no key for this copy");
inline const QString chooseKeyFileError = QStringLiteral("choose the key file");
// %1 takes the reason the saved key file failed to open.
inline const QString keyFileDidNotOpen = QStringLiteral("the backup key file did not open again: %1");

}  // namespace vemra::OnboardingTexts
