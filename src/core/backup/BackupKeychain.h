#pragma once

#include "core/Bytes.h"
#include "core/Environment.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace vemra::BackupKeychain {

// Copies of the backup identity in the desktop keyring (the Secret Service),
// one item per backup recipient. Items stay on this computer: nothing syncs.

inline const QString service = QStringLiteral("org.vemra.Vemra.backup-key");

struct Item {
    QString recipient;
    QString label;
    std::optional<QDateTime> created;
    bool operator==(const Item&) const = default;
};

// A fixed group text when a Secret Service answers on the session bus, none
// otherwise. Probed once per process with a short timeout; without a session
// bus it answers at once.
std::optional<QString> accessGroup();
bool isAvailable();

// Replaces the item of `recipient`. Throws VemraError::io.
void store(const Bytes& identity, const QString& recipient, const QString& label);
std::vector<Item> items();
std::optional<Bytes> identity(const QString& recipient);
// Removing an item that does not exist is no error.
void remove(const QString& recipient);

// Asks the user to confirm with the presence prompt: the program named by
// AGE_PLUGIN_SE_PROMPT in `environment`, else vemra-confirm beside this
// program, started with `reason` as its one argument; exit 0 means confirmed.
// Throws VemraError::refused ("cancelled" for exit 1).
void authenticate(const QString& reason, const Environment& environment);

}  // namespace vemra::BackupKeychain
