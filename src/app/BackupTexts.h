#pragma once

#include <QString>

// The texts of the backup, trusted-people and terminal operations and of
// their panes and sheets. Where the original names a feature this system
// lacks (iCloud Keychain, Touch ID, Legacy Contact, AirDrop, a password
// manager of the system), the platform words are adapted here and only here.
namespace vemra::BackupTexts {

// Model: mirror and key files
inline const QString backedUp = QStringLiteral("Backed up %1 entries to %2");
inline const QString chooseKeyFileForMirror =
    QStringLiteral("Choose the backup key file. Vemra copies it next to the vault copy.");
inline const QString copiedKeyFile = QStringLiteral("Copied %1 next to the vault copy");
inline const QString rehearsalNoCopy = QStringLiteral("A rehearsal does not touch your vault copy.");
inline const QString rehearsalNoKeyring = QStringLiteral("A rehearsal does not touch the keyring.");

// Model: trusted people and key replacement
inline const QString vaultNotOpen = QStringLiteral("the vault is not open");
inline const QString noKeyringKey = QStringLiteral("the keyring holds no key for this vault");
inline const QString keyReadFromKeyring = QStringLiteral("key read from the keyring");
inline const QString trustedRemoved =
    QStringLiteral("Trusted people removed. Printed pages stay valid until you replace the backup key.");
inline const QString keyFileInUse = QStringLiteral(
    "%1 is a backup key file of this vault; save the new key under another name");
inline const QString keptNoFolder = QStringLiteral("no folder for the vault copy is set");
inline const QString keptRehearsal = QStringLiteral("a rehearsal does not touch your vault copy");
inline const QString unfinishedKept = QStringLiteral(
    "%1 The vault is partly re-encrypted to the new key, so the new key file was kept at %2. "
    "Finish the replacement now.");

// Model: terminal and keyring
inline const QString toolLinked = QStringLiteral("vemra linked in %1");
inline const QString toolInstalled = QStringLiteral("Installed vemra in %1. Open a new terminal.");
inline const QString toolUnlinked = QStringLiteral("vemra removed from %1");
inline const QString toolRemoved = QStringLiteral("Removed vemra from %1");
inline const QString shellAdded = QStringLiteral("shell block added to ~/.zshrc");
inline const QString shellRemoved = QStringLiteral("shell block removed from ~/.zshrc");
inline const QString shellAddedToast = QStringLiteral("Added to ~/.zshrc. Open a new terminal.");
inline const QString shellRemovedToast = QStringLiteral("Removed from ~/.zshrc");
inline const QString keyFileNotOfVault = QStringLiteral("this key file does not belong to this vault");
inline const QString keyringLabel = QStringLiteral("Vemra backup key");
inline const QString keyCopiedToKeyring = QStringLiteral("key copied into the keyring");
inline const QString keyRemovedFromKeyring = QStringLiteral("key removed from the keyring");
inline const QString removedFromKeyringToast = QStringLiteral("Removed the backup key from the keyring");

}  // namespace vemra::BackupTexts
