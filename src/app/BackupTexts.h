/*
 * Holds the user-facing texts of the backup, trusted-people and terminal features: inline QString
 * constants grouped by the model, pane or sheet that shows them, plus three small functions that
 * build singular or plural sentences from a count or a list of file names. Placeholders %1 and %2
 * are filled by the caller with QString::arg. Texts in lower case without a full stop, such as
 * vaultNotOpen or toolLinked, are reasons or log clauses that are set into other sentences.
 * Nothing here keeps state or needs calls in any order.
 */
#pragma once

#include <QString>
#include <QStringList>

// The texts of the backup, trusted-people and terminal operations and of
// their panes and sheets. Where the original names a feature this system
// lacks (iCloud Keychain, Touch ID, Legacy Contact, AirDrop, a password
// manager of the system), the platform words are adapted here and only here.
namespace vemra::BackupTexts {

// Model: mirror and key files
// "1 entry", "2 entries".
inline QString entries(int n) { return n == 1 ? QStringLiteral("1 entry") : QStringLiteral("%1 entries").arg(n); }
// %1: entries(n).
inline const QString backedUp = QStringLiteral("Backed up %1 to %2");
// The trailing ellipsis is the single character U+2026, not three dots, so a comparison or a width
// count sees one character; the same holds for every label below that ends in "…".
inline const QString copyingVault = QStringLiteral("Copying the vault…");
inline const QString writingArchive = QStringLiteral("Writing the program archive…");
inline const QString waitingForOtherCopy = QStringLiteral("Waiting for another copy…");
// Two adjacent literals that the compiler joins into one string before QStringLiteral takes it;
// the space at the end of the first literal keeps the two sentences apart, and the same pattern
// recurs in every multi-line text below.
inline const QString programGone = QStringLiteral(
    "Vemra.app.zip was not updated: the program file Vemra was started from is gone, moved or removed since. "
    "Start Vemra again where it is installed.");
// Starts with a comma and a space and has no full stop, so it is appended to another sentence and
// never shown alone.
inline const QString archiveNotWrittenAudit = QStringLiteral(", Vemra.app.zip not updated");
// A plain instruction with no placeholder, used as a prompt rather than as a report.
inline const QString chooseKeyFileForMirror =
    QStringLiteral("Choose the backup key file. Vemra copies it next to the vault copy.");
// Takes one argument for %1; unlike keyFileAlreadyThere just below, it reports that a file was
// actually written.
inline const QString copiedKeyFile = QStringLiteral("Copied %1 next to the vault copy");
// The same bytes lay there already: recorded, nothing written.
inline const QString keyFileAlreadyThere = QStringLiteral("%1 lies next to the vault copy already and counts now");
// %1: the key file's name, %2: KnownKeyFiles::notAKeyFile.
inline const QString notAKeyFile = QStringLiteral("%1 is not a backup key file: %2");
// %1 names the file. This case follows a passphrase that did open it, so the text blames the
// file's content and not the passphrase.
inline const QString holdsNoKey = QStringLiteral("%1 opens with this passphrase but holds no backup key");
// earlierKeyFile and otherKeyFile separate a replaced key of this same vault from a key that never
// belonged to it; both end with the same consequence, so the user sees why nothing opens.
inline const QString earlierKeyFile = QStringLiteral(
    "%1 holds an earlier backup key of this vault, replaced since: it opens nothing in the vault copy");
inline const QString otherKeyFile =
    QStringLiteral("%1 holds another backup key, not this vault's: it opens nothing in the vault copy");
// The sheet that asks a key file's passphrase before it is copied.
inline const QString copyKeyFileTitle = QStringLiteral("Copy the key file here");
// The text promises that the passphrase is not stored, so it has to change along with any code
// that begins keeping it.
inline const QString copyKeyFileExplanation = QStringLiteral(
    "Vemra opens the key file once with its passphrase to check that it holds this vault's backup key, then copies it "
    "next to the vault copy. The passphrase is not stored.");
inline const QString copyKeyFileButton = QStringLiteral("Copy here");
// %1: the key file's name, %2: why the record of known key files was not written.
inline const QString keyFileNotNoted = QStringLiteral("%1 does not count as this vault's key file: %2");
// %1 names the file already lying beside the vault copy; the text asks for another name instead of
// offering to replace that file.
inline const QString otherFileInTheWay = QStringLiteral(
    "%1 beside the vault copy is another file and stays as it is; give the key file another name, then copy it here");
// Files named "*.age" beside the copy that no way of knowing a key file has
// made this vault's: how one becomes known.
inline QString notKnownKeyFiles(const QStringList& names)
{
    // Shared tail of both sentences below. The quoted commands repeat copyKeyFileTitle and
    // replaceTitle with an ellipsis added, so renaming either title leaves this text stale.
    const QString how = QStringLiteral(
        "choose it with Copy the key file here… (it stays where it is), or open it with its passphrase in Replace the "
        "backup key…");
    // A size of 1 picks the singular sentence; any other size, zero included, picks the plural, so
    // first() is only reached when there is exactly one name. The two-argument arg fills %1 and %2
    // in one pass, so a file name that holds "%2" is not substituted again.
    return names.size() == 1
               ? QStringLiteral("%1 is not known to be this vault's backup key, so it does not count. If it is, %2")
                     .arg(names.first(), how)
               : QStringLiteral("%1 are not known to be this vault's backup keys, so they do not count. If one is, %2")
                     .arg(names.join(QStringLiteral(", ")), how);
}
// This vault's key files beside the copy whose key was replaced since.
inline QString earlierKeyFiles(const QStringList& names)
{
    // The same singular and plural split as notKnownKeyFiles, with names joined by ", "; for
    // example {"a.age", "b.age"} gives "a.age, b.age hold earlier backup keys of this vault…".
    return names.size() == 1
               ? QStringLiteral("%1 holds an earlier backup key of this vault, replaced since: it opens nothing in the "
                                "vault copy, so it does not count.")
                     .arg(names.first())
               : QStringLiteral("%1 hold earlier backup keys of this vault, replaced since: they open nothing in the "
                                "vault copy, so they do not count.")
                     .arg(names.join(QStringLiteral(", ")));
}
// %1: why the record of known key files cannot be read.
inline const QString noKeyFileCounts = QStringLiteral(
    "No key file counts: %1. Repair or remove that file, then choose the key file again with Copy the key file here…");
// Complete sentences shown when a rehearsal declines an action; each one names what stays
// untouched, and they run through rehearsalNoTerminal.
inline const QString rehearsalNoCopy = QStringLiteral("A rehearsal does not touch your vault copy.");
inline const QString rehearsalNoKeyring = QStringLiteral("A rehearsal does not touch the keyring.");
// Its quarantine goes with its throwaway vault: a file sealed there would be lost.
inline const QString rehearsalNoSeal = QStringLiteral("A rehearsal does not seal your files: they stay where they are.");
inline const QString rehearsalNoUnseal = QStringLiteral("A rehearsal does not put sealed files back in their place.");
inline const QString rehearsalNoTerminal =
    QStringLiteral("A rehearsal does not change the command-line tool or your shell's start-up file.");

// Model: trusted people and key replacement
inline const QString vaultNotOpen = QStringLiteral("the vault is not open");
// Like vaultNotOpen just above: a lower-case reason with no full stop, meant to follow other
// words.
inline const QString noKeyringKey = QStringLiteral("the keyring holds no key for this vault");
// A past-tense log clause, in the same form as keyCopiedToKeyring and keyRemovedFromKeyring
// further down.
inline const QString keyReadFromKeyring = QStringLiteral("key read from the keyring");
// States the same fact as removeMessage (printed pages stay valid until the key is replaced); the
// two texts have to stay in agreement.
inline const QString trustedRemoved =
    QStringLiteral("Trusted people removed. Printed pages stay valid until you replace the backup key.");
// %1 names a file that is already a key file of this vault; the text asks for another name, so
// that file is not reused.
inline const QString keyFileInUse = QStringLiteral(
    "%1 is a backup key file of this vault; save the new key under another name");
// keptNoFolder and keptRehearsal are clauses with no full stop; keptRehearsal repeats
// rehearsalNoCopy in that form so it can be set inside a sentence.
inline const QString keptNoFolder = QStringLiteral("no folder for the vault copy is set");
inline const QString keptRehearsal = QStringLiteral("a rehearsal does not touch your vault copy");
// %1 comes before a full sentence, so it must be a complete sentence with its own full stop; %2 is
// where the new key file was kept.
inline const QString unfinishedKept = QStringLiteral(
    "%1 The vault is partly re-encrypted to the new key, so the new key file was kept at %2. "
    "Finish the replacement now.");

// Model: terminal and keyring
inline const QString toolLinked = QStringLiteral("vemra linked in %1");
// The toast counterpart of toolLinked: capitalised, ending in a full stop, and telling the user to
// open a new terminal, because a terminal that is already open does not see the change.
inline const QString toolInstalled = QStringLiteral("Installed vemra in %1. Open a new terminal.");
inline const QString toolUnlinked = QStringLiteral("vemra removed from %1");
// toolUnlinked and toolRemoved are the log and toast pair for the removal, matching toolLinked and
// toolInstalled.
inline const QString toolRemoved = QStringLiteral("Removed vemra from %1");
// %1: the start-up file, "~/.bashrc" or "~/.zshrc".
inline const QString shellAdded = QStringLiteral("shell block added to %1");
inline const QString shellRemoved = QStringLiteral("shell block removed from %1");
// Toast forms of shellAdded and shellRemoved; %1 is again the start-up file.
inline const QString shellAddedToast = QStringLiteral("Added to %1. Open a new terminal.");
inline const QString shellRemovedToast = QStringLiteral("Removed from %1");
inline const QString keyFileNotOfVault = QStringLiteral("this key file does not belong to this vault");
// A label, not a message: it has no placeholder and no full stop.
inline const QString keyringLabel = QStringLiteral("Vemra backup key");
inline const QString keyCopiedToKeyring = QStringLiteral("key copied into the keyring");
inline const QString keyRemovedFromKeyring = QStringLiteral("key removed from the keyring");
// The toast form of keyRemovedFromKeyring just above.
inline const QString removedFromKeyringToast = QStringLiteral("Removed the backup key from the keyring");

// Trusted people pane
inline const QString trustedTitle = QStringLiteral("Trusted people");
// Intro of the pane. Recovery needs both the pages and the vault copy, which legacyText repeats
// further down.
inline const QString trustedIntro = QStringLiteral(
    "Each trusted person gets a printed page with a part of the backup key. Enough pages and the vault copy open the vault.");
inline const QString addTrusted = QStringLiteral("Add trusted people…");
inline const QString finishChecklist = QStringLiteral("First finish the Backup checklist: vault copy and key file.");
// Two placeholders: %1 is the subject of "can recover", and %2 follows "Pages made".
inline const QString summaryLine = QStringLiteral("%1 can recover the vault. Pages made %2.");
// Shown when the key changed after the pages were made; it agrees with trustedRemoved, where pages
// lose their value only once the key is replaced.
inline const QString keyChanged =
    QStringLiteral("The backup key changed after these pages. They are worthless now. Make new pages.");
inline const QString printAgain = QStringLiteral("Print pages again…");
inline const QString changePeople = QStringLiteral("Change people…");
inline const QString createNewPages = QStringLiteral("Create new pages…");
// The ellipsis labels here (Print pages again…, Remove… and the rest) mark buttons that open a
// further step before anything is done.
inline const QString removeEllipsis = QStringLiteral("Remove…");
inline const QString printAgainNote =
    QStringLiteral("Printing again asks you to confirm. To cut someone off, replace the backup key first.");
// No Legacy Contact here: the owner tells a trusted person where the copy lies.
inline const QString legacyTitle = QStringLiteral("Access to the vault copy");
// The three steps after this text walk the user through legacyStep1 to legacyStep3 in order.
inline const QString legacyText = QStringLiteral(
    "The pages open nothing without the vault copy, and nothing hands it over by itself. A trusted person must know "
    "where it lies and how to reach it.");
inline const QString legacyStep1 = QStringLiteral("Pick a trusted person who can reach the vault copy when the time comes.");
inline const QString legacyStep2 =
    QStringLiteral("Tell them where it lies: the synced or removable folder, and how to get into that account or device.");
inline const QString legacyStep3 = QStringLiteral("Give them that note, by message or on paper with their page.");
// legacySwitch is a toggle the user sets, and legacyNote says that the program cannot check it.
inline const QString legacySwitch = QStringLiteral("Trusted person told where the vault copy lies");
inline const QString legacyNote = QStringLiteral("Vemra cannot check this. Tell them again when the copy moves.");
inline const QString testTitle = QStringLiteral("Test");
inline const QString testTrusted = QStringLiteral("Test a recovery as a trusted person…");
inline const QString tested = QStringLiteral("Tested");
// Describes the test that restoreTested in the settings records; it runs on a throwaway folder and
// leaves the user's vault alone.
inline const QString testNote = QStringLiteral(
    "Runs a second Vemra on a throwaway folder. Enter enough pages and the vault comes back. Your vault is not touched.");
// Title, message and button of the confirmation before the trusted people are removed.
inline const QString removeQuestion = QStringLiteral("Remove the trusted people?");
inline const QString removeMessage =
    QStringLiteral("Vemra forgets the names and the shares. Printed pages stay valid until you replace the backup key.");
inline const QString removeButton = QStringLiteral("Remove");

// Trusted setup sheet
inline const QString pagesReady = QStringLiteral("Pages ready");
// setupFromKeyring and setupFromFile describe the two sources of the key, the keyring after a
// confirmation or the key file with its passphrase; useKeyFileInstead and useKeyringInstead switch
// between them.
inline const QString setupFromKeyring = QStringLiteral(
    "Each person gets one printed page with a part of the backup key. Vemra reads the key once from the keyring, "
    "after you confirm, and splits it.");
inline const QString setupFromFile = QStringLiteral(
    "Each person gets one printed page with a part of the backup key. Vemra reads the key once from your key file, "
    "with your passphrase, and splits it. The passphrase is not stored.");
// Shown when the people change but the key stays the same, so earlier pages remain a valid set.
inline const QString pagesStayValid = QStringLiteral(
    "The current pages stay valid as a set, because the key is the same. To take the key away from someone, replace "
    "the backup key under Backup first.");
// Short field labels and placeholders of the setup sheet, from here to choose.
inline const QString namePlaceholder = QStringLiteral("Name");
inline const QString addPerson = QStringLiteral("Add person");
inline const QString neededToRecover = QStringLiteral("Needed to recover");
inline const QString nameSomeoneFirst = QStringLiteral("Name a person first");
inline const QString keyFileLabel = QStringLiteral("Key file");
inline const QString chooseBackupKeyFile = QStringLiteral("Choose the backup key file");
inline const QString passphraseLabel = QStringLiteral("Passphrase");
inline const QString passphrasePlaceholder = QStringLiteral("the passphrase of the backup key");
inline const QString useKeyFileInstead = QStringLiteral("Use the key file and passphrase instead");
inline const QString useKeyringInstead = QStringLiteral("Use the key from the keyring instead");
inline const QString createPages = QStringLiteral("Create pages");
inline const QString cancel = QStringLiteral("Cancel");
inline const QString done = QStringLiteral("Done");
inline const QString choose = QStringLiteral("Choose…");

// Pages list and sheet
inline const QString recoveryPages = QStringLiteral("Recovery pages");
// Instruction shown above the list of pages, one page for each person.
inline const QString onePagePerPerson = QStringLiteral(
    "One page per person. Print it, or save the PDF and copy it to their device. Hand it over yourself, not by mail.");
inline const QString savePdf = QStringLiteral("Save PDF…");
inline const QString print = QStringLiteral("Print…");
// %1 is the number or count needed; the second sentence matches printAgain.
inline const QString neededSummary = QStringLiteral("Needed to recover: %1. A lost page can be printed again.");
inline const QString saveRecoveryPage = QStringLiteral("Save the recovery page");
// %1 is the person the file is for; the text also says not to leave it beside the vault copy.
inline const QString giveFileTo = QStringLiteral("Give the file to %1 yourself. Do not leave it next to the vault copy.");

// Replace backup key sheet
inline const QString replaceTitle = QStringLiteral("Replace the backup key");
inline const QString replacedTitle = QStringLiteral("Backup key replaced");
// replaceFromFile and replaceFromKeyring describe the same replacement from the two key sources;
// only the file route asks for the old passphrase.
inline const QString replaceFromFile = QStringLiteral(
    "Vemra makes a new backup key, re-encrypts every entry to it and saves the new key file. The old key file stops "
    "working, and so do the pages of trusted people. You need the old key file and its passphrase one more time.");
inline const QString replaceFromKeyring = QStringLiteral(
    "Vemra makes a new backup key, re-encrypts every entry to it and saves the new key file. The old key comes from "
    "the keyring, after you confirm, and is replaced there. The old key file stops working, and so do the pages of "
    "trusted people.");
inline const QString oldKeyFile = QStringLiteral("Old key file");
inline const QString chooseCurrentKeyFile = QStringLiteral("Choose the current key file");
inline const QString itsPassphrase = QStringLiteral("Its passphrase");
inline const QString currentPassphrase = QStringLiteral("the current passphrase");
inline const QString useOldKeyFileInstead = QStringLiteral("Use the old key file and passphrase instead");
inline const QString newPassphrase = QStringLiteral("New passphrase");
// Labels of the passphrase step: a generated passphrase with "Another one" and "Copy", or the
// user's own one typed twice.
inline const QString anotherOne = QStringLiteral("Another one");
inline const QString copy = QStringLiteral("Copy");
inline const QString saveTheseWords =
    QStringLiteral("Save these words in a password manager or on paper first. Vemra does not keep them.");
inline const QString typeOwn = QStringLiteral("Type my own passphrase instead");
// The minimum of 12 is written into the text and not taken from a constant, so a different minimum
// needs this string changed too.
inline const QString atLeast12 = QStringLiteral("at least 12 characters");
inline const QString repeat = QStringLiteral("Repeat");
inline const QString useGenerated = QStringLiteral("Use a generated passphrase instead");
// %1 is the step reached and %2 the total number of steps.
inline const QString reencrypting = QStringLiteral("Re-encrypting, %1 of %2 steps");
inline const QString saveAndReplace = QStringLiteral("Save the new key file and replace…");
inline const QString finishReplacement = QStringLiteral("Finish the replacement");
// Opened while a replacement begun earlier is unfinished.
inline const QString finishFromFile = QStringLiteral(
    "The last replacement of the backup key did not finish: part of the vault opens only with the new key. Finish it "
    "with the old key file or the new one and its passphrase. With the old key, Vemra saves the new key again, under "
    "the passphrase below.");
inline const QString finishFromKeyring = QStringLiteral(
    "The last replacement of the backup key did not finish: part of the vault opens only with the new key. Vemra "
    "finishes it with the old key from the keyring, after you confirm, and saves the new key again, under the "
    "passphrase below.");
inline const QString chooseOldOrNewKeyFile = QStringLiteral("Choose the old or the new key file");
inline const QString finishAndSave = QStringLiteral("Finish the replacement…");
inline const QString saveNewKey = QStringLiteral("Save the new backup key");
// The Trash named here matches movedToTrash in the report further down.
inline const QString saveNewKeyMessage =
    QStringLiteral("Next to the vault copy is the right place. Old key files there go to the Trash afterwards.");
inline const QString chooseCurrentBackupKeyFile = QStringLiteral("Choose the current backup key file");
// %1: BackupStrings::files(n).
inline const QString filesReencrypted = QStringLiteral("%1 re-encrypted to the new key");
// Files of the store's unsettled folders that the old key does not open.
inline const QString leftAsTheyWere = QStringLiteral("Left as they were, as the old backup key does not open them:");
// Report lines, each with one %1: the new file, the files moved to the Trash, and the old files
// left in place.
inline const QString newKeyFile = QStringLiteral("New key file: %1");
inline const QString movedToTrash = QStringLiteral("Moved to the Trash: %1");
inline const QString oldKeyFilesStay = QStringLiteral("Old key files stay beside the vault copy: %1");
inline const QString keyringHoldsNewKey = QStringLiteral("The keyring holds the new key");
// %1: why not (the keyring's refusal, or that there is none).
inline const QString newKeyNotInKeyring = QStringLiteral("Not in the keyring: %1");
// The plain report closes by saying the restore test is due again, which matches
// resetRestoreRehearsals in the settings.
inline const QString reportPlain = QStringLiteral(
    "Keep the new passphrase where the old one was. Old key files on other disks are useless now, delete them "
    "yourself. The restore test is due again.");
// A rehearsal changes its throwaway vault only.
inline const QString replaceRehearsalFromFile = QStringLiteral(
    "A rehearsal replaces the key of its throwaway vault only: Vemra makes a new backup key, re-encrypts the entries "
    "there to it and saves the new key file in the throwaway folder. Your key files and the pages of trusted people "
    "keep working. You need the old key file and its passphrase.");
// The keyring counterpart of the rehearsal text above: the old key is read from the keyring and
// stays there.
inline const QString replaceRehearsalFromKeyring = QStringLiteral(
    "A rehearsal replaces the key of its throwaway vault only: Vemra makes a new backup key, re-encrypts the entries "
    "there to it and saves the new key file in the throwaway folder. The old key comes from the keyring, after you "
    "confirm, and stays there. Your key files and the pages of trusted people keep working.");
// The report after a rehearsal; unlike reportPlain, the restore test keeps its earlier state.
inline const QString reportRehearsal = QStringLiteral(
    "A rehearsal writes nothing to the keyring. The new key opens only the throwaway vault, which goes when this "
    "window closes: your key files and the pages of trusted people keep working, and the restore test stays as it "
    "was.");
// Added after a real replacement, since the pages were split from the old key.
inline const QString pagesWorthless =
    QStringLiteral("The pages of your trusted people are worthless now. Create new pages under Trusted people.");

}  // namespace vemra::BackupTexts
