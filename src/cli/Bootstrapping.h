#pragma once

#include <QString>
#include <QStringList>

namespace vemra::cli {

// The hidden command with which scripts/bootstrap-store.sh sets a vault up.
inline const QString bootstrapCommand = QStringLiteral("_bootstrap");

// Asks on the terminal for the folder of the backup key file and its
// passphrase, then creates the keys, the backup key file, the store, and
// tests both keys. Nothing is created before every answer is in. On a vault
// that exists it changes nothing and tests the keys again. Exits 3 when the
// test is declined.
int bootstrap(const QStringList& arguments);

}  // namespace vemra::cli
