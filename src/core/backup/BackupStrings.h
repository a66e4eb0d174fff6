/*
 * Holds the fixed user-facing messages for mirroring the vault, replacing the backup key and
 * restoring. Texts with %1, %2 or %3 are QString::arg templates filled in order. Texts ending in
 * ": " or in a trailing space are prefixes that need a reason or path appended. files() is the one
 * function; it picks singular or plural.
 */
#pragma once

#include <QString>

// User-facing texts of the mirror, the key rotation and the restore.
namespace vemra::BackupStrings {

// Mirror
inline const QString manifestNote = QStringLiteral(
    "Ciphertext only. Restore with Vemra (Vemra.app.zip next to this file), or with age and the backup key.");
// Example: cannotWrite.arg("manifest.txt", "disk full") yields "cannot write manifest.txt: disk
// full".
inline const QString cannotWrite = QStringLiteral("cannot write %1: %2");
// A prefix: the reason follows the colon and space.
inline const QString cannotCopyApp = QStringLiteral("cannot copy the app: ");
inline const QString foreignMirror = QStringLiteral(
    "%1 holds a \"vault\" or \"quarantine\" folder that is not a copy of this vault; choose another folder");
// Two placeholders: the folder, then the locking failure, which shows in parentheses.
inline const QString cannotLockMirror =
    QStringLiteral("cannot copy into %1: it cannot be locked against another copy at the same time (%2)");
inline const QString mirrorInsideVault = QStringLiteral("the mirror folder %1 cannot lie inside the vault or hold it");
inline const QString unfinishedRotation =
    QStringLiteral("the backup key replacement did not finish; run it again");

// A new backup key file's place. %1: the file, %2: the vault's folder.
inline const QString keyFileInVault = QStringLiteral(
    "%1 lies inside the vault's folder %2, where Vemra may remove it and where it would be lost with the vault it "
    "must bring back; save the key file in another folder");
// %1: the file, %2: the part of the copy that holds it, %3: the copy's folder.
inline const QString keyFileInCopy = QStringLiteral(
    "%1 lies in %2, which every backup run rewrites or clears; save the key file beside the vault copy, in %3, "
    "under a name of its own");
inline const QString keyFileExists =
    QStringLiteral("%1 exists already, and a new key file never replaces a file; choose another name");

// Rotation
inline const QString cannotRead = QStringLiteral("cannot read ");
inline const QString notBackupKey = QStringLiteral("this key is not a backup key of this vault");
inline const QString newKeyUnusable = QStringLiteral("the new backup key is not usable");
// Its closing "Nothing was changed." fits only a check that fails before any file is rewritten.
inline const QString doesNotOpen = QStringLiteral("the backup key does not open %1. Nothing was changed.");
// A rerun with the old key of a replacement that rewrote some files before it stopped.
inline const QString stoppedHalfWay = QStringLiteral(
    "the backup key replacement stopped half way: %1 on the new backup key (%2) and %3 still on the old one. "
    "Finishing it needs the new backup key.");
// "1 file", "2 files".
inline QString files(qint64 n) { return n == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(n); }
// Both texts are whole messages with no placeholder.
inline const QString noUnfinishedRotation = QStringLiteral("no backup key replacement is waiting to be finished");
inline const QString finishOnlyWithNewKey =
    QStringLiteral("this replacement can be finished only with the new backup key");
// The new key file is put in place, checked, before anything is rewritten.
inline const QString keyFileNotPlaced = QStringLiteral("cannot save the new key file as %1: %2");
inline const QString stagedChanged = QStringLiteral("the file written for it changed before it got its name");
inline const QString stagedDoesNotOpen = QStringLiteral("it does not open with the new passphrase to the new key");
inline const QString otherRotationPending = QStringLiteral(
    "an earlier replacement of the backup key by %1 did not finish; finish it with the old or the new key first");

// Restore
inline const QString noVault = QStringLiteral("no vault found at ");
// storeAt and quarantineAt, like noVault above, end in a space, so a path can be appended
// directly.
inline const QString storeAt = QStringLiteral("a store at ");
inline const QString quarantineAt = QStringLiteral("a quarantine at ");
// A prefix ending in ": ", followed by the text that failed.
inline const QString notAnIdentity = QStringLiteral("this is not an age identity: ");
inline const QString rulesNotAFile =
    QStringLiteral("cannot keep the agent rules %1 for a restore: it is not a regular file");
// The one placeholder is the path that blocks keeping the rules.
inline const QString keptRulesInTheWay =
    QStringLiteral("cannot keep the agent rules for a restore: %1 is in the way; move it elsewhere");
inline const QString keptRulesMissing =
    QStringLiteral("cannot put back the agent rules the restore found: %1 is missing");
inline const QString keptRulesUnusable = QStringLiteral(
    "cannot put back the agent rules the restore found: %1 is not the file it kept them in");

}  // namespace vemra::BackupStrings
