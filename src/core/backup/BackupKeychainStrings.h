#pragma once

#include <QString>

// User-facing texts of the keyring layer, worded for the Linux keyring.
namespace vemra::BackupKeychainStrings {

inline const QString unavailable = QStringLiteral("this computer has no keyring (Secret Service) for Vemra");
inline const QString refusedKey = QStringLiteral("the keyring refused the key: ");
inline const QString unreadable = QStringLiteral("the keyring could not be read: ");
inline const QString notRemoved = QStringLiteral("the keyring could not remove the key: ");
inline const QString itemDescription = QStringLiteral("Vemra backup key");
inline const QString noPrompt = QStringLiteral("no confirmation prompt is available");

}  // namespace vemra::BackupKeychainStrings
